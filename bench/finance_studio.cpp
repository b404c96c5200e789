// The finance studio against same-run baselines:
// - the DCF sensitivity grid, recalculated 25 times on a private copy of the live sheet model through a
//   two-variable data table, against the library's closed-form grid of the same 25 points;
// - cancel latency of every finance tool on data large enough to run for a while: from Cancel to the
//   run's final state (p99 as a counter).
//
//   bench_finance_studio --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include <benchmark/benchmark.h>

#include "AnalysisKit/Model/ToolRunner.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/Valuation/DCFSheet.hpp"
#include "in_turns.hpp"

using namespace AnalysisKit;
using DiduzCore::Value;

namespace {

FinanceModels::DCFAssumptions dcf() {
    return FinanceModels::DCFAssumptions::constant(1250, 10, 0.06, 0.17, 0.04, 0.05, 0.1, 0.265, FinanceModels::FixedRate{0.085},
                                                   FinanceModels::GordonGrowth{0.025}, false, 600, 150, 100);
}

void DCFSensitivityGrid(benchmark::State& state) {
    DiduzEngine::bootstrap();
    const auto a = dcf();
    const auto axes = FinanceStudio::DCFSensitivity::axes(a);
    ZelkBench::inTurns(
        state, "sheet_grid_ms", "library_grid_ms", [&] { benchmark::DoNotOptimize(FinanceStudio::DCFSensitivity::compute(a)); },
        [&] { benchmark::DoNotOptimize(FinanceModels::DCFModel::sensitivity(a, axes.rates, axes.parameters)); });
}
BENCHMARK(DCFSensitivityGrid)->Unit(benchmark::kMillisecond)->Iterations(20);

// Prices of four assets over 100,000 rows; the tools that read no range run on their defaults.
void CancelLatency(benchmark::State& state) {
    DiduzEngine::bootstrap();
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"});
    auto& cells = wb->sheets[0]->cells();
    for (std::int64_t c = 0; c < 4; ++c) cells.set(0, c, DiduzCore::Cell(Value::text("c" + std::to_string(c))));
    for (std::int64_t r = 1; r <= 100'000; ++r)
        for (std::int64_t c = 0; c < 4; ++c) cells.set(r, c, DiduzCore::Cell(Value::num(100 + 10 * std::sin(double(r) / (c + 7)) + double(c))));
    DiduzUI::SessionServices services;
    services.mainQueue = &main;
    services.workspace = &workspace;
    auto session = DiduzUI::WorkbookSession::create(wb, true, "en_US", services);
    std::vector<double> latencies;
    for (auto _ : state) {
        for (const auto& tool : FinanceStudio::FinanceTools::all()) {
            if (tool.customPanel) continue;
            auto model = std::make_shared<ToolSessionModel>("b", std::vector<ToolDescriptor>{tool});
            FormValues v(tool.fields);
            if (tool.field("data")) v.setRange("data", "A1:D100001", true);
            ToolInputResolver::applyColumnDefaults(tool, v, *session, false);
            model->setValues(tool.id, v);
            model->run(tool.id, *session);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto cancelled = std::chrono::steady_clock::now();
            model->cancel();
            main.runUntil([&] { return !model->isRunning(); }, std::chrono::seconds(60));
            latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cancelled).count());
            if (latencies.back() > 250) std::fprintf(stderr, "slow cancel: %s %.0f ms\n", tool.id.c_str(), latencies.back());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(latencies.size() * 0.99))];
    state.counters["median_ms"] = ZelkBench::median(latencies);
}
BENCHMARK(CancelLatency)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
