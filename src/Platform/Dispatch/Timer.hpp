#pragma once

// Timers that deliver on a queue: the callback runs as a task of the given SerialQueue or MainQueue, so
// it needs no lock for the state that queue guards.
//
// One thread of the process keeps the time of every timer and posts each firing to its queue when it is
// due. A repeating timer has at most one firing on its way at any moment: the next one is scheduled when
// the callback returns, one interval after the last due time (or at once when that has passed already),
// so a slow queue makes a timer skip beats instead of piling them up.

#include <chrono>
#include <functional>
#include <memory>

#include "Platform/Dispatch/Executor.hpp"

namespace Platform {

class Timer {
  public:
    // No timer.
    Timer() noexcept = default;

    // Calls `callback` once on `queue`, `delay` from now (a negative delay counts as none). The queue
    // must outlive the timer: declare the timer after the queue it fires on.
    [[nodiscard]] static Timer oneShot(Executor& queue, std::chrono::nanoseconds delay,
                                       std::function<void()> callback);
    // Calls `callback` on `queue` every `interval`, the first time `interval` from now. Throws
    // std::invalid_argument for an interval that is not positive.
    [[nodiscard]] static Timer repeating(Executor& queue, std::chrono::nanoseconds interval,
                                         std::function<void()> callback);

    // Stops the timer.
    ~Timer();
    Timer(Timer&& other) noexcept = default;
    // Stops this timer, then takes the other's.
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Once stop() returns, the callback is not running and will not run again: a firing already posted
    // to the queue finds the timer stopped and does nothing, and a callback running on another thread is
    // waited for. Called from inside the callback, it stops later firings and returns at once. Safe from
    // any thread, and more than once.
    void stop() noexcept;

    // Whether the timer will still fire: not stopped, and for a one-shot timer not fired yet.
    bool isActive() const noexcept;

    struct State;  // shared with the thread that keeps the time and with the firings on their way

  private:
    explicit Timer(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace Platform
