/*
 * Runs a helper process and matches its replies to the requests waiting for them. sendLocked()
 * registers a ReplyQueue in pending_ and writes one encoded request; the child's I/O thread
 * decodes answers in onLine(), fills that queue and wakes the caller blocked in next(). State,
 * queues and process bookkeeping share mutex_ and one condition variable, changed_; methods ending
 * in Locked expect the caller to hold the mutex. onExit(), hung() and stopProcess() retire a
 * process through cleanupLocked(), which parks it in retired_ for destruction off its I/O thread.
 * A generation number tells one launch from the next.
 */
#include "LocalModelRuntime/MLXRunnerClient.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>

#include "MLXRunnerProtocol/RunnerProtocol.hpp"
#include "MLXRunnerProtocol/WireCodec.hpp"
#include "Platform/Process/Subprocess.hpp"
#include "Platform/Text/UTF8.hpp"

namespace LocalModelRuntime {

namespace fs = std::filesystem;
namespace P = MLXRunnerProtocol;
using Clock = std::chrono::steady_clock;
using K = LocalAIError::Kind;

namespace {

// What the helper last wrote to its standard error, in characters; the bytes are kept raw (at most four
// to a character) and read as UTF-8 only when a crash is described, so that a character split between two
// reads stays whole and bytes that are not UTF-8 never reach a message.
constexpr std::size_t stderrTailLimit = 2000;
// 4 * 2000 + 3 = 8003 bytes. The extra three allow for a character cut at the front: up to three
// of its trailing bytes may remain, and 2000 whole four-byte characters still fit behind them.
constexpr std::size_t stderrBytesLimit = 4 * stderrTailLimit + 3;

// The last stderrTailLimit characters of the raw bytes, ill-formed sequences replaced by U+FFFD.
std::string stderrTail(std::string_view raw) {
    const std::string text = Platform::UTF8::decodeLossy(raw);
    std::size_t start = text.size(), characters = 0;
    while (start > 0 && characters < stderrTailLimit) {
        --start;
        // Bytes of the form 10xxxxxx continue a character, so only a lead byte counts and the cut
        // falls on a character's start. Walking back over "é" (C3 A9), A9 is passed uncounted and
        // C3 counts one.
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++characters;
    }
    return text.substr(start);
}
// Portable variables the helper may see; everything else of this process's environment stays here.
constexpr const char* keptVariables[] = {"HOME", "TMPDIR", "USER", "LOGNAME", "PATH", "LANG"};

// The regular-file test is needed because access() with X_OK also succeeds on a searchable
// directory. A path that cannot be examined yields false instead of an exception.
bool isExecutableFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Fractions survive the conversion, so 0.5 becomes 500 ms. The clock is monotonic, so setting the
// system time does not move a deadline.
Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Drops the fraction: 20.0 gives "20", where std::to_string on the double would give "20.000000".
std::string wholeSeconds(double s) {
    return std::to_string(static_cast<long long>(s));
}

const std::string stoppedSentence = "The local model helper was stopped.";

}  // namespace

// Shared by pending_ and the caller waiting on it, so the queue outlives its removal from the map.
// Its fields are guarded by mutex_; done means that nothing more will be added, though replies may
// still be queued.
struct MLXRunnerClient::ReplyQueue {
    std::deque<P::RunnerReply> replies;
    bool done = false;
    std::optional<LocalAIError> error;
};

struct MLXRunnerClient::Process {
    std::uint64_t generation = 0;
    P::LineBuffer lines{P::RunnerProtocol::maxLineBytes};  // the I/O thread's alone
    std::string stderrBytes;  // the raw end of its standard error, read through stderrTail()
    // Set before a deliberate stop, so that onExit() does not count the exit as a crash.
    bool expectedExit = false;
    bool exited = false;
    std::unique_ptr<Platform::Subprocess> child;  // last: its I/O thread calls back into the fields above
};

MLXRunnerClient::MLXRunnerClient(RunnerConfiguration configuration, LocalHardware hardware)
    : configuration_(std::move(configuration)), hardware_(std::move(hardware)) {
    if (const auto support = hardware_.support(); !support.isSupported)
        state_ = {RunnerState::Kind::unavailable, support.reason, 0};
    // A write to a helper that has gone must be an error, never the end of the application.
    ::signal(SIGPIPE, SIG_IGN);
    // Started last, when the state is already set, because the loop reads members under the lock
    // from its first moment.
    idleThread_ = std::thread([this] { idleLoop(); });
}

MLXRunnerClient::~MLXRunnerClient() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        if (process_) {
            // Must come before the move, since terminateLocked() acts on process_. With process_
            // empty afterwards, onExit() records the exit and returns early.
            terminateLocked();
            retired_.push_back(std::move(process_));
        }
        for (auto& [id, queue] : pending_)
            queue->done = true, queue->error = LocalAIError(K::runnerCrashed, stoppedSentence);
        pending_.clear();
    }
    changed_.notify_all();
    // If the idle thread is in the middle of a stop, this waits for it to finish; whatever it
    // retired is then collected below.
    idleThread_.join();
    std::vector<std::shared_ptr<Process>> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(retired_);
    }
    ended.clear();  // outside the lock: each destructor waits for its I/O thread, which may want the lock
}

