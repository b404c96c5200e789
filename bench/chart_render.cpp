// Chart building and output at scale: a 1M-point line (scene, and PNG at ×2) against a plain
// cairo polyline of the same points, a 100k-point line over categories (one column of numbers, no x
// values) against the same line over numeric x in turns, a 1M-point scatter, a 100k-category column
// layout, a histogram and a density of 1M values, a 2000 × 2000 heatmap and the SVG of a 1M scatter.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>
#include <filesystem>

#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "in_turns.hpp"

namespace {

using namespace DiduzCharts;

// Measures the chart renderer without a workbook: each benchmark generates its spec and data in
// memory before the timed loop, then asks for one stage of output again and again. Scene and
// layout calls take a text measurer from the caller and report how many operations or hit items
// they made; the PNG and SVG calls return finished output. A hand-written cairo drawing of the
// same values gives the lower bound for the PNG. The renderer calls all use this one size.
const Size size{800, 500};

// Runs the pinning once per process, before text is first measured. A missing directory leaves the
// fonts unpinned, and label widths then depend on the machine.
void pin() {
    static const bool pinned = [] {
        const char* dir = "/usr/share/fonts/truetype/liberation2";
        return std::filesystem::exists(dir) && PangoTextMeasurer::pinFonts(dir);
    }();
    benchmark::DoNotOptimize(pinned);
}

// A slow sine of height 100 plus a sawtooth that climbs from 0 to 96 and restarts, so values stay
// between -100 and 196 and neighbouring points differ. At i = 100 it is about 9.98 + 3 = 12.98. No
// entry is empty.
std::vector<std::optional<double>> wave(std::size_t n) {
    std::vector<std::optional<double>> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(static_cast<double>(i) * 0.001) * 100 + static_cast<double>(i % 97);
    return v;
}

// The row numbers 0 to n - 1 as x values, ascending and without gaps.
std::vector<std::optional<double>> index(std::size_t n) {
    std::vector<std::optional<double>> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i);
    return v;
}

std::pair<ChartSpec, ChartData> xy(ChartKind kind, std::size_t n) {
    ChartSpec spec;
    spec.kind = kind;
    spec.series.emplace_back();
    // The spec only has to say that the series has an x reference; the numbers themselves are put
    // into the data below.
    spec.series[0].x = DataRef::literal({});  // numeric x
    ChartData d;
    d.series.emplace_back();
    d.series[0].name = std::string(1, 'S');
    d.series[0].values = wave(n);
    d.series[0].x = index(n);
    return {spec, d};
}

void BM_Line1MScene(benchmark::State& state) {
    pin();
    const auto [spec, data] = xy(ChartKind::line, 1'000'000);
    // Made once outside the loop, so setting up text measuring is not timed with the scenes.
    PangoTextMeasurer m;
    for (auto _ : state) benchmark::DoNotOptimize(ChartRenderer::scene(spec, data, size, m).ops.size());
}
BENCHMARK(BM_Line1MScene)->Unit(benchmark::kMillisecond);

void BM_Line1MPng2x(benchmark::State& state) {
    pin();
    const auto [spec, data] = xy(ChartKind::line, 1'000'000);
    // Scale 2 turns the 800 × 500 size into 1600 × 1000 pixels, the bitmap size the cairo baseline
    // uses.
    for (auto _ : state) benchmark::DoNotOptimize(ChartRenderer::pngData(spec, data, size, 2));
}
BENCHMARK(BM_Line1MPng2x)->Unit(benchmark::kMillisecond);

// The baseline: the same points as one cairo polyline on a ×2 bitmap, encoded as PNG.
void BM_CairoPolyline1MPng2x(benchmark::State& state) {
    const auto values = wave(1'000'000);
    for (auto _ : state) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1600, 1000);
        cairo_t* cr = cairo_create(s);
        // From here on coordinates are in 800 × 500 units, so the line width 1.8 covers 3.6
        // pixels.
        cairo_scale(cr, 2, 2);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.18, 0.44, 0.86);
        cairo_set_line_width(cr, 1.8);
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Spreads the points from x = 40 to just under 780; i = 500,000 lands on 410. Cairo's
            // y grows downwards, hence the minus. With values from -100 to 196, y stays between 54
            // and 350, inside the picture.
            const double x = 40 + 740.0 * static_cast<double>(i) / 1e6, y = 250 - *values[i];
            if (i == 0) cairo_move_to(cr, x, y);
            else cairo_line_to(cr, x, y);
        }
        cairo_stroke(cr);
        std::size_t bytes = 0;
        // The callback adds up the lengths of the encoded pieces and stores nothing, so the PNG
        // encoding is timed without file output. It must report success, or cairo would stop
        // writing.
        cairo_surface_write_to_png_stream(
            s, [](void* c, const unsigned char*, unsigned int n) { *static_cast<std::size_t*>(c) += n; return CAIRO_STATUS_SUCCESS; },
            &bytes);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_CairoPolyline1MPng2x)->Unit(benchmark::kMillisecond);

