#include "DiduzHost/SessionWorkbookHandle.hpp"

#include <future>

#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace DiduzHost {

using DiduzCommands::DiduzCommandError;
using Code = DiduzCommandError::Code;

DocumentHooks DocumentHooks::detached(std::string name, const std::shared_ptr<WorkbookSession>& session) {
    std::weak_ptr<WorkbookSession> weak = session;
    const std::int64_t start = session->modelRevision();
    DocumentHooks h;
    h.displayName = [name] { return name; };
    h.fileURL = [] { return std::optional<std::filesystem::path>(); };
    h.hasUnsavedChanges = [weak, start] {
        auto s = weak.lock();
        return s && s->modelRevision() != start;
    };
    h.changedOnDisk = [] { return false; };
    h.save = [](const std::optional<std::filesystem::path>&, std::optional<DiduzIO::FileFormat>)
        -> DiduzCommands::WorkbookSaveResult {
        throw DiduzCommandError(Code::unsupported, "This workbook has no document: it cannot be saved through commands.");
    };
    h.close = [] {};
    return h;
}

std::shared_ptr<SessionWorkbookHandle> SessionWorkbookHandle::make(std::shared_ptr<WorkbookSession> session,
                                                                   DocumentHooks hooks, WorkbookID id,
                                                                   Platform::Executor& mainQueue) {
    std::shared_ptr<SessionWorkbookHandle> handle(
        new SessionWorkbookHandle(std::move(session), std::move(hooks), std::move(id), mainQueue));
    handle->observe();
    return handle;
}

SessionWorkbookHandle::SessionWorkbookHandle(std::shared_ptr<WorkbookSession> session, DocumentHooks hooks_,
                                             WorkbookID id, Platform::Executor& mainQueue)
    : hooks(std::move(hooks_)), id_(std::move(id)), main_(mainQueue), session_(std::move(session)) {}

SessionWorkbookHandle::~SessionWorkbookHandle() {
    if (observer_ && session_) session_->removeMutationObserver(*observer_);
}

std::int64_t SessionWorkbookHandle::revision() const { return revisionBase_ + session_->modelRevision(); }

void SessionWorkbookHandle::observe() {
    std::weak_ptr<SessionWorkbookHandle> weak = weak_from_this();
    observer_ = session_->addMutationObserver([weak](const SessionMutation& m) {
        auto self = weak.lock();
        if (!self || self->closed_ || !self->onMutation) return;
        self->onMutation({self->id_, m, self->revisionBase_ + m.revisionBefore, self->revisionBase_ + m.revisionAfter});
    });
}

void SessionWorkbookHandle::attach(std::shared_ptr<WorkbookSession> session) {
    if (session == session_) return;
    const std::int64_t r = revision();
    if (observer_) session_->removeMutationObserver(*observer_);
    observer_.reset();
    session_ = std::move(session);
    revisionBase_ = r + 1 - session_->modelRevision();
    observe();
    if (onMutation) {
        const SessionMutation reload{SessionMutation::Kind::untracked, "Reload Document", r, r + 1,
                                     MutationOrigin::interface, 0, 0, 0};
        onMutation({id_, reload, r, r + 1});
    }
}

void SessionWorkbookHandle::markClosed() {
    closed_ = true;
    if (observer_) session_->removeMutationObserver(*observer_);
    observer_.reset();
}

void SessionWorkbookHandle::checkOpen() const {
    if (closed_) {
        throw DiduzCommandError(Code::workbookClosed, "The workbook " + id_.rawValue + " is closed.",
                                DiduzCommands::JSONValue::object({{"workbook", id_.rawValue}}));
    }
}

DiduzCommands::WorkbookAccess SessionWorkbookHandle::access(DiduzCore::CalcEngine& engine) {
    return {session_->workbook(), engine, revision(), &session_->parser(), nullptr, nullptr, hooks.checkExportTarget};
}

namespace {

// Set while an operation runs directly on the main thread because it was called there: it cannot wait for
// later passes of the loop it is running in.
thread_local bool runningInline = false;

}  // namespace

void SessionWorkbookHandle::onMain(std::function<void(std::function<void(std::exception_ptr)>)> work) {
    if (main_.isCurrent()) {
        // Called on the main thread itself (a pane running a command synchronously): waiting for a task
        // queued behind the caller would wait for ever, so the work runs here and now.
        std::exception_ptr failure;
        const bool saved = runningInline;
        runningInline = true;
        try {
            work([&](std::exception_ptr f) { failure = f; });
        } catch (...) {
            failure = std::current_exception();
        }
        runningInline = saved;
        if (failure) std::rethrow_exception(failure);
        return;
    }
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    auto self = shared_from_this();
    main_.post([self, promise, work = std::move(work)]() mutable {
        auto once = std::make_shared<std::once_flag>();
        auto done = [promise, once](std::exception_ptr failure) {
            std::call_once(*once, [&] {
                if (failure) {
                    promise->set_exception(failure);
                } else {
                    promise->set_value();
                }
            });
        };
        try {
            work(done);
        } catch (...) {
            done(std::current_exception());
        }
    });
    future.get();
}

void SessionWorkbookHandle::commitEditInProgress() {
    if (!session_->isEditing()) return;
    // The entry goes into the cell it is being typed in, as its own "Typing" step, before anything else
    // changes the workbook: a command that then moves that cell (rows deleted above it) moves the stored
    // entry with it, and the command's own step can be undone without taking the entry back.
    if (!session_->commitEdit()) {
        throw DiduzCommandError(Code::conflict,
                                "A cell is being edited in the window and its entry is not valid: "
                                "finish or cancel the edit first.");
    }
}