std::optional<fs::path> MLXRunnerClient::locateRunner() {
    // An override that is unset, empty or not executable falls through to the search.
    if (const char* env = std::getenv("ZELK_MLX_RUNNER"); env && *env && isExecutableFile(env))
        return fs::path(env);
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    const std::string name(P::RunnerProtocol::helperName);
    // With this program at /opt/app/bin/x, the candidates are /opt/app/bin/<name> and then
    // /opt/app/libexec/zelk-vedur/<name>.
    for (const fs::path& candidate :
         {self.parent_path() / name, self.parent_path().parent_path() / "libexec" / "zelk-vedur" / name})
        if (isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

// Takes no lock, as it reads only const members, the environment and the file system. start()
// relies on that, because it calls this with the non-recursive mutex_ held.
std::optional<std::string> MLXRunnerClient::unavailableReason() const {
    if (const auto support = hardware_.support(); !support.isSupported) return support.reason;
    // A configured path replaces the search altogether: if it is not executable, that is reported
    // and no other place is tried.
    const auto candidate = configuration_.executable ? configuration_.executable : locateRunner();
    if (!candidate)
        return "The local model helper (" + std::string(P::RunnerProtocol::helperName) +
               ") is missing from this copy of Zelk Vedur.";
    if (!isExecutableFile(*candidate))
        return "The local model helper at " + candidate->string() + " cannot be executed.";
    return std::nullopt;
}

// This and the getters below return copies taken under the lock; the value may be out of date as
// soon as the caller has it.
RunnerState MLXRunnerClient::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}
std::optional<P::WireLoadedModel> MLXRunnerClient::loadedModel() const {
    std::lock_guard lock(mutex_);
    return loadedModel_;
}
std::optional<P::WireGenerationSummary> MLXRunnerClient::lastSummary() const {
    std::lock_guard lock(mutex_);
    return lastSummary_;
}
int MLXRunnerClient::crashCount() const {
    std::lock_guard lock(mutex_);
    return crashCount_;
}
int MLXRunnerClient::consecutiveCrashes() const {
    std::lock_guard lock(mutex_);
    return consecutiveCrashes_;
}
bool MLXRunnerClient::isGenerating() const {
    std::lock_guard lock(mutex_);
    return activeGenerationID_.has_value();
}

void MLXRunnerClient::setStateLocked(RunnerState state) {
    // An equal state wakes nobody, so a caller that changed something else as well must notify
    // changed_ itself.
    if (state == state_) return;
    state_ = std::move(state);
    changed_.notify_all();
}

bool MLXRunnerClient::runningLocked() const {
    // A non-null process_ is not enough: onExit() marks the process exited before process_ is
    // cleared.
    return process_ && !process_->exited;
}

void MLXRunnerClient::reapRetired() {
    // Declared outside the locked block so that the processes are destroyed after the mutex is
    // released. Their destructors wait for I/O threads whose callbacks take the same mutex, so
    // this must not run with the lock held or on such a thread.
    std::vector<std::shared_ptr<Process>> ended;
    {
        std::lock_guard lock(mutex_);
        ended.swap(retired_);
    }
}

// ---- start and the greeting ----

P::WireHelloReply MLXRunnerClient::start() {
    reapRetired();
    std::unique_lock lock(mutex_);
    // Until a stop completes, the old helper can still look ready, and its greeting would be
    // returned for a process about to exit.
    changed_.wait(lock, [&] { return !stopping_; });
    if (auto reason = unavailableReason()) {
        setStateLocked({RunnerState::Kind::unavailable, *reason, 0});
        throw LocalAIError(K::unavailable, *reason);
    }
    // spawn() records this when the helper itself proved unusable, so it is not launched again
    // merely to be refused.
    if (refusedReason_) {
        setStateLocked({RunnerState::Kind::unavailable, *refusedReason_, 0});
        throw LocalAIError(K::unavailable, *refusedReason_);
    }
    if (state_.kind == RunnerState::Kind::ready && runnerInfo_ && runningLocked()) return *runnerInfo_;
    if (starting_) {
        // Another thread is launching; this call takes over its outcome. Neither an error nor a
        // greeting means that the helper came up and was gone again before this thread ran.
        changed_.wait(lock, [&] { return !starting_; });
        if (startError_) throw *startError_;
        if (runnerInfo_) return *runnerInfo_;
        throw LocalAIError(K::runnerCrashed, stoppedSentence);
    }
    starting_ = true;
    startError_.reset();
    // spawn() takes mutex_ itself and then waits for a greeting that onLine() can deliver only
    // under that mutex.
    lock.unlock();
    std::optional<P::WireHelloReply> hello;
    try {
        hello = spawn();
    } catch (const LocalAIError& e) {
        lock.lock();
        startError_ = e;
    } catch (const std::exception& e) {
        // Whatever else fails, the waiting start() calls must be released with a reason.
        lock.lock();
        startError_ = LocalAIError(K::runnerCrashed,
                                   std::string("The local model helper could not be started: ") + e.what());
        setStateLocked({RunnerState::Kind::crashed, startError_->message(), 0});
    }
    // The catch blocks return here holding the lock, the successful path does not.
    if (!lock.owns_lock()) lock.lock();
    starting_ = false;
    changed_.notify_all();
    if (startError_) throw *startError_;
    return *hello;
}

P::WireHelloReply MLXRunnerClient::spawn() {
    const auto executable = configuration_.executable ? configuration_.executable : locateRunner();
    if (!executable)
        throw LocalAIError(K::unavailable, unavailableReason().value_or("The helper is missing."));
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        setStateLocked({RunnerState::Kind::starting, {}, 0});
        // Lets fail(), hung() and stopProcess() check that they still deal with the launch they
        // began with.
        generation = ++generation_;
        Platform::ProcessOptions options;
        options.executable = executable->string();
        for (const char* name : keptVariables)
            if (const char* value = std::getenv(name)) options.environment[name] = value;
        // Applied second, so a configured PATH, for example, replaces the inherited one.
        for (const auto& [name, value] : configuration_.environment) options.environment[name] = value;
        auto process = std::make_shared<Process>();
        process->generation = generation;
        Process* p = process.get();
        Platform::Subprocess::Handlers handlers;
        // The handlers hold a plain pointer because the Process owns the child they are given to;
        // a shared_ptr here would form a cycle and the process would not be destroyed.
        handlers.onStdout = [this, p](std::string_view bytes) {
            p->lines.append(bytes, [&](std::string_view line) { onLine(p, line); });
        };
        handlers.onStderr = [this, p](std::string_view bytes) { onStderr(p, bytes); };
        handlers.onExit = [this, p](const Platform::ProcessExit& exit) { onExit(p, exit); };
        try {
            // Under the lock, so that the child's first callbacks find it stored.
            process->child = std::make_unique<Platform::Subprocess>(options, std::move(handlers));
        } catch (const Platform::ProcessError& e) {
            const std::string text = std::string("The local model helper could not be started: ") + e.what();
            setStateLocked({RunnerState::Kind::crashed, text, 0});
            throw LocalAIError(K::runnerCrashed, text);
        }
        process_ = std::move(process);
    }
    // Ends this launch and records why. An unavailable error is remembered in refusedReason_ and
    // blocks later starts; other kinds leave the state crashed, and start() may try again. The
    // exit that follows is expected, and onExit() leaves either state in place.
    auto fail = [&](const LocalAIError& e) -> LocalAIError {
        std::lock_guard lock(mutex_);
        if (generation_ == generation && process_) terminateLocked();
        if (e.kind() == K::unavailable) {
            refusedReason_ = e.message();
            setStateLocked({RunnerState::Kind::unavailable, e.message(), 0});
        } else {
            setStateLocked({RunnerState::Kind::crashed, e.message(), 0});
        }
        return e;
    };
    try {
        P::RunnerRequest hello;
        hello.op = P::RunnerRequest::Op::hello;
        hello.hello = P::WireHello{P::RunnerProtocol::version, "Zelk Vedur"};
        const auto reply = single(std::move(hello), configuration_.startupTimeout);
        if (!reply.hello)
            throw LocalAIError(K::incompatibleRunner, "The local model helper did not introduce itself.");
        if (reply.hello->protocolVersion != P::RunnerProtocol::version)
            throw LocalAIError(K::incompatibleRunner, "The local model helper speaks protocol " +
                                                          std::to_string(reply.hello->protocolVersion) +
                                                          "; this version of Zelk Vedur needs " +
                                                          std::to_string(P::RunnerProtocol::version) +
                                                          ". Reinstall Zelk Vedur.");
        if (reply.hello->runtime.find(P::RunnerProtocol::networkNotDeniedMarker) != std::string::npos)
            throw LocalAIError(
                K::unavailable,
                "The local model helper could not deny itself network access on this computer, so "
                "Zelk Vedur does not use it. Local models are unavailable.");
        std::lock_guard lock(mutex_);
        // The lock was free while the greeting travelled, so the helper may have exited since. On
        // a throw, unwinding releases this lock before the handler calls fail(), which takes it
        // again.
        if (generation_ != generation || !runningLocked())
            throw LocalAIError(K::runnerCrashed, stoppedSentence);
        runnerInfo_ = reply.hello;
        setStateLocked({RunnerState::Kind::ready, {}, reply.hello->pid});
        touchLocked();
        return *reply.hello;
    } catch (const LocalAIError& e) {
        throw fail(e);
    } catch (const std::exception& e) {
        throw fail(
            LocalAIError(K::runnerCrashed, std::string("The local model helper did not start: ") + e.what()));
    }
}

