#include "HalyxAgents/Run/RunControl.hpp"

#include <algorithm>
#include <deque>

namespace HalyxAgents {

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
    queue_ = std::make_unique<Platform::SerialQueue>("agent watchdog");
    watchdog_ = Platform::Timer::oneShot(*queue_, delay, [this] { fire(); });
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
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::move_only_function<void()>> queue;
    std::size_t parked = 0;
};

// Never destroyed: parked workers wait on it until the process ends.
Workers& workers() {
    static auto* w = new Workers;
    return *w;
}

// Takes queued work until none comes for a while, or enough workers are parked already.
void park() {
    auto& w = workers();
    std::unique_lock guard(w.lock);
    while (w.parked < Workers::maxParked) {
        ++w.parked;
        const bool woken = w.wake.wait_for(guard, Workers::linger, [&] { return !w.queue.empty(); });
        --w.parked;
        if (!woken) return;
        auto work = std::move(w.queue.front());
        w.queue.pop_front();
        guard.unlock();
        work();
        work = nullptr;  // what the work held is let go before the worker parks again
        guard.lock();
    }
}

}  // namespace

void launch(std::move_only_function<void()> work) {
    auto& w = workers();
    {
        std::lock_guard guard(w.lock);
        // Each queued piece of work is promised to one parked worker; take a worker only when one is left.
        if (w.parked > w.queue.size()) {
            w.queue.push_back(std::move(work));
            w.wake.notify_one();
            return;
        }
    }
    std::thread([work = std::move(work)]() mutable {
        work();
        work = nullptr;
        park();
    }).detach();
}

}  // namespace Abandonable::Detail

}  // namespace HalyxAgents
