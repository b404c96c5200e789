#include "HalyxAgents/Run/RunControl.hpp"

#include <algorithm>
#include <cassert>
#include <deque>
#include <system_error>

#include "Platform/Dispatch/SerialQueue.hpp"

namespace HalyxAgents {

namespace {

// The watchdogs of all runs fire on one queue: a firing only marks its run and cancels its token. Never
// destroyed, so that a run ending at exit still finds it.
Platform::SerialQueue& watchdogQueue() {
    static auto* queue = new Platform::SerialQueue("agent watchdog");
    return *queue;
}

}  // namespace

RunControl::~RunControl() { watchdog_.stop(); }

void RunControl::startWatchdog(double remainingSeconds) {
    constexpr double oneYear = 31'536'000.0;
    {
        std::lock_guard guard(lock_);
        if (finished_) return;
    }
    if (!(remainingSeconds > 0)) {
        fire();
        return;
    }
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::min(remainingSeconds, oneYear)));
    watchdog_ = Platform::Timer::oneShot(watchdogQueue(), delay, [this] { fire(); });
}

void RunControl::fire() {
    {
        std::lock_guard guard(lock_);
        if (finished_) return;
        deadline_ = true;
    }
    run_.cancel();
}

bool RunControl::deadlinePassed() const {
    std::lock_guard guard(lock_);
    return deadline_;
}

void RunControl::finish() {
    {
        std::lock_guard guard(lock_);
        finished_ = true;
    }
    watchdog_.stop();
}

namespace Abandonable::Detail {

namespace {

struct Workers {
    static constexpr std::size_t maxParked = 4;
    static constexpr std::chrono::seconds linger{5};
    // How long a worker woken by prepare() waits awake for work before it parks again.
    static constexpr std::chrono::microseconds awakeFor{400};
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::move_only_function<void()>> queue;
    std::size_t parked = 0;  // asleep on `wake`
    std::size_t warmUps = 0;  // wake-ups asked by prepare() that no parked worker has taken yet
    std::size_t awake = 0;    // waiting awake for work
    std::size_t starting = 0;  // threads prepare() has started that are not awake yet
    std::atomic<std::size_t> queued{0};  // queue.size(), for the awake workers to watch without the lock
};

// Never destroyed: parked workers wait on it until the process ends.
Workers& workers() {
    static auto* w = new Workers;
    return *w;
}

// Called with the lock held by a worker that counts as awake: watches the queue without the lock for a
// moment, and takes its front if work came. The worker no longer counts as awake when this returns.
std::move_only_function<void()> takeWhileAwake(std::unique_lock<std::mutex>& guard) {
    auto& w = workers();
    guard.unlock();
    const auto until = std::chrono::steady_clock::now() + Workers::awakeFor;
    while (w.queued.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    guard.lock();
    assert(w.awake != 0);
    --w.awake;
    if (w.queue.empty()) return nullptr;
    auto work = std::move(w.queue.front());
    w.queue.pop_front();
    w.queued.store(w.queue.size(), std::memory_order_release);
    return work;
}

// Takes queued work until none comes for a while, or enough workers are parked already.
void park(bool startAwake) {
    auto& w = workers();
    std::unique_lock guard(w.lock);
    if (startAwake) {
        assert(w.starting != 0);
        --w.starting;
        ++w.awake;
    }
    for (bool awake = startAwake;;) {
        std::move_only_function<void()> work;
        if (awake) {
            work = takeWhileAwake(guard);
            awake = false;
        }
        if (!work) {
            if (w.parked >= Workers::maxParked) return;
            ++w.parked;
            const bool woken =
                w.wake.wait_for(guard, Workers::linger, [&] { return !w.queue.empty() || w.warmUps != 0; });
            --w.parked;
            if (!woken) return;
            if (w.queue.empty()) {  // asked to wait awake for work that is about to come
                assert(w.warmUps != 0);
                --w.warmUps;
                ++w.awake;
                awake = true;
                continue;
            }
            work = std::move(w.queue.front());
            w.queue.pop_front();
            w.queued.store(w.queue.size(), std::memory_order_release);
            if (w.warmUps != 0) --w.warmUps;  // the work a wake-up was asked for has come before it
        }
        guard.unlock();
        work();
        work = nullptr;  // what the work held is let go before the worker parks again
        guard.lock();
    }
}

void startWorker(std::move_only_function<void()> work, bool startAwake) {
    std::thread([work = std::move(work), startAwake]() mutable {
        if (work) work();
        work = nullptr;
        park(startAwake);
    }).detach();
}

}  // namespace

void launch(std::move_only_function<void()> work) {
    auto& w = workers();
    {
        std::lock_guard guard(w.lock);
        // Each queued piece of work is promised to one worker, awake or parked; take a worker only when
        // one is left. Awake workers watch the queue, so a parked one is woken only when none is free.
        if (w.awake + w.parked > w.queue.size()) {
            w.queue.push_back(std::move(work));
            w.queued.store(w.queue.size(), std::memory_order_release);
            if (w.awake + w.warmUps < w.queue.size()) w.wake.notify_one();
            return;
        }
    }
    startWorker(std::move(work), false);
}

}  // namespace Abandonable::Detail

namespace Abandonable {

void prepare() {
    auto& w = Detail::workers();
    {
        std::lock_guard guard(w.lock);
        // A worker is awake, waking or starting for the next work.
        if (w.awake + w.warmUps + w.starting > w.queue.size()) return;
        if (w.parked > w.queue.size() + w.warmUps) {
            ++w.warmUps;
            w.wake.notify_one();
            return;
        }
        ++w.starting;  // counts as awake once it runs: work that comes before then starts a thread of its own
    }
    try {
        Detail::startWorker(nullptr, true);
    } catch (const std::system_error&) {  // no thread to spare: the work that comes starts one, or fails to, itself
        std::lock_guard guard(w.lock);
        --w.starting;
    }
}

}  // namespace Abandonable

}  // namespace HalyxAgents
