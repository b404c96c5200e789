#include "Platform/Dispatch/Timer.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Detail/Deadline.hpp"
#include "Platform/Dispatch/Thread.hpp"

namespace Platform {

using Clock = std::chrono::steady_clock;

namespace {
// The beat after `due`, saturating like Detail::deadlineAfter.
Clock::time_point after(Clock::time_point due, Clock::duration interval) {
    if (interval >= Clock::time_point::max() - due) return Clock::time_point::max() - Clock::duration(1);
    return due + interval;
}
}  // namespace

struct Timer::State : std::enable_shared_from_this<Timer::State> {
    Executor* queue = nullptr;
    std::function<void()> callback;
    Clock::duration interval{};  // zero for a one-shot timer
    Clock::time_point due;       // of the next firing (guarded by `mutex`)

    std::mutex mutex;
    std::condition_variable idle;  // posting or firing ended
    bool active = true;
    bool posting = false;  // the time keeper is posting a firing to the queue
    bool firing = false;   // the callback is running, on `firingThread`
    std::thread::id firingThread;

    void deliver();
    void fire();
};

namespace {

// The thread that keeps the time of every timer.
class TimeKeeper {
  public:
    static TimeKeeper& instance() {
        static TimeKeeper keeper;
        return keeper;
    }

    ~TimeKeeper() {
        alive().store(false);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // Cleared when the keeper is destroyed at exit; timers scheduled later never fire.
    static std::atomic<bool>& alive() {
        static std::atomic<bool> flag{true};
        return flag;
    }

    void schedule(const std::shared_ptr<Timer::State>& state, Clock::time_point when) {
        {
            std::lock_guard lock(mutex_);
            due_.push(Entry{when, next_++, state});
        }
        wake_.notify_one();
    }

  private:
    struct Entry {
        Clock::time_point when;
        std::uint64_t order;  // keeps timers due at the same time in the order they were scheduled
        std::weak_ptr<Timer::State> state;
        bool operator>(const Entry& o) const { return when != o.when ? when > o.when : order > o.order; }
    };

    TimeKeeper() {
        thread_ = Thread(ThreadOptions{.name = "timers", .stackSize = 0}, [this] { serve(); });
    }

    void serve() {
        std::unique_lock lock(mutex_);
        std::vector<std::weak_ptr<Timer::State>> ready;
        while (!stopping_) {
            if (due_.empty()) {
                wake_.wait(lock);
                continue;
            }
            if (const Clock::time_point next = due_.top().when; Clock::now() < next) {
                wake_.wait_until(lock, next);  // a copy: the heap moves its entries while the lock is let go
                continue;
            }
            for (const auto now = Clock::now(); !due_.empty() && due_.top().when <= now; due_.pop())
                ready.push_back(due_.top().state);
            lock.unlock();
            for (auto& weak : ready)
                if (auto state = weak.lock()) state->deliver();
            ready.clear();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> due_;
    std::uint64_t next_ = 0;
    bool stopping_ = false;
    Thread thread_;  // last: starts once the rest is in place
};

void schedule(const std::shared_ptr<Timer::State>& state, Clock::time_point when) {
    if (!TimeKeeper::alive().load()) return;
    TimeKeeper::instance().schedule(state, when);
}

// For a repeating timer's next beat, from places that cannot pass a failure on: without memory for it the
// timer stops beating, which stop() and isActive() still handle as usual.
void scheduleQuietly(const std::shared_ptr<Timer::State>& state, Clock::time_point when) noexcept {
    try {
        schedule(state, when);
    } catch (...) {
        // A destructor's and a thread's boundary: nothing to hand the failure to.
    }
}

}  // namespace

// On the time keeper's thread: hands the firing to the timer's queue, unless the timer was stopped.
void Timer::State::deliver() {
    std::shared_ptr<State> self = shared_from_this();
    {
        std::lock_guard lock(mutex);
        if (!active) return;
        posting = true;
    }
    bool posted = true;
    try {
        queue->post([self] { self->fire(); });
    } catch (...) {
        // The time keeper's thread boundary: no memory for the post. This firing is lost; a repeating
        // timer keeps its beat.
        posted = false;
    }
    std::lock_guard lock(mutex);
    posting = false;
    if (!posted && active && interval > Clock::duration::zero()) {
        due = after(due, interval);
        scheduleQuietly(self, due);
    }
    idle.notify_all();
}

// On the timer's queue.
void Timer::State::fire() {
    {
        std::lock_guard lock(mutex);
        if (!active) return;
        firing = true;
        firingThread = std::this_thread::get_id();
        if (interval == Clock::duration::zero()) active = false;
    }
    // However the callback ends, the firing is over and a repeating timer takes its next beat.
    struct Over {
        State& s;
        ~Over() {
            std::lock_guard lock(s.mutex);
            s.firing = false;
            if (s.active && s.interval > Clock::duration::zero()) {
                s.due = std::max(after(s.due, s.interval), Clock::now());
                scheduleQuietly(s.shared_from_this(), s.due);
            }
            s.idle.notify_all();
        }
    } over{*this};
    callback();
}

namespace {
std::shared_ptr<Timer::State> makeState(Executor& queue, std::function<void()> callback,
                                        Clock::duration interval) {
    auto state = std::make_shared<Timer::State>();
    state->queue = &queue;
    state->callback = std::move(callback);
    state->interval = interval;
    return state;
}
}  // namespace

Timer Timer::oneShot(Executor& queue, std::chrono::nanoseconds delay, std::function<void()> callback) {
    std::shared_ptr<State> state = makeState(queue, std::move(callback), Clock::duration::zero());
    state->due = Detail::deadlineAfter(delay);
    schedule(state, state->due);
    return Timer(std::move(state));
}

Timer Timer::repeating(Executor& queue, std::chrono::nanoseconds interval, std::function<void()> callback) {
    const auto beat = std::chrono::duration_cast<Clock::duration>(interval);
    if (beat <= Clock::duration::zero())
        throw std::invalid_argument("a repeating timer needs a positive interval");
    std::shared_ptr<State> state = makeState(queue, std::move(callback), beat);
    state->due = Detail::deadlineAfter(interval);
    schedule(state, state->due);
    return Timer(std::move(state));
}

Timer::~Timer() {
    stop();
}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        stop();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Timer::stop() noexcept {
    if (!state_) return;
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.active = false;
    const auto self = std::this_thread::get_id();
    s.idle.wait(lock, [&] { return !s.posting && (!s.firing || s.firingThread == self); });
}

bool Timer::isActive() const noexcept {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

}  // namespace Platform
