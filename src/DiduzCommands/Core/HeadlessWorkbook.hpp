#pragma once

// Workbooks that live only in memory, with no window: a handle over one Workbook and its own CalcEngine,
// and a directory over any number of them. Every handle operation is one task on the handle's private
// serial queue, so operations on one workbook never overlap while different workbooks run in parallel.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DiduzCommands/Core/WorkbookHosting.hpp"
#include "DiduzIO/PreservedParts.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"

namespace DiduzCommands {

class HeadlessWorkbookHandle final : public WorkbookHandle {
  public:
    // Gives a workbook without sheets one sheet "Sheet1"; without trusted values recalculates once.
    HeadlessWorkbookHandle(DiduzCore::WorkbookPtr workbook, std::string displayName,
                           std::optional<std::filesystem::path> fileURL, std::optional<DiduzIO::FileFormat> format,
                           std::optional<DiduzIO::PreservedParts> preserved, bool trustCachedValues, WorkbookID id);
    ~HeadlessWorkbookHandle() override;

    const WorkbookID& id() const override { return id_; }
    WorkbookInfo info() override;
    void runRead(const Body& body) override;
    Revisions runMutate(const std::string& label, const Body& body) override;
    // Gives the body the live workbook with no protection: the body takes back what it changes.
    void runDryRun(const Body& body) override;
    Committed<std::optional<std::string>> undo(std::optional<std::int64_t> expectedRevision = std::nullopt) override;
    Committed<std::optional<std::string>> redo(std::optional<std::int64_t> expectedRevision = std::nullopt) override;
    DiduzCore::RecalcStats recalculate(bool force, CancelCheck isCancelled) override;
    WorkbookSaveResult save(const std::optional<std::filesystem::path>& to,
                            std::optional<DiduzIO::FileFormat> format) override;
    // True when the handle is (now) closed; false when it has unsaved changes and they may not be dropped.
    bool close(bool discardChanges);

  private:
    template <class F>
    auto onQueue(F&& work);
    WorkbookAccess access();
    Committed<std::optional<std::string>> step(bool forward, std::optional<std::int64_t> expectedRevision);

    WorkbookID id_;
    // Touched only by tasks on queue_.
    DiduzCore::WorkbookPtr workbook_;
    std::unique_ptr<DiduzCore::CalcEngine> engine_;
    std::int64_t revision_ = 0;
    std::string displayName_;
    std::optional<std::filesystem::path> fileURL_;
    std::optional<DiduzIO::FileFormat> format_;
    std::optional<DiduzIO::PreservedParts> preserved_;
    std::int64_t savedChangeCount_ = 0;
    bool closed_ = false;
    ErrorCountCache errorCache_;
    Platform::SerialQueue queue_;  // last: its thread starts once the rest is in place, and stops first
};

class HeadlessWorkbookDirectory final : public WorkbookDirectory {
  public:
    HeadlessWorkbookDirectory();

    std::shared_ptr<HeadlessWorkbookHandle> adopt(DiduzCore::WorkbookPtr workbook, std::string displayName,
                                                  std::optional<std::filesystem::path> fileURL = std::nullopt,
                                                  bool trustCachedValues = false);

    std::vector<WorkbookHandlePtr> openWorkbooks() override;
    WorkbookHandlePtr workbook(const WorkbookID& id) override;
    WorkbookHandlePtr create(const NewWorkbookRequest& request) override;
    OpenedWorkbook open(const std::filesystem::path& url) override;
    void close(const WorkbookID& id, bool discardChanges) override;

  private:
    std::shared_ptr<HeadlessWorkbookHandle> lookup(const WorkbookID& id);
    void add(const std::shared_ptr<HeadlessWorkbookHandle>& handle);

    std::mutex mutex_;
    std::map<WorkbookID, std::shared_ptr<HeadlessWorkbookHandle>> handles_;
    std::vector<WorkbookID> order_;
    std::set<WorkbookID> closedIDs_;
};

// The checks of a new workbook's sheet names that every directory makes: invalid_input for a name that is
// not valid, conflict for a name given twice (ignoring case); the first failing name decides.
void checkNewSheetNames(const std::vector<std::string>& names);

}  // namespace DiduzCommands
