#pragma once
// A bounded stream of values from one or more producers to one consumer. A producer never waits: when
// the consumer is `capacity` values behind, the oldest waiting value is dropped. The consumer waits for
// the next value, the end of the stream, or its cancellation token.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Dispatch/Cancellation.hpp"

namespace AutomationHTTP::Detail {

template <class T>
class Channel {
  public:
    explicit Channel(std::size_t capacity) : capacity_(capacity) {}

    void push(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            if (values_.size() >= capacity_) values_.pop_front();
            values_.push_back(std::move(value));
        }
        ready_.notify_all();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    // The next value; nothing once the stream has ended and is drained, or when `token` is cancelled.
    std::optional<T> next(const Platform::CancellationToken& token = {}) {
        auto wake = token.onCancel([this] {
            { std::lock_guard lock(mutex_); }
            ready_.notify_all();
        });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !values_.empty() || closed_ || token.isCancelled(); });
        if (token.isCancelled() || values_.empty()) return std::nullopt;
        T value = std::move(values_.front());
        values_.pop_front();
        return value;
    }

    // Waits at most `timeout` for the next value.
    std::optional<T> next(std::chrono::nanoseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return !values_.empty() || closed_; }) || values_.empty()) {
            return std::nullopt;
        }
        T value = std::move(values_.front());
        values_.pop_front();
        return value;
    }

    bool isClosed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

  private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> values_;
    bool closed_ = false;
};

// What a consumer holds; dropping it ends the producer's interest (the owner forgets expired observers).
template <class T>
using Stream = std::shared_ptr<Channel<T>>;

}  // namespace AutomationHTTP::Detail
