/*
 * Runs submitted operations in a limited number of slots and keeps their snapshots in a map
 * guarded by one mutex; it also makes the random ids. submit queues an entry and pump moves it
 * into a free slot. The pool thread runs the operation unlocked and comes back through
 * operationEnded, which frees the slot, settles the entry through finish and pumps again. Stop
 * requests from cancel, cancelAll and the watchdog thread meet in stop. The helpers notify, pump,
 * finish, stop and evict expect the mutex to be held, and as it is not recursive they must not
 * call a method that locks it.
 */
#include "AutomationHTTP/Jobs.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "Platform/Crypto.hpp"

namespace AutomationHTTP {

std::string RequestID::randomSuffix(std::size_t n) {
    static constexpr std::string_view alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Bytes from the secure generator are taken a few kilobytes at a time per thread: one call per
    // identifier cost more than the rest of a small request's bookkeeping. Each byte is used once.
    struct Pool {
        std::array<std::uint8_t, 4096> bytes;
        // Starting at the array size marks the pool as used up, so the first draw on a thread
        // fills it before a byte is read.
        std::size_t next = 4096;
    };
    thread_local Pool pool;
    std::string out;
    out.reserve(n);
    while (out.size() < n) {
        if (pool.next == pool.bytes.size()) {
            Platform::secureRandomBytes(pool.bytes);
            pool.next = 0;
        }
        const std::uint8_t b = pool.bytes[pool.next++];
        // 247 % 62 is 61, the last character; bytes 248 to 255 would give the first eight
        // characters an extra chance, so they are dropped and the loop draws again.
        if (b < 248) out.push_back(alphabet[b % 62]);  // 248 = 4 * 62: no modulo bias
    }
    return out;
}

std::string RequestID::make() { return "req_" + randomSuffix(20); }

namespace {
// Indexed by the numeric value of JobState, so the order must match the enum; the loop bound in
// jobStateFromString is its length.
constexpr std::string_view stateNames[] = {"queued", "running", "succeeded", "failed", "cancelled"};

JSONValue optionalDate(const std::optional<Timestamp>& t) { return t ? JSONValue(ISO8601::string(*t)) : JSONValue(); }
}  // namespace

std::string_view toString(JobState s) { return stateNames[static_cast<int>(s)]; }

std::optional<JobState> jobStateFromString(std::string_view text) {
    for (int i = 0; i < 5; ++i) {
        if (stateNames[i] == text) return static_cast<JobState>(i);
    }
    return std::nullopt;
}

JSONValue JobSnapshot::json() const {
    return JSONValue::object({{"id", id},
                              {"kind", kind},
                              {"state", toString(state)},
                              {"progress", progress},
                              {"message", message ? JSONValue(*message) : JSONValue()},
                              {"result", result ? *result : JSONValue()},
                              {"error", error ? error->json() : JSONValue()},
                              {"createdAt", ISO8601::string(createdAt)},
                              {"startedAt", optionalDate(startedAt)},
                              {"finishedAt", optionalDate(finishedAt)}});
}

void JobContext::report(double progress, std::optional<std::string> message) const {
    manager->report(jobID, progress, std::move(message));
}

// Both threads start in the body, once the mutex, conditions and containers they use are built.
// The pool gets at least one thread even when maxConcurrent is zero or negative.
JobManager::JobManager(JobConfiguration configuration, Clock now)
    : configuration_(configuration), now_(std::move(now)) {
    watchdog_ = Platform::Thread({"zelk-jobs-watch"}, [this] { watch(); });
    pool_ = std::make_unique<Platform::ThreadPool>(static_cast<std::size_t>(std::max<std::int64_t>(1, configuration_.maxConcurrent)),
                                                   "zelk-jobs");
}

// The order matters: cancelAll ends queued jobs and signals running ones, stopping_ keeps pump
// from using a pool that is going away, and the pool is joined while the entries and the mutex
// that operationEnded needs still exist.
JobManager::~JobManager() {
    cancelAll();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Without this wakeup the watchdog could sleep on and the join below would not return.
    changed_.notify_all();
    ended_.notify_all();
    pool_.reset();  // waits for the operations still running
    watchdog_.join();
}

// Pushes the current snapshot and drops expired observers in the same pass. Channels are held
// weakly, so a consumer unsubscribes by releasing its stream.
void JobManager::notify(Entry& entry) {
    std::erase_if(entry.observers, [&](auto& weak) {
        auto channel = weak.lock();
        if (!channel) return true;  // the consumer went away
        channel->push(entry.snapshot);
        return false;
    });
}

// Starts the job at once when a slot is free, so the returned snapshot may already say running.
// The clock is called under the mutex and must not call back into the manager.
JobSnapshot JobManager::submit(std::string kind, std::optional<std::string> owner, Timeout timeout, JobOperation operation) {
    std::lock_guard lock(mutex_);
    evict();
    // With maxPending 64, 60 queued jobs and 4 occupied slots refuse the next one.
    if (static_cast<std::int64_t>(queue_.size()) + busy_ >= configuration_.maxPending) throw QueueFull();
    Entry entry;
    entry.snapshot.id = "job_" + RequestID::randomSuffix(16);
    entry.snapshot.kind = std::move(kind);
    entry.snapshot.owner = std::move(owner);
    entry.snapshot.createdAt = now_();
    entry.operation = std::move(operation);
    // An empty optional given by the caller means no time limit, which is not the same as
    // DefaultTimeout.
    entry.timeout = std::holds_alternative<DefaultTimeout>(timeout) ? configuration_.defaultTimeout
                                                                    : std::get<std::optional<Duration>>(timeout);
    auto id = entry.snapshot.id;
    entries_.insert_or_assign(id, std::move(entry));
    queue_.push_back(id);
    pump();
    return entries_.at(id).snapshot;
}

// Starts queued jobs in submission order while slots are free. It does nothing while cancelAll
// holds it back or the manager is stopping.
void JobManager::pump() {
    while (busy_ < configuration_.maxConcurrent && !queue_.empty() && !stopping_ && !holdPump_) {
        auto id = queue_.front();
        queue_.pop_front();
        auto it = entries_.find(id);
        if (it == entries_.end() || it->second.snapshot.state != JobState::queued || !it->second.operation) continue;
        auto& entry = it->second;
        auto operation = std::move(entry.operation);
        entry.operation = nullptr;
        entry.snapshot.state = JobState::running;
        entry.snapshot.startedAt = now_();
        if (entry.timeout) entry.deadline = MonoClock::now() + *entry.timeout;  // counted from the start
        ++busy_;
        JobContext context{id, this, entry.token};
        // The task runs without the mutex, so the operation can call report, which takes it.
        pool_->submit([this, id, operation = std::move(operation), context]() mutable {
            std::variant<JSONValue, std::exception_ptr> outcome;
            try {
                outcome = operation(context);
            } catch (...) {  // a thread boundary: every outcome goes back to the manager
                outcome = std::current_exception();
            }
            operationEnded(id, std::move(outcome));
        });
        notify(entry);
        // The watchdog may be asleep with no deadline or a later one, so it has to scan again with
        // this job's.
        changed_.notify_all();
    }
}

// Decides the final state on the pool thread. A returned value wins over a pending stop request;
// an exception takes the state and error that stop recorded, if there are any, and is otherwise
// mapped by its type.
void JobManager::operationEnded(const std::string& id, std::variant<JSONValue, std::exception_ptr> outcome) {
    std::lock_guard lock(mutex_);
    --busy_;  // the slot is free only now that the operation has returned
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second.snapshot.state == JobState::running) {
        auto& entry = it->second;
        if (auto* value = std::get_if<JSONValue>(&outcome)) {
            finish(entry, JobState::succeeded, std::move(*value), std::nullopt);
        } else if (entry.stopping) {
            auto [state, error] = std::move(*entry.stopping);
            finish(entry, state, std::nullopt, std::move(error));
        } else {
            try {
                std::rethrow_exception(std::get<std::exception_ptr>(outcome));
            } catch (const Platform::Cancelled&) {
                finish(entry, JobState::cancelled, std::nullopt, std::nullopt);
            } catch (const APIError& e) {
                finish(entry, JobState::failed, std::nullopt, e);
            } catch (const std::exception& e) {
                finish(entry, JobState::failed, std::nullopt, APIError(HTTPStatus(500), "job_failed", e.what()));
            } catch (...) {
                finish(entry, JobState::failed, std::nullopt, APIError(HTTPStatus(500), "job_failed", "The job failed"));
            }
        }
    }
    // finish has already pumped if it settled the entry, but the freed slot must also be offered
    // when the entry was gone or not running.
    pump();
}