// ---- the request channel ----

std::uint64_t MLXRunnerClient::sendLocked(P::RunnerRequest request, std::shared_ptr<ReplyQueue>& queue) {
    // Queues a request and writes it, returning its id. On failure the entry is taken out of
    // pending_ again, so no queue stays behind without a reader.
    if (!runningLocked() || !process_->child)
        throw LocalAIError(K::runnerCrashed, "The local model helper is not running.");
    // Numbering continues across launches, so an id belongs to one request and not to one helper.
    request.id = nextID_++;
    queue = std::make_shared<ReplyQueue>();
    pending_[request.id] = queue;
    std::string line;
    try {
        line = P::WireCodec::encode(request);
    } catch (const std::exception& e) {
        pending_.erase(request.id);
        throw LocalAIError(
            K::runnerCrashed,
            std::string("The local model helper stopped reading requests (") + e.what() + ").");
    }
    if (!process_->child->write(line)) {
        pending_.erase(request.id);
        throw LocalAIError(K::runnerCrashed,
                           "The local model helper stopped reading requests (its input is closed).");
    }
    return request.id;
}

MLXRunnerClient::Wait MLXRunnerClient::next(ReplyQueue& queue, Clock::time_point until, P::RunnerReply& out) {
    std::unique_lock lock(mutex_);
    // Queued replies are handed out before done or error is looked at, so a final reply that
    // arrived together with done is still delivered. A timeout is returned only if neither
    // condition holds at the deadline.
    if (!changed_.wait_until(lock, until, [&] { return !queue.replies.empty() || queue.done; }))
        return Wait::timeout;
    if (!queue.replies.empty()) {
        out = std::move(queue.replies.front());
        queue.replies.pop_front();
        return Wait::reply;
    }
    if (queue.error) throw *queue.error;
    return Wait::ended;
}