// One column of numbers as a line: no x values, so one category per row.
std::pair<ChartSpec, ChartData> categoryLine(std::size_t n) {
    // Unlike xy, neither the spec nor the data gets x values here. The y values are the same wave,
    // so a comparison between the two differs only in the axis.
    ChartSpec spec;
    spec.kind = ChartKind::line;
    spec.series.emplace_back();
    ChartData d;
    d.series.emplace_back();
    d.series[0].name = std::string(1, 'S');
    d.series[0].values = wave(n);
    return {spec, d};
}

void BM_Line100kCategoriesScene(benchmark::State& state) {
    pin();
    const auto [spec, data] = categoryLine(100'000);
    PangoTextMeasurer m;
    for (auto _ : state) benchmark::DoNotOptimize(ChartRenderer::scene(spec, data, size, m).ops.size());
}
BENCHMARK(BM_Line100kCategoriesScene)->Unit(benchmark::kMillisecond);

// The category axis of 100,000 rows must cost about what the numeric axis does: only the labels its
// thinning can draw are measured.
void BM_Line100kCategoriesAgainstNumericXInTurns(benchmark::State& state) {
    pin();
    const auto [numeric, numericData] = xy(ChartKind::line, 100'000);
    const auto [categories, categoryData] = categoryLine(100'000);
    PangoTextMeasurer m;
    // Both scenes have 100,000 points and share the measurer, and they are timed in turns so that
    // drift of the machine affects both alike.
    ZelkBench::inTurns(
        state, "categories_ms", "numeric_ms",
        [&] { benchmark::DoNotOptimize(ChartRenderer::scene(categories, categoryData, size, m).ops.size()); },
        [&] { benchmark::DoNotOptimize(ChartRenderer::scene(numeric, numericData, size, m).ops.size()); });
}
BENCHMARK(BM_Line100kCategoriesAgainstNumericXInTurns)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_Scatter1MScene(benchmark::State& state) {
    pin();
    const auto [spec, data] = xy(ChartKind::scatter, 1'000'000);
    PangoTextMeasurer m;
    for (auto _ : state) benchmark::DoNotOptimize(ChartRenderer::scene(spec, data, size, m).ops.size());
}
BENCHMARK(BM_Scatter1MScene)->Unit(benchmark::kMillisecond);

void BM_Columns100kLayout(benchmark::State& state) {
    pin();
    ChartSpec spec;
    spec.kind = ChartKind::column;
    spec.series.emplace_back();
    ChartData d;
    d.series.emplace_back();
    d.series[0].values = wave(100'000);
    PangoTextMeasurer m;
    // Stops at the layout, so making drawing operations is left out. The hit items are read so
    // that the result counts as used.
    for (auto _ : state) benchmark::DoNotOptimize(ChartRenderer::layout(spec, d, size, m).hitItems.size());
}
BENCHMARK(BM_Columns100kLayout)->Unit(benchmark::kMillisecond);

void BM_Histogram1MScene(benchmark::State& state) {
    pin();
    // The wave supplies the million values to be binned; they repeat heavily in range, from -100
    // to 196, which bounds the axis.
    auto [spec, data] = xy(ChartKind::histogram, 1'000'000);
    PangoTextMeasurer m;
    for (auto _ : state) benchmark::DoNotOptimize(ChartRenderer::scene(spec, data, size, m).ops.size());
}
BENCHMARK(BM_Histogram1MScene)->Unit(benchmark::kMillisecond);

void BM_Density1MScene(benchmark::State& state) {
    pin();
    // The same values as the histogram, so the two times show what each kind costs on equal input.
    auto [spec, data] = xy(ChartKind::density, 1'000'000);
    PangoTextMeasurer m;
    for (auto _ : state) benchmark::DoNotOptimize(ChartRenderer::scene(spec, data, size, m).ops.size());
}
BENCHMARK(BM_Density1MScene)->Unit(benchmark::kMillisecond);

void BM_Heatmap2000Scene(benchmark::State& state) {
    pin();
    ChartSpec spec;
    spec.kind = ChartKind::heatmap;
    spec.series.emplace_back();
    ChartData d;
    // Starts as 2000 rows of 2000 empty cells, then each of the 4,000,000 is filled with a product
    // between -1 and 1. Row 0 is all zero, and row 100 of column 0 holds about 0.84.
    d.matrix.assign(2000, std::vector<std::optional<double>>(2000));
    for (std::size_t r = 0; r < 2000; ++r)
        for (std::size_t c = 0; c < 2000; ++c) d.matrix[r][c] = std::sin(r * 0.01) * std::cos(c * 0.01);
    PangoTextMeasurer m;
    for (auto _ : state) benchmark::DoNotOptimize(ChartRenderer::scene(spec, d, size, m).ops.size());
}
BENCHMARK(BM_Heatmap2000Scene)->Unit(benchmark::kMillisecond);

void BM_Scatter1MSvg(benchmark::State& state) {
    pin();
    const auto [spec, data] = xy(ChartKind::scatter, 1'000'000);
    // The whole SVG text is built as one string in each iteration, and only its length is used.
    for (auto _ : state) benchmark::DoNotOptimize(ChartRenderer::svgString(spec, data, size).size());
}
BENCHMARK(BM_Scatter1MSvg)->Unit(benchmark::kMillisecond);

}  // namespace
