#pragma once
// A one-shot result cell: several parties (a completion, a timer, a cancellation) try to fill it, the
// first wins, and any number of callers wait for the value. A cell is never reset; every race is new.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace AutomationHTTP {

template <class T>
class Race {
  public:
    // Stores the value when the cell is empty and wakes every waiter; false when a value was already there
    // (the new one is dropped).
    bool resume(T value) {
        {
            std::lock_guard lock(mutex_);
            if (result_) return false;
            result_.emplace(std::move(value));
        }
        ready_.notify_all();  // woken outside the lock
        return true;
    }

    T value() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return result_.has_value(); });
        return *result_;
    }

    // The value, or nothing when the deadline passes first.
    template <class Clock, class Dur>
    std::optional<T> valueUntil(std::chrono::time_point<Clock, Dur> deadline) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_until(lock, deadline, [&] { return result_.has_value(); })) return std::nullopt;
        return *result_;
    }

    bool isDecided() const {
        std::lock_guard lock(mutex_);
        return result_.has_value();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> result_;
};

}  // namespace AutomationHTTP