P::RunnerReply MLXRunnerClient::single(P::RunnerRequest request, double timeout) {
    const auto op = request.op;
    std::shared_ptr<ReplyQueue> queue;
    std::uint64_t id = 0, generation = 0;
    {
        std::lock_guard lock(mutex_);
        id = sendLocked(std::move(request), queue);
        // Read under the same lock as the send, so a time-out later stops the helper that was
        // asked and not a successor.
        generation = generation_;
    }
    // Fixed once for the whole exchange: intermediate replies are skipped and do not extend it.
    const auto until = after(timeout);
    for (;;) {
        P::RunnerReply reply;
        switch (next(*queue, until, reply)) {
            case Wait::reply:
                if (!P::isTerminal(reply.type)) continue;
                if (reply.type == P::RunnerReply::Kind::error && reply.error) throw fromWire(*reply.error);
                return reply;
            case Wait::ended:
                throw LocalAIError(K::runnerCrashed, "The local model helper closed the connection.");
            case Wait::timeout:
                break;
        }
        const std::string opName(P::WireEnum<P::RunnerRequest::Op>::names[static_cast<std::size_t>(op)]);
        // An unanswered shutdown is not treated as a hang, because stopProcess() goes on to
        // signals itself. The entry is removed so that a late answer finds no request.
        if (op == P::RunnerRequest::Op::shutdown) {
            std::lock_guard lock(mutex_);
            pending_.erase(id);
            throw LocalAIError(K::runnerCrashed, "The local model helper closed the connection.");
        }
        const std::string message = "The local model helper did not answer \u201c" + opName +
                                    "\u201d within " + wholeSeconds(timeout) + " seconds and was stopped.";
        hung(generation, message);
        throw LocalAIError(K::runnerCrashed, message);
    }
}

