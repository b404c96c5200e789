#pragma once

// Small helpers for combining hashes of value types.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace Platform {

// Mixes one more 64-bit quantity into a running hash (splitmix64 finaliser over a boost-style combine).
inline std::size_t hashMix(std::size_t seed, std::uint64_t value) noexcept {
    std::uint64_t x = value + 0x9E3779B97F4A7C15ULL + (static_cast<std::uint64_t>(seed) << 6) +
                      (static_cast<std::uint64_t>(seed) >> 2);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return static_cast<std::size_t>(x ^ seed);
}

inline std::size_t hashMix(std::size_t seed, std::int64_t value) noexcept {
    return hashMix(seed, static_cast<std::uint64_t>(value));
}

inline std::size_t hashBytes(std::string_view bytes) noexcept {
    return std::hash<std::string_view>{}(bytes);
}

}  // namespace Platform
