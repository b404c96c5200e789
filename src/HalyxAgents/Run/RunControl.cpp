#include "HalyxAgents/Run/RunControl.hpp"

#include <algorithm>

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

}  // namespace HalyxAgents
