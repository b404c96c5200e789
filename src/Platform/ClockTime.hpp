#pragma once

// Times read from files as time points of the system clock, range-checked.

#include <chrono>
#include <optional>

namespace Platform {

// A file's time as a time point of the system clock: nothing when it lies outside the clock's span (about
// the years 1678 to 2262 with nanosecond ticks), where the conversion would overflow.
template <class Duration>
std::optional<std::chrono::system_clock::time_point> clockTime(std::chrono::sys_time<Duration> t) {
    using Clock = std::chrono::system_clock;
    if constexpr (std::chrono::treat_as_floating_point_v<typename Duration::rep>) {
        const double seconds = std::chrono::duration<double>(t.time_since_epoch()).count();
        // The clock's span, kept a little inside so that rounding cannot reach its ends.
        constexpr double span = 0.999 * static_cast<double>(Clock::duration::max().count()) *
                                Clock::duration::period::num / Clock::duration::period::den;
        if (!(seconds > -span && seconds < span)) return std::nullopt;  // NaN fails too
    } else {
        if (t > std::chrono::time_point_cast<Duration>(Clock::time_point::max()) ||
            t < std::chrono::time_point_cast<Duration>(Clock::time_point::min()))
            return std::nullopt;
    }
    return std::chrono::time_point_cast<Clock::duration>(t);
}

}  // namespace Platform
