// Memory and throughput of the cell store.
//
// Memory figures are heap bytes in use (mallinfo2) per stored cell, measured around filling a
// store of 10,000,000 cells (100 columns of 100,000 rows).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/Workbook.hpp"

using namespace DiduzCore;

namespace {

// Each memory benchmark reads the heap, fills a container made with new, reads the heap again and
// divides the growth by the number of stored cells. The speed benchmarks build, read, copy or
// clone stores of about a million cells and report items per second, mostly against one shared
// dense store. The last three repeat a memory, a range and a point measurement on nested hash
// maps, with the same values and, for point reads, the same random positions, so their counters
// can be set side by side with the store's.
constexpr int64_t kCols = 100;
constexpr int64_t kRows = 100'000;
constexpr double kCells = static_cast<double>(kCols * kRows);

// Reads the allocator's count of bytes in allocated blocks, after asking glibc to hand free memory
// back. Blocks that were freed do not count, so the difference of two calls is what stayed
// allocated between them.
size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Writes column by column with rows ascending. The value is row plus column, so row 2 of column 3
// holds 5. Cells already in the store outside the filled block stay as they are.
void fillNumbers(CellStore& s, int64_t cols, int64_t rows) {
    for (int64_t c = 0; c < cols; ++c)
        for (int64_t r = 0; r < rows; ++r) s.set(r, c, Cell(Value::num(static_cast<double>(r + c))));
}

// The second heap reading must come after the fill and before the delete, or the store's memory
// would drop out of the difference. The store object itself is made with new, so its own bytes
// count too.
void BM_BytesPerNumber(benchmark::State& state) {
    for (auto _ : state) {
        size_t before = heapInUse();
        auto* s = new CellStore;
        fillNumbers(*s, kCols, kRows);
        size_t after = heapInUse();
        // The growth is spread over kCells, which is 100 × 100,000 = 10,000,000. A growth of
        // 160,000,000 bytes would be reported as 16 per number.
        state.counters["bytes_per_number"] = static_cast<double>(after - before) / kCells;
        delete s;
    }
}
// One iteration is enough, since the result is a size and not a time. A further iteration would
// only overwrite the counter.
BENCHMARK(BM_BytesPerNumber)->Iterations(1)->Unit(benchmark::kMillisecond);

// Same block of cells as BM_BytesPerNumber, but each cell is built with a null formula pointer and
// 3 as its third argument. The gap between the two counters is the cost of that argument, as far
// as the equal values 1.5 do not matter.
void BM_BytesPerStyledNumber(benchmark::State& state) {
    for (auto _ : state) {
        size_t before = heapInUse();
        auto* s = new CellStore;
        for (int64_t c = 0; c < kCols; ++c)
            for (int64_t r = 0; r < kRows; ++r) s->set(r, c, Cell(Value::num(1.5), nullptr, 3));
        size_t after = heapInUse();
        state.counters["bytes_per_cell"] = static_cast<double>(after - before) / kCells;
        delete s;
    }
}
BENCHMARK(BM_BytesPerStyledNumber)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BytesPerFormulaCell(benchmark::State& state) {
    // Every cell gets its own formula record; the expression tree is shared (as copies of a
    // parsed formula share their immutable nodes), so the figure is the store plus the record.
    Expr expr =
        Expr::binary(BinOp::add, Expr::cell(std::nullopt, CellAddr{0, 0, false, false}), Expr::number(1));
    for (auto _ : state) {
        // Read after the shared expression was built, so the tree is not part of the growth; the
        // records made by makeFormula inside the loops are.
        size_t before = heapInUse();
        auto* s = new CellStore;
        for (int64_t c = 0; c < kCols; ++c)
            for (int64_t r = 0; r < kRows; ++r) s->set(r, c, Cell(Value(), makeFormula(expr)));
        size_t after = heapInUse();
        state.counters["bytes_per_formula_cell"] = static_cast<double>(after - before) / kCells;
        // Reported beside the measured figure so that the record's bare size can be told apart
        // from what the store and the allocator add.
        state.counters["sizeof_Formula"] = sizeof(Formula);
        delete s;
    }
}
BENCHMARK(BM_BytesPerFormulaCell)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BytesPerSparseNumber(benchmark::State& state) {
    // One cell in every 1000 rows: the cost of a sparse sheet.
    for (auto _ : state) {
        size_t before = heapInUse();
        auto* s = new CellStore;
        // 1000 columns times 1000 filled rows (0, 1000, up to 999,000) make 1,000,000 cells. That
        // is why the growth is divided by 1e6 below and not by kCells.
        for (int64_t c = 0; c < 1000; ++c)
            for (int64_t r = 0; r < 1'000'000; r += 1000) s->set(r, c, Cell(Value::num(2)));
        size_t after = heapInUse();
        state.counters["bytes_per_number"] = static_cast<double>(after - before) / 1e6;
        delete s;
    }
}
BENCHMARK(BM_BytesPerSparseNumber)->Iterations(1)->Unit(benchmark::kMillisecond);

// The store is built and destroyed inside the loop, so each iteration starts empty and the timing
// includes freeing the cells. Items are 10 × 100,000 = 1,000,000 writes per iteration.
void BM_WriteSequential(benchmark::State& state) {
    for (auto _ : state) {
        CellStore s;
        fillNumbers(s, 10, 100'000);
        benchmark::DoNotOptimize(s.count());
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_WriteSequential)->Unit(benchmark::kMillisecond);

void BM_WriteRandom(benchmark::State& state) {
    // The seed is fixed, so each run writes the same positions in the same order. They are drawn
    // before the timed loop to keep the generator out of the figure.
    std::mt19937_64 rng(42);
    std::vector<std::pair<int64_t, int64_t>> pos(1'000'000);
    // A million draws fall on 100,000 × 100 = 10,000,000 positions, so some repeat, about 48,000
    // by expectation. A repeated position is set again, and the item count below is therefore
    // writes, not distinct cells.
    for (auto& p : pos) p = {static_cast<int64_t>(rng() % 100'000), static_cast<int64_t>(rng() % 100)};
    for (auto _ : state) {
        CellStore s;
        for (auto [r, c] : pos) s.set(r, c, Cell(Value::num(1)));
        benchmark::DoNotOptimize(s.count());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pos.size()));
}
BENCHMARK(BM_WriteRandom)->Unit(benchmark::kMillisecond);

// Built on the first call and kept for the rest of the process. Callers fetch it before their
// timed loop, so the fill is not measured. It is handed out as const because several benchmarks
// rely on the same contents.
const CellStore& denseStore() {
    static CellStore s = [] {
        CellStore t;
        fillNumbers(t, 10, 100'000);
        return t;
    }();
    return s;
}

void BM_ReadRangeSum(benchmark::State& state) {
    const CellStore& s = denseStore();
    for (auto _ : state) {
        double sum = 0;
        // The corners are inclusive: rows 0 to 99,999 and columns 0 to 9 cover the whole dense
        // store. The sum comes to 50,004,000,000, which a double holds exactly.
        s.forEach(RangeRef(0, 0, 99'999, 9), [&](int64_t, int64_t, const CellView& v) {
            if (v.computed().isNumber()) sum += v.computed().asNumber();
        });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ReadRangeSum)->Unit(benchmark::kMillisecond);

// Sums the same cells as BM_ReadRangeSum, but the range runs to the last possible row and a second
// callback is passed along. Items still count the 1,000,000 stored numbers, not the rows spanned,
// so the two rates compare directly.
void BM_ReadRangeSumWithPoll(benchmark::State& state) {
    const CellStore& s = denseStore();
    int64_t polls = 0;
    for (auto _ : state) {
        double sum = 0;
        s.forEach(
            RangeRef(0, 0, Limits::maxRows - 1, 9), [&] { ++polls; },
            [&](int64_t, int64_t, const CellView& v) {
                if (v.computed().isNumber()) sum += v.computed().asNumber();
            });
        benchmark::DoNotOptimize(sum);
    }
    benchmark::DoNotOptimize(polls);
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ReadRangeSumWithPoll)->Unit(benchmark::kMillisecond);

void BM_PointReads(benchmark::State& state) {
    const CellStore& s = denseStore();
    std::mt19937_64 rng(7);
    std::vector<std::pair<int64_t, int64_t>> pos(1 << 16);
    for (auto& p : pos) p = {static_cast<int64_t>(rng() % 100'000), static_cast<int64_t>(rng() % 10)};
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        // The table has 65,536 entries, a power of two, so the mask wraps the index without a
        // division: 65,535 is the last entry and 65,536 gives 0 again.
        auto [r, c] = pos[i++ & (pos.size() - 1)];
        // The positions are drawn within the filled 100,000 rows and 10 columns, so the lookups
        // are hits; the test guards the dereference.
        if (auto v = s.find(r, c)) sum += v->value.asNumber();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointReads);

void BM_CopyThenWriteOne(benchmark::State& state) {
    // An undo snapshot followed by one edit: shares all but one chunk of one column.
    const CellStore& s = denseStore();
    for (auto _ : state) {
        // A fresh copy in each iteration keeps the write below the first one after a snapshot.
        // Writing again to the same copy would measure an edit on a chunk no longer shared.
        CellStore copy = s;
        copy.set(50'000, 5, Cell(Value::num(-1)));
        benchmark::DoNotOptimize(copy.count());
    }
}
BENCHMARK(BM_CopyThenWriteOne)->Unit(benchmark::kMicrosecond);

void BM_WorkbookClone(benchmark::State& state) {
    // 1,000,000 numbers and 100,000 formula cells on one sheet: clone rebuilds every column and
    // gives each formula cell a fresh record.
    Workbook wb({"Data"});
    CellStore& cells = wb.sheets[0]->cells();
    fillNumbers(cells, 10, 100'000);
    Expr expr = Expr::number(1);
    // Column 10 lies just right of the ten number columns, so nothing is overwritten. The sheet
    // ends up with 1,000,000 + 100,000 cells, the 1,100,000 items counted per clone.
    for (int64_t r = 0; r < 100'000; ++r) cells.set(r, 10, Cell(Value(), makeFormula(expr)));
    for (auto _ : state) {
        auto copy = wb.clone();
        benchmark::DoNotOptimize(copy->sheets[0]->cells().count());
    }
    state.SetItemsProcessed(state.iterations() * 1'100'000);
}
BENCHMARK(BM_WorkbookClone)->Unit(benchmark::kMillisecond);

// Baseline: the naive layout of hashed maps of column -> row -> Cell, 1,000,000 numbers.
using NestedMaps = std::unordered_map<int64_t, std::unordered_map<int64_t, Cell>>;

void BM_BaselineNestedMapsBytesPerNumber(benchmark::State& state) {
    for (auto _ : state) {
        size_t before = heapInUse();
        auto* m = new NestedMaps;
        // Indexing creates the inner map and the cell when they are missing. The values match
        // fillNumbers for 10 columns.
        for (int64_t c = 0; c < 10; ++c)
            for (int64_t r = 0; r < 100'000; ++r) (*m)[c][r] = Cell(Value::num(static_cast<double>(r + c)));
        size_t after = heapInUse();
        state.counters["bytes_per_number"] = static_cast<double>(after - before) / 1e6;
        delete m;
    }
}
BENCHMARK(BM_BaselineNestedMapsBytesPerNumber)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BaselineNestedMapsRangeSum(benchmark::State& state) {
    static NestedMaps m = [] {
        NestedMaps t;
        for (int64_t c = 0; c < 10; ++c)
            for (int64_t r = 0; r < 100'000; ++r) t[c][r] = Cell(Value::num(static_cast<double>(r + c)));
        return t;
    }();
    for (auto _ : state) {
        double sum = 0;
        for (int64_t c = 0; c < 10; ++c) {
            const auto& col = m.at(c);
            // The hash map keeps no row order, so a range is read by looking up each row by key. A
            // missing row is skipped, as is a value that is not a number.
            for (int64_t r = 0; r < 100'000; ++r)
                if (auto it = col.find(r); it != col.end() && it->second.value.isNumber())
                    sum += it->second.value.asNumber();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_BaselineNestedMapsRangeSum)->Unit(benchmark::kMillisecond);

void BM_BaselineNestedMapsPointReads(benchmark::State& state) {
    NestedMaps m;
    for (int64_t c = 0; c < 10; ++c)
        for (int64_t r = 0; r < 100'000; ++r) m[c][r] = Cell(Value::num(static_cast<double>(r + c)));
    // Seed, table size and draw order match BM_PointReads, so both benchmarks visit the same
    // positions in the same sequence.
    std::mt19937_64 rng(7);
    std::vector<std::pair<int64_t, int64_t>> pos(1 << 16);
    for (auto& p : pos) p = {static_cast<int64_t>(rng() % 100'000), static_cast<int64_t>(rng() % 10)};
    size_t i = 0;
    double sum = 0;
    for (auto _ : state) {
        auto [r, c] = pos[i++ & (pos.size() - 1)];
        if (auto col = m.find(c); col != m.end())
            if (auto it = col->second.find(r); it != col->second.end()) sum += it->second.value.asNumber();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineNestedMapsPointReads);

}  // namespace
