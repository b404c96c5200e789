#pragma once

// The main queue: the tasks that must run on the main thread (the user interface, workbook sessions,
// results of background work that change what is shown), one at a time in the order posted.
//
// The command-line tool and the tests run it with the plain loop here: run() until stop(), or runFor /
// runUntil with a time-out. The desktop application runs Qt's event loop instead and installs a
// MainQueueDriver: a post from any thread then asks the driver to have processPending() called on the
// main thread, so that posted tasks interleave with the user's events.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/Executor.hpp"

namespace Platform {

// How a foreign event loop carries the main queue's work.
class MainQueueDriver {
  public:
    virtual ~MainQueueDriver() = default;
    // Called, from whichever thread posted, each time a task is posted. The driver arranges for
    // MainQueue::processPending() to be called on the main thread soon (for Qt: a queued call into its
    // event loop). It must not block and must not run tasks itself.
    virtual void wake() = 0;
};

class MainQueue final : public Executor {
  public:
    // The main queue of the process.
    static MainQueue& main();

    // A queue of its own (for tests that want one apart from the process's). It belongs to the thread
    // that creates it: that thread is its main thread from the start, isCurrent() answers true there
    // before any loop has run, and its loop runs on no other. The process's queue belongs to the process's
    // main thread, whichever thread first asks for it.
    MainQueue();
    // Tasks still queued are destroyed without running.
    ~MainQueue() override;
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Queues the task; safe from any thread. Wakes the plain loop, or tells the driver.
    void post(Task task) override;

    // The plain loop. Each runs the queue's tasks on the calling thread, waiting for more when there are
    // none, and may be nested inside a task (the inner loop then serves the queue until it ends). They
    // throw std::logic_error on a thread other than the queue's main thread. An exception escaping a
    // task leaves the loop at once and reaches the caller; the tasks after it stay queued.
    //
    // Until stop() is called.
    void run();
    // Until stop() is called (answers true) or the time-out passes (answers false).
    bool runFor(std::chrono::nanoseconds timeout);
    // Until done() answers true, stop() is called or the time-out passes; answers done(). done() is asked
    // on the main thread when the loop starts, after each task and when a post wakes the loop, so state
    // that another thread changes should be announced by posting a task.
    bool runUntil(const std::function<bool()>& done, std::chrono::nanoseconds timeout);
    // Runs the tasks queued at the moment of the call (not those they post) and answers how many ran;
    // never waits. This is what a driver calls.
    std::size_t processPending();
    // The same, but it stops once `budget` has passed (after at least one task), so that a driver can give
    // the event loop back between slices of a long queue; the rest waits for the next call.
    std::size_t processPending(std::chrono::nanoseconds budget);
    // Whether tasks are queued.
    bool hasPending() const;

    // Ends the innermost running loop once its current task is done, or, when no loop is running, the
    // next one to start (so a stop from another thread is never lost). Safe from any thread.
    void stop();

    // Installs the driver through which posts wake a foreign event loop (nullptr: none). The driver must
    // outlive its installation. Safe from any thread.
    void setDriver(MainQueueDriver* driver);

    // Whether the calling thread is the queue's main thread (known from the queue's creation, so a hop
    // from that thread runs its work at once even before the first loop).
    bool isCurrent() const noexcept override;

  private:
    enum class Ended { stopped, timedOut, done };
    Ended loop(const std::function<bool()>* done, std::chrono::steady_clock::time_point deadline);
    explicit MainQueue(std::thread::id owner) : thread_(owner) {}
    void checkThread() const;
    bool runOne(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopRequested_ = false;
    MainQueueDriver* driver_ = nullptr;
    const std::thread::id thread_;  // the main thread, fixed at creation
};

}  // namespace Platform
