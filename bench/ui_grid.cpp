// The desktop interface's hot paths, each against a baseline in the same run:
// - a full 4K frame with frozen panes and conditional fills against the same cells without them (and
//   the absolute time of the frame, target under 8 ms), and the same frame with its cells painted on the
//   calling thread alone (the work a frame takes, whatever threads share it);
// - scrolling by one row: painting the strip that came into view against repainting the whole view;
// - committing an entry at the inline-recalculation limit (20,000 dependent formulas);
// - halting a running background pass (the latency of the next edit);
// - rebuilding the row layout of a sheet whose filter hides every other one of its 1M rows;
// - find over 1M cells; PDF export of 100 pages.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Grid/GridRenderer.hpp"
#include "DiduzUI/Grid/PrintRenderer.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace {

using namespace DiduzUI;
using namespace DiduzCore;

struct Fixture {
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;

    explicit Fixture(std::int64_t syncThreshold = 20000) {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        workspace.displayProvider = std::make_shared<FormatDisplayProvider>(DiduzFormat::FormatLocale::enUS());
        session = WorkbookSession::create(std::make_shared<Workbook>(std::vector<std::string>{"S"}), true, "en_US", services);
        session->syncCalcThreshold.set(syncThreshold);
    }
    // Values written straight through the engine in one step (setup, not measured).
    void fill(std::int64_t rows, std::int64_t cols, const std::function<std::string(std::int64_t, std::int64_t)>& text) {
        session->perform("Typing", MutationOrigin::interface, [&](CalcEngine& e) {
            for (std::int64_t r = 0; r < rows; ++r)
                for (std::int64_t c = 0; c < cols; ++c) e.setInput(0, r, c, text(r, c), session->parser());
        });
    }
};

struct Highlighter : CellEffectsProvider {
    std::map<CellRef, CellEffect> effects(const Workbook& wb, CalcEngine&, std::int64_t sheet, const RangeRef& range,
                                          std::int64_t) override {
        std::map<CellRef, CellEffect> out;
        wb.sheets[static_cast<std::size_t>(sheet)]->cells().forEach(range, [&](std::int64_t r, std::int64_t c, const CellView& v) {
            if (v.computed().isNumber() && v.computed().asNumber() > 500) out[CellRef{r, c}].fill = RGBA::hex(0xD3F9D8);
        });
        return out;
    }
};

void frame(benchmark::State& state, bool frozenAndEffects, std::size_t threads = 4) {
    Fixture f;
    f.fill(120, 50, [](std::int64_t r, std::int64_t c) { return std::to_string((r * 31 + c * 17) % 1000); });
    if (frozenAndEffects) {
        f.session->perform("Change Vedur", MutationOrigin::interface, [&](CalcEngine& e) {
            e.editMeta(0, [](SheetMeta& m) {
                m.frozenRows = 2;
                m.frozenCols = 1;
                m.conditionalFormats.push_back(ConditionalFormat{});
            });
        });
        f.workspace.effectsProvider = std::make_shared<Highlighter>();
    }
    GridModel model(f.session);
    model.setSize(3840, 2160);
    GridRenderer renderer(model);
    renderer.bandThreads = threads;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3840, 2160);
    cairo_t* cr = cairo_create(image);
    renderer.render(cr, Rect{0, 0, 3840, 2160});  // warm: the line cache holds the frame's texts
    for (auto _ : state) renderer.render(cr, Rect{0, 0, 3840, 2160});
    cairo_destroy(cr);
    cairo_surface_destroy(image);
}
void BM_Frame4K_Plain(benchmark::State& state) { frame(state, false); }
void BM_Frame4K_FrozenAndConditional(benchmark::State& state) { frame(state, true); }
BENCHMARK(BM_Frame4K_Plain)->Unit(benchmark::kMillisecond);
void BM_Frame4K_FrozenAndConditional_OneThread(benchmark::State& state) { frame(state, true, 1); }
BENCHMARK(BM_Frame4K_FrozenAndConditional)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame4K_FrozenAndConditional_OneThread)->Unit(benchmark::kMillisecond);

