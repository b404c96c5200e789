/*
 * Numbers the events of a run, stores them and hands copies to listeners through one channel each.
 * emit appends to the buffer under the hub lock, then pushes to the channels registered at that
 * moment; stream copies the buffer into a new channel and registers it in one locked step, so the
 * replay and the live events leave no gap. A reader blocks in the channel's next until an event, a
 * finish or a stop arrives. Where both locks are held, the hub's is taken first.
 */
#include "DiduzAgent/Events/EventHub.hpp"

#include <chrono>

namespace DiduzAgent {

namespace Detail {

void TimelineChannel::push(AgentTimelineEvent event) {
    {
        std::lock_guard guard(lock_);
        if (finished_ || stopped_) return;
        queue_.push_back(std::move(event));
    }
    ready_.notify_one();
}

void TimelineChannel::finish() {
    {
        std::lock_guard guard(lock_);
        finished_ = true;
    }
    ready_.notify_all();
}

std::optional<AgentTimelineEvent> TimelineChannel::next(const Platform::CancellationToken* stop) {
    Platform::CancellationToken::Callback wake;
    // Registered before lock_ is taken, because the callback locks it too and would deadlock if it
    // ran at once on this thread. A stop is permanent for the channel: later calls return nothing,
    // even with events queued.
    if (stop) wake = stop->onCancel([this] {
        {
            std::lock_guard guard(lock_);
            stopped_ = true;
        }
        ready_.notify_all();
    });
    std::unique_lock guard(lock_);
    ready_.wait(guard, [&] { return !queue_.empty() || finished_ || stopped_; });
    if (queue_.empty() || stopped_) return std::nullopt;
    AgentTimelineEvent e = std::move(queue_.front());
    queue_.pop_front();
    return e;
}

}  // namespace Detail

TimelineStream::TimelineStream(std::weak_ptr<EventHub> hub, std::uint64_t id,
                               std::shared_ptr<Detail::TimelineChannel> channel)
    : hub_(std::move(hub)), id_(id), channel_(std::move(channel)) {}

TimelineStream::~TimelineStream() {
    if (auto hub = hub_.lock()) hub->remove(id_);
}

// std::make_shared could not reach the private constructor. The hub must be owned by a shared_ptr
// because stream uses weak_from_this.
std::shared_ptr<EventHub> EventHub::make(Platform::Uuid runID) { return std::shared_ptr<EventHub>(new EventHub(runID)); }

void EventHub::emit(AgentTimelineEvent::Kind kind, const std::string& agent) {
    AgentTimelineEvent event;
    std::vector<std::shared_ptr<Detail::TimelineChannel>> targets;
    {
        std::lock_guard guard(lock_);
        if (finished_) return;
        // Nothing is removed from the buffer, so event n sits at index n - 1.
        event.sequence = static_cast<std::int64_t>(buffer_.size()) + 1;
        event.time = std::chrono::system_clock::now();
        event.runID = runID_;
        event.agent = agent;
        event.kind = std::move(kind);
        buffer_.push_back(event);
        targets.reserve(listeners_.size());
        for (const auto& [id, channel] : listeners_) targets.push_back(channel);
    }
    for (const auto& channel : targets) channel->push(event);
}

std::unique_ptr<TimelineStream> EventHub::stream() {
    auto channel = std::make_shared<Detail::TimelineChannel>();
    std::uint64_t id = 0;
    bool finished = false;
    {
        std::lock_guard guard(lock_);
        {
            std::lock_guard inner(channel->lock_);  // the new channel's own short lock, nobody else holds it yet
            channel->queue_.assign(buffer_.begin(), buffer_.end());
        }
        finished = finished_;
        if (!finished) {
            id = nextListener_++;
            listeners_.emplace(id, channel);
        }
    }
    // A late listener still drains the history before it gets nothing.
    if (finished) channel->finish();
    return std::make_unique<TimelineStream>(finished ? std::weak_ptr<EventHub>() : weak_from_this(), id, channel);
}

std::vector<AgentTimelineEvent> EventHub::events(std::int64_t after) const {
    std::lock_guard guard(lock_);
    // Index after holds sequence after + 1: with 5 events and after = 3, indexes 3 and 4 give
    // events 4 and 5.
    const auto from = static_cast<std::size_t>(std::max<std::int64_t>(after, 0));
    if (from >= buffer_.size()) return {};
    return {buffer_.begin() + static_cast<std::ptrdiff_t>(from), buffer_.end()};
}

std::int64_t EventHub::lastSequence() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(buffer_.size());
}

void EventHub::finish() {
    std::map<std::uint64_t, std::shared_ptr<Detail::TimelineChannel>> listeners;
    {
        std::lock_guard guard(lock_);
        finished_ = true;
        // Emptying the map leaves a second finish, or a later remove, nothing to do.
        listeners.swap(listeners_);
    }
    for (auto& [id, channel] : listeners) channel->finish();
}

bool EventHub::isFinished() const {
    std::lock_guard guard(lock_);
    return finished_;
}

void EventHub::remove(std::uint64_t id) {
    std::lock_guard guard(lock_);
    listeners_.erase(id);
}

}  // namespace DiduzAgent
