// A criteria-heavy sheet: 100,000 rows of A = numbers, B = A*2+1, C = C(previous)+B, D = VLOOKUP into a
// 10,000-row table (H:I), E = IF(B>t,B,-B) and F = SUMIF($K$1:$K$1000,">"&A,$L$1:$L$1000): 500,000
// formulas, one sheet, as bench/whole/w1_workbook.py --compare writes it. A full recalculation with the
// sorted index of ordering criteria is timed in turns against the same recalculation scanning the
// criteria range each time (the index turned off), with the wall and processor time of each; and the full
// recalculation with the parallel phase on 4 threads and on every processor, against the serial pass.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "FunctionsNumeric/Detail/OrderIndex.hpp"
#include "in_turns.hpp"
#include "recalc_threads.hpp"

using namespace DiduzCore;

namespace {

constexpr std::int64_t kRows = 100'000;
constexpr std::int64_t kTableRows = 10'000;
constexpr std::int64_t kCriteriaRows = 1'000;
constexpr std::int64_t kFormulas = 5 * kRows;

void setFormula(CellStore& cells, std::int64_t r, std::int64_t c, const std::string& text) {
    cells.set(r, c, Cell(Value(), makeFormula(FormulaParser::parse(text))));
}

WorkbookPtr buildSheet() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"W1"});
    CellStore& cells = wb->sheets[0]->cells();
    for (std::int64_t r = 0; r < kRows; ++r) {
        const std::string row = std::to_string(r + 1);
        cells.set(r, 0, Cell(Value::num(static_cast<double>(r % kTableRows))));
        setFormula(cells, r, 1, "A" + row + "*2+1");
        setFormula(cells, r, 2, r == 0 ? "B1" : "C" + std::to_string(r) + "+B" + row);
        setFormula(cells, r, 3, "VLOOKUP(A" + row + ",$H$1:$I$10000,2,FALSE)");
        setFormula(cells, r, 4, "IF(B" + row + ">100000,B" + row + ",-B" + row + ")");
        setFormula(cells, r, 5, "SUMIF($K$1:$K$1000,\">\"&MOD(A" + row + ",97),$L$1:$L$1000)");
        if (r < kTableRows) {
            cells.set(r, 7, Cell(Value::num(static_cast<double>(r))));
            cells.set(r, 8, Cell(Value::num(static_cast<double>(r) * 0.5)));
        }
        if (r < kCriteriaRows) {
            cells.set(r, 10, Cell(Value::num(static_cast<double>(r % 97))));
            cells.set(r, 11, Cell(Value::num(static_cast<double>(r))));
        }
    }
    return wb;
}

double cpuMs() {
    return ZelkBench::processorSeconds() * 1e3;
}

// One full recalculation with the index on or off; the processor time it took is added to `cpu`.
void recalcOnce(CalcEngine& engine, bool index, std::vector<double>& cpu, benchmark::State& state) {
    FunctionsNumeric::Detail::OrderIndex::disable(!index);
    engine.markAllDirty();
    const double start = cpuMs();
    const RecalcStats s = engine.recalculate();
    cpu.push_back(cpuMs() - start);
    if (s.evaluated != kFormulas) state.SkipWithError("not every formula was evaluated");
}

void BM_CriteriaSheetIndexAgainstScan(benchmark::State& state) {
    DiduzEngine::bootstrap();
    static WorkbookPtr wb = buildSheet();
    static auto engine = std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), false);
    std::vector<double> indexCpu, scanCpu, warm;
    recalcOnce(*engine, true, warm, state);  // values, caches and the index in place
    ZelkBench::inTurns(
        state, "index_ms", "scan_ms", [&] { recalcOnce(*engine, true, indexCpu, state); },
        [&] { recalcOnce(*engine, false, scanCpu, state); });
    state.counters["index_cpu_ms"] = ZelkBench::median(indexCpu);
    state.counters["scan_cpu_ms"] = ZelkBench::median(scanCpu);
    FunctionsNumeric::Detail::OrderIndex::disable(false);
}
BENCHMARK(BM_CriteriaSheetIndexAgainstScan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A full recalculation (with the index) on 4 threads and on every processor (argument 0) against one thread.
void BM_CriteriaSheetParallelAgainstSerial(benchmark::State& state) {
    DiduzEngine::bootstrap();
    static WorkbookPtr wb = buildSheet();
    static auto engine = std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), false);
    engine->recalculate();
    ZelkBench::parallelAgainstSerial(state, *engine, state.range(0), kFormulas);
}
BENCHMARK(BM_CriteriaSheetParallelAgainstSerial)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
