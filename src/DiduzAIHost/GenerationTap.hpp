#pragma once

// Live copies of what the local providers generate, for listeners that are not the consumer of the
// generation (the AI sidebar shows the text of a run while it runs). Every stream that passes through a
// TappedProvider is copied into small notices (started, text, reasoning, finished); the consumer gets
// exactly the events it would get without the tap.
//
// A listener keeps the newest 4,096 notices it has not read yet; older ones are dropped for that listener
// alone, so a listener that stops reading never slows a generation down. Locks: the tap's one mutex
// guards the listener table; a notice is handed over while it is held (a push into the listener's queue,
// which never waits), so that a listener being dropped on another thread is never reached after it is gone.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "DiduzAI/ProviderFactory.hpp"
#include "HalyxCore/Provider/ChatProvider.hpp"

namespace DiduzAIHost {

class GenerationTap : public std::enable_shared_from_this<GenerationTap> {
  public:
    static constexpr std::size_t listenerCapacity = 4096;

    struct Event {
        struct Started { friend bool operator==(Started, Started) = default; };
        struct Text { std::string text; friend bool operator==(const Text&, const Text&) = default; };
        struct Reasoning { std::string text; friend bool operator==(const Reasoning&, const Reasoning&) = default; };
        struct Finished { friend bool operator==(Finished, Finished) = default; };
        using Kind = std::variant<Started, Text, Reasoning, Finished>;

        std::optional<std::string> sessionKey;  // the request's session key
        HalyxCore::ModelRef model;              // the request's model, as it stood in the request
        Kind kind;
        friend bool operator==(const Event&, const Event&) = default;
    };

    // One listener's notices, in publication order. Dropping it unsubscribes.
    class Listener {
      public:
        ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;
        // The next notice, waiting at most `timeout`; nothing when none came in time.
        std::optional<Event> next(std::chrono::nanoseconds timeout);
        // The notices waiting now, oldest first (at most listenerCapacity).
        std::deque<Event> drain();

      private:
        friend class GenerationTap;
        Listener() = default;
        void push(const Event& event);
        std::mutex mutex_;
        std::condition_variable ready_;
        std::deque<Event> waiting_;
        std::weak_ptr<GenerationTap> tap_;
        std::uint64_t id_ = 0;
    };

    static std::shared_ptr<GenerationTap> make() { return std::shared_ptr<GenerationTap>(new GenerationTap()); }

    // A new listener, registered before the call returns; it sees the notices published from now on.
    std::unique_ptr<Listener> stream();
    // Hands the notice to every listener registered at this moment.
    void publish(const Event& event);
    // The provider's stream with the same events, publishing `started` before the first read, `text` and
    // `reasoning` for each delta, and `finished` once the stream has ended (normally, by an error, or because
    // the consumer dropped it). Reads the base stream on the consumer's own thread.
    HalyxCore::EventStream tapping(HalyxCore::EventStream base, const HalyxCore::GenerationRequest& request);
    std::size_t listenerCount() const;

  private:
    GenerationTap() = default;
    void remove(std::uint64_t id);

    mutable std::mutex lock_;
    std::map<std::uint64_t, Listener*> listeners_;
    std::uint64_t nextID_ = 1;
};

// A provider whose streams pass through the tap. kind, listModels and verify are the base's;
// memoryFootprintBytes is the base's when the base is a local provider, else nothing.
class TappedProvider final : public DiduzAI::LocalModelProviding {
  public:
    TappedProvider(std::shared_ptr<HalyxCore::ChatProvider> base, std::shared_ptr<GenerationTap> tap)
        : base_(std::move(base)), tap_(std::move(tap)) {}

    HalyxCore::ProviderKind kind() const override { return base_->kind(); }
    std::vector<HalyxCore::ModelInfo> listModels() override { return base_->listModels(); }
    HalyxCore::ConnectionStatus verify() override { return base_->verify(); }
    HalyxCore::EventStream stream(const HalyxCore::GenerationRequest& request,
                                  std::optional<Platform::CancellationToken> parent = std::nullopt) override;
    std::optional<std::uint64_t> memoryFootprintBytes(const std::string& modelID) override;

    const std::shared_ptr<HalyxCore::ChatProvider>& base() const { return base_; }

  private:
    std::shared_ptr<HalyxCore::ChatProvider> base_;
    std::shared_ptr<GenerationTap> tap_;
};

}  // namespace DiduzAIHost
