#pragma once

// A stream of growing answer snapshots: each element is the whole answer so far. One producer thread, owned
// by the stream, fills an unbounded buffer; the consumer takes elements in order. The stream ends normally or
// with an IntelligenceError. Destroying the stream (or cancel()) asks the producer to stop and waits for it,
// so no thread outlives the stream.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "DiduzIntelligence/Availability.hpp"

namespace DiduzIntelligence {

class AnswerStream {
  public:
    // What the producer is given: yield an element, ask whether the consumer has stopped listening.
    struct Sink {
        std::function<void(std::string)> yield;
        std::function<bool()> cancelled;
    };
    // Starts `produce` on its own thread at once. A normal return ends the stream; an IntelligenceError
    // thrown by it ends the stream with that error; any other exception ends it with `other`.
    explicit AnswerStream(std::function<void(const Sink&)> produce);
    ~AnswerStream();
    AnswerStream(const AnswerStream&) = delete;
    AnswerStream& operator=(const AnswerStream&) = delete;

    // The next element, blocking until one is there; none after the normal end. Throws the error that
    // ended the stream once every element before it was taken.
    std::optional<std::string> next();
    // Reads to the end and gives the last element (empty when none came). Throws as next() does.
    std::string last();
    // The consumer stops listening: the producer is asked to stop.
    void cancel();

  private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::string> items;
        bool finished = false;
        std::optional<IntelligenceError> error;
        bool cancelled = false;
    };
    std::shared_ptr<State> state_;
    std::thread producer_;
};

}  // namespace DiduzIntelligence
