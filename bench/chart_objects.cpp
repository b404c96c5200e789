// Charts in sheets, each against its baseline in turns (counter "ratio"): a repaint of 20 cached charts
// against 20 blits of the same pictures; a miss on a 1,000-point line at 480 × 300 against the chart
// renderer alone; a redraw after an edit no chart reads against the capture alone; the picker opened
// for a 10,000 × 5 selection against the suggestion service alone; 29 thumbnails on the pool against
// one; Export All against the sum of single exports; a what-if step against a plain set, recalculation
// and frame; an axis change from the inspector on a 100,000-point line until it is drawn again, against
// the drawing alone.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <filesystem>

#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureCharts/Core/ChartBuilder.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Picker/ChartPickerModel.hpp"
#include "FeatureCharts/Render/ChartExporter.hpp"
#include "FeatureCharts/Render/ChartRenderCache.hpp"
#include "FeatureCharts/Viewer/ChartViewerModel.hpp"
#include "in_turns.hpp"

namespace {

using namespace FeatureCharts;
using DiduzCharts::ChartKind;

// Times chart operations on a live workbook session in pairs. Each benchmark pins the fonts,
// builds a Book with generated numbers, inserts charts through the session, and hands
// ZelkBench::inTurns two closures: first the operation under test, then its baseline, with the
// names of their two counters. What is prepared outside the closures is not part of either. Where
// both closures edit cells, they share one counter so that no edit repeats the previous value. A
// Book owns the queue, the workspace and the session together, and must outlive the models and
// editors taken from its session.
struct Book {
    // The queue and the workspace are declared before the session because the session is given
    // pointers to them. Members are destroyed in reverse order, so the session goes first.
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session;
    // Row 0 gets the headers S0, S1 and so on, and the numbers start in row 1, so the sheet has
    // rows + 1 filled rows. The sine depends on row and column: row 1 of column 0 holds about
    // 84.15, row 2 of column 1 about -75.68.
    explicit Book(std::int64_t rows, std::int64_t cols = 2) {
        auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"});
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = DiduzUI::WorkbookSession::create(wb, false, "en_US", services);
        // The whole fill runs as one named mutation. Headers go through the input parser like
        // typed text, while numbers are set as ready values and skip parsing.
        session->perform("Fill", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
            for (std::int64_t c = 0; c < cols; ++c) e.setInput(0, 0, c, "S" + std::to_string(c), session->parser());
            for (std::int64_t r = 1; r <= rows; ++r)
                for (std::int64_t c = 0; c < cols; ++c)
                    e.set(0, r, c, DiduzCore::CellInput::value(DiduzCore::Value::num(std::sin(double(r * (c + 1))) * 100)));
        });
    }
    // Detects the chart's data from the filled region around the top-left cell, so the chart
    // covers all of the Book's columns. Each call inserts another object into the workbook and
    // returns it. Detection and insertion are expected to succeed, as their results are unwrapped
    // without a fallback.
    DiduzCore::SheetObject chart(ChartKind kind, double w = 480, double h = 300) {
        auto d = ChartBuilder::detect({0, session->currentRegion({0, 0})}, session->workbook()).value();
        return *ChartInsertion::insert(ChartBuilder::spec(kind, d), *session, std::pair{w, h});
    }
};