void MLXRunnerClient::hung(std::uint64_t generation, const std::string& message) {
    std::lock_guard lock(mutex_);
    if (generation_ != generation || !process_) return;
    // The order matters: counting reads loadedModel_, which cleanup clears, and terminating needs
    // process_, which cleanup moves away. The later onExit() then finds another or no current
    // process and does not count the crash twice.
    countCrashLocked();
    terminateLocked();
    cleanupLocked(LocalAIError(K::runnerCrashed, message));
    setStateLocked({RunnerState::Kind::crashed, message, 0});
}

// ---- the child's callbacks (its I/O thread) ----

void MLXRunnerClient::onLine(Process* process, std::string_view line) {
    std::lock_guard lock(mutex_);
    // Output still arriving from a retired process is dropped.
    if (process_.get() != process) return;
    try {
        auto reply = P::WireCodec::decodeReply(line);
        const auto it = pending_.find(reply.id);
        if (it == pending_.end()) return;
        const bool terminal = P::isTerminal(reply.type);
        it->second->replies.push_back(std::move(reply));
        if (terminal) {
            it->second->done = true;
            pending_.erase(it);
        }
    } catch (const std::exception&) {
        // An unreadable reply fails its own request at once if its id can be recovered. Otherwise
        // the line is ignored and the request is left to its time-out.
        const auto id = P::WireCodec::idOnly(line);
        if (!id) return;
        const auto it = pending_.find(*id);
        if (it == pending_.end()) return;
        it->second->done = true;
        it->second->error =
            LocalAIError(K::incompatibleRunner,
                         "The local model helper sent an answer this version of Zelk Vedur cannot read.");
        pending_.erase(it);
    }
    changed_.notify_all();
}

void MLXRunnerClient::onStderr(Process* process, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    process->stderrBytes.append(bytes);
    // Drops the oldest bytes: 8000 held plus 100 new make 8100, so the first 97 go.
    if (process->stderrBytes.size() > stderrBytesLimit)
        process->stderrBytes.erase(0, process->stderrBytes.size() - stderrBytesLimit);
}

