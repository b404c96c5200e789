/*
 * Reads the monotonic clock and folds its seconds and nanoseconds into one 64-bit count.
 */
#include "Platform/Clock.hpp"

#include <time.h>

namespace Platform {

std::uint64_t uptimeNanoseconds() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace Platform
