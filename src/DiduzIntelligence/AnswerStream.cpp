/*
 * Runs a producer function on its own thread and hands its strings, in order, to a reader that
 * blocks until one arrives. Both sides meet in one shared State guarded by its lock.
 */
#include "DiduzIntelligence/AnswerStream.hpp"

namespace DiduzIntelligence {

AnswerStream::AnswerStream(std::function<void(const Sink&)> produce) : state_(std::make_shared<State>()) {
    producer_ = std::thread([state = state_, produce = std::move(produce)] {
        Sink sink{[state](std::string item) {
                      std::lock_guard guard(state->lock);
                      state->items.push_back(std::move(item));
                      state->changed.notify_all();
                  },
                  [state] {
                      std::lock_guard guard(state->lock);
                      return state->cancelled;
                  }};
        std::optional<IntelligenceError> error;
        try {
            produce(sink);
        } catch (const IntelligenceError& e) {
            error = e;
        } catch (const std::exception& e) {
            // Thread boundary: whatever else a producer throws ends the stream with a normalised error.
            error = IntelligenceError::other(e.what());
        }
        // The end flag and the error change under one lock, so a woken reader cannot see the end
        // without its error.
        std::lock_guard guard(state->lock);
        state->finished = true;
        state->error = std::move(error);
        state->changed.notify_all();
    });
}

AnswerStream::~AnswerStream() {
    // Join waits for produce to return, so a producer must poll the sink to stop early.
    cancel();
    if (producer_.joinable()) producer_.join();
}

void AnswerStream::cancel() {
    std::lock_guard guard(state_->lock);
    state_->cancelled = true;
}

std::optional<std::string> AnswerStream::next() {
    std::unique_lock guard(state_->lock);
    state_->changed.wait(guard, [&] { return !state_->items.empty() || state_->finished; });
    // Queued items go before the error: after two items and a failure, the third call throws, and
    // so do later ones.
    if (!state_->items.empty()) {
        std::string item = std::move(state_->items.front());
        state_->items.pop_front();
        return item;
    }
    if (state_->error) throw *state_->error;
    return std::nullopt;
}

std::string AnswerStream::last() {
    // Stays empty if nothing was produced; an error discards it.
    std::string latest;
    while (auto item = next()) latest = std::move(*item);
    return latest;
}

}  // namespace DiduzIntelligence
