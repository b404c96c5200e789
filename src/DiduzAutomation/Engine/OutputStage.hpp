#pragma once

// The private temporary folder in which a run writes its output files, and the commit that moves them
// into place once the run has finished.
//
// Stages live under the user's own root "zelk-<uid>" in the temporary folder (mode 0700, checked at each
// use to be a real folder of ours, not a link), one folder "zelk-workflow-<UUID>" per run and one
// numbered folder per staged output, each made with mkdir 0700 (an existing one is a failure). Nobody else
// can read a staged workbook or PDF, nor plant a file where a step writes.
//
// commit() moves each written output beside its destination under a hidden name, then into place: a
// file by rename (atomic replacement), a package folder by exchanging it with the existing one
// (renameat2 RENAME_EXCHANGE) and removing the old one afterwards, so a crash never leaves neither. A
// stage on another file system is copied first (copy_file_range, fsync).

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace DiduzAutomation {

class OutputStage {
  public:
    OutputStage();
    OutputStage(const OutputStage&) = delete;
    OutputStage& operator=(const OutputStage&) = delete;
    // Dropping a stage does not touch the file system; the engine discards or commits it.
    ~OutputStage() = default;

    // The private root of this user, created 0700 when missing. Throws WorkflowError (step) when it exists
    // but is not a folder owned by us and closed to others, or cannot be made.
    static std::filesystem::path privateRoot();

    const std::filesystem::path& root() const { return root_; }
    // A fresh location to write `final` to; staging the same final location again replaces the earlier
    // staging. Throws Platform::FileSystemError or WorkflowError.
    std::filesystem::path stage(const std::filesystem::path& final);
    std::optional<std::filesystem::path> staged(const std::filesystem::path& final) const;
    // Moves every written output into place, in staging order, and discards the stage; returns the final
    // locations written. A failure leaves the outputs moved before it in place and throws
    // (Platform::FileSystemError for a destination folder that cannot be made, WorkflowError "Cannot write
    // “…”: …" for a move).
    std::vector<std::filesystem::path> commit();
    // Removes the stage folder with everything in it; never fails.
    void discard() noexcept;
    std::size_t count() const { return entries_.size(); }

  private:
    std::filesystem::path root_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> entries_;  // (staged, final)
    std::size_t counter_ = 0;
    bool made_ = false;
};

}  // namespace DiduzAutomation