// The one place where a job becomes terminal. The guard makes a second call do nothing, so result,
// error and finish time are set once.
void JobManager::finish(Entry& entry, JobState state, std::optional<JSONValue> result, std::optional<APIError> error) {
    if (isTerminal(entry.snapshot.state)) return;
    auto previous = entry.snapshot.state;
    entry.snapshot.state = state;
    entry.snapshot.result = std::move(result);
    entry.snapshot.error = std::move(error);
    entry.snapshot.finishedAt = now_();
    if (state == JobState::succeeded) entry.snapshot.progress = 1;
    // Fired on success too, so whatever still holds the job's token learns that the job is over.
    entry.token.cancel();
    entry.operation = nullptr;
    entry.deadline.reset();
    // Each live observer gets the terminal snapshot as its last item and then the close; with the
    // list emptied, no later notify reaches it.
    auto observers = std::move(entry.observers);
    entry.observers.clear();
    for (auto& weak : observers) {
        if (auto channel = weak.lock()) {
            channel->push(entry.snapshot);
            channel->close();
        }
    }
    // An id left in the queue would go on counting against maxPending.
    if (previous == JobState::queued) std::erase(queue_, entry.snapshot.id);
    ended_.notify_all();
    pump();
}

// For a running job the first request wins: a time limit that passes after a cancel does not
// change the recorded outcome. Finished jobs are left as they are.
void JobManager::stop(Entry& entry, JobState state, std::optional<APIError> error) {
    if (entry.snapshot.state == JobState::queued) {
        finish(entry, state, std::nullopt, std::move(error));
        return;
    }
    if (entry.snapshot.state != JobState::running || entry.stopping) return;
    entry.stopping.emplace(state, std::move(error));
    entry.deadline.reset();
    entry.token.cancel();
}

