// The what-if tools against the recalculations they are made of, each pair timed in turns on one private
// copy of a chain model: a one-variable table of 5,000 values × 50 outputs against 5,000 direct rounds of
// write, recalculate and 50 reads; goal seek against as many rounds as it recalculated; 100,000 Monte Carlo
// trials of a 1,000-formula model against 100,000 rounds; the scenario comparison that follows one
// keystroke (snapshot, background run, delivery on the main queue) against one comparison made in place.
// Then the cancel latency of every tool: a run is cancelled while it works, and the time until its call
// returns is measured (p50 and p99 over 20 runs).
//
// Model: A1 the input; B(k) = B(k-1)*1.0001+A1 down a chain of N formulas; outputs are B cells spread along
// the chain.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AnalysisKit/Model/Tool.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "WhatIfTools/MCBinding.hpp"
#include "WhatIfTools/ScenarioStore.hpp"
#include "WhatIfTools/ScenarioSummaryTask.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/WhatIfToolList.hpp"
#include "in_turns.hpp"

using namespace DiduzCore;
using AnalysisKit::CellAddress;
using AnalysisKit::ToolInput;

namespace {

// Builds the model and recalculates it once before handing it out. A2 enters only the first
// formula, yet through the chain it reaches every other: with A1 = 1 and A2 = 2, B1 is 3.0001 and
// B2 is 3.0001*1.0001+1 = 4.00040001.
WorkbookPtr chain(std::int64_t formulas) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"M"});
    CellStore& cells = wb->sheets[0]->cells();
    cells.set(0, 0, Cell(Value::num(1)));
    cells.set(1, 0, Cell(Value::num(2)));
    for (std::int64_t r = 0; r < formulas; ++r) {
        // Rows count from 0 in the store and from 1 in the text, so "B" followed by r names the
        // cell just above row r.
        const std::string text = r == 0 ? "A1*1.0001+A2" : "B" + std::to_string(r) + "*1.0001+A1";
        cells.set(r, 1, Cell(Value(), makeFormula(FormulaParser::parse(text))));
    }
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    engine.recalculate();
    return wb;
}

// A run's input over a private copy of the model, as the studio hands it over.
ToolInput input(const WorkbookPtr& wb, const AnalysisKit::ToolDescriptor& tool) {
    ToolInput in;
    // The form starts from the tool's own fields; callers then set only what their run needs.
    in.values = AnalysisKit::FormValues(tool.fields);
    // The clone keeps a tool's writes away from the shared workbook, which later runs clone again.
    in.model = std::make_shared<AnalysisKit::ModelCopy>(wb->clone(), FunctionRegistry::standard(), true, 1500);
    return in;
}

// Spreads the cells evenly and ends on the last formula: 1,000 formulas and 50 outputs give rows
// 19, 39, ... 999. The count must not exceed the number of formulas, or the first row would come
// out as -1.
std::vector<CellAddress> outputs(std::int64_t formulas, std::int64_t count) {
    std::vector<CellAddress> out;
    for (std::int64_t i = 0; i < count; ++i) out.push_back({0, {(i + 1) * formulas / count - 1, 1}});
    return out;
}

// The work done by hand: one write to A1, one recalculation and one read per output for each
// value. Only the row of an output is used; sheet 0 and column B are assumed. The sum is returned
// so that the reads cannot be dropped.
double rounds(CalcEngine& engine, const std::vector<double>& xs, const std::vector<CellAddress>& outs) {
    double sum = 0;
    for (const double x : xs) {
        engine.set(0, 0, 0, CellInput::value(Value::num(x)));
        engine.recalculate();
        for (const auto& o : outs) sum += engine.workbook().sheets[0]->value(o.cell.row, 1).asNumber();
    }
    // Puts A1 back to 1 so that the next turn starts from the same state. This costs one
    // recalculation beyond the number of values.
    engine.set(0, 0, 0, CellInput::value(Value::num(1)));
    engine.recalculate();
    return sum;
}

