// The application shell: the menu-state refresh that follows every revision, against the edit that
// made the revision; the time to the first painted window of the application, against a bare
// QMainWindow started the same way (both offscreen, as whole processes); and a 1,000,000-cell XLSX
// opened until the grid has painted, against LibreOffice Calc headless converting it to CSV.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Shell/KeyShortcuts.hpp"
#include "Shell/MainMenu.hpp"
#include "Shell/WorkbookDocument.hpp"
#include "in_turns.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void BM_MenuRefreshPerRevision(benchmark::State& state) {
    DiduzEngine::bootstrap();
    Platform::MainQueue main;
    ZelkVedur::WorkbookDocument::Environment env;
    env.services.mainQueue = &main;
    auto doc = ZelkVedur::WorkbookDocument::untitled(env, "Untitled");
    const auto bar = ZelkVedur::MainMenu::build(DiduzUI::Workspace::shared(), ZelkVedur::keyShortcut);
    const auto items = ZelkVedur::MainMenu::actionItems(bar);
    double edit = 0, refresh = 0;
    std::int64_t n = 0;
    std::vector<double> ratios;
    double blockEdit = 0, blockRefresh = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        doc->session()->enterValue(0, DiduzCore::CellRef{n % 1000, 0}, DiduzCore::Value::text(std::to_string(n)));
        const auto t1 = Clock::now();
        const auto context = ZelkVedur::menuContext(doc.get());
        int enabled = 0;
        for (const auto* item : items) enabled += ZelkVedur::MainMenu::validate(item->action, context).enabled;
        benchmark::DoNotOptimize(enabled);
        const auto t2 = Clock::now();
        edit += seconds(t1 - t0);
        refresh += seconds(t2 - t1);
        blockEdit += seconds(t1 - t0);
        blockRefresh += seconds(t2 - t1);
        if (++n % 100 == 0) {
            ratios.push_back(blockRefresh / blockEdit);
            blockEdit = blockRefresh = 0;
        }
    }
    state.counters["items"] = static_cast<double>(items.size());
    state.counters["refresh_us"] = refresh / static_cast<double>(n) * 1e6;
    state.counters["edit_us"] = edit / static_cast<double>(n) * 1e6;
    state.counters["refresh_per_edit"] = median(ratios);  // the median of 100-revision turns
}
BENCHMARK(BM_MenuRefreshPerRevision)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Turns of the application and the bare window, alternated so that machine load falls on both alike.
void BM_FirstPaintedWindow(benchmark::State& state) {
    const std::string env = "QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=/tmp/zelk-bench-config XDG_STATE_HOME=/tmp/zelk-bench-state ";
    const std::string app = env + ZELK_VEDUR_EXE + " -ZELKWindowSize 1000x640 -ZELKShotDelay 0 -ZELKShot /tmp/zelk-bench-app.png 2>/dev/null";
    const std::string bare = env + ZELK_BARE_WINDOW_EXE + " /tmp/zelk-bench-bare.png";
    ZelkBench::commandsInTurns(state, app, bare, "app_ms", "bare_ms", "app_per_bare");
}
BENCHMARK(BM_FirstPaintedWindow)->Iterations(7)->Unit(benchmark::kMillisecond);

// A workbook of 1,000,000 numbers (100,000 rows by 10 columns) as XLSX, made once.
std::string millionCellWorkbook() {
    static const std::string path = [] {
        DiduzIO::registerFileFormats();
        DiduzCore::Workbook workbook(std::vector<std::string>{"Data"});
        auto& cells = workbook.sheets[0]->cells();
        for (std::int64_t r = 0; r < 100'000; ++r)
            for (std::int64_t c = 0; c < 10; ++c)
                cells.set(r, c, DiduzCore::Cell(DiduzCore::Value::num(static_cast<double>(r * 10 + c) / 7.0)));
        const std::string out = "/tmp/zelk-bench-million.xlsx";
        DiduzIO::WorkbookWriter::save(workbook, out, DiduzIO::FileFormat::xlsx);
        return out;
    }();
    return path;
}

// Opening the workbook in the window until its grid has painted, against LibreOffice Calc loading the
// same file headless and writing it as CSV (skipped without LibreOffice: scripts/setup --peers).
void BM_OpenMillionCellXLSX(benchmark::State& state) {
    const std::string file = millionCellWorkbook();
    const bool haveCalc = std::system("command -v soffice >/dev/null 2>&1") == 0;
    const std::string env = "QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=/tmp/zelk-bench-config XDG_STATE_HOME=/tmp/zelk-bench-state ";
    const std::string app = env + ZELK_VEDUR_EXE + " " + file + " -ZELKWindowSize 1000x640 -ZELKShotDelay 0 -ZELKShot /tmp/zelk-bench-million.png 2>/dev/null";
    const std::string calc = "soffice --headless -env:UserInstallation=file:///tmp/zelk-bench-lo --convert-to csv --outdir /tmp/zelk-bench-lo-out " +
                             file + " >/dev/null 2>&1";
    std::vector<double> a, b, ratio;
    for (auto _ : state) {
        const double ta = ZelkBench::commandMs(app) / 1e3;
        const double tb = haveCalc ? ZelkBench::commandMs(calc) / 1e3 : 0;
        if (ta < 0 || tb < 0) {
            state.SkipWithError("a process failed");
            return;
        }
        a.push_back(ta);
        b.push_back(tb);
        if (haveCalc) ratio.push_back(ta / tb);
    }
    state.counters["app_s"] = median(a);
    if (haveCalc) {
        state.counters["calc_s"] = median(b);
        state.counters["app_per_calc"] = median(ratio);
    }
}
BENCHMARK(BM_OpenMillionCellXLSX)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
