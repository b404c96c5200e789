#pragma once

// What the starter of a run holds: its identity and timeline, status, budget use, changes and pending
// approval, the latest checkpoint, a way to cancel it, to wait for its report, and to undo everything it
// changed as one block through the workbook's own undo stack.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAgent/Checkpoint/RunCheckpoint.hpp"
#include "DiduzAgent/Events/RunReport.hpp"
#include "DiduzAgent/Run/RunState.hpp"

namespace DiduzAgent {

struct UndoRunResult {
    std::int64_t undoneSteps = 0;
    std::vector<std::string> labels;  // latest first
    std::int64_t revision = 0;
    friend bool operator==(const UndoRunResult&, const UndoRunResult&) = default;
};
Json toJSON(const UndoRunResult& r);
UndoRunResult decodeUndoRunResult(const Json& j);

class UndoRunError : public std::runtime_error {
  public:
    enum class Kind { stillRunning, nothingToUndo, alreadyUndone, workbookChangedSince, interleaved, failed };
    static UndoRunError stillRunning();
    static UndoRunError nothingToUndo();
    static UndoRunError alreadyUndone();
    static UndoRunError workbookChangedSince(std::int64_t expected, std::int64_t actual);
    static UndoRunError interleaved();
    static UndoRunError failed(std::int64_t undone, std::int64_t total, std::string reason);

    Kind kind() const { return kind_; }
    std::string message() const { return what(); }
    friend bool operator==(const UndoRunError& a, const UndoRunError& b) {
        return a.kind_ == b.kind_ && std::string(a.what()) == b.what();
    }

  private:
    UndoRunError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

class AgentRunHandle {
  public:
    AgentRunHandle(Platform::Uuid id, std::string goal, DiduzCommands::WorkbookID workbook, EventHubPtr hub,
                   RunSharedPtr shared, DiduzCommands::WorkbookDirectoryPtr directory);

    const Platform::Uuid id;
    const std::string goal;
    const DiduzCommands::WorkbookID workbook;
    const EventHubPtr hub;
    const RunSharedPtr shared;

    std::unique_ptr<TimelineStream> events() const { return hub->stream(); }
    std::vector<AgentTimelineEvent> events(std::int64_t after) const { return hub->events(after); }
    DiduzAgentRunStatus status() const;
    BudgetSnapshot budget() const { return shared->snapshot(); }
    std::vector<RunChange> changes() const;
    std::optional<AgentApprovalRequest> pendingApproval() const;
    std::optional<AgentRunCheckpoint> checkpoint() const;
    void setCheckpoint(AgentRunCheckpoint checkpoint);
    std::optional<AgentRunReport> finishedReport() const;
    // Whether the report is there (without copying it).
    bool isFinished() const;
    bool isCancelled() const;

    // Marks the run cancelled, cancels its token and runs the cancel hooks (again on a second call).
    void cancel();
    // Runs the hook at once when the run is already cancelled.
    void addCancelHook(std::function<void()> hook);
    // Runs the hook once the report is there, on the thread that completes the run, after the handle's
    // lock is released and before the report's waiters are woken; at once when the run has its report
    // already.
    void addCompletionHook(std::function<void()> hook);
    void complete(AgentRunReport report);
    // Waits for the final report.
    AgentRunReport report() const;
    // Throws UndoRunError, or the workbook's errors unchanged. A second call while one runs waits for it,
    // then fails with alreadyUndone (or goes ahead when the first failed).
    UndoRunResult undo();

  private:
    const DiduzCommands::WorkbookDirectoryPtr directory_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::optional<AgentRunReport> report_;
    bool cancelled_ = false;
    bool undone_ = false;
    bool undoing_ = false;
    std::optional<AgentRunCheckpoint> checkpoint_;
    std::vector<std::function<void()>> cancelHooks_;
    std::vector<std::function<void()>> completionHooks_;
};
using AgentRunHandlePtr = std::shared_ptr<AgentRunHandle>;

}  // namespace DiduzAgent
