#pragma once

// The one place where the command engine meets the application's document windows. It owns, for the
// process, the command registry, the directory of open windows, the change history, the default limits,
// an event log of command runs and window edits, and the approver asked before code runs; from these it
// makes executors and runners for each kind of caller. Window edits (typing, undo, redo, reloads) become
// history records and events, so automation clients see the user's edits beside their own commands.
//
// Locks: the event log's, then (while building a run's event) the registry's; the history's lock is never
// held with the event log's; the approver box's lock guards only the approver value.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "DiduzCommands/Core/ChangeHistory.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzHost/AppWorkbookDirectory.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzHost {

using namespace DiduzCommands;

struct CommandEvent {
    enum class Outcome : std::uint8_t { succeeded, failed };

    std::int64_t sequence = 0;
    WallTime time;
    CommandActor actor;
    std::string command;
    std::string requestID;
    ExecutionMode mode = ExecutionMode::commit;
    std::optional<WorkbookID> workbook;
    std::optional<std::int64_t> revisionBefore;
    std::optional<std::int64_t> revisionAfter;
    Outcome outcome = Outcome::succeeded;
    std::string summary;
    std::optional<std::string> errorCode;
    double durationMs = 0;

    // Absent optionals are left out; reading fails on a missing required member or an unknown outcome.
    JSONValue json() const;
    static CommandEvent fromJSON(const JSONValue& json);
    friend bool operator==(const CommandEvent&, const CommandEvent&) = default;
};

// One live subscriber's events, oldest first; at most 1000 wait, the oldest dropped beyond that.
// Destroying or closing it unsubscribes.
class EventStream {
  public:
    static constexpr std::size_t capacity = 1000;
    ~EventStream();
    // Waits at most `timeout` for the next event; none when it passed or the stream was closed.
    std::optional<CommandEvent> next(std::chrono::nanoseconds timeout);
    void close();

  private:
    friend class EventLog;
    void push(const CommandEvent& event);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<CommandEvent> waiting_;
    bool closed_ = false;
    std::function<void()> unsubscribe_;
};

class EventLog : public std::enable_shared_from_this<EventLog> {
  public:
    explicit EventLog(std::int64_t capacity);
    // Builds the event from the next sequence number under the log's lock, keeps it (the oldest beyond
    // the capacity dropped) and hands it to every subscriber after the lock is released.
    void append(const std::function<CommandEvent(std::int64_t sequence)>& build);
    std::vector<CommandEvent> recent(std::optional<std::int64_t> limit = std::nullopt) const;
    // The events appended from now on.
    std::shared_ptr<EventStream> stream();

  private:
    mutable std::mutex mutex_;
    std::int64_t capacity_;
    std::deque<CommandEvent> ring_;
    std::int64_t next_ = 1;
    std::map<Platform::Uuid, std::weak_ptr<EventStream>> subscribers_;
};

class CommandCenter;

// Runs requests on an executor and records one event per run in its centre's log.
struct CommandRunner {
    DiduzCommandExecutorPtr executor;
    std::shared_ptr<CommandCenter> center;

    // On the calling (pool) thread; throws the wrapped DiduzCommandError after logging the failure.
    DiduzCommandResult run(CommandRequest request) const;
    DiduzCommandResult run(std::string command, JSONValue input, CommandActor actor, ExecutionMode mode,
                           std::optional<std::int64_t> expectedRevision = std::nullopt) const;
};

// Who calls the local runner: the in-app automation bridge passes the peer's credentials.
struct LocalCaller {
    uid_t uid = 0;
};

class CommandCenter : public std::enable_shared_from_this<CommandCenter> {
  public:
    using Approver = DiduzPermissionPolicy::Approver;
    // Asked when a local caller reaches a file outside the granted folders; true grants that access.
    using FileConsent = std::function<bool(const std::filesystem::path&, FileAccessPolicy::Access, const CommandActor&)>;

    // The process-wide centre over the standard and the extra commands (document.exportPDF, ...) and the
    // process's main queue.
    static const std::shared_ptr<CommandCenter>& shared();
    // A new registry of every command the application serves, the one shared() runs over: the standard
    // commands and the extra ones (Python, workflows, document.exportPDF). The extra commands are left out,
    // with a line on standard error, when they cannot be registered. The API reference is generated from it.
    static DiduzCommandRegistryPtr applicationRegistry();
    static std::shared_ptr<CommandCenter> make(DiduzCommandRegistryPtr registry, CommandLimits limits,
                                               std::int64_t historyCapacity, std::int64_t eventCapacity,
                                               Platform::Executor& mainQueue);

    const DiduzCommandRegistryPtr& registry() const { return registry_; }
    const std::shared_ptr<AppWorkbookDirectory>& directory() const { return directory_; }
    const std::shared_ptr<ChangeHistory>& history() const { return history_; }
    const CommandLimits& limits() const { return limits_; }

    DiduzCommandExecutorPtr executor(DiduzPermissionPolicy policy, FileAccessPolicy files,
                                     std::optional<CommandLimits> limits = std::nullopt);
    CommandRunner runner(DiduzPermissionPolicy policy, FileAccessPolicy files,
                         std::optional<CommandLimits> limits = std::nullopt);
    // For callers inside the user's session that act for the user (the automation bridge standing in for
    // scripts and shortcuts). A caller running as another user is granted nothing. Files: the granted
    // folders, and elsewhere only what the file consent allows (nothing without one). Commands that run
    // code need the code approver's yes unless the actor is the user interface.
    CommandRunner localRunner(const LocalCaller& caller);

    std::optional<Approver> codeApprover() const;
    void setCodeApprover(std::optional<Approver> approver);
    void setFileConsent(std::optional<FileConsent> consent);
    void setLocalFolderGrants(std::vector<std::filesystem::path> read, std::vector<std::filesystem::path> write);

    // Main thread: registers a window's session, recording its own edits through the centre.
    std::shared_ptr<SessionWorkbookHandle> registerSession(std::shared_ptr<WorkbookSession> session, DocumentHooks hooks);
    void unregister(const SessionWorkbookHandle& handle);

    std::vector<CommandEvent> recentEvents(std::optional<std::int64_t> limit = std::nullopt) const {
        return log_->recent(limit);
    }
    std::shared_ptr<EventStream> events() { return log_->stream(); }
    EventLog& log() { return *log_; }

    // Records a window edit (of origin interface) in the history and the event log.
    void recordWindowEdit(const HandleMutation& mutation);

    CommandCenter(DiduzCommandRegistryPtr registry, CommandLimits limits, std::int64_t historyCapacity,
                  std::int64_t eventCapacity, Platform::Executor& mainQueue);

  private:
    DiduzCommandRegistryPtr registry_;
    std::shared_ptr<AppWorkbookDirectory> directory_;
    std::shared_ptr<ChangeHistory> history_;
    CommandLimits limits_;
    std::shared_ptr<EventLog> log_;

    struct ApproverBox {
        mutable std::mutex mutex;
        std::optional<Approver> approver;
        std::optional<FileConsent> consent;
        std::vector<std::filesystem::path> readFolders;
        std::vector<std::filesystem::path> writeFolders;
    };
    std::shared_ptr<ApproverBox> box_ = std::make_shared<ApproverBox>();
};

}  // namespace DiduzHost
