/*
 * Copies the events of a generation to any number of listeners while the consumer reads them. A
 * wrapped stream passes each event through unchanged and publishes a notice for text and
 * reasoning; publish then pushes it into every listener's own queue. Listeners are held by their
 * owners and appear in the table as plain pointers, which their destructors take out. The table's
 * lock is taken before a listener's, never the other way round.
 */
#include "DiduzAIHost/GenerationTap.hpp"

#include <vector>

namespace DiduzAIHost {

// The tap may already be gone, in which case there is no table left to leave.
GenerationTap::Listener::~Listener() {
    if (auto tap = tap_.lock()) tap->remove(id_);
}

void GenerationTap::Listener::push(const Event& event) {
    {
        std::lock_guard guard(mutex_);
        // A full queue loses its oldest notice, which may be the Started one, so a slow listener
        // cannot count on seeing it.
        if (waiting_.size() >= listenerCapacity) waiting_.pop_front();
        waiting_.push_back(event);
    }
    ready_.notify_one();
}

std::optional<GenerationTap::Event> GenerationTap::Listener::next(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is checked before waiting, so a notice already queued returns at once and a
    // zero timeout simply polls.
    if (!ready_.wait_for(lock, timeout, [&] { return !waiting_.empty(); })) return std::nullopt;
    Event e = std::move(waiting_.front());
    waiting_.pop_front();
    return e;
}

std::deque<GenerationTap::Event> GenerationTap::Listener::drain() {
    std::lock_guard guard(mutex_);
    return std::exchange(waiting_, {});
}

std::unique_ptr<GenerationTap::Listener> GenerationTap::stream() {
    std::unique_ptr<Listener> listener(new Listener());
    // Needs a tap owned by a shared_ptr, which make() ensures.
    listener->tap_ = weak_from_this();
    std::lock_guard guard(lock_);
    listener->id_ = nextID_++;
    listeners_[listener->id_] = listener.get();
    return listener;
}

void GenerationTap::remove(std::uint64_t id) {
    std::lock_guard guard(lock_);
    listeners_.erase(id);
}

std::size_t GenerationTap::listenerCount() const {
    std::lock_guard guard(lock_);
    return listeners_.size();
}

void GenerationTap::publish(const Event& event) {
    // The table's lock is held while each listener's own (short, never waiting) lock is taken, so that a
    // listener being destroyed on another thread cannot be reached after its destructor removed it.
    std::lock_guard guard(lock_);
    for (const auto& [id, listener] : listeners_) listener->push(event);
}

HalyxCore::EventStream GenerationTap::tapping(HalyxCore::EventStream base, const HalyxCore::GenerationRequest& request) {
    // The state outlives each read; when the consumer drops the stream before its end, the destructor
    // still publishes `finished`, so every `started` is matched.
    struct State {
        std::shared_ptr<GenerationTap> tap;
        HalyxCore::EventStream base;
        std::optional<std::string> sessionKey;
        HalyxCore::ModelRef model;
        bool finished = false;
        void publish(Event::Kind kind) { tap->publish({sessionKey, model, std::move(kind)}); }
        void finish() {
            if (finished) return;
            finished = true;
            publish(Event::Finished{});
        }
        // Cancels the base before the last notice. After a normal end or an error, finish has
        // already run and publishes nothing more.
        ~State() {
            base.cancel();
            finish();
        }
    };
    auto state = std::make_shared<State>();
    state->tap = shared_from_this();
    state->base = std::move(base);
    state->sessionKey = request.sessionKey;
    state->model = request.model;
    state->publish(Event::Started{});
    return HalyxCore::EventStream::pulled([state](const Platform::CancellationToken&) -> std::optional<HalyxCore::StreamEvent> {
        std::optional<HalyxCore::StreamEvent> e;
        try {
            e = state->base.next();
        } catch (...) {
            // Listeners hear of the end first, then the consumer gets the original exception.
            state->finish();
            throw;
        }
        if (!e) {
            state->finish();
            return e;
        }
        if (const auto* t = e->as<HalyxCore::StreamEvent::TextDelta>()) state->publish(Event::Text{t->text});
        if (const auto* r = e->as<HalyxCore::StreamEvent::ReasoningSummaryDelta>()) state->publish(Event::Reasoning{r->text});
        return e;
    });
}

HalyxCore::EventStream TappedProvider::stream(const HalyxCore::GenerationRequest& request,
                                              std::optional<Platform::CancellationToken> parent) {
    // The base stream is opened before tapping runs, so if opening it throws, no Started is
    // published.
    return tap_->tapping(base_->stream(request, std::move(parent)), request);
}

std::optional<std::uint64_t> TappedProvider::memoryFootprintBytes(const std::string& modelID) {
    // The base is held as a ChatProvider, so only a cast at run time shows whether it can report a
    // footprint.
    if (auto* local = dynamic_cast<DiduzAI::LocalModelProviding*>(base_.get())) return local->memoryFootprintBytes(modelID);
    return std::nullopt;
}

}  // namespace DiduzAIHost
