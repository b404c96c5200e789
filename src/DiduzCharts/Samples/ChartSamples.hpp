#pragma once

// One sample chart per chart kind, filled with deterministic generated data: the same numbers and
// labels on every call, run and machine; only ids and the caller's theme differ.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiduzCharts/Figure/FigureSpec.hpp"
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

// Six named charts showing features the per-kind samples leave out.
std::vector<std::pair<std::string, ChartSpec>> extras();
// One generated series of `count` points (a negative count counts as 0): a correlated cloud for
// scatter, a noisy random walk over 0, 1, 2, ... for every other kind.
ChartSpec largeSeries(ChartKind kind, std::int64_t count);
// Four named figures made from the built-in templates and gallery samples.
std::vector<std::pair<std::string, FigureSpec>> figures();

}  // namespace ChartSamples

}  // namespace DiduzCharts
