#pragma once
// Request and job ids, and the job manager: long API requests run in the background with a slot limit,
// a per-job time limit, progress, cancellation, update streams and pruning of finished jobs.
//
// A running job stays running until its operation has really returned: a cancel, the time limit or
// cancelAll only fire the operation's cancellation token, and the job then reports the true outcome (an
// operation that finished its work anyway succeeded; one that gave up ends as cancelled, or failed with
// "job_timeout"). Reporting "cancelled" while the work could still commit would invite a client to retry
// a write that happens twice; and freeing the slot early would let cancel-and-resubmit loops run
// unbounded concurrent work. A queued job ends at once. A cancel of a running job answers once its
// operation has returned (it stops at its next check of the token), so the answer shows the job as it
// ended; only an operation that does not return within the configuration's `cancelWait` is answered as
// still running, and ends later.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AutomationHTTP/Detail/Channel.hpp"
#include "AutomationHTTP/JSONValue.hpp"
#include "AutomationHTTP/Response.hpp"
#include "AutomationHTTP/SSE.hpp"
#include "AutomationHTTP/Time.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/Thread.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace AutomationHTTP {

namespace RequestID {
// n characters drawn uniformly from the 62 ASCII letters and digits by the secure random generator.
std::string randomSuffix(std::size_t n);
std::string make();  // "req_" + 20
}  // namespace RequestID

enum class JobState { queued, running, succeeded, failed, cancelled };
std::string_view toString(JobState state);
std::optional<JobState> jobStateFromString(std::string_view text);
inline bool isTerminal(JobState s) { return s == JobState::succeeded || s == JobState::failed || s == JobState::cancelled; }

struct JobSnapshot {
    std::string id;
    std::string kind;
    std::optional<std::string> owner;
    JobState state = JobState::queued;
    double progress = 0;
    std::optional<std::string> message;
    std::optional<JSONValue> result;
    std::optional<APIError> error;
    Timestamp createdAt;
    std::optional<Timestamp> startedAt;
    std::optional<Timestamp> finishedAt;

    // The ten members (no owner).
    JSONValue json() const;
    friend bool operator==(const JobSnapshot&, const JobSnapshot&) = default;
};

struct JobConfiguration {
    std::int64_t maxConcurrent = 4;
    std::int64_t maxPending = 64;  // queued plus occupied slots, tested at submission
    std::optional<Duration> defaultTimeout = std::chrono::seconds(600);
    double retention = 600;
    std::int64_t maxRetained = 200;
    // How long a cancel waits for a running operation to return before it answers.
    Duration cancelWait = std::chrono::seconds(10);
};

struct QueueFull : std::runtime_error {
    QueueFull() : std::runtime_error("The job queue is full") {}
};

class JobManager;

struct JobContext {
    std::string jobID;
    JobManager* manager;
    Platform::CancellationToken token;  // cancelled by cancel, cancelAll, the time limit and the manager's end
    void report(double progress, std::optional<std::string> message = std::nullopt) const;
    bool isCancelled() const { return token.isCancelled(); }
};

using JobOperation = std::function<JSONValue(const JobContext&)>;

class JobManager {
  public:
    using Clock = std::function<Timestamp()>;
    // The three forms of a submission's time limit.
    struct DefaultTimeout {};
    using Timeout = std::variant<DefaultTimeout, std::optional<Duration>>;

    explicit JobManager(JobConfiguration configuration = {}, Clock now = wallNow);
    // Cancels every job and waits for the running operations to return.
    ~JobManager();
    JobManager(const JobManager&) = delete;
    JobManager& operator=(const JobManager&) = delete;

    const JobConfiguration& configuration() const noexcept { return configuration_; }

    // Throws QueueFull.
    JobSnapshot submit(std::string kind, std::optional<std::string> owner, Timeout timeout, JobOperation operation);
    std::optional<JobSnapshot> snapshot(const std::string& id);
    std::vector<JobSnapshot> list(const std::optional<std::string>& owner = std::nullopt);
    // The job after the cancel: a queued one cancelled, a running one as it ended (see above), a finished
    // one unchanged; none for an unknown id.
    std::optional<JobSnapshot> cancel(const std::string& id);
    void cancelAll();
    bool remove(const std::string& id);
    // Current snapshot at once, then every change; ends after the terminal one. Keeps the newest 64.
    Detail::Stream<JobSnapshot> updates(const std::string& id);
    // The last snapshot of updates(id): the terminal one, or the last seen when `token` is cancelled.
    std::optional<JobSnapshot> wait(const std::string& id, const Platform::CancellationToken& token = {});
    void report(const std::string& id, double progress, std::optional<std::string> message);
    // Slots held by operations that have not returned yet (running or already terminal).
    std::int64_t busySlots() const;

  private:
    struct Entry {
        JobSnapshot snapshot;
        JobOperation operation;
        std::optional<Duration> timeout;
        std::optional<MonoTime> deadline;
        Platform::CancellationToken token;
        std::vector<std::weak_ptr<Detail::Channel<JobSnapshot>>> observers;
        // Asked to stop while running: the state (and error) it ends in unless its operation succeeds.
        std::optional<std::pair<JobState, std::optional<APIError>>> stopping;
    };

    void notify(Entry& entry);
    void pump();
    void operationEnded(const std::string& id, std::variant<JSONValue, std::exception_ptr> outcome);
    void finish(Entry& entry, JobState state, std::optional<JSONValue> result, std::optional<APIError> error);
    // Ends a queued job at once; tells a running one to stop, to end as `state` once it returned.
    void stop(Entry& entry, JobState state, std::optional<APIError> error);
    void evict();
    void watch();

    JobConfiguration configuration_;
    Clock now_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable ended_;  // a job reached a terminal state
    std::map<std::string, Entry> entries_;
    std::deque<std::string> queue_;
    std::int64_t busy_ = 0;
    bool stopping_ = false;
    bool holdPump_ = false;
    Platform::Thread watchdog_;
    std::unique_ptr<Platform::ThreadPool> pool_;  // last: destroyed (joined) first
};

}  // namespace AutomationHTTP

namespace AutomationHTTP {
// The event stream of one job: "event: job" with the snapshot's JSON on connect and on every change,
// ending after the terminal snapshot. Throws APIError 404 "job_not_found" for an unknown id.
HTTPResponse jobEvents(const std::shared_ptr<JobManager>& manager, const std::string& id, Duration heartbeat);
}  // namespace AutomationHTTP