// Each pass stops the expired jobs, finds the nearest remaining deadline and sleeps until then or
// until changed_ is notified. The mutex is released only inside the waits, so a job start or a
// shutdown cannot slip in between scan and sleep. A spurious wakeup costs just one more scan.
void JobManager::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::optional<MonoTime> earliest;
        auto now = MonoClock::now();
        for (auto& [id, entry] : entries_) {
            if (entry.snapshot.state != JobState::running || !entry.deadline) continue;
            if (*entry.deadline <= now) {
                stop(entry, JobState::failed, APIError(HTTPStatus(408), "job_timeout", "The job exceeded its time limit"));
            } else if (!earliest || *entry.deadline < *earliest) {
                earliest = entry.deadline;
            }
        }
        if (earliest) {
            changed_.wait_until(lock, *earliest);
        } else {
            changed_.wait(lock);
        }
    }
}

std::optional<JobSnapshot> JobManager::snapshot(const std::string& id) {
    std::lock_guard lock(mutex_);
    evict();
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second.snapshot;
}

std::vector<JobSnapshot> JobManager::list(const std::optional<std::string>& owner) {
    std::lock_guard lock(mutex_);
    evict();
    std::vector<JobSnapshot> out;
    for (auto& [id, e] : entries_) {
        if (!owner || e.snapshot.owner == owner) out.push_back(e.snapshot);
    }
    // Newest first; equal creation times fall back to the descending id, so the order has no ties.
    std::sort(out.begin(), out.end(), [](const JobSnapshot& a, const JobSnapshot& b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });
    return out;
}

std::optional<JobSnapshot> JobManager::cancel(const std::string& id) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    stop(it->second, JobState::cancelled, std::nullopt);
    JobSnapshot last = it->second.snapshot;
    // The operation was told to stop: answer with the state it ends in. Entries stay put while the lock
    // is released (the map is node-based), but one may be pruned meanwhile: look it up again each time.
    const auto until = MonoClock::now() + configuration_.cancelWait;
    // The test runs before the first wait, so a job that was queued or already finished is
    // answered at once. An entry removed meanwhile is answered with its last copy.
    ended_.wait_until(lock, until, [&] {
        const auto e = entries_.find(id);
        if (e == entries_.end()) return true;
        last = e->second.snapshot;
        return isTerminal(last.state) || stopping_;
    });
    return last;
}

