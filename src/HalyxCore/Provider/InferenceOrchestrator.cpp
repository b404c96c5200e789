/*
 * Drives a request through a provider's stream as a pulled stream. The first attempt starts when
 * the stream is made; after that each read calls Run, which advances until an event is pending or
 * the run is done. Validated events pass through a queue, but a message start is held back until
 * something follows it, so an attempt that fails before then can be replaced unseen. Failures
 * inside advance lead either to a pause and a new attempt or to one last error event.
 */
#include "HalyxCore/Provider/InferenceOrchestrator.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <utility>
#include <mutex>

#include "HalyxCore/Provider/StreamValidator.hpp"

namespace HalyxCore {

namespace {

enum class AttemptEnd { finished, consumerGone, failed };

struct Attempt {
    std::optional<StreamEvent> heldStart;
    // Once set, the reader may already have content that a new attempt would repeat, so it rules
    // out a retry.
    bool emitted = false;
};

}  // namespace

InferenceOrchestrator::InferenceOrchestrator(int maxRetries, Sleep sleep, Resolver resolve)
    : maxRetries_(maxRetries), sleep_(sleep ? std::move(sleep) : Sleep(&defaultSleep)), resolve_(std::move(resolve)) {}

void InferenceOrchestrator::defaultSleep(double seconds, const Platform::CancellationToken& token) {
    if (std::isnan(seconds) || seconds < 0) seconds = 0;
    seconds = std::min(seconds, 86400.0);
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    // Declared after the mutex, condition and flag it refers to, so it is destroyed before them;
    // registered before the lock is taken, since a callback run on this thread would lock the
    // mutex too.
    auto callback = token.onCancel([&] {
        std::lock_guard lock(m);
        woken = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        // The flag lets a cancellation that came before the wait end it at once, and keeps a
        // spurious wake-up from cutting the pause short.
        cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return woken; });
    }
    if (token.isCancelled()) throw HalyxError::cancelled();
}

std::optional<double> InferenceOrchestrator::retryDelay(const HalyxError& error, int attempt) {
    // Doubles from 1 s and stops at 8: attempt 0 gives 1, attempt 2 gives 4, attempt 5 gives 8.
    // Capping the exponent keeps the power small for large attempt numbers.
    double delay = std::min(std::ldexp(1.0, std::min(attempt, 10)), 8.0);
    if (error.is(HalyxError::Case::rateLimited) && error.retryAfter()) {
        const double after = *error.retryAfter();
        if (std::isnan(after) || after >= 86400) return std::nullopt;
        // The provider's time replaces the back-off even when shorter: 12 waits 12 s, -3 waits 0,
        // and 45 fails the 20 s test below, so there is no retry.
        delay = std::max(after, 0.0);
    }
    if (delay > 20) return std::nullopt;
    return delay;
}

namespace {

// One run of a request as a pulled stream: each pull reads the provider's stream on the caller's thread,
// passes what the validator lets through, and decides on a failure (retry after a pause, or one error
// event that ends the stream).
struct Run {
    InferenceOrchestrator::Sleep sleep;
    InferenceOrchestrator::Resolver resolve;
    int maxRetries = 0;
    std::shared_ptr<const GenerationRequest> request;
    int attempt = 0;
    // Empty between attempts, which is how advance knows to start a new one.
    std::optional<EventStream> events;
    StreamValidator validator;
    Attempt state;
    std::deque<StreamEvent> pending;
    // Holds what begin caught, since begin must not throw; the first advance rethrows it into the
    // same retry decision as later failures.
    std::exception_ptr startFailure;
    bool done = false;

    // Loops because one advance may queue nothing, as when it only holds a start or pauses for a
    // retry. Events queued before the end are still delivered after done is set.
    std::optional<StreamEvent> operator()(const Platform::CancellationToken& token) {
        while (pending.empty() && !done) advance(token);
        if (pending.empty()) return std::nullopt;
        StreamEvent e = std::move(pending.front());
        pending.pop_front();
        return e;
    }

