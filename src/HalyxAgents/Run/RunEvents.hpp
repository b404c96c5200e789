#pragma once

// The events of one run on their way from the run's thread to the one thread that reads them, in order
// and without bound (internal to the runner). The run's thread never waits here and takes no lock: it
// links the event in and wakes the reader only when the reader has gone to sleep. A reader that finds
// nothing waits awake for a moment first, since a run's events come in bursts microseconds apart, and a
// sleeping thread's wake-up costs far more than that on a busy machine.

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "HalyxAgents/Model/AgentEvent.hpp"

namespace HalyxAgents {

class RunEvents {
  public:
    RunEvents();
    ~RunEvents();
    RunEvents(const RunEvents&) = delete;
    RunEvents& operator=(const RunEvents&) = delete;

    using Conversation = std::vector<std::shared_ptr<const HalyxCore::PromptMessage>>;

    // The run's side, one thread. An event pushed after close() is dropped; finish() follows the last.
    void push(AgentEvent event);
    // A CheckpointSaved event whose messages are the conversation's: they are copied into it on the
    // reader's thread, so that the copy and its release later stay with the reader.
    void pushCheckpoint(AgentCheckpoint checkpoint, Conversation conversation);
    void finish();

    // The reader's side, one thread at a time: the next event, waiting for it; nothing once the run has
    // finished and every event was read. close() says the reader has gone.
    std::optional<AgentEvent> next();
    void close();

  private:
    struct Node {
        std::optional<AgentEvent> event;
        std::optional<Conversation> conversation;  // the messages of a checkpoint event
        std::atomic<Node*> next{nullptr};
    };

    void link(Node* node);

    bool ready() const;
    void wakeReader();

    Node* head_;  // the reader's: the node before the next event
    Node* tail_;  // the run's: the last node linked in
    std::atomic<bool> ended_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> sleeping_{false};  // the reader may be asleep on wakeups_
    std::atomic<unsigned> wakeups_{0};
};

}  // namespace HalyxAgents
