// The sheet W1 completed with the function libraries: besides A = numbers, B = A*2+1, C = C(previous)+B and
// E = IF(B>t,B,-B), each row also holds D = VLOOKUP(A, a 10,000-row table, 2, FALSE) and F = SUMIF over a
// 1,000-row column. Also ROUND lifted over a million cells, evaluated as one ad-hoc formula.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzEngine/Bootstrap.hpp"

using namespace DiduzCore;

namespace {

constexpr std::int64_t kRows = 100'000;
// The two table sizes are also written out in buildW1's formula texts, as $B$10000 and $D$1000, so
// a change here needs the same change there.
constexpr std::int64_t kTableRows = 10'000;
constexpr std::int64_t kCriteriaRows = 1'000;
// Five formula columns per row, B to F. The recalculation benchmark compares its evaluated count
// with this, so adding or dropping a column must change the factor.
constexpr std::int64_t kFormulas = 5 * kRows;

void setFormula(CellStore& cells, std::int64_t r, std::int64_t c, const std::string& text) {
    cells.set(r, c, Cell(Value(), makeFormula(FormulaParser::parse(text))));
}

WorkbookPtr buildW1() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"W1", "Table"});
    CellStore& table = wb->sheets[1]->cells();
    for (std::int64_t r = 0; r < kTableRows; ++r) {
        table.set(r, 0, Cell(Value::num(static_cast<double>(r))));
        table.set(r, 1, Cell(Value::num(static_cast<double>(r) * 0.5)));
    }
    // Keys repeat every 97 rows, matching the MOD(A,97) criterion in column F: keys 0 to 29 occur
    // 11 times in the 1,000 rows and 30 to 96 ten times, so each SUMIF finds rows to add.
    for (std::int64_t r = 0; r < kCriteriaRows; ++r) {
        table.set(r, 3, Cell(Value::num(static_cast<double>(r % 97))));
        table.set(r, 4, Cell(Value::num(static_cast<double>(r))));
    }
    CellStore& cells = wb->sheets[0]->cells();
    for (std::int64_t r = 0; r < kRows; ++r) {
        const std::string row = std::to_string(r + 1);
        // Wrapping at the table's length gives each exact VLOOKUP a match: row 10,001 holds 0
        // again. B therefore peaks at 9,999*2+1 = 19,999, and the IF in column E takes its -B
        // branch throughout.
        cells.set(r, 0, Cell(Value::num(static_cast<double>(r % kTableRows))));
        setFormula(cells, r, 1, "A" + row + "*2+1");
        // Row 1 has no predecessor, so it starts the chain from B1. Elsewhere the zero-based r is
        // already the previous row's sheet number: r = 5 gives C5+B6.
        setFormula(cells, r, 2, r == 0 ? "B1" : "C" + std::to_string(r) + "+B" + row);
        setFormula(cells, r, 3, "VLOOKUP(A" + row + ",Table!$A$1:$B$10000,2,FALSE)");
        setFormula(cells, r, 4, "IF(B" + row + ">100000,B" + row + ",-B" + row + ")");
        setFormula(cells, r, 5, "SUMIF(Table!$D$1:$D$1000,MOD(A" + row + ",97),Table!$E$1:$E$1000)");
    }
    return wb;
}

void BM_FullRecalcW1Complete(benchmark::State& state) {
    DiduzEngine::bootstrap();
    static WorkbookPtr wb = buildW1();
    static auto engine = std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), false);
    for (auto _ : state) {
        state.PauseTiming();
        // Makes each pass evaluate the whole sheet rather than only what changed; the marking
        // itself is kept out of the measured time.
        engine->markAllDirty();
        state.ResumeTiming();
        RecalcStats s = engine->recalculate();
        if (s.evaluated != kFormulas) state.SkipWithError("not every formula was evaluated");
    }
    state.SetItemsProcessed(state.iterations() * kFormulas);
    // Inverting the rate yields seconds per formula: 1.5 s for three passes, 1,500,000 formulas,
    // gives 0.000001.
    state.counters["ns_per_formula"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kFormulas),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FullRecalcW1Complete)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RoundLiftedOverAMillionCells(benchmark::State& state) {
    DiduzEngine::bootstrap();
    constexpr std::int64_t cells = 1'000'000;
    // With no fixed iteration count the library may call this function several times while it
    // settles on one; the statics keep the million cells and the engine from being rebuilt.
    static WorkbookPtr wb = [] {
        auto w = std::make_shared<Workbook>(std::vector<std::string>{"R"});
        CellStore& store = w->sheets[0]->cells();
        for (std::int64_t r = 0; r < cells; ++r)
            store.set(r, 0, Cell(Value::num(static_cast<double>(r) / 7)));
        return w;
    }();
    static auto engine = std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), false);
    for (auto _ : state) {
        // ROWS reduces the lifted array to one number, so the check below confirms its length, not
        // the rounded values. The range's end must equal the cells constant.
        Value v = engine->evaluate("ROWS(ROUND(A1:A1000000,2))", 0, CellRef(0, 2));
        if (!(v == Value::num(static_cast<double>(cells)))) state.SkipWithError("unexpected result");
    }
    state.SetItemsProcessed(state.iterations() * cells);
}
BENCHMARK(BM_RoundLiftedOverAMillionCells)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