void SessionWorkbookHandle::afterSettling(int passes, std::function<void()> work,
                                          std::function<void(std::exception_ptr)> done) {
    try {
        checkOpen();
        if (passes == 0) commitEditInProgress();
        if (!runningInline && session_->hasOpenUndoGroup() && passes < maxUndoGroupWaits) {
            // Let the loop run once more (the window may be closing its group), then look again.
            auto self = shared_from_this();
            main_.post([self, passes, work = std::move(work), done = std::move(done)]() mutable {
                self->afterSettling(passes + 1, std::move(work), std::move(done));
            });
            return;
        }
        // The user may have started typing again while the loop ran: that entry is committed too, right
        // before the change, so no edit is ever open while a command reshapes the sheet under it.
        if (passes > 0) commitEditInProgress();
        work();
        done(nullptr);
    } catch (...) {
        done(std::current_exception());
    }
}

DiduzCommands::WorkbookInfo SessionWorkbookHandle::info() {
    DiduzCommands::WorkbookInfo out;
    onMain([&](auto done) {
        checkOpen();
        auto& engine = session_->engine();
        out = {id_,
               hooks.displayName ? hooks.displayName() : std::string(),
               hooks.fileURL ? hooks.fileURL() : std::nullopt,
               revision(),
               hooks.hasUnsavedChanges && hooks.hasUnsavedChanges(),
               session_->canUndo(),
               session_->canRedo(),
               session_->canUndo() ? engine.undoLabel() : std::nullopt,
               session_->canRedo() ? engine.redoLabel() : std::nullopt,
               hooks.changedOnDisk ? std::optional<bool>(hooks.changedOnDisk()) : std::nullopt};
        done(nullptr);
    });
    return out;
}

void SessionWorkbookHandle::runRead(const Body& body) {
    onMain([&](auto done) {
        checkOpen();
        if (session_->calculatesInBackground()) {
            // The pass goes on and the read answers the values stored so far. It holds the value lock,
            // which the pass takes for each result it stores, so every value it sees is whole. A body
            // that needs settled formulas says so before it has done anything, and runs again below.
            auto& engine = session_->engine();
            try {
                engine.read([&] {
                    DiduzCommands::WorkbookAccess stored = access(engine);
                    stored.storedValues = true;
                    body(stored);
                });
                done(nullptr);
                return;
            } catch (const DiduzCommands::SettledReadNeeded&) {
            }
        }
        session_->withExclusiveModel([&](DiduzCore::CalcEngine& engine) { body(access(engine)); });
        done(nullptr);
    });
}

void SessionWorkbookHandle::runDryRun(const Body& body) {
    onMain([&](auto done) {
        checkOpen();
        session_->withExclusiveModel([&](DiduzCore::CalcEngine& engine) { body(access(engine)); });
        done(nullptr);
    });
}

DiduzCommands::WorkbookHandle::Revisions SessionWorkbookHandle::runMutate(const std::string& label, const Body& body) {
    Revisions revisions;
    onMain([&](auto done) {
        afterSettling(
            0,
            [&] {
                revisions.before = revision();
                const std::int64_t before = revisions.before;
                session_->perform(label, MutationOrigin::command, [&](DiduzCore::CalcEngine& engine) {
                    body({session_->workbook(), engine, before, &session_->parser()});
                });
                revisions.after = revision();
            },
            done);
    });
    return revisions;
}

DiduzCommands::Committed<std::optional<std::string>> SessionWorkbookHandle::step(bool forward,
                                                                                 std::optional<std::int64_t> expected) {
    DiduzCommands::Committed<std::optional<std::string>> out;
    std::optional<std::int64_t> stale;  // the revision found when it was not the expected one
    onMain([&](auto done) {
        afterSettling(
            0,
            [&] {
                out.revisionBefore = revision();
                out.revisionAfter = out.revisionBefore;
                if (expected && *expected != out.revisionBefore) {
                    stale = out.revisionBefore;
                    return;
                }
                const auto labels = forward ? session_->redo(MutationOrigin::command) : session_->undo(MutationOrigin::command);
                if (!labels.empty()) {
                    std::string joined;
                    for (const auto& l : labels) joined += (joined.empty() ? "" : ", ") + l;
                    out.value = joined;
                }
                out.revisionAfter = revision();
            },
            done);
    });
    if (stale) DiduzCommands::throwRevisionConflict(*expected, *stale);
    return out;
}

DiduzCommands::Committed<std::optional<std::string>> SessionWorkbookHandle::undo(std::optional<std::int64_t> expected) {
    return step(false, expected);
}
DiduzCommands::Committed<std::optional<std::string>> SessionWorkbookHandle::redo(std::optional<std::int64_t> expected) {
    return step(true, expected);
}

DiduzCore::RecalcStats SessionWorkbookHandle::recalculate(bool force, CancelCheck isCancelled) {
    DiduzCore::RecalcStats stats;
    onMain([&](auto done) {
        checkOpen();
        session_->recalculate(force, isCancelled, [&stats, done](DiduzCore::RecalcStats s) {
            stats = s;
            done(nullptr);
        });
    });
    return stats;
}

DiduzCommands::WorkbookSaveResult SessionWorkbookHandle::save(const std::optional<std::filesystem::path>& to,
                                                              std::optional<DiduzIO::FileFormat> format) {
    DiduzCommands::WorkbookSaveResult out;
    onMain([&](auto done) {
        checkOpen();
        commitEditInProgress();  // the file then holds what the user sees in the cell
        if (!hooks.save) throw DiduzCommandError(Code::unsupported, "This host does not save workbooks through commands.");
        out = hooks.save(to, format);
        done(nullptr);
    });
    return out;
}

}  // namespace DiduzHost
