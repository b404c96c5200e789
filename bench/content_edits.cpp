// Content edits on a block of 100,000 cells (20,000 rows by 5 columns, the last column formulas): sorting
// the rows, copying and pasting the block, filling a series, against a baseline that writes the same number
// of cells one by one inside one transaction. Each step is recorded for undo, as in real use.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/Clipboard.hpp"
#include "DiduzCore/Engine/Edit/SortRange.hpp"
#include "DiduzCore/Formula/Parser.hpp"

using namespace DiduzCore;

namespace {

// kRows * kCols is the 100,000 cells reported as items per iteration, and it also sets the length
// of the filled column, so changing either constant rescales every benchmark here.
constexpr std::int64_t kRows = 20'000;
constexpr std::int64_t kCols = 5;

std::unique_ptr<CalcEngine> makeEngine() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
    CellStore& cells = wb->sheets[0]->cells();
    // The fixed seed of this xorshift generator gives every engine the same data on every run. It
    // must not be zero, since a zero state stays zero.
    std::uint64_t x = 88172645463325252ULL;
    for (std::int64_t r = 0; r < kRows; ++r) {
        for (std::int64_t c = 0; c + 1 < kCols; ++c) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            cells.set(r, c, Cell(Value::num(static_cast<double>(x % 100'000))));
        }
        // Rows count from 0 but references from 1, so row 0 holds A1*2. The formulas are stored
        // without a value and get one from the recalculate call below, before any timing starts.
        cells.set(r, kCols - 1,
                  Cell(Value(), makeFormula(FormulaParser::parse("A" + std::to_string(r + 1) + "*2"))));
    }
    auto engine = std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), false);
    engine->recalculate();
    return engine;
}

// The end row and column are inclusive, hence the minus 1: this is A1:E20000.
const RangeRef kBlock(0, 0, kRows - 1, kCols - 1);

void BM_WriteCellsBaseline(benchmark::State& state) {
    auto engine = makeEngine();
    double v = 0;
    for (auto _ : state) {
        // Row r receives v + r, so raising v gives each cell a value different from the one it got
        // in the previous iteration.
        v += 1;
        engine->transaction("Write", [&] {
            // The offset of 10 writes to columns K to O, clear of the data and of column A, which
            // the formulas read.
            for (std::int64_t r = 0; r < kRows; ++r)
                for (std::int64_t c = 0; c < kCols; ++c)
                    engine->set(0, r, c + 10, CellInput::value(Value::num(v + static_cast<double>(r))));
        });
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_WriteCellsBaseline)->Unit(benchmark::kMillisecond);

void BM_SortRows(benchmark::State& state) {
    auto engine = makeEngine();
    bool ascending = true;
    for (auto _ : state) {
        // Flipping the first key's direction keeps later iterations from sorting rows already in
        // order; the second key settles ties.
        engine->sort(0, kBlock, {SortKey{0, ascending}, SortKey{1, true}}, false);
        ascending = !ascending;
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_SortRows)->Unit(benchmark::kMillisecond);

void BM_CopyPasteBlock(benchmark::State& state) {
    auto engine = makeEngine();
    for (auto _ : state) {
        // Copying inside the loop makes the figure cover both copy and paste. The target names
        // just K1, to the right of the copied block.
        const CellClip clip = engine->copy(0, kBlock);
        benchmark::DoNotOptimize(engine->paste(clip, 0, RangeRef(0, 10, 0, 10), PasteMode::all));
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_CopyPasteBlock)->Unit(benchmark::kMillisecond);

void BM_FillSeries(benchmark::State& state) {
    auto engine = makeEngine();
    // The seeds 1 and 2 in K1 and K2 give the series a step of 1.
    engine->set(0, 0, 10, CellInput::value(Value::num(1)));
    engine->set(0, 1, 10, CellInput::value(Value::num(2)));
    for (auto _ : state) {
        // The destination is one column of 100,000 rows, seeds included, so it matches the
        // baseline's cell count but runs far below the 20,000 data rows.
        engine->fill(0, RangeRef(0, 10, 1, 10), RangeRef(0, 10, kRows * kCols - 1, 10));
    }
    state.SetItemsProcessed(state.iterations() * kRows * kCols);
}
BENCHMARK(BM_FillSeries)->Unit(benchmark::kMillisecond);

}  // namespace
