#pragma once

// The workbook directory over the application's document windows. Each window registers its session with
// the document's hooks; commands reach the window through the SessionWorkbookHandle made for it. All
// state belongs to the main thread: the synchronous members are called there, and the directory
// operations, callable from any other thread, switch to it first.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "DiduzCommands/Core/WorkbookHosting.hpp"
#include "DiduzHost/SessionWorkbookHandle.hpp"
#include "Platform/Dispatch/Executor.hpp"

namespace DiduzHost {

// The application's functions for making document windows; called on the main thread. The handle they
// answer must already be registered here (a window registers its session when it is made).
struct DocumentControllerHooks {
    std::function<std::shared_ptr<SessionWorkbookHandle>(const DiduzCommands::NewWorkbookRequest&)> create;
    std::function<DiduzCommands::OpenedWorkbook(const std::filesystem::path&)> open;
};

class AppWorkbookDirectory final : public DiduzCommands::WorkbookDirectory,
                                   public std::enable_shared_from_this<AppWorkbookDirectory> {
  public:
    static constexpr std::size_t closedCapacity = 10'000;

    explicit AppWorkbookDirectory(Platform::Executor& mainQueue);

    // ---- main thread ----
    std::optional<DocumentControllerHooks> controller;
    std::function<void(const std::shared_ptr<SessionWorkbookHandle>&, bool registered)> onChange;

    std::shared_ptr<SessionWorkbookHandle> registerSession(std::shared_ptr<WorkbookSession> session, DocumentHooks hooks);
    void unregister(const WorkbookID& id);
    std::shared_ptr<SessionWorkbookHandle> handle(const WorkbookSession& session) const;
    std::shared_ptr<SessionWorkbookHandle> handle(const WorkbookID& id) const;
    std::vector<std::shared_ptr<SessionWorkbookHandle>> openHandles() const;

    // ---- any thread but the main one ----
    std::vector<DiduzCommands::WorkbookHandlePtr> openWorkbooks() override;
    DiduzCommands::WorkbookHandlePtr workbook(const WorkbookID& id) override;
    DiduzCommands::WorkbookHandlePtr create(const DiduzCommands::NewWorkbookRequest& request) override;
    DiduzCommands::OpenedWorkbook open(const std::filesystem::path& url) override;
    void close(const WorkbookID& id, bool discardChanges) override;

  private:
    std::shared_ptr<SessionWorkbookHandle> lookup(const WorkbookID& id) const;
    template <class F>
    auto onMain(F&& work);

    Platform::Executor& main_;
    std::map<WorkbookID, std::shared_ptr<SessionWorkbookHandle>> handles_;
    std::vector<WorkbookID> order_;
    std::set<WorkbookID> closedIDs_;
    std::deque<WorkbookID> closedOrder_;
};

}  // namespace DiduzHost
