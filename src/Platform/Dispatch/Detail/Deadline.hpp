#pragma once

// Now plus a time-out on the steady clock, saturating, so that a time-out of "for ever" is no overflow.

#include <chrono>

namespace Platform::Detail {

inline std::chrono::steady_clock::time_point deadlineAfter(std::chrono::nanoseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (timeout <= std::chrono::nanoseconds::zero()) return now;
    if (timeout >= Clock::time_point::max() - now) return Clock::time_point::max() - Clock::duration(1);
    return now + std::chrono::duration_cast<Clock::duration>(timeout);
}

}  // namespace Platform::Detail
