#pragma once

// Carries the text that models (on-device and cloud) stream during agent runs to the card of the run it
// belongs to. The generation tap copies every generation as notices (started, text, reasoning, finished)
// with the request's session key; the agent engine gives each generation of run R the key
// "agent-run:" + R. A registered run is bound to a stream by that key at once; a stream whose key names
// no registered run falls back to the model: it binds to the one running, unbound run of the same model
// (provider, endpoint and model id equal) when exactly one exists, and otherwise waits. Text of a stream
// not bound yet is buffered and handed over when it binds; when more than 16 streams wait at the end of
// one of them, all waiting text is dropped.
//
// One router per tap, shared by the windows over that tap (LiveRouters::router). The router holds runs
// weakly and never keeps one alive.
//
// Threads: the router lives on the main thread. Its listener thread reads the tap and posts each notice
// to the main queue; handle() and registerRun() run there only. Destroying the router stops and joins the
// listener.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DiduzAIHost/GenerationTap.hpp"
#include "FeatureAI/RunState.hpp"
#include "HalyxCore/Domain/ProviderKind.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace FeatureAI {

class LiveTextRouter : public std::enable_shared_from_this<LiveTextRouter> {
  public:
    static constexpr std::size_t maxPending = 16;
    static constexpr std::string_view runKeyPrefix = "agent-run:";

    // Without a tap the router only takes notices through handle() (tests).
    static std::shared_ptr<LiveTextRouter> make(std::shared_ptr<DiduzAIHost::GenerationTap> tap, Platform::MainQueue& queue);
    ~LiveTextRouter();
    LiveTextRouter(const LiveTextRouter&) = delete;
    LiveTextRouter& operator=(const LiveTextRouter&) = delete;

    // Makes the run a receiver of streams of that model, and binds waiting streams that now fit.
    void registerRun(const std::shared_ptr<RunState>& run, const HalyxCore::ModelRef& model);
    // Applies one tap notice (main thread).
    void handle(const DiduzAIHost::GenerationTap::Event& event);

    std::size_t pendingCount() const { return pending_.size(); }

    // Two references match when provider, endpoint (both absent or equal) and model id are equal.
    static bool matches(const HalyxCore::ModelRef& a, const HalyxCore::ModelRef& b);

  private:
    struct Entry {
        std::weak_ptr<RunState> run;
        HalyxCore::ModelRef model;
    };
    struct Pending {
        HalyxCore::ModelRef model;
        std::string text;
    };
    LiveTextRouter() = default;
    std::vector<std::shared_ptr<RunState>> candidates(const HalyxCore::ModelRef& model) const;
    std::shared_ptr<RunState> runForKey(const std::string& key) const;
    void bind(const std::string& key, const std::shared_ptr<RunState>& run, const HalyxCore::ModelRef& model,
              const std::string& text);
    void bindPending();

    std::vector<Entry> entries_;
    std::map<std::string, Entry> bound_;
    std::map<std::string, Pending> pending_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread listener_;
};

namespace LiveRouters {
// The router of that tap, shared by every caller that passes the same tap (main thread). Routers whose
// tap is gone are dropped.
std::shared_ptr<LiveTextRouter> router(const std::shared_ptr<DiduzAIHost::GenerationTap>& tap, Platform::MainQueue& queue);
}  // namespace LiveRouters

}  // namespace FeatureAI