void BM_DataTableAgainstDirectRounds(benchmark::State& state) {
    constexpr std::int64_t formulas = 1000;
    const auto wb = chain(formulas);
    const auto& tool = WhatIfTools::DataTableTools::oneVariable();
    std::string list;
    std::vector<double> xs;
    // Values run from 1 to 1.9998 in steps of 0.0002. std::to_string writes six decimals, so the
    // text list given to the tool carries the same values as the direct rounds.
    for (int i = 0; i < 5000; ++i) {
        xs.push_back(1 + i / 5000.0);
        list += std::to_string(xs.back()) + ";";
    }
    const auto outs = outputs(formulas, 50);
    auto in = input(wb, tool);
    in.values.setText("values", list);
    in.cellLists["input"] = {{0, {0, 0}}};
    in.cellLists["outputs"] = outs;
    in.requireModel();
    // A clone of its own, so that the direct rounds and the tool never write to the same model.
    CalcEngine direct(wb->clone(), FunctionRegistry::standard(), true);
    ZelkBench::inTurns(
        state, "table_ms", "direct_ms", [&] { benchmark::DoNotOptimize(WhatIfTools::DataTableTools::runOne(in)); },
        [&] { benchmark::DoNotOptimize(rounds(direct, xs, outs)); });
}
BENCHMARK(BM_DataTableAgainstDirectRounds)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_GoalSeekAgainstItsRecalculations(benchmark::State& state) {
    constexpr std::int64_t formulas = 1000;
    const auto wb = chain(formulas);
    const auto& tool = WhatIfTools::GoalSeekTool::descriptor();
    auto in = input(wb, tool);
    in.values.setNumber("target", 5000);
    // The tool moves A2 until the last formula of the chain meets the target.
    in.cellLists["set"] = {{0, {formulas - 1, 1}}};
    in.cellLists["changing"] = {{0, {1, 0}}};
    in.requireModel();
    CalcEngine direct(wb->clone(), FunctionRegistry::standard(), true);
    // Gets one entry per recalculation the tool reports, taken from an untimed run. Only the count
    // matters: a reported 3 gives 2, 3, 4. The rounds write these to A1 while the tool changes A2,
    // but the whole chain depends on either, so a recalculation costs the same work.
    std::vector<double> xs;
    {
        const auto r = WhatIfTools::GoalSeekTool::run(in);
        const auto* t = r.table("Convergence");
        for (const auto& row : t->rows)
            if (row[0].isText() && row[0].textView() == "Recalculations")
                for (int i = 0; i < row[1].asNumber(); ++i) xs.push_back(2 + i);
    }
    ZelkBench::inTurns(
        state, "goalseek_ms", "direct_ms", [&] { benchmark::DoNotOptimize(WhatIfTools::GoalSeekTool::run(in)); },
        [&] { benchmark::DoNotOptimize(rounds(direct, xs, {{0, {formulas - 1, 1}}})); });
    // Shows how many rounds the direct side made; 0 means that the report had no such row and the
    // comparison is void.
    state.counters["recalculations"] = static_cast<double>(xs.size());
}
BENCHMARK(BM_GoalSeekAgainstItsRecalculations)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_MonteCarloAgainstRecalculations(benchmark::State& state) {
    constexpr std::int64_t formulas = 1000;
    const std::int64_t trials = state.range(0);
    const auto wb = chain(formulas);
    const auto& tool = WhatIfTools::MonteCarloTool::descriptor();
    auto in = input(wb, tool);
    WhatIfTools::MCBinding b;
    // The uncertain input is A1, the cell that the direct rounds write too.
    b.cell = "A1", b.p1 = 1, b.p2 = 0.1;
    in.values.setText("bindings", WhatIfTools::MCBinding::encode({b}));
    in.values.setInt("trials", trials);
    in.cellLists["outputs"] = {{0, {formulas - 1, 1}}};
    in.requireModel();
    CalcEngine direct(wb->clone(), FunctionRegistry::standard(), true);
    std::vector<double> xs(static_cast<std::size_t>(trials));
    // Filled before the timing starts. The values cycle through 1 to 1.0999 (trial 1,234 gets
    // 1.0234), and each differs from the one before, so every round has a real change to
    // recalculate.
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = 1 + static_cast<double>(i % 1000) / 10000;
    ZelkBench::inTurns(
        state, "simulation_ms", "recalculations_ms", [&] { benchmark::DoNotOptimize(WhatIfTools::MonteCarloTool::run(in)); },
        [&] { benchmark::DoNotOptimize(rounds(direct, xs, {{0, {formulas - 1, 1}}})); });
}
BENCHMARK(BM_MonteCarloAgainstRecalculations)->Arg(100'000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ScenarioSummaryAfterAKeystroke(benchmark::State& state) {
    // Needed before the session is created. The queue and the workspace below are declared ahead
    // of it because it gets plain pointers to them.
    DiduzEngine::bootstrap();
    constexpr std::int64_t formulas = 5000;
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    DiduzUI::SessionServices services;
    services.mainQueue = &main;
    services.workspace = &workspace;
    auto session = DiduzUI::WorkbookSession::create(chain(formulas), true, "en_US", services);
    // Scenarios S0 to S4 are captured with A1 at 1 to 5; after the loop A1 goes back to 1, so the
    // comparisons start from the original model.
    for (int i = 0; i < 5; ++i) {
        session->engine().set(0, 0, 0, CellInput::value(Value::num(1 + i)));
        WhatIfTools::ScenarioStore::capture("S" + std::to_string(i), "", {{0, {0, 0}}}, *session);
    }
    session->engine().set(0, 0, 0, CellInput::value(Value::num(1)));
    WhatIfTools::ScenarioStore::setResultCells(outputs(formulas, 10), *session);
    int delivered = 0;
    // The callback only counts deliveries, which is how a turn below knows that its result has
    // arrived.
    WhatIfTools::ScenarioSummaryTask task(*session, [&](const auto&) { ++delivered; }, std::chrono::milliseconds(0));
    const auto set = WhatIfTools::ScenarioStore::loadOrEmpty(session->workbook());
    const auto results = WhatIfTools::ScenarioStore::resultAddresses(set, session->workbook());
    double x = 2;
    ZelkBench::inTurns(
        state, "after_keystroke_ms", "one_summary_ms",
        [&] {
            // The keystroke lands in C3, which no formula of the chain reads, so the turn measures
            // the comparison and not a recalculation of the model. x grows each time so that the
            // entry is a new value.
            session->perform("Typing", DiduzUI::MutationOrigin::interface,
                             [&](CalcEngine& e) { e.set(0, 2, 2, CellInput::value(Value::num(x += 1))); });
            session->invalidate(true);
            // The counter keeps growing over the turns, so a turn waits for it to pass the value
            // noted before its request. The result is delivered on the main queue, which therefore
            // has to be run here; after 60 seconds the wait gives up.
            const int before = delivered;
            task.request();
            main.runUntil([&] { return delivered > before; }, std::chrono::seconds(60));
        },
        [&] {
            // One comparison as the panel makes it: a snapshot of the window's model, then the summary.
            auto copy = WhatIfTools::WhatIfSupport::snapshot(*session);
            // A reference into the snapshot, so the copy has to stay alive until the report is
            // made.
            auto& model = copy->engine({});
            const auto summary = WhatIfTools::ScenarioStore::summary(set, results, model);
            benchmark::DoNotOptimize(WhatIfTools::ScenarioStore::report(summary, set, results, model.workbook()));
        });
}
BENCHMARK(BM_ScenarioSummaryAfterAKeystroke)->Iterations(10)->Unit(benchmark::kMillisecond);

