// Loading, control requests and generation streams of MLXRunnerClient; the process half and the request
// channel are in MLXRunnerClient.cpp.

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "LocalModelRuntime/MLXRunnerClient.hpp"

namespace LocalModelRuntime {

namespace P = MLXRunnerProtocol;
using Clock = std::chrono::steady_clock;
using K = LocalAIError::Kind;

namespace {

// A sixteenth of physical memory, at most 2 GiB: enough buffer cache for one model without letting the
// cache crowd out the workbook.
std::int64_t defaultCacheLimit() {
    // sysconf answers -1 when it cannot tell. Both figures must be positive, otherwise physical is
    // 0 and so is the limit. With 16 GiB installed the result is 1 GiB; from 32 GiB up the 2 GiB
    // cap holds.
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const std::int64_t physical = pages > 0 && pageSize > 0 ? std::int64_t{pages} * pageSize : 0;
    return std::min<std::int64_t>(physical / 16, std::int64_t{2} << 30);
}

// Releases the gate and ends the request's count however the holder leaves.
template <class Leave>
struct OnExit {
    // Runs inside a destructor, so it must not throw: an exception leaving it would end the
    // process.
    Leave leave;
    ~OnExit() { leave(); }
};
// Lets the holders below write OnExit name{[&] {...}} without naming the lambda's type.
template <class Leave>
OnExit(Leave) -> OnExit<Leave>;

}  // namespace

// The caller must hold the gate, as load() and ensureLoadedHoldingGate() do. The load is sent
// under mutex_, but its replies are read without it, so other threads can still query the client
// while a long load runs.
P::WireLoadedModel MLXRunnerClient::performLoad(const P::WireLoad& payload,
                                                const std::function<void(double)>& progress) {
    start();
    // The session and cache settings go into a copy. lastLoad_ later keeps the payload as the
    // caller gave it, so each reload fills these in again from the configuration.
    P::WireLoad wire = payload;
    wire.maxSessions = configuration_.maxSessions;
    wire.cacheLimitBytes = configuration_.cacheLimitBytes.value_or(defaultCacheLimit());
    std::shared_ptr<ReplyQueue> queue;
    {
        std::lock_guard lock(mutex_);
        P::RunnerRequest request;
        request.op = P::RunnerRequest::Op::load;
        request.load = wire;
        // Sent before the count is raised: if sending throws, nothing has been counted and the
        // guard below does not exist yet, so nothing needs undoing.
        sendLocked(std::move(request), queue);
        ++activeRequests_;
        loadingModelID_ = payload.modelID;
    }
    // Declared outside the loop, so a lock taken inside the loop is already released when this
    // takes mutex_ again, on return as well as on a throw.
    OnExit done{[&] {
        std::lock_guard lock(mutex_);
        loadingModelID_.reset();
        --activeRequests_;
        touchLocked();
    }};
    for (;;) {
        P::RunnerReply reply;
        // A load ends with its answer or with the helper's exit; a large model may take minutes.
        Wait got = Wait::ended;
        // got starts as ended and keeps that value when next() throws runnerCrashed, so both ways
        // of learning of the exit reach the same message below. Errors of another kind pass
        // through unchanged.
        try {
            got = next(*queue, Clock::time_point::max(), reply);
        } catch (const LocalAIError& e) {
            // The helper's exit, told as what it interrupted; the exit itself is the runner's state.
            if (e.kind() != K::runnerCrashed) throw;
        }
        if (got == Wait::ended) throw LocalAIError(K::runnerCrashed, stoppedWhileLoading);
        // Replies that are not terminal never end the wait. Progress is passed on only when it
        // carries a fraction and the caller gave a callback.
        if (!P::isTerminal(reply.type)) {
            if (reply.type == P::RunnerReply::Kind::progress && reply.fraction && progress)
                progress(*reply.fraction);
            continue;
        }
        // An error reply without its error body skips this block and is reported below as an
        // incompatible helper.
        if (reply.type == P::RunnerReply::Kind::error && reply.error) {
            // The helper lets the previous model go before it reads the new one: after a failed or
            // stopped load it holds none, and a restart must not bring the previous one back.
            if (const auto code = reply.error->code;
                code == P::WireError::Code::loadFailed || code == P::WireError::Code::cancelled) {
                std::lock_guard lock(mutex_);
                loadedModel_.reset();
                lastLoad_.reset();
            }
            throw fromWire(*reply.error);
        }
        if (reply.type != P::RunnerReply::Kind::loaded || !reply.model)
            throw LocalAIError(K::incompatibleRunner,
                               "The local model helper did not say which model it loaded.");
        std::lock_guard lock(mutex_);
        // loadedModel_ holds what the helper says it loaded, including the context it granted;
        // lastLoad_ holds what was asked for. Both change under one lock, so no reader sees the
        // new model paired with the old request.
        loadedModel_ = reply.model;
        lastLoad_ = payload;
        return *reply.model;
    }
}

// The crash count is looked at only once the gate is held, so a load that waited its turn judges
// the state left by the request before it. An automatic load may be refused here; any other origin
// clears the count and tries again.
P::WireLoadedModel MLXRunnerClient::load(P::WireLoad payload, const std::function<void(double)>& progress,
                                         LoadOrigin origin) {
    reapRetired();
    enterGate();
    OnExit gate{[&] { leaveGate(); }};
    {
        std::lock_guard lock(mutex_);
        if (origin == LoadOrigin::automatic)
            refuseCrashLoopLocked(payload.modelID);
        else
            consecutiveCrashes_ = 0;
    }
    return performLoad(payload, progress);
}

// Call with mutex_ held. It returns quietly when a load may go ahead and throws when it may not;
// outside the crashed state it never refuses.
void MLXRunnerClient::refuseCrashLoopLocked(const std::string& modelID) {
    if (state_.kind != RunnerState::Kind::crashed) return;
    // Another model's file says nothing of this one: it gets a fresh count.
    if (modelID != crashedModelID_) {
        consecutiveCrashes_ = 0;
        return;
    }
    // With maxAutomaticRestarts at 2, a count of 1 or 2 still lets the load through and a count of
    // 3 refuses it.
    if (consecutiveCrashes_ > configuration_.maxAutomaticRestarts)
        throw LocalAIError(K::runnerCrashed,
                           "The local model helper keeps stopping (" + std::to_string(consecutiveCrashes_) +
                               " times in a row); it was not restarted. Last reason: " + state_.reason);
}

// Returns the loaded model when it fits the target and loads it otherwise. The caller holds the
// gate from this check until its own request has ended, so no other gate holder can swap the model
// in between.
P::WireLoadedModel MLXRunnerClient::ensureLoadedHoldingGate(const GenerationTarget& target) {
    {
        std::lock_guard lock(mutex_);
        // A model loaded with less room than the target asks for is loaded again, unless it already has
        // all its trained context could give.
        const bool roomEnough =
            !target.contextLength || !loadedModel_ || !loadedModel_->grantedContextLength ||
            *loadedModel_->grantedContextLength >=
                std::min(*target.contextLength, loadedModel_->contextLength.value_or(*target.contextLength));
        // loadedModel_ alone is no proof that the model is there, so the helper must also be
        // running.
        if (loadedModel_ && loadedModel_->modelID == target.modelID && runningLocked() && roomEnough)
            return *loadedModel_;
        refuseCrashLoopLocked(target.modelID);
    }
    P::WireLoad payload;
    payload.modelID = target.modelID;
    payload.directory = target.directory.string();
    payload.revision = target.revision;
    payload.contextLength = target.contextLength;
    return performLoad(payload);
}

P::WireLoadedModel MLXRunnerClient::ensureLoaded(const std::string& modelID,
                                                 const std::filesystem::path& directory) {
    reapRetired();
    enterGate();
    OnExit gate{[&] { leaveGate(); }};
    // No revision and no context length are given, so whatever room the model was loaded with is
    // accepted.
    return ensureLoadedHoldingGate({modelID, directory, std::nullopt, std::nullopt});
}

// The gate is entered only after the cancel request. The other way round, this call would sit
// behind the very answer it means to stop.
void MLXRunnerClient::unload() {
    reapRetired();
    {
        std::lock_guard lock(mutex_);
        // Forgotten first, so that nothing reloads it while the unload waits.
        lastLoad_.reset();
        if (!runningLocked()) {
            loadedModel_.reset();
            return;
        }
        // An answer in progress is stopped, not waited for: the unload follows once it has ended.
        requestCancelLocked();
    }
    enterGate();
    OnExit gate{[&] { leaveGate(); }};
    bool loaded = false;
    {
        std::lock_guard lock(mutex_);
        // Asked again because mutex_ was free while this waited for the gate: the helper may have
        // exited or its model may have gone in the meantime.
        loaded = runningLocked() && loadedModel_;
    }
    if (!loaded) return;
    P::RunnerRequest request;
    request.op = P::RunnerRequest::Op::unload;
    // Called without mutex_. If it throws, the line that forgets the model is not reached and
    // loadedModel_ stays set.
    single(std::move(request), configuration_.controlTimeout);
    std::lock_guard lock(mutex_);
    loadedModel_.reset();
    touchLocked();
}

// Starts the helper if need be and does not enter the gate itself, so a health check need not
// queue behind a running answer.
P::WireHealth MLXRunnerClient::health() {
    start();
    P::RunnerRequest request;
    request.op = P::RunnerRequest::Op::health;
    const auto reply = single(std::move(request), configuration_.healthTimeout);
    if (!reply.health)
        throw LocalAIError(K::incompatibleRunner, "The local model helper sent no health report.");
    return *reply.health;
}

// The payload goes out as given, without the model name check and the sanitizing that the event
// form below applies. Replies reach onReply raw.
P::WireGenerationSummary MLXRunnerClient::generate(const GenerationTarget& target,
                                                   P::WireGenerateRequest payload,
                                                   const std::function<void(const P::RunnerReply&)>& onReply,
                                                   const std::function<bool()>& cancelled) {
    GenerationHooks hooks;
    hooks.prepare = [&](const P::WireLoadedModel&) { return payload; };
    hooks.onReply = onReply;
    hooks.cancelled = cancelled;
    return runGeneration(target, hooks);
}

// Turns helper replies into stream events. The order is started, then deltas and tool calls, then
// usage and completed. The last two are sent only on success: a failed or cancelled generation
// leaves runGeneration() as an exception and the sink gets no closing event.
void MLXRunnerClient::generate(const std::optional<GenerationTarget>& target,
                               const LocalGenerationRequest& request, const LocalEventSink& sink,
                               const CancelPoll& cancelled,
                               const std::function<void(const P::WireGenerationSummary&)>& onSummary) {
    using E = LocalStreamEvent;
    GenerationHooks hooks;
    // Runs once the model is loaded and before anything is sent. An empty model name accepts
    // whichever model is loaded; any other must match it exactly.
    hooks.prepare = [&](const P::WireLoadedModel& model) {
        if (!request.modelID.empty() && request.modelID != model.modelID)
            throw LocalAIError(K::notLoaded, "\u201c" + request.modelID + "\u201d is not loaded.");
        return request.sanitized(model).wire();
    };
    hooks.sent = [&](const P::WireLoadedModel& model) { sink(E::started({model.modelID, "llama.cpp"})); };
    hooks.onReply = [&](const P::RunnerReply& reply) {
        using R = P::RunnerReply::Kind;
        // Empty text is dropped, so the sink gets no delta without content.
        if ((reply.type == R::delta || reply.type == R::reasoning) && reply.text && !reply.text->empty()) {
            sink(E::delta(reply.type == R::delta ? E::Kind::textDelta : E::Kind::reasoningSummaryDelta,
                          *reply.text));
        } else if (reply.type == R::toolCall && reply.toolCall) {
            // The helper delivers a tool call whole, while the event stream expects it in stages.
            // One reply therefore becomes three events in fixed order, with the complete arguments
            // as a single fragment.
            E started;
            started.kind = E::Kind::toolCallStarted;
            started.id = reply.toolCall->id;
            started.name = reply.toolCall->name;
            sink(started);
            E fragment = E::delta(E::Kind::toolCallDelta, reply.toolCall->arguments.serialized());
            fragment.id = reply.toolCall->id;
            sink(fragment);
            E completed;
            completed.kind = E::Kind::toolCallCompleted;
            completed.toolCall = *reply.toolCall;
            sink(completed);
        }
    };
    hooks.onSummary = onSummary;
    hooks.cancelled = cancelled;
    const auto summary = runGeneration(target, hooks);
    // By now runGeneration() has returned and the gate is free. An exception from the sink here
    // goes straight to the caller, with no answer left to stop.
    E usage;
    usage.kind = E::Kind::usage;
    usage.usage = LocalTokenUsage::from(summary);
    sink(usage);
    // The two stop reason enums are matched by their text names, not by their values. A name
    // without a local counterpart becomes unknown.
    const auto reason = P::fromString<LocalStopReason>(P::toString(summary.stopReason));
    sink(E::completed(reason.value_or(LocalStopReason::unknown)));
}

void MLXRunnerClient::stream(const LocalGenerationRequest& request, const LocalEventSink& sink,
                             const CancelPoll& cancelled) {
    // Without a target, the remembered load decides which model answers.
    generate(std::nullopt, request, sink, cancelled);
}

// Holds the gate from choosing the model to the last reply, so answers run one at a time. Every
// way out, whether a summary, an error, a cancel or a throwing callback, passes through the two
// guards.
P::WireGenerationSummary MLXRunnerClient::runGeneration(const std::optional<GenerationTarget>& requested,
                                                        const GenerationHooks& hooks) {
    if (auto reason = unavailableReason()) throw LocalAIError(K::unavailable, *reason);
    reapRetired();
    enterGate();
    OnExit gate{[&] { leaveGate(); }};
    auto isCancelled = [&] { return hooks.cancelled && hooks.cancelled(); };
    // The wait for the gate may have been long, and so may the load further down, so the cancel
    // flag is looked at after each of them.
    if (isCancelled()) throw LocalAIError(K::cancelled, "Stopped.");
    // Under the gate, so that the model answering is the one this request names.
    GenerationTarget target;
    if (requested) {
        target = *requested;
    } else {
        std::lock_guard lock(mutex_);
        // The remembered load comes first and needs no running helper, so after a crash the next
        // request loads the same model with the same context length. The loaded model serves when
        // an unload has already forgotten the load but has not run yet; it sets no context length,
        // so it is not reloaded for room.
        if (lastLoad_)
            target = {lastLoad_->modelID, lastLoad_->directory, lastLoad_->revision,
                      lastLoad_->contextLength};
        else if (loadedModel_ && runningLocked())
            target = {loadedModel_->modelID, loadedModel_->directory, loadedModel_->revision, {}};
        else
            throw LocalAIError(K::notLoaded, "No local model is loaded.");
    }
    const auto model = ensureLoadedHoldingGate(target);
    if (isCancelled()) throw LocalAIError(K::cancelled, "Stopped.");
    // Called before the request is sent and counted, so if it throws only the gate has to be
    // released.
    P::WireGenerateRequest payload = hooks.prepare(model);
    std::shared_ptr<ReplyQueue> queue;
    std::uint64_t id = 0, generation = 0;
    {
        std::lock_guard lock(mutex_);
        P::RunnerRequest request;
        request.op = P::RunnerRequest::Op::generate;
        request.generate = std::move(payload);
        id = sendLocked(std::move(request), queue);
        // Read under the same lock as the send, so hung() further down is given the generation
        // that received this request.
        generation = generation_;
        // From here on requestCancelLocked() can find the answer. During the load above there is
        // no ID for it to mark.
        activeGenerationID_ = id;
        ++activeRequests_;
    }
    // Declared after the gate guard and so destroyed before it: the count and the IDs are cleared
    // before the next request gets in. The comparisons make sure only this request's own marks are
    // removed.
    OnExit done{[&] {
        std::lock_guard lock(mutex_);
        --activeRequests_;
        if (activeGenerationID_ == id) activeGenerationID_.reset();
        if (cancelRequested_ == id) cancelRequested_.reset();
        touchLocked();
    }};
    // A caller's callback that throws abandons the answer: the helper is asked to stop as for a cancel,
    // its replies are read to the end so that the next request finds it idle, and then the callback's
    // exception goes on to the caller.
    std::exception_ptr abandoned;
    // Only the first exception is kept. Later callbacks are skipped, since the caller has already
    // given up on the answer.
    auto call = [&](auto&& f) {
        if (abandoned) return;
        try {
            f();
        } catch (...) {
            abandoned = std::current_exception();
        }
    };
    // Always throws, so code after a call to it is not reached. A callback's exception takes
    // precedence over the helper's error, which may only be the result of stopping the answer.
    auto finish = [&](auto&& error) {
        if (abandoned) std::rethrow_exception(abandoned);
        throw error;
    };
    if (hooks.sent) call([&] { hooks.sent(model); });
    auto keep = [&](const P::WireGenerationSummary& summary) {
        {
            // The lock is dropped before the callback runs, so the callback may call methods of
            // this client that take mutex_.
            std::lock_guard lock(mutex_);
            lastSummary_ = summary;
        }
        if (hooks.onSummary) call([&] { hooks.onSummary(summary); });
    };
    std::optional<Clock::time_point> cancelDeadline;
    for (;;) {
        P::RunnerReply reply;
        // Wakes every 50 ms to look at the cancel flag.
        const auto got = next(*queue, Clock::now() + std::chrono::milliseconds(50), reply);
        if (got == Wait::ended)
            finish(LocalAIError(K::runnerCrashed, "The local model helper stopped during the generation."));
        bool askedToStop = false;
        {
            std::lock_guard lock(mutex_);
            // Copied out under the lock, so that isCancelled() below, which is the caller's code,
            // runs without it.
            askedToStop = cancelRequested_ == id;
        }
        // Three things can stop an answer: a request through the client, a callback that threw, or
        // the caller's poll. The deadline is set once and also marks that the cancel was sent, so
        // it is sent a single time.
        if (!cancelDeadline && (askedToStop || abandoned || isCancelled())) {
            cancelDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(configuration_.cancelGrace));
            std::lock_guard lock(mutex_);
            P::RunnerRequest cancel;
            cancel.op = P::RunnerRequest::Op::cancel;
            cancel.target = id;
            // Replies to the cancel itself are not read. The loop waits for the generation's own
            // terminal reply instead.
            std::shared_ptr<ReplyQueue> ignored;
            try {
                sendLocked(std::move(cancel), ignored);
            } catch (const LocalAIError&) {
                // The helper is gone; the generation's own stream ends with the reason.
            }
        } else if (cancelDeadline && Clock::now() > *cancelDeadline) {
            const std::string message = "The local model helper did not stop within " +
                                        std::to_string(static_cast<long long>(configuration_.cancelGrace)) +
                                        " seconds of being asked to and was terminated.";
            hung(generation, message);
            finish(LocalAIError(K::runnerCrashed, message));
        }
        // Must follow the cancel checks: a helper that sends nothing yields only timeouts, and
        // leaving the round earlier would mean it is never asked to stop.
        if (got == Wait::timeout) continue;
        if (!P::isTerminal(reply.type)) {
            if (hooks.onReply) call([&] { hooks.onReply(reply); });
            continue;
        }
        if (reply.type == P::RunnerReply::Kind::error) {
            // A failed answer can still carry a summary. It is recorded before the throw, since
            // nothing after it runs.
            if (reply.summary) keep(*reply.summary);
            if (reply.error) finish(fromWire(*reply.error));
            finish(LocalAIError(K::generationFailed, "The generation failed."));
        }
        if (reply.type != P::RunnerReply::Kind::finished || !reply.summary)
            finish(LocalAIError(K::incompatibleRunner, "The local model helper finished without a summary."));
        {
            std::lock_guard lock(mutex_);
            // Only a finished generation clears the count here; a successful load does not. A
            // model that loads well but brings the helper down on each answer therefore still
            // reaches the restart limit.
            consecutiveCrashes_ = 0;
        }
        keep(*reply.summary);
        if (abandoned) std::rethrow_exception(abandoned);
        // The helper reports a stopped answer as finished. The caller gets it as an exception,
        // after the summary has been kept.
        if (reply.summary->stopReason == P::WireStopReason::cancelled)
            throw LocalAIError(K::cancelled, "Stopped.");
        return *reply.summary;
    }
}

