// PDF printing without a window. A 5,000 × 12 workbook with number formats and one chart printed through
// PrintPDFRenderer against the grid's PrintRenderer::pdfData called directly on a ready session (the
// renderer's own work: chart registration, print-area widening, the windowless session, the page budget,
// should cost at most a tenth more); and the widening of a print area over 10,000 objects against one plain
// pass over the same objects (prefix sums and bisection: at most twice the pass).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzUI/Grid/PrintRenderer.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace {

using namespace DiduzCore;

void pin() {
    static const bool pinned = [] {
        const char* dir = "/usr/share/fonts/truetype/liberation2";
        return std::filesystem::exists(dir) && DiduzCharts::PangoTextMeasurer::pinFonts(dir);
    }();
    benchmark::DoNotOptimize(pinned);
}

WorkbookPtr ledger() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Ledger"});
    Sheet& s = *wb->sheets[0];
    CellStyle money, percent, date;
    money.numberFormat = "#,##0.00";
    percent.numberFormat = "0.0%";
    date.numberFormat = "yyyy-mm-dd";
    const std::int32_t styles[] = {wb->styles.intern(money), wb->styles.intern(percent),
                                   wb->styles.intern(date)};
    for (std::int64_t r = 0; r < 5'000; ++r)
        for (std::int64_t c = 0; c < 12; ++c) {
            const double v = c % 3 == 1 ? (r % 97) / 100.0 : c % 3 == 2 ? 45'000 + r % 365 : r * 12.5 + c;
            s.cells().set(r, c, Cell(Value::num(v), nullptr, styles[c % 3]));
        }
    DiduzCharts::ChartSpec spec;
    DiduzCharts::SeriesSpec series;
    series.values = DiduzCharts::DataRef::range("Ledger", RangeRef(0, 0, 199, 0));
    spec.series.push_back(series);
    s.meta().objects.push_back(spec.sheetObject("Chart", 80, 40, 360, 220));
    s.meta().print.fitToWidth = 1;  // one page wide: 5,000 rows on about a hundred pages
    return wb;
}

void BM_PrintPDFRenderer(benchmark::State& state) {
    pin();
    const WorkbookPtr source = ledger();
    std::int64_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WorkbookPtr copy = source->clone();
        state.ResumeTiming();
        pages = AutomationPDF::PrintPDFRenderer().render(copy, {0}, "Ledger").pages;
    }
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_PrintPDFRenderer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PrintRendererDirect(benchmark::State& state) {
    pin();
    AutomationPDF::PrintPDFRenderer::installChartRendererIfNeeded();
    const WorkbookPtr wb = ledger();
    AutomationPDF::PrintPDFRenderer::includeObjectsInPrintArea(*wb->sheets[0]);
    const auto session = DiduzUI::WorkbookSession::create(wb, true);
    std::size_t bytes = 0;
    for (auto _ : state) {
        DiduzUI::PrintContext context(*session, "Ledger");
        bytes = DiduzUI::PrintRenderer::pdfData(context, std::vector<std::int64_t>{0})->size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PrintRendererDirect)->Unit(benchmark::kMillisecond)->Iterations(3);

Sheet& scattered(Workbook& wb) {
    Sheet& s = *wb.sheets[0];
    for (int i = 0; i < 10'000; ++i) {
        SheetObject o;
        o.kind = "chart";
        o.x = (i * 7919) % 200'000;
        o.y = (i * 104'729) % 2'000'000;
        o.width = 240;
        o.height = 160;
        s.meta().objects.push_back(o);
    }
    return s;
}

void BM_WidenPrintArea10000Objects(benchmark::State& state) {
    Workbook wb(std::vector<std::string>{"S"});
    Sheet& s = scattered(wb);
    for (auto _ : state) {
        s.meta().print.printArea.reset();
        AutomationPDF::PrintPDFRenderer::includeObjectsInPrintArea(s);
        benchmark::DoNotOptimize(s.meta().print.printArea);
    }
}
BENCHMARK(BM_WidenPrintArea10000Objects)->Unit(benchmark::kMicrosecond);

// The floor: one pass that reads every object's rectangle and keeps the extremes.
void BM_OnePassOver10000Objects(benchmark::State& state) {
    Workbook wb(std::vector<std::string>{"S"});
    const Sheet& s = scattered(wb);
    for (auto _ : state) {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const SheetObject& o : s.meta().objects) {
            x0 = std::min(x0, o.x);
            y0 = std::min(y0, o.y);
            x1 = std::max(x1, o.x + o.width);
            y1 = std::max(y1, o.y + o.height);
        }
        benchmark::DoNotOptimize(x0 + y0 + x1 + y1);
    }
}
BENCHMARK(BM_OnePassOver10000Objects)->Unit(benchmark::kMicrosecond);

}  // namespace
