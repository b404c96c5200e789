#include "HalyxAgents/Run/RunEvents.hpp"

#include <chrono>
#include <thread>

namespace HalyxAgents {

namespace {

// How long a reader that finds no event waits awake before it sleeps.
constexpr std::chrono::microseconds awakeFor{50};

}  // namespace

RunEvents::RunEvents() : head_(new Node), tail_(head_) {}

RunEvents::~RunEvents() {
    for (Node* n = head_; n;) {
        Node* next = n->next.load(std::memory_order_relaxed);
        delete n;
        n = next;
    }
}

void RunEvents::push(AgentEvent event) {
    if (closed_.load(std::memory_order_relaxed)) return;
    auto* node = new Node;
    node->event.emplace(std::move(event));
    link(node);
}

void RunEvents::pushCheckpoint(AgentCheckpoint checkpoint, Conversation conversation) {
    if (closed_.load(std::memory_order_relaxed)) return;
    auto* node = new Node;
    node->event.emplace(AgentEvent{AgentEvent::CheckpointSaved{std::move(checkpoint)}});
    node->conversation.emplace(std::move(conversation));
    link(node);
}

void RunEvents::link(Node* node) {
    tail_->next.store(node, std::memory_order_release);
    tail_ = node;
    wakeReader();
}

void RunEvents::finish() {
    ended_.store(true, std::memory_order_release);
    wakeReader();
}

void RunEvents::close() { closed_.store(true, std::memory_order_relaxed); }

bool RunEvents::ready() const {
    return head_->next.load(std::memory_order_acquire) != nullptr || ended_.load(std::memory_order_acquire);
}

// The run has linked an event in (or ended): a reader that said it sleeps is woken. Each side writes its
// own flag before it reads the other's, with a full fence between, so that a reader going to sleep either
// sees the event or is seen asleep.
void RunEvents::wakeReader() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!sleeping_.load(std::memory_order_relaxed)) return;
    sleeping_.store(false, std::memory_order_relaxed);
    wakeups_.fetch_add(1, std::memory_order_release);
    wakeups_.notify_one();
}

std::optional<AgentEvent> RunEvents::next() {
    for (;;) {
        if (Node* next = head_->next.load(std::memory_order_acquire)) {
            std::optional<AgentEvent> event = std::move(next->event);
            next->event.reset();
            if (next->conversation) {
                auto& messages = std::get<AgentEvent::CheckpointSaved>(event->value).checkpoint.messages;
                messages.reserve(next->conversation->size());
                for (const auto& m : *next->conversation) messages.push_back(*m);
                next->conversation.reset();
            }
            delete head_;
            head_ = next;
            return event;
        }
        if (ended_.load(std::memory_order_acquire)) {
            // Every event was linked in before the end was marked: one more look finds the last of them.
            if (head_->next.load(std::memory_order_acquire)) continue;
            return std::nullopt;
        }
        const auto until = std::chrono::steady_clock::now() + awakeFor;
        while (!ready() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        if (ready()) continue;
        const unsigned seen = wakeups_.load(std::memory_order_acquire);
        sleeping_.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (ready()) {
            sleeping_.store(false, std::memory_order_relaxed);
            continue;
        }
        wakeups_.wait(seen, std::memory_order_acquire);
    }
}

}  // namespace HalyxAgents
