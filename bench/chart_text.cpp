// Text measurement of chart labels: a cached measurement (the same text and font again) against an
// uncached one (a text the measurer has not seen). Tick and legend labels repeat on every redraw,
// so the cached path should cost a small fraction of shaping the text.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"

namespace {

using DiduzCharts::ChartFont;
using DiduzCharts::PangoTextMeasurer;

const ChartFont font{"Helvetica Neue", 9.5};

void pin() {
    static const bool pinned = [] {
        const char* dir = "/usr/share/fonts/truetype/liberation2";
        return std::filesystem::exists(dir) && PangoTextMeasurer::pinFonts(dir);
    }();
    benchmark::DoNotOptimize(pinned);
}

void BM_MeasureUncached(benchmark::State& state) {
    pin();
    PangoTextMeasurer m;
    std::size_t i = 0;
    for (auto _ : state) {
        // Below the cache limit within one batch, and a new text every time.
        benchmark::DoNotOptimize(m.measure("Revenue " + std::to_string(i++), font));
    }
}
BENCHMARK(BM_MeasureUncached);

void BM_MeasureCached(benchmark::State& state) {
    pin();
    PangoTextMeasurer m;
    const std::string text = "Revenue 2024";
    m.measure(text, font);
    for (auto _ : state) benchmark::DoNotOptimize(m.measure(text, font));
}
BENCHMARK(BM_MeasureCached);

}  // namespace
