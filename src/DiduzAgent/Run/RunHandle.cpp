/*
 * Holds the outcome of one run and lets other threads wait for it, cancel the run or undo its
 * changes as a whole. The run stores checkpoints here while it works and ends with complete, which
 * sets the report; until then the status is running and undo is refused. lock_ guards the report,
 * checkpoint, flags and hook lists, whereas changes and the pending approval are read from the
 * shared run state. changed_ serves two waits: for the report, and for another undo to end.
 */
#include "DiduzAgent/Run/RunHandle.hpp"

namespace DiduzAgent {

namespace J = Platform::Json;

Json toJSON(const UndoRunResult& r) {
    return Json{{"undoneSteps", r.undoneSteps}, {"labels", JsonForm::strings(r.labels)}, {"revision", r.revision}};
}

UndoRunResult decodeUndoRunResult(const Json& j) {
    return {JsonForm::integer(j, "undoneSteps"), JsonForm::decodeStrings(J::member(j, "labels")),
            JsonForm::integer(j, "revision")};
}

UndoRunError UndoRunError::stillRunning() { return {Kind::stillRunning, "The run is still going. Stop it first."}; }
UndoRunError UndoRunError::nothingToUndo() { return {Kind::nothingToUndo, "The run changed nothing."}; }
UndoRunError UndoRunError::alreadyUndone() { return {Kind::alreadyUndone, "The run was already undone."}; }
UndoRunError UndoRunError::workbookChangedSince(std::int64_t expected, std::int64_t actual) {
    return {Kind::workbookChangedSince, "The workbook changed after the run (revision " + std::to_string(actual) +
                                            ", the run ended at " + std::to_string(expected) +
                                            "): the run can no longer be undone as a whole."};
}
UndoRunError UndoRunError::interleaved() {
    return {Kind::interleaved,
            "Other changes were made between the run's own changes: the run cannot be undone as a whole."};
}
UndoRunError UndoRunError::failed(std::int64_t undone, std::int64_t total, std::string reason) {
    return {Kind::failed, "Undo stopped after " + std::to_string(undone) + " of " + std::to_string(total) + " steps: " + reason};
}

AgentRunHandle::AgentRunHandle(Platform::Uuid id, std::string goal, DiduzCommands::WorkbookID workbook, EventHubPtr hub,
                               RunSharedPtr shared, DiduzCommands::WorkbookDirectoryPtr directory)
    : id(id), goal(std::move(goal)), workbook(std::move(workbook)), hub(std::move(hub)), shared(std::move(shared)),
      directory_(std::move(directory)) {}

DiduzAgentRunStatus AgentRunHandle::status() const {
    std::lock_guard guard(lock_);
    return report_ ? report_->status : DiduzAgentRunStatus::running();
}

std::vector<RunChange> AgentRunHandle::changes() const {
    return shared->with([](const RunShared::State& s) { return s.changes; });
}

std::optional<AgentApprovalRequest> AgentRunHandle::pendingApproval() const {
    return shared->with([](const RunShared::State& s) { return s.pendingApproval; });
}

std::optional<AgentRunCheckpoint> AgentRunHandle::checkpoint() const {
    std::lock_guard guard(lock_);
    return checkpoint_;
}

void AgentRunHandle::setCheckpoint(AgentRunCheckpoint checkpoint) {
    std::lock_guard guard(lock_);
    checkpoint_ = std::move(checkpoint);
}

std::optional<AgentRunReport> AgentRunHandle::finishedReport() const {
    std::lock_guard guard(lock_);
    return report_;
}

bool AgentRunHandle::isFinished() const {
    std::lock_guard guard(lock_);
    return report_.has_value();
}

bool AgentRunHandle::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

// The hooks are copied and run after the lock is released, because a hook that asks this handle
// anything, such as isCancelled, would otherwise deadlock. They stay in the list, so a second
// cancel runs them again and they must tolerate that.
void AgentRunHandle::cancel() {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        hooks = cancelHooks_;
    }
    // The flag is already set here, so a run that ends because of this call finds isCancelled true
    // when it settles its status.
    shared->cancel();
    for (auto& hook : hooks) hook();
}

