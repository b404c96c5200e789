#pragma once

// The one seeded pseudo-random generator of the library: xoshiro256** seeded through SplitMix64. Every
// seeded feature builds its own generator from the seed it was given and draws in a fixed order, so equal
// seeds and inputs give equal results on every machine. How many words each operation consumes is part of
// the contract (callers that inline a bounded draw or a shuffle must consume exactly the same words).

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace Statistics {

class Xoshiro256StarStar {
  public:
    using result_type = std::uint64_t;

    explicit Xoshiro256StarStar(std::uint64_t seed) noexcept;
    // A state of four words, not all zero; anything else throws StatError::invalidInput, since an all-zero
    // state would make the generator return zero for ever.
    static Xoshiro256StarStar fromState(const std::array<std::uint64_t, 4>& state);

    const std::array<std::uint64_t, 4>& state() const noexcept { return s_; }

    // One word.
    std::uint64_t next() noexcept {
        const std::uint64_t out = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return out;
    }
    std::uint64_t operator()() noexcept { return next(); }
    static constexpr std::uint64_t min() noexcept { return 0; }
    static constexpr std::uint64_t max() noexcept { return ~std::uint64_t{0}; }

    // Uniform in 0 ..< bound by multiply-and-reject: one word, plus one per rejection. bound must be positive.
    std::uint64_t nextInt(std::uint64_t bound) noexcept {
        unsigned __int128 m = static_cast<unsigned __int128>(next()) * bound;
        if (static_cast<std::uint64_t>(m) < bound) {
            const std::uint64_t t = (0 - bound) % bound;
            while (static_cast<std::uint64_t>(m) < t) m = static_cast<unsigned __int128>(next()) * bound;
        }
        return static_cast<std::uint64_t>(m >> 64);
    }
    // [0, 1) on the grid of 2^-53; one word.
    double nextUniform() noexcept { return static_cast<double>(next() >> 11) * 0x1p-53; }
    // (k + 0.5) 2^-53 in double arithmetic, k the top 53 bits: never 0, and exactly 1.0 for k = 2^53 - 1.
    double nextOpenUniform() noexcept { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }
    // The standard normal quantile of one open uniform: +infinity when it is 1, never NaN or -infinity.
    double nextNormal() noexcept;
    // As if by 2^128 calls of next().
    void jump() noexcept;

    // Fisher-Yates from the last position down to the second: n - 1 bounded draws, none for n < 2.
    template <class T>
    void shuffle(std::span<T> values) noexcept {
        for (std::size_t i = values.size(); i-- > 1;) {
            const std::size_t j = static_cast<std::size_t>(nextInt(static_cast<std::uint64_t>(i) + 1));
            std::swap(values[i], values[j]);
        }
    }

    friend bool operator==(const Xoshiro256StarStar&, const Xoshiro256StarStar&) = default;

  private:
    Xoshiro256StarStar() = default;
    static constexpr std::uint64_t rotl(std::uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> s_{};
};

// {"state": [s0, s1, s2, s3]}.
void to_json(nlohmann::ordered_json& j, const Xoshiro256StarStar& g);
// Throws Platform::JsonDecodeError unless "state" holds exactly four unsigned words, not all zero.
Xoshiro256StarStar generatorFromJson(const nlohmann::ordered_json& j);

}  // namespace Statistics

// The word count, then each word.
template <>
struct std::hash<Statistics::Xoshiro256StarStar> {
    std::size_t operator()(const Statistics::Xoshiro256StarStar& g) const noexcept;
};
