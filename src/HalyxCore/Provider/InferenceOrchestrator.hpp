#pragma once

// Runs one request against the provider that serves its model and hands the caller one clean stream: every
// provider event passes the order check, a failed attempt is retried (with a short back-off, or the
// provider's Retry-After) only while nothing but a message start has been produced, and every failure
// ends the stream with exactly one error event. The output stream itself never fails.

#include <functional>
#include <memory>
#include <optional>

#include "HalyxCore/Provider/ChatProvider.hpp"

namespace HalyxCore {

class InferenceOrchestrator {
  public:
    // Finds the provider of a model; called once per attempt; may throw.
    using Resolver = std::function<std::shared_ptr<ChatProvider>(const ModelRef&)>;
    // The pause between attempts; throws (HalyxError::cancelled) when the token is cancelled meanwhile.
    using Sleep = std::function<void(double seconds, const Platform::CancellationToken&)>;

    // maxRetries: further attempts after the first (0 or less: none). Without sleep, defaultSleep.
    InferenceOrchestrator(int maxRetries, Sleep sleep, Resolver resolve);

    // The first attempt starts at once; the run then goes on on the reading thread as the stream is read
    // (no thread of its own between the provider's stream and the reader, and retries only while someone
    // reads); dropping the stream cancels the run.
    EventStream stream(const GenerationRequest& request,
                       std::optional<Platform::CancellationToken> parent = std::nullopt) const;
    // The same for a request the caller shares instead of having it copied (it must not change while the
    // stream lives); each attempt hands the providers this very request.
    EventStream streamShared(std::shared_ptr<const GenerationRequest> request,
                             std::optional<Platform::CancellationToken> parent = std::nullopt) const;

    // Waits the seconds clamped to [0, 86400] (NaN and negative: 0); throws HalyxError::cancelled as soon
    // as the token is cancelled.
    static void defaultSleep(double seconds, const Platform::CancellationToken& token);

    // The wait before retry number `attempt` (0-based) after this error, or nothing when it must not be
    // retried for its delay: 1, 2, 4, 8, 8 ... seconds, or a rate limit's own retry time; beyond 20 s none.
    static std::optional<double> retryDelay(const HalyxError& error, int attempt);

  private:
    int maxRetries_;
    Sleep sleep_;
    Resolver resolve_;
};

}  // namespace HalyxCore
