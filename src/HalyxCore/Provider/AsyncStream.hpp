#pragma once

// A stream of values made by a producer on a thread of its own and read by one consumer. The buffer
// between them is bounded by weight (bytes, roughly): a producer that runs ahead waits in yield() until
// the consumer catches up, so a fast server cannot make a slow reader hold an unbounded backlog. A single
// item heavier than the bound still passes when the buffer is empty.
//
// The stream owns its producer thread. Dropping the stream (or calling cancel()) cancels the producer's
// token, wakes a producer waiting in yield() (which then answers false) and joins the thread, so no
// producer outlives its stream. A producer that returns ends the stream normally; one that throws ends it
// with the failure as a HalyxError (cancelled when the token was cancelled), which next() rethrows.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "HalyxCore/Errors/HalyxError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace HalyxCore {

namespace Detail {

template <class T>
class Channel {
  public:
    Channel(std::size_t limit, std::function<std::size_t(const T&)> weigh) : limit_(limit), weigh_(std::move(weigh)) {}

    // Waits while the buffer is full; false once the consumer has gone.
    bool push(T value) {
        const std::size_t w = weigh_ ? weigh_(value) : 1;
        {
            std::unique_lock lock(lock_);
            space_.wait(lock, [&] { return closed_ || items_.empty() || used_ + w <= limit_; });
            if (closed_ || ended_) return false;
            used_ += w;
            items_.emplace_back(std::move(value), w);
            changes_.fetch_add(1, std::memory_order_release);
        }
        ready_.notify_one();  // after unlocking, so the woken consumer does not block on the lock at once
        return true;
    }

    void finish(std::optional<HalyxError> failure) {
        {
            std::lock_guard lock(lock_);
            if (ended_) return;
            ended_ = true;
            failure_ = std::move(failure);
            changes_.fetch_add(1, std::memory_order_release);
        }
        ready_.notify_all();
    }

    // The consumer has gone: wake the producer and drop what is buffered.
    void close() {
        std::lock_guard lock(lock_);
        closed_ = true;
        items_.clear();
        used_ = 0;
        space_.notify_all();
        ready_.notify_all();
    }

    std::optional<T> next() {
        std::unique_lock lock(lock_);
        if (items_.empty() && !ended_ && !closed_) {
            // The producer usually hands over the next item within microseconds (a model's stream arrives in
            // bursts, and a chain of streams passes each item on at once); waiting a moment before sleeping
            // spares each item a wake-up of a sleeping thread, which costs far more on a busy machine.
            const auto seen = changes_.load(std::memory_order_acquire);
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (changes_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lock.lock();
        }
        ready_.wait(lock, [&] { return !items_.empty() || ended_ || closed_; });
        if (!items_.empty()) {
            auto [value, w] = std::move(items_.front());
            items_.pop_front();
            used_ -= w;
            space_.notify_one();
            return std::move(value);
        }
        if (failure_ && !closed_) throw *failure_;
        return std::nullopt;
    }

  private:
    std::mutex lock_;
    std::condition_variable ready_, space_;
    std::deque<std::pair<T, std::size_t>> items_;
    std::size_t used_ = 0;
    std::atomic<std::uint64_t> changes_{0};  // items pushed and endings, for the consumer's short wait
    const std::size_t limit_;
    std::function<std::size_t(const T&)> weigh_;
    bool ended_ = false;
    bool closed_ = false;
    std::optional<HalyxError> failure_;
};

}  // namespace Detail

template <class T>
class AsyncStream {
  public:
    // What the producer is handed.
    class Continuation {
      public:
        // Hands one value to the consumer, waiting while the buffer is full; false when the consumer has
        // gone or the token was cancelled, after which the producer should return.
        bool yield(T value) const {
            if (token_.isCancelled()) return false;
            return channel_->push(std::move(value));
        }
        // The same even after cancellation (a last event that says why the stream ends); false only when the
        // consumer has gone.
        bool yieldEvenIfCancelled(T value) const { return channel_->push(std::move(value)); }
        const Platform::CancellationToken& token() const noexcept { return token_; }
        bool isCancelled() const noexcept { return token_.isCancelled(); }
        // Ends the stream with this failure (the producer then returns).
        void fail(HalyxError error) const { channel_->finish(std::move(error)); }

      private:
        friend class AsyncStream;
        Continuation(std::shared_ptr<Detail::Channel<T>> c, Platform::CancellationToken t)
            : channel_(std::move(c)), token_(std::move(t)) {}
        std::shared_ptr<Detail::Channel<T>> channel_;
        Platform::CancellationToken token_;
    };

    using Producer = std::function<void(const Continuation&)>;
    // How a failure thrown by the producer becomes the stream's failure (the default wraps it).
    using FailureMap = std::function<HalyxError(std::exception_ptr)>;

