#pragma once

// The command engine's view of one document window: a WorkbookHandle over the window's session. Every
// operation runs on the main queue, so a command's reads and changes interleave with the user's events;
// the calling (pool) thread waits, the main thread never does. Before a change (mutate, undo, redo) the
// handle commits a cell edit in progress where it is typed (no move, no fill of the selection; its own
// undo step) and lets an undo group the window has open close (at most 20 passes of the loop); a save
// commits the edit too. An entry the window refuses (a bad formula, a validation rule) fails the operation
// with `conflict` before anything runs. Reads, dry runs and recalculations leave the edit alone: their
// bodies see the workbook without the text being typed.
// A read while the window recalculates in the background leaves the pass running and answers the values
// stored so far; changes, dry runs and saves halt the pass first, as the window's own edits do.

#include <functional>
#include <memory>
#include <optional>

#include "DiduzCommands/Core/WorkbookHosting.hpp"
#include "DiduzHost/WorkbookSession.hpp"
#include "Platform/Dispatch/Executor.hpp"

namespace DiduzHost {

using DiduzCommands::WorkbookID;

struct DocumentHooks {
    std::function<std::string()> displayName;
    std::function<std::optional<std::filesystem::path>()> fileURL;
    // The file the user opened when it is not the document's own (an XLSX or CSV workbook read in):
    // none for a native document and for one never saved.
    std::function<std::optional<std::filesystem::path>()> importedFrom;
    std::function<bool()> hasUnsavedChanges;
    std::function<bool()> changedOnDisk;
    // Called on the main queue.
    std::function<DiduzCommands::WorkbookSaveResult(const std::optional<std::filesystem::path>&,
                                                    std::optional<DiduzIO::FileFormat>)>
        save;
    std::function<void()> close;
    // Throws a command error when an export may not replace the file (the damaged file the document was
    // read from).
    std::function<void(const std::filesystem::path&)> checkExportTarget;

    // Hooks for a session without a document: unsaved while its revision differs from now; no save.
    static DocumentHooks detached(std::string name, const std::shared_ptr<WorkbookSession>& session);
};

struct HandleMutation {
    WorkbookID workbook;
    SessionMutation mutation;
    std::int64_t revisionBefore = 0;
    std::int64_t revisionAfter = 0;
    friend bool operator==(const HandleMutation&, const HandleMutation&) = default;
};

class SessionWorkbookHandle final : public DiduzCommands::WorkbookHandle,
                                    public std::enable_shared_from_this<SessionWorkbookHandle> {
  public:
    // Main thread. `mainQueue` is the queue whose thread owns the session (the process's main queue).
    static std::shared_ptr<SessionWorkbookHandle> make(std::shared_ptr<WorkbookSession> session, DocumentHooks hooks,
                                                       WorkbookID id, Platform::Executor& mainQueue);
    ~SessionWorkbookHandle() override;

    // ---- main thread ----
    std::int64_t revision() const;
    // Re-binds to the session a document read anew: the revision rises by exactly 1 and a "Reload
    // Document" change is reported.
    void attach(std::shared_ptr<WorkbookSession> session);
    void markClosed();
    bool isClosed() const { return closed_; }
    const std::shared_ptr<WorkbookSession>& session() const { return session_; }
    DocumentHooks hooks;
    std::function<void(const HandleMutation&)> onMutation;

    // ---- any thread but the main one ----
    const WorkbookID& id() const override { return id_; }
    DiduzCommands::WorkbookInfo info() override;
    void runRead(const Body& body) override;
    Revisions runMutate(const std::string& label, const Body& body) override;
    void runDryRun(const Body& body) override;
    DiduzCommands::Committed<std::optional<std::string>> undo(
        std::optional<std::int64_t> expectedRevision = std::nullopt) override;
    DiduzCommands::Committed<std::optional<std::string>> redo(
        std::optional<std::int64_t> expectedRevision = std::nullopt) override;
    DiduzCore::RecalcStats recalculate(bool force, CancelCheck isCancelled) override;
    DiduzCommands::WorkbookSaveResult save(const std::optional<std::filesystem::path>& to,
                                           std::optional<DiduzIO::FileFormat> format) override;

    static constexpr int maxUndoGroupWaits = 20;

  private:
    SessionWorkbookHandle(std::shared_ptr<WorkbookSession> session, DocumentHooks hooks, WorkbookID id,
                          Platform::Executor& mainQueue);
    void observe();
    void checkOpen() const;
    // Commits the window's cell edit in place; throws `conflict` when the window refuses the entry.
    void commitEditInProgress();
    DiduzCommands::WorkbookAccess access(DiduzCore::CalcEngine& engine);
    // Runs `work(done)` on the main queue and waits for done() to be called with the outcome.
    void onMain(std::function<void(std::function<void(std::exception_ptr)>)> work);
    // On the main queue: settles the window (commits the edit, waits for open undo groups), then runs work.
    void afterSettling(int passes, std::function<void()> work, std::function<void(std::exception_ptr)> done);
    DiduzCommands::Committed<std::optional<std::string>> step(bool forward, std::optional<std::int64_t> expectedRevision);

    WorkbookID id_;
    Platform::Executor& main_;
    std::shared_ptr<WorkbookSession> session_;
    bool closed_ = false;
    std::int64_t revisionBase_ = 0;
    std::optional<Platform::Uuid> observer_;
};

}  // namespace DiduzHost