// An ARGB bitmap with its drawing context, both released at the end of the scope. The surface is
// declared first because the context is created from it.
struct Image {
    cairo_surface_t* s;
    cairo_t* cr;
    Image(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(s)) {}
    ~Image() {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
};

// The static makes the pinning run once per process, however many benchmarks call it. If the
// directory is missing, the fonts are left as they are and the benchmarks still run.
void pin() {
    static const bool pinned = [] {
        const char* dir = "/usr/share/fonts/truetype/liberation2";
        return std::filesystem::exists(dir) && DiduzCharts::PangoTextMeasurer::pinFonts(dir);
    }();
    benchmark::DoNotOptimize(pinned);
}

void RepaintOf20CachedCharts(benchmark::State& state) {
    pin();
    Book book(50);
    ChartRenderCache cache;
    std::vector<DiduzCore::SheetObject> charts;
    for (int i = 0; i < 20; ++i) charts.push_back(book.chart(ChartKind::column, 240, 150));
    Image target(1200, 800), picture(240, 150);
    // Draws each chart once beforehand, so the timed draws at the same size find their pictures in
    // the cache.
    for (const auto& c : charts) cache.draw(c, *book.session, target.cr, 240, 150, false);
    // Puts the first chart's picture on a bitmap of exactly its size; the baseline paints this one
    // 20 times.
    cache.draw(charts[0], *book.session, picture.cr, 240, 150, false);
    ZelkBench::inTurns(state, "cache_ms", "blits_ms",
        [&] { for (const auto& c : charts) cache.draw(c, *book.session, target.cr, 240, 150, false); },
        [&] {
            for (int i = 0; i < 20; ++i) {
                cairo_set_source_surface(target.cr, picture.s, 0, 0);
                // The filter belongs to the source pattern, and setting a source surface makes a
                // new pattern, so it has to be set again after each one. Nearest avoids
                // interpolation in a one-to-one copy.
                cairo_pattern_set_filter(cairo_get_source(target.cr), CAIRO_FILTER_NEAREST);
                cairo_paint(target.cr);
            }
        });
}

void MissOnA1000PointLine(benchmark::State& state) {
    pin();
    Book book(1000, 1);
    ChartRenderCache cache;
    auto chart = book.chart(ChartKind::line);
    Image target(480, 300);
    const auto value = *ChartPayload::chart(chart);
    ZelkBench::inTurns(state, "miss_ms", "renderer_ms",
        [&] {
            // Emptying the cache turns the following draw into a miss on each turn.
            cache.removeAll();
            cache.draw(chart, *book.session, target.cr, 480, 300, false);
        },
        [&] {
            // The baseline captures the data too, then renders at scale 1, which gives the same
            // 480 × 300 pixels. Its time includes the PNG encoding.
            const auto snap = ChartSnapshot::capture({value.spec}, book.session->workbook());
            benchmark::DoNotOptimize(DiduzCharts::ChartRenderer::pngData(value.spec, snap, {480, 300}, 1));
        });
}

void RedrawAfterAnUnrelatedEdit(benchmark::State& state) {
    pin();
    Book book(1000, 1);
    ChartRenderCache cache;
    auto chart = book.chart(ChartKind::line);
    Image target(480, 300);
    cache.draw(chart, *book.session, target.cr, 480, 300, false);
    const auto value = *ChartPayload::chart(chart);
    double x = 0;
    ZelkBench::inTurns(state, "redraw_ms", "capture_ms",
        [&] {
            book.session->perform("Typing", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
                // Column 10 is far from the chart's only column, 0, so the edit changes the
                // workbook but none of the charted data. The increment makes it a real change each
                // time.
                e.set(0, 0, 10, DiduzCore::CellInput::value(DiduzCore::Value::num(++x)));
            });
            cache.draw(chart, *book.session, target.cr, 480, 300, false);
        },
        [&] {
            // The same edit as in the first closure, so its cost is in both times and the
            // difference lies between the cached redraw and a bare capture.
            book.session->perform("Typing", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
                e.set(0, 0, 10, DiduzCore::CellInput::value(DiduzCore::Value::num(++x)));
            });
            benchmark::DoNotOptimize(ChartSnapshot::capture({value.spec}, book.session->workbook()));
        });
}

void PickerFor10000By5(benchmark::State& state) {
    pin();
    Book book(10000, 5);
    // Both corners are inclusive: the header row plus 10,000 rows, by columns 0 to 4. The picker
    // reads this area from the session's selection, whereas the suggestion service gets it as an
    // argument.
    const DiduzCore::AreaRef area(0, DiduzCore::RangeRef(0, 0, 10000, 4));
    book.session->select(area.range, DiduzCore::CellRef{0, 0});
    ZelkBench::inTurns(state, "picker_ms", "suggest_ms",
        [&] { benchmark::DoNotOptimize(ChartPickerModel::make(book.session)); },
        [&] { benchmark::DoNotOptimize(DiduzCharts::ChartSuggest::suggest(area, book.session->workbook())); });
}

void ThumbnailsOnThePool(benchmark::State& state) {
    pin();
    Book book(200, 3);
    auto model = ChartPickerModel::make(book.session);
    const auto all = model->all();
    // Captured once and shared as const, so the single-thumbnail baseline does not pay for reading
    // the workbook.
    auto snap = std::make_shared<const ChartSnapshot>(ChartSnapshot::capture({all.front().spec}, book.session->workbook()));
    ZelkBench::inTurns(state, "pool_29_ms", "one_ms",
        [&] {
            // Counts change notifications for this turn. The callback is installed before
            // rendering starts, so that none is missed.
            std::size_t arrived = 0;
            model->onChange = [&] { ++arrived; };
            model->renderThumbnails();
            // Runs the main queue on this thread until as many notifications have come as there
            // are suggestions. After 30 seconds it stops waiting, so a stalled turn ends with a
            // very long time instead of hanging.
            book.main.runUntil([&] { return arrived == all.size(); }, std::chrono::seconds(30));
        },
        [&] {
            RenderJob job{ChartPickerModel::thumbnailSpec(all.front().spec, false), snap, {}};
            benchmark::DoNotOptimize(ChartPickerModel::thumbnail(job, 2));
        });
}