    static constexpr std::size_t defaultLimit = 4 << 20;

    AsyncStream() = default;
    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            stop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~AsyncStream() { stop(); }

    // Starts the producer at once. parent: a token whose cancellation cancels this stream too (the
    // caller's own task), or none. A producer that returns after cancellation ends the stream with
    // HalyxError::cancelled, unless cancelledEndsNormally (a stream that reports its own end as an event).
    static AsyncStream start(Producer producer, std::function<std::size_t(const T&)> weigh = {},
                             std::size_t limit = defaultLimit, FailureMap mapFailure = {},
                             std::optional<Platform::CancellationToken> parent = std::nullopt,
                             bool cancelledEndsNormally = false) {
        AsyncStream s;
        s.state_ = std::make_unique<State>();
        auto& st = *s.state_;
        st.channel = std::make_shared<Detail::Channel<T>>(limit, std::move(weigh));
        if (parent) st.parentLink = parent->onCancel([token = st.token] { token.cancel(); });
        st.thread = std::thread([channel = st.channel, token = st.token, producer = std::move(producer),
                                 mapFailure = std::move(mapFailure), cancelledEndsNormally] {
            try {
                producer(Continuation(channel, token));
                channel->finish(token.isCancelled() && !cancelledEndsNormally ? std::optional(HalyxError::cancelled())
                                                                              : std::nullopt);
            } catch (...) {  // the producer's thread boundary: every failure ends the stream, never the process
                if (token.isCancelled()) {
                    channel->finish(HalyxError::cancelled());
                } else {
                    try {
                        channel->finish(mapFailure ? mapFailure(std::current_exception())
                                                   : HalyxError::wrap(std::current_exception()));
                    } catch (...) {
                        channel->finish(HalyxError::wrap(std::current_exception()));
                    }
                }
            }
        });
        return s;
    }

    // A stream whose values are made on the consumer's own thread, one per call of next(): pull gives the
    // next value or nothing at the end, and may throw to end the stream with a failure. For a stream that
    // only passes on and checks what another stream makes, this spares a thread and a hand-over per value
    // (each hand-over to a sleeping thread costs a wake-up). parent: as for start; cancelling the stream
    // cancels the token pull is handed, which is how pull's own waits end early.
    using Pull = std::function<std::optional<T>(const Platform::CancellationToken&)>;
    // begin, when given, runs at once with the stream's token (to start work that should not wait for the
    // first read); it must not throw.
    static AsyncStream pulled(Pull pull, std::optional<Platform::CancellationToken> parent = std::nullopt,
                              const std::function<void(const Platform::CancellationToken&)>& begin = {}) {
        AsyncStream s;
        s.state_ = std::make_unique<State>();
        if (parent) s.state_->parentLink = parent->onCancel([token = s.state_->token] { token.cancel(); });
        s.state_->pull = std::move(pull);
        if (begin) begin(s.state_->token);
        return s;
    }

    // A stream that has already ended with the failure.
    static AsyncStream failed(HalyxError error) {
        return start([error](const Continuation&) { throw error; });
    }

    // The next value; nothing at the normal end; throws the stream's HalyxError at a failed end.
    std::optional<T> next() {
        if (!state_) return std::nullopt;
        if (!state_->channel) {
            if (!state_->pull) return std::nullopt;
            std::optional<T> value;
            try {
                value = state_->pull(state_->token);
            } catch (...) {
                state_->pull = nullptr;
                if (state_->token.isCancelled()) throw HalyxError::cancelled();
                throw HalyxError::wrap(std::current_exception());
            }
            if (!value) state_->pull = nullptr;
            return value;
        }
        return state_->channel->next();
    }

    // Cancels the producer and waits for it to end; the stream then yields nothing more.
    void cancel() { stop(); }

    bool valid() const noexcept { return state_ != nullptr; }

  private:
    struct State {
        std::shared_ptr<Detail::Channel<T>> channel;
        Platform::CancellationToken token;
        Platform::CancellationToken::Callback parentLink;
        std::thread thread;
        Pull pull;  // a pulled stream's source (no channel, no thread)
    };

    void stop() {
        if (!state_) return;
        state_->token.cancel();
        state_->pull = nullptr;
        if (state_->channel) state_->channel->close();
        if (state_->thread.joinable()) {
            if (state_->thread.get_id() == std::this_thread::get_id())
                state_->thread.detach();  // dropped by its own producer: the thread is about to end anyway
            else
                state_->thread.join();
        }
        state_->parentLink = {};
        state_.reset();
    }

    std::unique_ptr<State> state_;
};

}  // namespace HalyxCore
