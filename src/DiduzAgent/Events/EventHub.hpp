#pragma once

// The one timeline of a run. Producers hand the hub a kind and an agent name; the hub numbers the event
// (1, 2, …), stamps it with the time and the run id, keeps it for the run's whole life and delivers it to
// every listener. A listener gets the history from the first event and then the live events, each
// exactly once, until the hub is finished: the replay and the registration happen under the same lock
// as the numbering, and deliveries happen after the lock is released.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "DiduzAgent/Events/Timeline.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace DiduzAgent {

class EventHub;

namespace Detail {
// A listener's unlimited queue; its own lock is held only to push or pop.
class TimelineChannel {
  public:
    void push(AgentTimelineEvent event);
    void finish();
    // Waits for the next event; nothing once the channel is finished and empty, or when stop fires.
    std::optional<AgentTimelineEvent> next(const Platform::CancellationToken* stop);

  private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<AgentTimelineEvent> queue_;
    bool finished_ = false;
    bool stopped_ = false;
    friend class DiduzAgent::EventHub;
};
}  // namespace Detail

// One listener. Dropping it unregisters it from the hub.
class TimelineStream {
  public:
    TimelineStream(std::weak_ptr<EventHub> hub, std::uint64_t id, std::shared_ptr<Detail::TimelineChannel> channel);
    ~TimelineStream();
    TimelineStream(const TimelineStream&) = delete;
    TimelineStream& operator=(const TimelineStream&) = delete;

    std::optional<AgentTimelineEvent> next() { return channel_->next(nullptr); }
    std::optional<AgentTimelineEvent> next(const Platform::CancellationToken& stop) { return channel_->next(&stop); }

  private:
    std::weak_ptr<EventHub> hub_;
    std::uint64_t id_;
    std::shared_ptr<Detail::TimelineChannel> channel_;
};

class EventHub : public std::enable_shared_from_this<EventHub> {
  public:
    static std::shared_ptr<EventHub> make(Platform::Uuid runID);

    const Platform::Uuid& runID() const { return runID_; }
    // Ignored after finish().
    void emit(AgentTimelineEvent::Kind kind, const std::string& agent);
    std::unique_ptr<TimelineStream> stream();
    // The buffered events with a sequence above n (all of them for n below 1).
    std::vector<AgentTimelineEvent> events(std::int64_t after) const;
    std::int64_t lastSequence() const;
    void finish();
    bool isFinished() const;

  private:
    explicit EventHub(Platform::Uuid runID) : runID_(runID) {}
    friend class TimelineStream;
    void remove(std::uint64_t id);

    const Platform::Uuid runID_;
    mutable std::mutex lock_;
    std::vector<AgentTimelineEvent> buffer_;
    std::map<std::uint64_t, std::shared_ptr<Detail::TimelineChannel>> listeners_;
    std::uint64_t nextListener_ = 1;
    bool finished_ = false;
};
using EventHubPtr = std::shared_ptr<EventHub>;

}  // namespace DiduzAgent
