#pragma once

// Hashing of doubles consistent with ==: the two zeros hash alike (they compare equal); NaN compares equal to
// nothing, so any hash will do for it.

#include <bit>
#include <cstdint>
#include <span>

#include "Platform/Hash.hpp"

namespace Statistics::Detail {

inline std::size_t hashDouble(std::size_t seed, double x) noexcept {
    return Platform::hashMix(seed, x == 0 ? std::uint64_t{0} : std::bit_cast<std::uint64_t>(x));
}

inline std::size_t hashDoubles(std::size_t seed, std::span<const double> xs) noexcept {
    seed = Platform::hashMix(seed, static_cast<std::uint64_t>(xs.size()));
    for (double x : xs) seed = hashDouble(seed, x);
    return seed;
}

}  // namespace Statistics::Detail
