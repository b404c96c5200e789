/*
 * Expands a 64-bit seed into four state words, turns draws into normal deviates, skips ahead in
 * the sequence, and carries the state through JSON and into a hash. Those four words are all a
 * generator holds, so restoring them resumes the sequence at the same point.
 */
#include "Statistics/Random/Xoshiro256StarStar.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Hash.hpp"
#include "Platform/Json.hpp"
#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

// Word k is the k-th SplitMix64 output, with arithmetic wrapping modulo 2^64. The four starting
// values of z differ and the mixing is one-to-one, so at most one word is zero and no all-zero
// check is needed.
Xoshiro256StarStar::Xoshiro256StarStar(std::uint64_t seed) noexcept {
    constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ULL;
    for (std::uint64_t k = 1; k <= 4; ++k) {
        std::uint64_t z = seed + k * golden;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        s_[k - 1] = z ^ (z >> 31);
    }
}

Xoshiro256StarStar Xoshiro256StarStar::fromState(const std::array<std::uint64_t, 4>& state) {
    if ((state[0] | state[1] | state[2] | state[3]) == 0)
        throw StatError::invalidInput("generator state must not be all zero");
    Xoshiro256StarStar g;
    g.s_ = state;
    return g;
}

double Xoshiro256StarStar::nextNormal() noexcept {
    const double u = nextOpenUniform();
    if (u == 1.0) return std::numeric_limits<double>::infinity();
    // The upper half is mirrored onto the lower tail. For u = 0.75 this negates the quantile of
    // 0.25, and 1.0 - u is exact in this range.
    if (u > 0.5) return -SpecialFunctions::normalQuantileLower(1.0 - u);
    if (u == 0.5) return 0.0;
    return SpecialFunctions::normalQuantileLower(u);
}

void Xoshiro256StarStar::jump() noexcept {
    constexpr std::array<std::uint64_t, 4> polynomial = {0x180EC6D33CFD0ABAULL, 0xD5A61266F0C9392CULL,
                                                          0xA9582618E03FC9AAULL, 0x39ABDC4529B1661CULL};
    std::array<std::uint64_t, 4> acc{};
    for (std::uint64_t word : polynomial) {
        for (int b = 0; b < 64; ++b) {
            if ((word >> b) & 1U)
                for (int k = 0; k < 4; ++k) acc[k] ^= s_[k];
            // Steps for clear bits too: acc must gather the states at the exact offsets of the set
            // bits.
            next();
        }
    }
    s_ = acc;
}

void to_json(nlohmann::ordered_json& j, const Xoshiro256StarStar& g) {
    nlohmann::ordered_json words = nlohmann::ordered_json::array();
    for (std::uint64_t w : g.state()) words.push_back(w);
    j = nlohmann::ordered_json{{"state", std::move(words)}};
}

Xoshiro256StarStar generatorFromJson(const nlohmann::ordered_json& j) {
    const auto& words = Platform::Json::member(j, "state");
    if (!words.is_array()) Platform::Json::typeMismatch("Array", words);
    if (words.size() != 4) Platform::Json::fail("A generator state holds exactly four words.");
    std::array<std::uint64_t, 4> state{};
    for (std::size_t k = 0; k < 4; ++k) {
        if (!words[k].is_number_unsigned() && !(words[k].is_number_integer() && words[k].get<std::int64_t>() >= 0))
            Platform::Json::typeMismatch("UInt64", words[k]);
        state[k] = words[k].get<std::uint64_t>();
    }
    // Checked before fromState so that bad JSON raises a decoding error instead of a StatError.
    if ((state[0] | state[1] | state[2] | state[3]) == 0)
        Platform::Json::fail("A generator state must not be all zero.");
    return Xoshiro256StarStar::fromState(state);
}

}  // namespace Statistics

std::size_t std::hash<Statistics::Xoshiro256StarStar>::operator()(const Statistics::Xoshiro256StarStar& g) const noexcept {
    std::size_t h = Platform::hashMix(std::size_t{0}, std::uint64_t{4});
    for (std::uint64_t w : g.state()) h = Platform::hashMix(h, w);
    return h;
}
