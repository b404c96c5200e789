#pragma once

// The single entry through which every command runs. A request passes, in this order: lookup, the input
// being an object, schema validation, defaults, the command's own check, scopes, preview support, the named
// target workbook, approval (with a preview run for the approver when the command supports one),
// cancellation, the run itself; a commit that moved the revision is recorded in the change history. Every
// failure leaves as a DiduzCommandError.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCommands/Core/Actors.hpp"
#include "DiduzCommands/Core/ChangeHistory.hpp"
#include "DiduzCommands/Core/CommandContext.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace DiduzCommands {

struct CommandRequest {
    std::string command;
    JSONValue input;
    CommandActor actor;
    ExecutionMode mode = ExecutionMode::commit;
    std::optional<std::int64_t> expectedRevision;
    std::optional<std::string> requestID;
    ProgressSink progress;
    // Fired by whoever gave up on the request (a deadline, a client that left, a job cancel); a write
    // that sees it before it commits is rolled back.
    CancellationTokenPtr cancellation;
    PermissionContext permissions;
    WriteObserver onWrite;
    // The agent tool call this request runs for, handed on to the approver.
    std::optional<CallOrigin> origin;
    // When the caller stops waiting for the answer (a bus call's reply timeout): an approval that comes
    // later is refused, since nobody would receive what the command did.
    std::optional<std::chrono::steady_clock::time_point> answerBy;
    // Whether the caller has closed its end of the call (an HTTP client that closed its side of the
    // connection): the command still runs and answers, but an approval that waits for a person is
    // refused, as the caller has most likely gone. Safe from any thread; may be empty.
    std::function<bool()> callerClosed;

    // The request the positional forms of run() stand for (no request id, progress or cancellation).
    static CommandRequest of(std::string command, JSONValue input, CommandActor actor, ExecutionMode mode,
                             std::optional<std::int64_t> expectedRevision) {
        CommandRequest request;
        request.command = std::move(command);
        request.input = std::move(input);
        request.actor = std::move(actor);
        request.mode = mode;
        request.expectedRevision = expectedRevision;
        return request;
    }
};

struct DiduzCommandResult {
    std::string requestID;
    std::string command;
    std::int64_t version = 0;
    ExecutionMode mode = ExecutionMode::commit;
    JSONValue output;
    std::optional<WorkbookID> workbook;
    std::optional<std::int64_t> revisionBefore;
    std::optional<std::int64_t> revisionAfter;
    std::optional<ChangeSet> changes;
    double durationMs = 0;
    std::vector<std::string> warnings;

    // The optional members are left out when absent.
    JSONValue json() const;
    static DiduzCommandResult fromJSON(const JSONValue& json);
    friend bool operator==(const DiduzCommandResult&, const DiduzCommandResult&) = default;
};

class DiduzCommandExecutor : public std::enable_shared_from_this<DiduzCommandExecutor> {
  public:
    // Without a history, a new one of `historyCapacity` is made.
    static std::shared_ptr<DiduzCommandExecutor> make(DiduzCommandRegistryPtr registry, WorkbookDirectoryPtr directory,
                                                      DiduzPermissionPolicy policy, FileAccessPolicy files,
                                                      CommandLimits limits = {}, std::int64_t historyCapacity = 500,
                                                      std::shared_ptr<ChangeHistory> history = nullptr);

    // Runs the request on the shared thread pool; the handle answers the result or the command error.
    // Cancelling the handle cancels the run's token. Safe from any thread, the main thread included.
    Platform::TaskHandle<DiduzCommandResult> execute(CommandRequest request) const;
    // Runs the request on the calling thread, which waits for the workbook's executor (never call it on
    // the main thread: a window's workbook is reached there). Throws DiduzCommandError only.
    DiduzCommandResult run(CommandRequest request) const;
    DiduzCommandResult run(std::string command, JSONValue input, CommandActor actor, ExecutionMode mode,
                           std::optional<std::int64_t> expectedRevision = std::nullopt) const;

    std::vector<ChangeRecord> changeHistory(const WorkbookID& workbook, std::optional<std::int64_t> limit = {}) const {
        return history_->records(workbook, limit);
    }

    const DiduzCommandRegistryPtr& registry() const { return registry_; }
    const WorkbookDirectoryPtr& directory() const { return directory_; }
    const DiduzPermissionPolicy& policy() const { return policy_; }
    const FileAccessPolicy& files() const { return files_; }
    const CommandLimits& limits() const { return limits_; }
    const std::shared_ptr<ChangeHistory>& changeLog() const { return history_; }

    DiduzCommandExecutor(DiduzCommandRegistryPtr registry, WorkbookDirectoryPtr directory, DiduzPermissionPolicy policy,
                         FileAccessPolicy files, CommandLimits limits, std::shared_ptr<ChangeHistory> history);

  private:
    DiduzCommandResult runChecked(CommandRequest& request, std::chrono::steady_clock::time_point start) const;
    // `granted` is what the policy granted the request, worked out once per run; `actor`, `progress` and
    // `onWrite` are the request's.
    DiduzCommandContext context(const CommandRequest& request, CommandActor actor, ExecutionMode mode,
                                const CancellationTokenPtr& token, const std::optional<WorkbookID>& target,
                                ScopeSet granted, ProgressSink progress, WriteObserver onWrite) const;
    // Asks the approver when the policy needs an approval for one of the command's approval descriptors;
    // answers whether it was asked (and said yes: a refusal throws approval_denied).
    bool approve(const CommandRequest& request, const DiduzCommand& command, const JSONValue& input,
                 const CancellationTokenPtr& token, const std::optional<WorkbookID>& target,
                 const ScopeSet& granted) const;

    DiduzCommandRegistryPtr registry_;
    WorkbookDirectoryPtr directory_;
    DiduzPermissionPolicy policy_;
    FileAccessPolicy files_;
    CommandLimits limits_;
    std::shared_ptr<ChangeHistory> history_;
};
using DiduzCommandExecutorPtr = std::shared_ptr<DiduzCommandExecutor>;

// A new random UUID in lower-case text.
std::string newRequestID();

}  // namespace DiduzCommands
