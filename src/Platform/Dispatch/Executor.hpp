#pragma once

// A queue that runs posted tasks one at a time, in the order they were posted: a SerialQueue, or the
// MainQueue. Timers deliver through it, and work done elsewhere posts its result through it.

#include <functional>

namespace Platform {

class Executor {
  public:
    using Task = std::move_only_function<void()>;

    virtual ~Executor() = default;
    // Queues the task and returns at once; safe from any thread, the queue's own included. Whether and
    // where an exception escaping the task goes is the queue's to say.
    virtual void post(Task task) = 0;
    // Whether the calling thread is the one that runs this executor's tasks, so that waiting there for a
    // task posted to it would wait for ever (`callAndWait` in Hop.hpp runs such work at once instead).
    // An executor with no thread of its own, such as the shared pool, answers false.
    virtual bool isCurrent() const noexcept { return false; }
};

}  // namespace Platform