    void end(StreamEvent last) {
        events.reset();
        // The held start goes out first, so the reader sees the message begin before its last
        // event.
        if (state.heldStart) pending.push_back(std::move(*state.heldStart));
        state.heldStart.reset();
        pending.push_back(std::move(last));
        done = true;
    }

    void pass(StreamEvent e) {
        if (state.heldStart) {
            pending.push_back(std::move(*state.heldStart));
            state.heldStart.reset();
        }
        state.emitted = true;
        pending.push_back(std::move(e));
    }

    void startAttempt(const Platform::CancellationToken& token) {
        auto provider = resolve(request->model);
        if (!provider) throw HalyxError::internalFailure("No provider serves this model.");
        // Fresh for each attempt, so the new message start is not checked against the events of
        // the failed one.
        validator = StreamValidator();
        state = Attempt();
        events = provider->stream(*request, token);
    }

    // The first attempt starts with the stream, before anything is read.
    void begin(const Platform::CancellationToken& token) {
        try {
            startAttempt(token);
        } catch (...) {
            startFailure = std::current_exception();
        }
    }

    void advance(const Platform::CancellationToken& token) {
        std::optional<HalyxError> failure;
        try {
            // Cleared as it is rethrown; otherwise every retry would meet the same failure again.
            if (startFailure) std::rethrow_exception(std::exchange(startFailure, nullptr));
            if (token.isCancelled()) throw HalyxError::cancelled();
            if (!events) startAttempt(token);
            auto event = events->next();
            if (!event) {
                // The provider's stream ended before the message did: never retried.
                end(StreamEvent::error(token.isCancelled() ? HalyxError::cancelled()
                                                           : HalyxError::protocolViolation(
                                                                 "the stream ended without completing the message")));
                return;
            }
            if (token.isCancelled()) throw HalyxError::cancelled();
            for (auto& e : validator.accept(*event)) {
                if (e.is<StreamEvent::MessageStarted>()) state.heldStart = std::move(e);
                else pass(std::move(e));
            }
            if (validator.finished()) {
                events.reset();
                done = true;
            }
            return;
        } catch (...) {  // every failure of an attempt is decided on below, never rethrown
            // Cancellation takes precedence over whatever error it caused along the way, so it is
            // reported as such and not retried.
            failure = token.isCancelled() ? HalyxError::cancelled() : HalyxError::wrap(std::current_exception());
        }
        // Stops the failed attempt before the pause and makes the next advance start another.
        events.reset();
        std::optional<double> delay;
        // With maxRetries 2, attempts 0 and 1 may be retried, so at most three are made.
        if (failure->isSafeToRetryAutomatically() && !state.emitted && attempt < maxRetries && !token.isCancelled())
            delay = InferenceOrchestrator::retryDelay(*failure, attempt);
        if (delay) {
            try {
                sleep(*delay, token);
                ++attempt;
                // Drops the failed attempt's held start, which the reader has never seen.
                state = Attempt();
                return;
            } catch (...) {  // a failed pause ends the run with the error that was to be retried
            }
        }
        end(StreamEvent::error(*failure));
    }
};

}  // namespace

EventStream InferenceOrchestrator::stream(const GenerationRequest& request,
                                          std::optional<Platform::CancellationToken> parent) const {
    return streamShared(std::make_shared<const GenerationRequest>(request), std::move(parent));
}

EventStream InferenceOrchestrator::streamShared(std::shared_ptr<const GenerationRequest> request,
                                                std::optional<Platform::CancellationToken> parent) const {
    auto run = std::make_shared<Run>();
    run->sleep = sleep_;
    run->resolve = resolve_;
    run->maxRetries = maxRetries_;
    run->request = std::move(request);
    // Both lambdas share one Run, so reading continues the attempt that begin started. Dropping
    // the stream releases the run and with it the provider's stream.
    return EventStream::pulled([run](const Platform::CancellationToken& token) { return (*run)(token); },
                               std::move(parent), [run](const Platform::CancellationToken& token) { run->begin(token); });
}

}  // namespace HalyxCore
