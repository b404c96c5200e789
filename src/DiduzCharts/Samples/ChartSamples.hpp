#pragma once

// One sample chart per chart kind, filled with deterministic generated data: the same numbers and
// labels on every call, run and machine; only ids and the caller's theme differ.

#include <cstdint>
#include <string_view>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"

namespace DiduzCharts {

// SplitMix64: the state is the seed itself; every draw advances it once.
struct SampleRandom {
    std::uint64_t state = 0;
    explicit SampleRandom(std::uint64_t seed) : state(seed) {}
    std::uint64_t nextUInt64();
    // [0, 1) from the top 53 bits of one draw.
    double uniform();
    // A standard normal variate from exactly two uniforms (the cosine half of Box–Muller).
    double normal();
};

namespace ChartSamples {

inline constexpr std::string_view caption = "Sample data";

ChartSpec sample(ChartKind kind, const ChartTheme& theme);
// One sample per kind, in the kinds' order.
std::vector<ChartSpec> all(const ChartTheme& theme);

}  // namespace ChartSamples

}  // namespace DiduzCharts
