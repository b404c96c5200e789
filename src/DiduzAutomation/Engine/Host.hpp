#pragma once

// What a workflow run stands on: where relative paths start, which locations it may read or write, and
// how it renders PDF (WorkflowHost); the canonical form of locations that every permission test and path
// comparison uses (WorkflowPaths); the run's cancellation flag with its interrupt hooks (CancelFlag).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DiduzAutomation/Output/PDFRendering.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/SaveOptions.hpp"

namespace DiduzAutomation {

enum class FileAccess { read, write };
std::string_view toString(FileAccess access) noexcept;

namespace WorkflowPaths {
// The canonical form of a location: "." and ".." and repeated slashes removed, symbolic links resolved in
// the deepest existing ancestor (realpath), the missing components appended unchanged. A location that
// does not exist yet (an output file) thus has a canonical form through its existing ancestor.
std::filesystem::path canonical(const std::filesystem::path& location);
// A leading "~" (or "~user") becomes that home folder; an absolute text is taken as it is, any other is
// appended to `base`; then canonical.
std::filesystem::path resolve(std::string_view text, const std::filesystem::path& base);
// The text with a leading "~" or "~user" expanded; unchanged otherwise.
std::string expandTilde(std::string_view text);
// True when the canonical `location` equals the canonical `root` or lies below it ("/a/b" is not below
// "/a/bc"). A root that is "/" contains everything.
bool contains(const std::filesystem::path& root, const std::filesystem::path& location);
}  // namespace WorkflowPaths

// The interface through which a run learns its base folder, asks before each file access, and renders
// PDF. Implementations are immutable and callable from any thread.
class WorkflowHost {
  public:
    virtual ~WorkflowHost() = default;
    virtual std::filesystem::path baseDirectory() const = 0;
    virtual bool isAuthorized(const std::filesystem::path& location, FileAccess access) const = 0;
    // The PDF of the sheets of a workbook the caller owns; runs on the calling thread. Throws
    // WorkflowError (step) when no renderer is available, or the renderer's error.
    virtual RenderedPDF renderPDF(const DiduzCore::WorkbookPtr& workbook, const std::vector<std::int64_t>& sheets,
                                  const std::string& fileName) const = 0;
    // The options of the files a run exports: the writers' own defaults unless the host says otherwise.
    virtual DiduzIO::SaveOptions exportOptions() const { return {}; }
};
using WorkflowHostPtr = std::shared_ptr<const WorkflowHost>;

// The host of runs started by a user: granted folders (or files) for reading and for reading and writing,
// or everything when unrestricted.
class StandardWorkflowHost final : public WorkflowHost {
  public:
    StandardWorkflowHost(std::filesystem::path baseDirectory, std::vector<std::filesystem::path> readable,
                         std::vector<std::filesystem::path> writable, bool unrestricted,
                         std::shared_ptr<const DiduzPDFRendering> pdfRenderer = nullptr,
                         DiduzIO::SaveOptions exportOptions = {});
    std::filesystem::path baseDirectory() const override { return base_; }
    // Unrestricted: true. Otherwise the location (canonical) must equal a root or lie below it; the roots
    // are the writable ones for a write, the readable then the writable ones for a read.
    bool isAuthorized(const std::filesystem::path& location, FileAccess access) const override;
    RenderedPDF renderPDF(const DiduzCore::WorkbookPtr& workbook, const std::vector<std::int64_t>& sheets,
                          const std::string& fileName) const override;
    DiduzIO::SaveOptions exportOptions() const override { return exportOptions_; }

    const std::vector<std::filesystem::path>& readable() const { return readable_; }
    const std::vector<std::filesystem::path>& writable() const { return writable_; }
    bool unrestricted() const { return unrestricted_; }

  private:
    std::filesystem::path base_;
    std::vector<std::filesystem::path> readable_, writable_;
    bool unrestricted_;
    std::shared_ptr<const DiduzPDFRendering> renderer_;
    DiduzIO::SaveOptions exportOptions_;
};

// The cancellation state of one run, shared by the engine, the thread that cancels and the run's context.
// Hooks interrupt work that cannot poll the flag (a data engine statement). set() runs the hooks outside
// the lock on the calling thread; removeHook waits until no action of that hook started by set() is still
// running, so the hook's target can be dropped right after removing it. A flag is never reset: a cancel
// that arrives before the run starts still cancels it.
class CancelFlag {
  public:
    using HookID = std::uint64_t;
    bool isCancelled() const;
    void set();
    // Stores the action; when the flag is set already, runs it at once (after storing it).
    HookID addHook(std::function<void()> action);
    // Removes the hook and waits for running copies of its action. Never call it from inside an action.
    void removeHook(HookID id);

  private:
    struct Hook {
        std::function<void()> action;
        int running = 0;
    };
    mutable std::mutex lock_;
    std::condition_variable idle_;
    std::atomic<bool> cancelled_{false};  // read without the lock (runs poll it between steps); set under it
    HookID next_ = 1;
    std::map<HookID, std::shared_ptr<Hook>> hooks_;
};
using CancelFlagPtr = std::shared_ptr<CancelFlag>;

}  // namespace DiduzAutomation
