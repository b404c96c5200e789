/*
 * Moves streamed model text from the tap's listener thread to the run it belongs to. Notices are
 * posted to the main queue, where handle() appends to the run bound to the session key or collects
 * the text under that key. A waiting stream can bind on a new registration or on a Started notice,
 * and both go through bindPending(). Once binding sets a run's sessionKey, receiving() rejects
 * that run, so no second key can claim it.
 */
#include "FeatureAI/LiveTextRouter.hpp"

#include <algorithm>

namespace FeatureAI {

using TapEvent = DiduzAIHost::GenerationTap::Event;

std::shared_ptr<LiveTextRouter> LiveTextRouter::make(std::shared_ptr<DiduzAIHost::GenerationTap> tap, Platform::MainQueue& queue) {
    std::shared_ptr<LiveTextRouter> router(new LiveTextRouter());
    if (!tap) return router;
    router->stop_ = std::make_shared<std::atomic<bool>>(false);
    // Registered before the thread starts, so that no notice published after make() is missed.
    std::shared_ptr<DiduzAIHost::GenerationTap::Listener> listener = tap->stream();
    // The thread holds the router weakly, since a strong pointer would keep the destructor that
    // stops it from running. The queue is held by reference and must outlive the thread.
    router->listener_ = std::thread([listener, stop = router->stop_, weak = std::weak_ptr<LiveTextRouter>(router), &queue] {
        while (!stop->load()) {
            auto event = listener->next(std::chrono::milliseconds(100));
            if (!event) continue;
            queue.post([weak, event = std::move(*event)] {
                if (auto r = weak.lock()) r->handle(event);
            });
        }
    });
    return router;
}

LiveTextRouter::~LiveTextRouter() {
    // The flag must be set before the join, since the loop ends on nothing else.
    if (stop_) stop_->store(true);
    if (listener_.joinable()) listener_.join();
}

bool LiveTextRouter::matches(const HalyxCore::ModelRef& a, const HalyxCore::ModelRef& b) {
    return a.provider == b.provider && a.endpointID == b.endpointID && a.modelID == b.modelID;
}

namespace {
bool receiving(const std::shared_ptr<RunState>& run) { return run && run->isRunning() && !run->sessionKey.get(); }

void appendLive(RunState& run, const std::string& text) {
    run.liveText.set(run.liveText.get() + text);
    if (run.isThinking.get()) run.isThinking.set(false);
}
}  // namespace

std::vector<std::shared_ptr<RunState>> LiveTextRouter::candidates(const HalyxCore::ModelRef& model) const {
    std::vector<std::shared_ptr<RunState>> out;
    for (const auto& e : entries_) {
        auto run = e.run.lock();
        if (receiving(run) && matches(e.model, model)) out.push_back(std::move(run));
    }
    return out;
}

std::shared_ptr<RunState> LiveTextRouter::runForKey(const std::string& key) const {
    if (!key.starts_with(runKeyPrefix)) return nullptr;
    const auto id = Platform::Uuid::fromString(key.substr(runKeyPrefix.size()));
    if (!id) return nullptr;
    for (const auto& e : entries_) {
        auto run = e.run.lock();
        if (receiving(run) && run->id == *id) return run;
    }
    return nullptr;
}

void LiveTextRouter::bind(const std::string& key, const std::shared_ptr<RunState>& run, const HalyxCore::ModelRef& model,
                          const std::string& text) {
    // From here the run is no candidate, so a later stream in the same bindPending() pass cannot
    // take it too.
    run->sessionKey.set(key);
    bound_[key] = Entry{run, model};
    if (!text.empty()) appendLive(*run, text);
}

void LiveTextRouter::bindPending() {
    for (auto it = pending_.begin(); it != pending_.end();) {
        const auto& [key, waiting] = *it;
        std::shared_ptr<RunState> run;
        if (key.starts_with(runKeyPrefix)) {
            // A run's own stream waits for that run: another window's run of the same model must never
            // take it, even while that run is the only candidate.
            run = runForKey(key);
        } else if (auto found = candidates(waiting.model); found.size() == 1) {
            // With two unbound runs of one model the text could belong to either, so the stream
            // waits and the next bindPending() tries again.
            run = std::move(found.front());
        }
        if (!run) {
            ++it;
            continue;
        }
        bind(key, run, waiting.model, waiting.text);
        it = pending_.erase(it);
    }
}

void LiveTextRouter::registerRun(const std::shared_ptr<RunState>& run, const HalyxCore::ModelRef& model) {
    std::erase_if(entries_, [](const Entry& e) { return e.run.expired(); });
    entries_.push_back(Entry{run, model});
    bindPending();
}

void LiveTextRouter::handle(const TapEvent& event) {
    if (!event.sessionKey) return;
    const std::string& key = *event.sessionKey;
    const auto b = bound_.find(key);
    // Null both for an unknown key and for a bound run that is gone; in the second case Started
    // drops the old binding and the key waits anew.
    std::shared_ptr<RunState> run = b == bound_.end() ? nullptr : b->second.run.lock();
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, TapEvent::Started>) {
                if (run) return;  // later generations of a bound key keep feeding the same run
                if (b != bound_.end()) bound_.erase(b);
                // A repeated Started for a waiting key replaces its entry, along with the text
                // collected so far.
                pending_[key] = Pending{event.model, {}};
                bindPending();
            } else if constexpr (std::is_same_v<Kind, TapEvent::Text>) {
                if (run) {
                    if (run->isRunning()) appendLive(*run, kind.text);
                } else if (auto p = pending_.find(key); p != pending_.end()) {
                    p->second.text += kind.text;
                }
            } else if constexpr (std::is_same_v<Kind, TapEvent::Reasoning>) {
                if (run) run->isThinking.set(true);
            } else {
                // Streams that finish unbound stay in pending_, so a run registered late still
                // gets their text; 17 waiting at this point clear them all.
                if (pending_.size() > maxPending) pending_.clear();
            }
        },
        event.kind);
}

namespace LiveRouters {

std::shared_ptr<LiveTextRouter> router(const std::shared_ptr<DiduzAIHost::GenerationTap>& tap, Platform::MainQueue& queue) {
    struct Slot {
        std::weak_ptr<DiduzAIHost::GenerationTap> tap;
        std::shared_ptr<LiveTextRouter> router;
    };
    static std::vector<Slot> slots;
    std::erase_if(slots, [](const Slot& s) { return s.tap.expired(); });
    // A known tap gives the first router, which keeps posting to the queue it was made with.
    for (const auto& s : slots)
        if (s.tap.lock() == tap) return s.router;
    auto made = LiveTextRouter::make(tap, queue);
    // A router made without a tap is not kept, so each such call gives a new one.
    if (tap) slots.push_back(Slot{tap, made});
    return made;
}

}  // namespace LiveRouters

}  // namespace FeatureAI