// Call with mutex_ held. It only leaves a mark; the loop in runGeneration() sees it within about
// 50 ms and sends the actual cancel.
void MLXRunnerClient::requestCancelLocked() {
    if (!activeGenerationID_) return;
    cancelRequested_ = activeGenerationID_;
    changed_.notify_all();
}

void MLXRunnerClient::cancelGeneration() {
    {
        std::lock_guard lock(mutex_);
        if (!activeGenerationID_) return;
        requestCancelLocked();
    }
    // Passing through the gate waits until the stopped answer has let go of it, so the generation
    // is over when this returns.
    enterGate();
    leaveGate();
}

void MLXRunnerClient::trimMemory() {
    {
        std::lock_guard lock(mutex_);
        // Does not start a helper just to trim it; one that is still starting or has stopped is
        // left alone.
        if (!runningLocked() || state_.kind != RunnerState::Kind::ready) return;
    }
    P::RunnerRequest request;
    request.op = P::RunnerRequest::Op::trimMemory;
    try {
        single(std::move(request), configuration_.controlTimeout);
    } catch (const LocalAIError&) {
        // Clearing caches is a courtesy; a helper that cannot do it is no worse off.
    }
}

std::optional<P::WireHelloReply> MLXRunnerClient::runnerInfo() const {
    std::lock_guard lock(mutex_);
    // Details of a helper that no longer runs are withheld.
    return runningLocked() ? runnerInfo_ : std::nullopt;
}

// Empty after an unload and after a failed or cancelled load; otherwise the payload of the last
// successful load, without the session and cache settings from the configuration.
std::optional<P::WireLoad> MLXRunnerClient::rememberedLoad() const {
    std::lock_guard lock(mutex_);
    return lastLoad_;
}

std::optional<ProcessFootprint> MLXRunnerClient::helperFootprint() const {
    int pid = 0;
    {
        std::lock_guard lock(mutex_);
        if (!runningLocked() || state_.kind != RunnerState::Kind::ready) return std::nullopt;
        // The process ID is copied out so that the system is asked for the footprint without
        // holding mutex_.
        pid = state_.pid;
    }
    return pid > 0 ? SystemMemoryProbe::footprint(pid) : std::nullopt;
}

}  // namespace LocalModelRuntime
