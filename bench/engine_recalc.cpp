// Calculation engine: building a 100,000-row sheet of chained formulas, full recalculation, the sheet's
// memory per formula, the latency of one edit at the start and at the end of the chain, and parsing plus
// registering a million formulas.
//
// Sheet W1: A = numbers, B = A*2+1, C = C(previous row)+B (one 100,000-long chain), E = IF(B>t,B,-B).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"

using namespace DiduzCore;

namespace {

constexpr std::int64_t kRows = 100'000;
constexpr std::int64_t kFormulas = 3 * kRows;

// With `likeALoader`, the records and their trees are carved from a NodeBlocks, as the file readers build
// them; otherwise each is allocated on its own.
WorkbookPtr buildW1(bool likeALoader = false) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"W1"});
    CellStore& cells = wb->sheets[0]->cells();
    NodeBlocks blocks;
    std::optional<NodeBlocks::Scope> scope;
    if (likeALoader) scope.emplace(blocks);
    auto formula = [&](const std::string& text) {
        if (!likeALoader) return makeFormula(FormulaParser::parse(text));
        return std::allocate_shared<Formula>(NodeBlocks::Allocator<Formula>(), FormulaParser::parse(text));
    };
    for (std::int64_t r = 0; r < kRows; ++r) {
        const std::string row = std::to_string(r + 1);
        cells.set(r, 0, Cell(Value::num(static_cast<double>(r))));
        cells.set(r, 1, Cell(Value(), formula("A" + row + "*2+1")));
        const std::string chain = r == 0 ? "B1" : "C" + std::to_string(r) + "+B" + row;
        cells.set(r, 2, Cell(Value(), formula(chain)));
        cells.set(r, 4, Cell(Value(), formula("IF(B" + row + ">100000,B" + row + ",-B" + row + ")")));
    }
    return wb;
}

// The heap in use, the large blocks the allocator maps on their own included.
std::size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct W1 {
    WorkbookPtr wb = buildW1();
    std::unique_ptr<CalcEngine> engine =
        std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), false);
    W1() { engine->recalculate(); }
};

W1& shared() {
    static W1 w;
    return w;
}

void BM_BuildW1(benchmark::State& state) {
    for (auto _ : state) {
        WorkbookPtr wb = buildW1();
        CalcEngine engine(wb, FunctionRegistry::standard(), false);
        benchmark::DoNotOptimize(engine.formulaCount());
    }
    state.SetItemsProcessed(state.iterations() * kFormulas);
}

void BM_FullRecalcW1(benchmark::State& state) {
    W1& w = shared();
    for (auto _ : state) {
        state.PauseTiming();
        w.engine->markAllDirty();
        state.ResumeTiming();
        RecalcStats s = w.engine->recalculate();
        if (s.evaluated != kFormulas) state.SkipWithError("not every formula was evaluated");
    }
    state.SetItemsProcessed(state.iterations() * kFormulas);
    state.counters["ns_per_formula"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kFormulas),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Baseline for the figure above: the same number of formulas, each a constant, so that the pass's own work
// per formula (queue, store, bookkeeping) is measured without cell reads.
void BM_FullRecalcConstants(benchmark::State& state) {
    static const auto engine = [] {
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"K"});
        CellStore& cells = wb->sheets[0]->cells();
        const Expr one = FormulaParser::parse("1");
        for (std::int64_t r = 0; r < kRows; ++r)
            for (std::int64_t c : {1, 2, 4}) cells.set(r, c, Cell(Value(), makeFormula(one)));
        auto e = std::make_shared<CalcEngine>(wb, FunctionRegistry::standard(), false);
        e->recalculate();
        return std::make_pair(wb, e);
    }();
    for (auto _ : state) {
        state.PauseTiming();
        engine.second->markAllDirty();
        state.ResumeTiming();
        RecalcStats s = engine.second->recalculate();
        if (s.evaluated != kFormulas) state.SkipWithError("not every formula was evaluated");
    }
    state.SetItemsProcessed(state.iterations() * kFormulas);
    state.counters["ns_per_formula"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kFormulas),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What W1 costs in memory, loaded as a file reader builds it, registered and recalculated: heap bytes per
// formula, the sheet's numbers and the whole engine included.
void BM_FootprintW1(benchmark::State& state) {
    double perFormula = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        WorkbookPtr wb = buildW1(true);
        auto engine = std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), false);
        engine->recalculate();
        perFormula = static_cast<double>(heapInUse() - before) / static_cast<double>(kFormulas);
        state.PauseTiming();
        engine.reset();
        wb.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_formula"] = perFormula;
}

// One edit and the pass that follows it: at the start of the chain (about 100,000 dependents) and at its end
// (three dependents).
void BM_EditLatency(benchmark::State& state) {
    W1& w = shared();
    const std::int64_t row = state.range(0) == 0 ? 0 : kRows - 1;
    double x = 1;
    std::int64_t evaluated = 0;
    for (auto _ : state) {
        w.engine->set(0, row, 0, CellInput::value(Value::num(x)));
        x += 1;
        evaluated = w.engine->recalculate().evaluated;
    }
    state.counters["dependents"] = static_cast<double>(evaluated);
    state.counters["ns_per_dependent"] =
        benchmark::Counter(static_cast<double>(state.iterations() * std::max<std::int64_t>(1, evaluated)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    w.engine->clearUndoHistory();
}

// Parse and register 1,000,000 mixed formulas. The counters split the time between parsing (with storing the
// cells) and registration (building the engine over the workbook).
void BM_ParseAndRegister(benchmark::State& state) {
    constexpr std::int64_t rows = 250'000;
    double parseSeconds = 0, registerSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"W2", "Other"});
        CellStore& cells = wb->sheets[0]->cells();
        for (std::int64_t r = 0; r < rows; ++r) {
            const std::string row = std::to_string(r + 1);
            cells.set(r, 1, Cell(Value(), makeFormula(FormulaParser::parse("A" + row + "*2+1"))));
            cells.set(
                r, 2,
                Cell(Value(), makeFormula(FormulaParser::parse("SUM(A" + row + ":B" + row + ")/$Z$1"))));
            cells.set(r, 3,
                      Cell(Value(), makeFormula(FormulaParser::parse("IF(A" + row + ">5,B" + row +
                                                                     ",Other!C" + row + ")"))));
            cells.set(r, 4,
                      Cell(Value(), makeFormula(FormulaParser::parse("ROUND(AVERAGE(B" + row + ",C" + row +
                                                                     ",D" + row + "),2)"))));
        }
        const auto t1 = std::chrono::steady_clock::now();
        auto engine = std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), false);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine->formulaCount());
        parseSeconds += std::chrono::duration<double>(t1 - t0).count();
        registerSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.PauseTiming();
        engine.reset();
        wb.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations() * rows * 4);
    state.SetItemsProcessed(state.iterations() * rows * 4);
    state.counters["parse_per_s"] = n / parseSeconds;
    state.counters["register_per_s"] = n / registerSeconds;
}

}  // namespace

BENCHMARK(BM_BuildW1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullRecalcW1)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_FullRecalcConstants)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_EditLatency)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FootprintW1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ParseAndRegister)->Unit(benchmark::kMillisecond)->Iterations(2);
