#pragma once

// Two pieces that let an agent run stop promptly. RunControl is shared by the run, its wall-clock
// watchdog and the code that started it, and tells a run that ran out of time from one the user stopped.
// Abandonable::run waits for work the run does not control (an approval, a tool) and stops waiting the
// moment the run is cancelled, without waiting for that work to notice.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/Timer.hpp"

namespace HalyxAgents {

class RunControl {
  public:
    // run: the token that cancels the run (the watchdog cancels it when the time is up).
    explicit RunControl(Platform::CancellationToken run) : run_(std::move(run)) {}
    ~RunControl();
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Marks the deadline and cancels the run after `remaining` seconds (at once when it is not positive;
    // at most one year). Does nothing once the run has finished.
    void startWatchdog(double remainingSeconds);
    // Whether the watchdog ended the run.
    bool deadlinePassed() const;
    // The run's loop has returned: the watchdog can no longer fire.
    void finish();

  private:
    void fire();

    Platform::CancellationToken run_;
    mutable std::mutex lock_;
    bool deadline_ = false;
    bool finished_ = false;
    // Fires on a queue all runs share (stopped with the control, so it never fires on a destroyed one).
    Platform::Timer watchdog_;
};

namespace Abandonable {

namespace Detail {
// The hand-over between the waiting run, the worker and the cancellation: the first delivery wins.
template <class T>
class Gate {
  public:
    void resume(std::optional<T> value) {
        {
            std::lock_guard guard(lock_);
            if (done_) return;
            done_ = true;
            value_ = std::move(value);
            delivered_.store(true, std::memory_order_release);
        }
        ready_.notify_all();
    }
    std::optional<T> wait() {
        // Most tools answer within microseconds: a moment of waiting awake spares the run the wake-up of a
        // sleeping thread, which on a busy machine costs more than the tool.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        while (!delivered_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        std::unique_lock guard(lock_);
        ready_.wait(guard, [&] { return done_; });
        return std::move(value_);
    }

  private:
    std::mutex lock_;
    std::condition_variable ready_;
    bool done_ = false;
    std::atomic<bool> delivered_{false};
    std::optional<T> value_;
};

// Runs the work on a thread no other work is using: a worker kept awake by prepare() when there is one,
// else a parked worker when one is free, else a new thread. A worker whose work has returned (and let go
// of everything it held) parks for a few seconds; at most a few park at a time. Work that never returns
// keeps its thread, so it never holds up later work.
void launch(std::move_only_function<void()> work);
}  // namespace Detail

// Wakes a worker ahead of a run() that is about to come, so that the run hands its work over to a thread
// that is already awake instead of paying for a sleeping thread's wake-up. The worker waits awake for a
// moment (a fraction of a millisecond) and then parks again; at most one waits awake at a time, and a
// worker that is awake takes any work, so a prepare() that no run follows costs only that moment.
void prepare();

// Runs body(workerToken) on a worker thread of its own and returns its result, or nothing as soon as
// `caller` is cancelled (at once when it already is). An abandoned worker has its token cancelled and
// runs on until its body returns; its result is then dropped. The body therefore owns (by value or by
// shared ownership) everything it touches, and must not throw.
template <class T, class Body>
std::optional<T> run(const Platform::CancellationToken& caller, Body body) {
    if (caller.isCancelled()) return std::nullopt;
    auto gate = std::make_shared<Detail::Gate<T>>();
    Platform::CancellationToken worker;
    Detail::launch([gate, worker, body = std::move(body)]() mutable {
        std::optional<T> result;
        try {
            result = body(worker);
        } catch (...) {  // the worker's thread boundary: a throwing body counts as no result
        }
        gate->resume(std::move(result));
    });
    auto link = caller.onCancel([gate, worker] {
        worker.cancel();
        gate->resume(std::nullopt);
    });
    return gate->wait();
}

}  // namespace Abandonable

}  // namespace HalyxAgents
