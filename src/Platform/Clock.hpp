#pragma once

// Monotonic uptime in nanoseconds (never goes back; unaffected by changes of the wall clock).

#include <cstdint>

namespace Platform {

std::uint64_t uptimeNanoseconds() noexcept;

}  // namespace Platform