void JobManager::cancelAll() {
    std::lock_guard lock(mutex_);
    // No job may start while the loop runs, or one it had already passed would be left running.
    holdPump_ = true;
    for (auto& [id, e] : entries_) stop(e, JobState::cancelled, std::nullopt);
    // No pump is needed here: the loop has ended each queued job, so the queue is empty.
    holdPump_ = false;
}

// Refuses queued and running jobs, because operationEnded must still find the entry to record its
// outcome.
bool JobManager::remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || !isTerminal(it->second.snapshot.state)) return false;
    entries_.erase(it);
    return true;
}

// The first snapshot and the registration share one lock, so no change is lost between them. An
// unknown id gives a closed, empty stream.
Detail::Stream<JobSnapshot> JobManager::updates(const std::string& id) {
    auto channel = std::make_shared<Detail::Channel<JobSnapshot>>(64);
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) {
        channel->close();
        return channel;
    }
    channel->push(it->second.snapshot);
    if (isTerminal(it->second.snapshot.state)) {
        channel->close();
    } else {
        it->second.observers.push_back(channel);
    }
    return channel;
}

std::optional<JobSnapshot> JobManager::wait(const std::string& id, const Platform::CancellationToken& token) {
    auto stream = updates(id);
    std::optional<JobSnapshot> last;
    while (auto s = stream->next(token)) last = std::move(s);
    return last;
}

void JobManager::report(const std::string& id, double progress, std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.snapshot.state != JobState::running) return;
    auto& s = it->second.snapshot;
    // NaN is tested first because clamp would pass it through; 1.5 becomes 1 and -0.2 becomes 0.
    s.progress = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    if (message) s.message = std::move(message);
    notify(it->second);
}

std::int64_t JobManager::busySlots() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

// Prunes finished jobs by age, then by count. It runs only from submit, snapshot and list, so an
// expired job stays in the map until one of them is called.
void JobManager::evict() {
    auto now = now_();
    auto retention = std::chrono::milliseconds(static_cast<std::int64_t>(configuration_.retention * 1000));
    std::erase_if(entries_, [&](auto& kv) {
        auto& s = kv.second.snapshot;
        return isTerminal(s.state) && s.finishedAt && *s.finishedAt + retention <= now;
    });
    std::vector<std::pair<std::optional<Timestamp>, std::string>> finished;
    for (auto& [id, e] : entries_) {
        if (isTerminal(e.snapshot.state)) finished.emplace_back(e.snapshot.finishedAt, id);
    }
    if (static_cast<std::int64_t>(finished.size()) <= configuration_.maxRetained) return;
    std::stable_sort(finished.begin(), finished.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // With maxRetained 200 and 203 finished jobs, the three that finished first go; a negative
    // setting counts as zero.
    auto excess = finished.size() - static_cast<std::size_t>(std::max<std::int64_t>(0, configuration_.maxRetained));
    for (std::size_t i = 0; i < excess; ++i) entries_.erase(finished[i].second);
}

}  // namespace AutomationHTTP

namespace AutomationHTTP {

// Checks the id before building the response, so an unknown job is an error and not an empty
// stream. The producer shares ownership of the manager and subscribes only when it runs; if the
// job is removed before that, the stream ends without events.
HTTPResponse jobEvents(const std::shared_ptr<JobManager>& manager, const std::string& id, Duration heartbeat) {
    if (!manager->snapshot(id)) throw APIError::notFound("Unknown job", "job_not_found");
    SSEResponse stream;
    stream.heartbeat = heartbeat;
    stream.producer = [manager, id](SSEWriter& writer) {
        auto updates = manager->updates(id);
        while (auto snapshot = updates->next(writer.token())) writer.sendJSON("job", snapshot->json());
    };
    return HTTPResponse::events(std::move(stream));
}

}  // namespace AutomationHTTP