namespace {

// Keeps `hook` with `hooks` while what they wait for has not happened (`happened` is asked under `lock`),
// else runs it at once, outside the lock.
template <class Happened>
void keepOrRun(std::mutex& lock, std::vector<std::function<void()>>& hooks, Happened happened,
               std::function<void()> hook) {
    {
        // Test and insertion share one lock. Otherwise the event could happen between them and the
        // hook would wait in a list that nobody runs.
        std::lock_guard guard(lock);
        if (!happened()) {
            hooks.push_back(std::move(hook));
            return;
        }
    }
    hook();
}

}  // namespace

void AgentRunHandle::addCancelHook(std::function<void()> hook) {
    keepOrRun(lock_, cancelHooks_, [this] { return cancelled_; }, std::move(hook));
}

void AgentRunHandle::addCompletionHook(std::function<void()> hook) {
    keepOrRun(lock_, completionHooks_, [this] { return report_.has_value(); }, std::move(hook));
}

// Swapping the hooks out makes each run once, outside the lock. A hook may call report(), which
// returns at once because the report is already set.
void AgentRunHandle::complete(AgentRunReport report) {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard guard(lock_);
        report_ = std::move(report);
        hooks.swap(completionHooks_);
    }
    for (auto& hook : hooks) hook();
    changed_.notify_all();
}

// Blocks until complete is called and then returns a copy. The run's own thread must not call it
// earlier, since it would wait for itself.
AgentRunReport AgentRunHandle::report() const {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return report_.has_value(); });
    return *report_;
}

// Checks that the run's changes form the unbroken end of the workbook's history before it takes
// back the first step. A refusal by these checks therefore leaves the workbook as it was.
UndoRunResult AgentRunHandle::undo() {
    {
        std::unique_lock guard(lock_);
        if (!report_) throw UndoRunError::stillRunning();
        // One undo at a time: a second call waits, then sees the first one's outcome.
        changed_.wait(guard, [&] { return !undoing_; });
        undoing_ = true;
    }
    // Frees the undo slot on each way out, exceptions included, and wakes a waiting second call.
    // The final lock guard is declared later and so is released first, which lets this destructor
    // take lock_ again.
    struct Clear {
        AgentRunHandle& h;
        ~Clear() {
            {
                std::lock_guard guard(h.lock_);
                h.undoing_ = false;
            }
            h.changed_.notify_all();
        }
    } clear{*this};
    const auto list = changes();
    if (list.empty()) throw UndoRunError::nothingToUndo();
    {
        std::lock_guard guard(lock_);
        if (undone_) throw UndoRunError::alreadyUndone();
    }
    // Each change must start where the previous one ended. Changes 3 to 4 and 6 to 7 are refused,
    // since something else moved the workbook from 4 to 6.
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].revisionBefore != list[i - 1].revisionAfter) throw UndoRunError::interleaved();
    auto book = directory_->workbook(workbook);
    const std::int64_t current = book->info().revision;
    if (current != list.back().revisionAfter) throw UndoRunError::workbookChangedSince(list.back().revisionAfter, current);
    const std::int64_t total = AgentRunReport::steps(list);
    UndoRunResult result{0, {}, current};
    std::int64_t expected = current;
    // Each undo reports the revisions before and after it, and the next one must start from the
    // latter. A differing start means that someone else changed the workbook in between.
    while (result.undoneSteps < total) {
        auto step = book->undo();
        if (!step.value) throw UndoRunError::failed(result.undoneSteps, total, "the workbook has nothing more to undo");
        if (step.revisionBefore != expected)
            throw UndoRunError::failed(result.undoneSteps + 1, total, "the workbook changed while the run was being undone");
        // The count is one higher than undoneSteps because this step has already been taken back,
        // though it is not yet counted.
        result.labels.push_back(*step.value);
        expected = step.revisionAfter;
        result.revision = step.revisionAfter;
        ++result.undoneSteps;
    }
    std::lock_guard guard(lock_);
    // Set only after the last step, so an undo that stopped halfway is not recorded as done.
    undone_ = true;
    return result;
}

}  // namespace DiduzAgent