void scroll(benchmark::State& state, bool stripOnly) {
    Fixture f;
    f.fill(400, 30, [](std::int64_t r, std::int64_t c) { return std::to_string(r * 100 + c); });
    GridModel model(f.session);
    Rect dirty;
    model.needsDisplay = [&](const Rect& r) { dirty = r; };
    model.setSize(1600, 1000);
    GridRenderer renderer(model);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1600, 1000);
    cairo_t* cr = cairo_create(image);
    renderer.render(cr, Rect{0, 0, 1600, 1000});
    bool down = true;
    for (auto _ : state) {
        model.scrollWheel(0, down ? -1 : 1, false, false, false);
        down = !down;
        renderer.render(cr, stripOnly ? dirty : Rect{0, 0, 1600, 1000});
    }
    cairo_destroy(cr);
    cairo_surface_destroy(image);
}
void BM_ScrollOneRow_Strip(benchmark::State& state) { scroll(state, true); }
void BM_ScrollOneRow_FullRepaint(benchmark::State& state) { scroll(state, false); }
BENCHMARK(BM_ScrollOneRow_Strip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollOneRow_FullRepaint)->Unit(benchmark::kMicrosecond);

void BM_CommitAtInlineLimit(benchmark::State& state) {
    Fixture f;
    f.fill(1, 1, [](std::int64_t, std::int64_t) { return "1"; });
    f.session->perform("Typing", MutationOrigin::interface, [&](CalcEngine& e) {
        for (std::int64_t r = 1; r <= 20000; ++r) e.setInput(0, r, 1, "=A1+1", f.session->parser());
    });
    std::int64_t v = 0;
    for (auto _ : state) {
        f.session->select(RangeRef(0, 0, 0, 0));
        f.session->beginEdit(std::to_string(++v), true);
        f.session->commitEdit();
    }
    state.counters["inline"] = f.session->isCalculating.get() ? 0 : 1;
}
BENCHMARK(BM_CommitAtInlineLimit)->Unit(benchmark::kMillisecond);

void BM_HaltRunningPass(benchmark::State& state) {
    Fixture f(0);  // every pass in the background
    f.fill(1, 1, [](std::int64_t, std::int64_t) { return "1"; });
    f.session->perform("Typing", MutationOrigin::interface, [&](CalcEngine& e) {
        for (std::int64_t r = 1; r <= 200000; ++r) e.setInput(0, r, 1, "=SQRT(A1+" + std::to_string(r) + ")", f.session->parser());
    });
    for (auto _ : state) {
        state.PauseTiming();
        f.session->recalculateAll();  // a pass starts on the queue
        state.ResumeTiming();
        f.session->perform("Nothing", MutationOrigin::interface, [](CalcEngine&) {});  // halts it first
    }
}
BENCHMARK(BM_HaltRunningPass)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LayoutRebuild_1MFilteredRows(benchmark::State& state) {
    Sheet sheet(1, "S");
    for (std::int64_t r = 1; r < AxisLayout::rowCount; r += 2) sheet.meta().filteredRows.insert(r);
    for (auto _ : state) benchmark::DoNotOptimize(rowLayout(sheet));
}
BENCHMARK(BM_LayoutRebuild_1MFilteredRows)->Unit(benchmark::kMillisecond);

void BM_Find1MCells(benchmark::State& state) {
    Fixture f;
    f.fill(1000, 1000, [](std::int64_t r, std::int64_t c) { return (r * 7 + c) % 997 == 0 ? "needle" : "hay"; });
    for (auto _ : state) benchmark::DoNotOptimize(f.session->find("needle", {}));
}
BENCHMARK(BM_Find1MCells)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Pdf100Pages(benchmark::State& state) {
    Fixture f;
    // 100 pages of 4 columns at the default sizes: 36 rows per Letter page.
    f.fill(3600, 4, [](std::int64_t r, std::int64_t c) { return std::to_string(r * 4 + c); });
    for (auto _ : state) {
        PrintContext context(*f.session, "bench");
        auto pdf = PrintRenderer::pdfData(context);
        benchmark::DoNotOptimize(pdf);
        state.counters["pages"] = static_cast<double>(PrintRenderer::pageCount(PrintRenderer::layouts(context)));
    }
}
BENCHMARK(BM_Pdf100Pages)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