void MLXRunnerClient::onExit(Process* process, const Platform::ProcessExit& exit) {
    std::lock_guard lock(mutex_);
    // Recorded even for a retired process, because stopProcess() may be waiting on this flag
    // through its own pointer.
    process->exited = true;
    changed_.notify_all();
    if (process_.get() != process) return;
    if (process->expectedExit) {
        cleanupLocked(std::nullopt);
        // Keeps the reason that fail() stored before the exit arrived.
        if (state_.kind != RunnerState::Kind::unavailable && state_.kind != RunnerState::Kind::crashed)
            setStateLocked({RunnerState::Kind::notRunning, {}, 0});
        return;
    }
    countCrashLocked();
    std::string detail, lastLine;
    const std::string tail = stderrTail(process->stderrBytes);
    // Finds the last non-empty line: "a\nb\n\n" gives "b". The min() covers text without a final
    // newline, where find() returns npos.
    for (std::size_t at = 0; at < tail.size();) {
        const auto end = std::min(tail.find('\n', at), tail.size());
        if (end > at) lastLine = tail.substr(at, end - at);
        at = end + 1;
    }
    if (!lastLine.empty()) detail = " (" + lastLine + ")";
    const std::string text =
        "The local model helper " +
        (exit.signal ? "was terminated by signal " + std::to_string(*exit.signal)
                     : "exited with status " + std::to_string(exit.exitCode)) +
        detail +
        ". Zelk Vedur and your workbook are not affected; the model will be loaded again when "
        "it is next needed.";
    cleanupLocked(LocalAIError(K::runnerCrashed, text));
    setStateLocked({RunnerState::Kind::crashed, text, 0});
}

void MLXRunnerClient::countCrashLocked() {
    // A model being loaded takes the blame before the one already loaded. Two crashes with A and
    // then one with B leave consecutiveCrashes_ at 1 and crashCount_ at 3.
    const std::string model = loadingModelID_ ? *loadingModelID_
                              : loadedModel_  ? loadedModel_->modelID
                                              : std::string();
    if (model != crashedModelID_) consecutiveCrashes_ = 0;
    crashedModelID_ = model;
    ++crashCount_, ++consecutiveCrashes_;
}

void MLXRunnerClient::cleanupLocked(const std::optional<LocalAIError>& error) {
    if (process_) {
        if (process_->child) process_->child->closeStdin();
        // Parked rather than released: this can run on the process's own I/O thread through
        // onExit(), and a destructor there would wait for itself.
        retired_.push_back(std::move(process_));
    }
    loadedModel_.reset();
    runnerInfo_.reset();
    activeGenerationID_.reset();
    // Wakes every waiting request with an error; without one given, they get the stopped sentence.
    // lastLoad_ is left alone, so the model can be loaded again.
    for (auto& [id, queue] : pending_) {
        queue->done = true;
        queue->error = error ? *error : LocalAIError(K::runnerCrashed, stoppedSentence);
    }
    pending_.clear();
    changed_.notify_all();
}

void MLXRunnerClient::terminateLocked() {
    if (!process_) return;
    // Set before the signal, since the exit may be reported right after it. State and pending
    // requests are left to the caller.
    process_->expectedExit = true;
    if (!process_->exited && process_->child) process_->child->stop(std::chrono::seconds(1));
}

// ---- stopping ----