void ExportAllAgainstSingles(benchmark::State& state) {
    pin();
    Book book(200, 3);
    std::vector<DiduzCore::SheetObject> charts;
    // One chart of each of four kinds over the same data, so the export does not depend on a
    // single renderer path.
    for (ChartKind k : {ChartKind::column, ChartKind::line, ChartKind::scatter, ChartKind::pie}) charts.push_back(book.chart(k));
    const auto dir = std::filesystem::temp_directory_path() / "zelk-bench-export";
    std::filesystem::create_directories(dir);
    ZelkBench::inTurns(state, "export_all_ms", "singles_ms",
        [&] { benchmark::DoNotOptimize(ChartExporter::exportAll(*book.session, dir, ChartExportFormat::png, 2)); },
        [&] {
            // The singles use the same format and scale as the full export but are given no
            // directory; their bytes are dropped.
            for (const auto& c : charts) benchmark::DoNotOptimize(ChartExporter::objectData(*book.session, c, ChartExportFormat::png, 2));
        });
    std::filesystem::remove_all(dir);
}

void AxisChangeOn100000Points(benchmark::State& state) {
    pin();
    Book book(100000, 1);
    ChartRenderCache cache;
    auto chart = book.chart(ChartKind::line);
    Image target(480, 300);
    auto editor = ChartsState::of(*book.session).editor(chart.id);
    bool log = false;
    // Looks the chart up in the workbook again, because the object returned at insertion still
    // holds the axis scale from before the edits.
    auto current = [&] { return ChartsState::object(chart.id, book.session->workbook())->object; };
    // Both halves draw with an empty cache, so the picture is made at once rather than in the background.
    ZelkBench::inTurns(state, "apply_and_redraw_ms", "redraw_ms",
        [&] {
            // Flipping the flag makes each apply switch between logarithmic and linear, so no turn
            // applies a scale that is already set.
            log = !log;
            editor->apply("Axis Scale", [&](ChartSpec& s) { s.yAxis.scale = log ? DiduzCharts::AxisScale::log10 : DiduzCharts::AxisScale::linear; });
            cache.removeAll();
            cache.draw(current(), *book.session, target.cr, 480, 300, false);
        },
        [&] {
            cache.removeAll();
            cache.draw(current(), *book.session, target.cr, 480, 300, false);
        });
}

void WhatIfStep(benchmark::State& state) {
    pin();
    Book book(500, 2);
    auto chart = book.chart(ChartKind::line);
    // The viewer is told which chart to show before its model is fetched and given a target.
    ChartsState::of(*book.session).viewerObjectID.set(chart.id);
    ChartViewerModel& viewer = ChartViewerModel::of(*book.session);
    // Sheet 0, row 1, column 0 is the first number below the header. The baseline writes the same
    // cell, so both sides change the same point of the line.
    viewer.setWhatIfTarget(0, {1, 0});
    double x = 0;
    ZelkBench::inTurns(state, "whatif_ms", "set_recalc_frame_ms",
        [&] {
            viewer.setWhatIfValue(++x);
            benchmark::DoNotOptimize(viewer.frame({700, 400}, false));
        },
        [&] {
            book.session->perform("Typing", DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& e) {
                e.set(0, 1, 0, DiduzCore::CellInput::value(DiduzCore::Value::num(++x)));
            });
            benchmark::DoNotOptimize(viewer.frame({700, 400}, false));
        });
}

}  // namespace

// Iteration counts are fixed here instead of being chosen by the library: 200 for the cheap
// repaint, down to 5 for the picker, the thumbnails and the export.
BENCHMARK(RepaintOf20CachedCharts)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(MissOnA1000PointLine)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(RedrawAfterAnUnrelatedEdit)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(PickerFor10000By5)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ThumbnailsOnThePool)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ExportAllAgainstSingles)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(AxisChangeOn100000Points)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(WhatIfStep)->Unit(benchmark::kMillisecond)->Iterations(40);
