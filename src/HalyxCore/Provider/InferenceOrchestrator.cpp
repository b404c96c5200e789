#include "HalyxCore/Provider/InferenceOrchestrator.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "HalyxCore/Provider/StreamValidator.hpp"

namespace HalyxCore {

namespace {

enum class AttemptEnd { finished, consumerGone, failed };

struct Attempt {
    std::optional<StreamEvent> heldStart;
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
    auto callback = token.onCancel([&] {
        std::lock_guard lock(m);
        woken = true;
        cv.notify_all();
    });
    {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return woken; });
    }
    if (token.isCancelled()) throw HalyxError::cancelled();
}

std::optional<double> InferenceOrchestrator::retryDelay(const HalyxError& error, int attempt) {
    double delay = std::min(std::ldexp(1.0, std::min(attempt, 10)), 8.0);
    if (error.is(HalyxError::Case::rateLimited) && error.retryAfter()) {
        const double after = *error.retryAfter();
        if (std::isnan(after) || after >= 86400) return std::nullopt;
        delay = std::max(after, 0.0);
    }
    if (delay > 20) return std::nullopt;
    return delay;
}

EventStream InferenceOrchestrator::stream(const GenerationRequest& request,
                                          std::optional<Platform::CancellationToken> parent) const {
    auto run = [self = *this, request](const EventStream::Continuation& out) {
        const auto& token = out.token();
        for (int attempt = 0;; ++attempt) {
            Attempt state;
            std::optional<HalyxError> failure;
            const auto pass = [&](StreamEvent e) {
                if (state.heldStart) {
                    if (!out.yield(std::move(*state.heldStart))) return false;
                    state.heldStart.reset();
                }
                state.emitted = true;
                return out.yield(std::move(e));
            };
            try {
                if (token.isCancelled()) throw HalyxError::cancelled();
                auto provider = self.resolve_(request.model);
                if (!provider) throw HalyxError::internalFailure("No provider serves this model.");
                StreamValidator validator;
                auto events = provider->stream(request, token);
                while (auto event = events.next()) {
                    if (token.isCancelled()) throw HalyxError::cancelled();
                    for (auto& e : validator.accept(*event)) {
                        if (e.is<StreamEvent::MessageStarted>()) {
                            state.heldStart = std::move(e);
                        } else if (!pass(std::move(e))) {
                            // Cancelled (said once, if anyone still listens) or the consumer has gone.
                            out.yieldEvenIfCancelled(StreamEvent::error(HalyxError::cancelled()));
                            return;
                        }
                    }
                    if (validator.finished()) return;
                }
                // The provider's stream ended before the message did: never retried.
                if (state.heldStart && !out.yieldEvenIfCancelled(std::move(*state.heldStart))) return;
                out.yieldEvenIfCancelled(StreamEvent::error(
                    token.isCancelled() ? HalyxError::cancelled()
                                        : HalyxError::protocolViolation("the stream ended without completing the message")));
                return;
            } catch (...) {  // every failure of an attempt is decided on below, never rethrown
                failure = token.isCancelled() ? HalyxError::cancelled() : HalyxError::wrap(std::current_exception());
            }
            std::optional<double> delay;
            if (failure->isSafeToRetryAutomatically() && !state.emitted && attempt < self.maxRetries_ &&
                !token.isCancelled())
                delay = retryDelay(*failure, attempt);
            if (delay) {
                try {
                    self.sleep_(*delay, token);
                    continue;
                } catch (...) {  // a failed pause ends the run with the error that was to be retried
                }
            }
            if (state.heldStart && !out.yieldEvenIfCancelled(std::move(*state.heldStart))) return;
            out.yieldEvenIfCancelled(StreamEvent::error(*failure));
            return;
        }
    };
    return EventStream::start(std::move(run), eventWeight, EventStream::defaultLimit, {}, std::move(parent), true);
}

}  // namespace HalyxCore