// The caller holds the gate. The process captured here is the one signalled, whatever launches later.
void MLXRunnerClient::stopProcess() {
    std::shared_ptr<Process> process;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!runningLocked()) {
            cleanupLocked(std::nullopt);
            if (state_.kind != RunnerState::Kind::unavailable)
                setStateLocked({RunnerState::Kind::notRunning, {}, 0});
            return;
        }
        // Holds back start() until the end of this method, while mutex_ is free for the waits in
        // between.
        stopping_ = true;
        process = process_;
        process->expectedExit = true;
        generation = generation_;
    }
    try {
        P::RunnerRequest shutdown;
        shutdown.op = P::RunnerRequest::Op::shutdown;
        single(std::move(shutdown), configuration_.shutdownAnswerTimeout);
    } catch (const LocalAIError&) {
        // The answer does not matter: what follows makes sure the process ends.
    }
    // Watches the captured process, not process_, which onExit() clears on its own.
    auto waitExit = [&](double seconds) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, after(seconds), [&] { return process->exited; });
    };
    // With the default waits, SIGKILL comes at the latest about 3 + 2 + 1 = 6 seconds after the
    // shutdown request.
    if (!waitExit(configuration_.exitWait)) {
        process->child->sendSignal(SIGTERM);
        if (!waitExit(configuration_.termWait)) process->child->sendSignal(SIGKILL);
    }
    std::lock_guard lock(mutex_);
    // Usually onExit() has already cleaned up and this changes little. After SIGKILL, which is not
    // waited for here, it is what retires the process.
    if (generation_ == generation) {
        cleanupLocked(std::nullopt);
        setStateLocked({RunnerState::Kind::notRunning, {}, 0});
    }
    stopping_ = false;
    changed_.notify_all();
}

void MLXRunnerClient::shutdown() {
    {
        std::lock_guard lock(mutex_);
        lastLoad_.reset();
        // An answer in progress is stopped rather than waited for; the stop follows once it has ended.
        requestCancelLocked();
    }
    enterGate();
    {
        std::lock_guard lock(mutex_);
        // Cleared only once the gate is held, as work that held it before could have set a new
        // deadline.
        idleDeadline_.reset();
    }
    stopProcess();
    leaveGate();
    // Runs after the gate is released, so waiting for an I/O thread does not hold up the next in
    // line.
    reapRetired();
}

void MLXRunnerClient::suspend() {
    // No cancel is requested first, so a running generation finishes its answer before the stop.
    enterGate();
    {
        std::lock_guard lock(mutex_);
        idleDeadline_.reset();
    }
    stopProcess();
    leaveGate();
    reapRetired();
}

// ---- the gate and the idle timer ----

void MLXRunnerClient::enterGate() {
    std::unique_lock lock(mutex_);
    // With both counters at 5, the first caller gets ticket 5 and passes; the second gets 6 and
    // waits until leaveGate() raises gateServing_ to 6. A holder that enters again waits for
    // itself forever.
    const auto ticket = gateNext_++;
    changed_.wait(lock, [&] { return gateServing_ == ticket; });
}

void MLXRunnerClient::leaveGate() {
    std::lock_guard lock(mutex_);
    ++gateServing_;
    // All waiters share changed_, so notify_one() might wake a thread other than the next
    // ticket's.
    changed_.notify_all();
}

void MLXRunnerClient::touchLocked() {
    // Restarts the idle period from now; with idleShutdown at zero or below, no deadline is left.
    // The notification makes idleLoop() pick up the change.
    idleDeadline_.reset();
    if (configuration_.idleShutdown > 0) idleDeadline_ = after(configuration_.idleShutdown);
    changed_.notify_all();
}

void MLXRunnerClient::idleLoop() {
    std::unique_lock lock(mutex_);
    while (!closing_) {
        if (!idleDeadline_) {
            changed_.wait(lock);
            continue;
        }
        const auto deadline = *idleDeadline_;
        // True means closing or a moved deadline, so the loop starts over; false means that the
        // full period passed untouched.
        if (changed_.wait_until(lock, deadline, [&] { return closing_ || idleDeadline_ != deadline; }))
            continue;
        const bool idle =
            activeRequests_ == 0 && gateNext_ == gateServing_ && state_.kind == RunnerState::Kind::ready;
        if (!idle) {
            // Something is in use or queued at the gate, so a whole new period begins instead of
            // an immediate recheck.
            touchLocked();
            continue;
        }
        // Without this the passed deadline would fire again on the next round. The lock is then
        // released because enterGate() and stopProcess() take it themselves.
        idleDeadline_.reset();
        lock.unlock();
        enterGate();
        stopProcess();
        leaveGate();
        lock.lock();
    }
}

}  // namespace LocalModelRuntime