// Cancel latency: each tool runs on a thread of its own over a 20,000-formula chain and is cancelled
// 30 ms in; the time from the cancel to the end of the call is recorded.
void BM_CancelLatency(benchmark::State& state) {
    constexpr std::int64_t formulas = 20'000;
    // Static, so the six tools share one chain instead of each building 20,000 formulas; every run
    // works on a clone of it.
    static const auto wb = chain(formulas);
    const int which = static_cast<int>(state.range(0));
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int turn = 0; turn < 20; ++turn) {
            const AnalysisKit::ToolDescriptor* tool = nullptr;
            // The order of the cases must match the names at the end of the function and the
            // registered range 0 to 5. A new tool needs all three changed together.
            switch (which) {
                case 0: tool = &WhatIfTools::GoalSeekTool::descriptor(); break;
                case 1: tool = &WhatIfTools::BreakEvenTool::descriptor(); break;
                case 2: tool = &WhatIfTools::DataTableTools::oneVariable(); break;
                case 3: tool = &WhatIfTools::DataTableTools::twoVariable(); break;
                case 4: tool = &WhatIfTools::TornadoTool::descriptor(); break;
                default: tool = &WhatIfTools::MonteCarloTool::descriptor(); break;
            }
            auto in = input(wb, *tool);
            const CellAddress out{0, {formulas - 1, 1}};
            // One set-up serves all the tools: every key that any of them may read is filled,
            // whichever tool runs.
            in.cellLists["set"] = in.cellLists["output"] = {out};
            in.cellLists["changing"] = in.cellLists["input"] = in.cellLists["rowInput"] = {{0, {0, 0}}};
            in.cellLists["columnInput"] = {{0, {1, 0}}};
            in.cellLists["outputs"] = {out};
            in.cellLists["inputs"] = {{0, {0, 0}}, {0, {1, 0}}};
            std::string many;
            // Large inputs keep a tool busy past the moment of cancelling. A run that had already
            // ended would record a latency near zero.
            for (int i = 0; i < 5000; ++i) many += std::to_string(i) + " ";
            in.values.setText("values", many);
            in.values.setText("rowValues", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20");
            // The first 400 characters hold 0 to 126 and the first two digits of 127, 128 entries
            // in all. With the 20 row values that makes 2,560 combinations.
            in.values.setText("columnValues", many.substr(0, 400));
            in.values.setNumber("target", -1);  // goal seek: a target the chain never reaches
            in.values.setBool("scan", true);
            in.values.setNumber("min", 0);
            in.values.setNumber("max", 1000);
            in.values.setInt("steps", 5000);
            WhatIfTools::MCBinding b;
            b.cell = "A1", b.p1 = 1, b.p2 = 0.1;
            in.values.setText("bindings", WhatIfTools::MCBinding::encode({b}));
            in.values.setInt("trials", 1'000'000);
            // Copied out of the input and captured by value in the check below, so cancelling
            // through this token is what the running tool sees.
            const Platform::CancellationToken token = in.token;
            in.isCancelled = [token] { return token.isCancelled(); };
            in.requireModel();
            std::chrono::steady_clock::time_point cancelled;
            // The thread uses the input and the tool by reference; both stay valid because it is
            // joined within the same turn. An exception leaving a thread function would end the
            // process, hence the catch inside it.
            std::thread worker([&] {
                try {
                    benchmark::DoNotOptimize(tool->run(in));
                } catch (const std::exception&) {
                    // A cancelled run ends by throwing; the time is what counts.
                }
            });
            // Gives the tool time to get from its start into its real work.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Read before the cancel, so the cost of the cancel call itself counts too.
            cancelled = std::chrono::steady_clock::now();
            token.cancel();
            // The latency ends when the thread has finished, so it covers the unwinding of the run
            // as well.
            worker.join();
            latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - cancelled).count());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    // With 20 samples this is index 10 of the sorted list.
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    // 20*99/100 is 19, the last index, so with 20 samples the p99 is the slowest run. The min
    // keeps the index inside the list.
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    static const char* names[] = {"goalseek", "breakeven", "datatable1", "datatable2", "tornado", "montecarlo"};
    state.SetLabel(names[which]);
}
// One iteration only, since the 20 cancelled runs are made inside it and give the percentiles. The
// time the library itself reports also contains set-up and sleeps; the counters are the figures to
// read.
BENCHMARK(BM_CancelLatency)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
