// Structural edits on a large sheet: inserting one row into a sheet of 1,000,000 cells of which 100,000 are
// formulas, undoing it, and the memory that a history of 200 such steps holds.
//
// The sheet has 100 columns of 10,000 rows; every tenth column holds formulas that read the column to
// their left (=I1*2 and so on), the others numbers. Memory figures are heap bytes in use (mallinfo2), the
// blocks mapped on their own counted apart.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"

using namespace DiduzCore;

namespace {

constexpr std::int64_t kCols = 100;
constexpr std::int64_t kRows = 10'000;

std::size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Bytes in blocks the allocator maps on their own (large blocks, such as the node blocks of a rewrite),
// which uordblks leaves out.
std::size_t mappedInUse() {
    return mallinfo2().hblkhd;
}

double mib(std::size_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

WorkbookPtr bigWorkbook() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data", "Summary"});
    CellStore& cells = wb->sheets[0]->cells();
    for (std::int64_t c = 0; c < kCols; ++c) {
        const bool formulas = c % 10 == 9;
        const std::string left = A1::columnName(c - 1);
        for (std::int64_t r = 0; r < kRows; ++r) {
            if (formulas) {
                FormulaPtr f = makeFormula(FormulaParser::parse(left + std::to_string(r + 1) + "*2"));
                cells.set(r, c, Cell(Value(), std::move(f)));
            } else {
                cells.set(r, c, Cell(Value::num(static_cast<double>(r * kCols + c))));
            }
        }
    }
    // A few references from another sheet.
    wb->sheets[1]->cells().set(0, 0, Cell(Value(), makeFormula(FormulaParser::parse("SUM(Data!A1:A10000)"))));
    wb->sheets[1]->cells().set(1, 0, Cell(Value(), makeFormula(FormulaParser::parse("Data!J5000"))));
    return wb;
}

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Baseline: a structural step that changes nothing (snapshots, stripping spills, the graph moved by the
// identity with every formula dirty), and its undo. Every structural edit pays this.
void BM_EmptyStructuralStep(benchmark::State& state) {
    CalcEngine engine(bigWorkbook(), FunctionRegistry::standard(), true);
    double stepTotal = 0, undoTotal = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine.structural("Nothing", [] {});
        const auto t1 = Clock::now();
        engine.undo();
        const auto t2 = Clock::now();
        stepTotal += ms(t1 - t0);
        undoTotal += ms(t2 - t1);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["step_ms"] = stepTotal / n;
    state.counters["undo_ms"] = undoTotal / n;
}
BENCHMARK(BM_EmptyStructuralStep)->Unit(benchmark::kMillisecond)->Iterations(10);

// One row inserted (at the top, in the middle, below the data) and undone again, repeatedly.
void BM_InsertRowAndUndo(benchmark::State& state) {
    CalcEngine engine(bigWorkbook(), FunctionRegistry::standard(), true);
    const std::int64_t at = state.range(0);
    double insertTotal = 0, undoTotal = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine.insertRows(0, at, 1);
        const auto t1 = Clock::now();
        engine.undo();
        const auto t2 = Clock::now();
        insertTotal += ms(t1 - t0);
        undoTotal += ms(t2 - t1);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["insert_ms"] = insertTotal / n;
    state.counters["undo_ms"] = undoTotal / n;
}
BENCHMARK(BM_InsertRowAndUndo)
    ->Arg(0)
    ->Arg(kRows / 2)
    ->Arg(kRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// One column inserted in the middle, and undone.
void BM_InsertColumnAndUndo(benchmark::State& state) {
    CalcEngine engine(bigWorkbook(), FunctionRegistry::standard(), true);
    double insertTotal = 0, undoTotal = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine.insertCols(0, kCols / 2, 1);
        const auto t1 = Clock::now();
        engine.undo();
        const auto t2 = Clock::now();
        insertTotal += ms(t1 - t0);
        undoTotal += ms(t2 - t1);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["insert_ms"] = insertTotal / n;
    state.counters["undo_ms"] = undoTotal / n;
}
BENCHMARK(BM_InsertColumnAndUndo)->Unit(benchmark::kMillisecond)->Iterations(10);

// 200 single-row insertions kept on the undo stack (its default limit), then all undone. The heap growth
// is what the history holds beyond the sheet itself: columns an edit does not change stay
// shared between the live sheet and every snapshot, so an insertion below the data costs next to nothing
// and one above it holds the moved columns once per step (the middle case holds about 7 GiB at its peak).
void BM_History200(benchmark::State& state) {
    const std::int64_t at = state.range(0);
    for (auto _ : state) {
        const std::size_t base = heapInUse();
        const std::size_t mappedBase = mappedInUse();
        auto engine = std::make_unique<CalcEngine>(bigWorkbook(), FunctionRegistry::standard(), true);
        const std::size_t built = heapInUse();
        const std::size_t mappedBuilt = mappedInUse();
        const auto t0 = Clock::now();
        for (int i = 0; i < 200; ++i) engine->insertRows(0, at, 1);
        const auto t1 = Clock::now();
        const std::size_t after = heapInUse();
        const std::size_t mappedAfter = mappedInUse();
        for (int i = 0; i < 200; ++i) engine->undo();
        const auto t2 = Clock::now();
        state.counters["sheet_MiB"] = mib(built - base);
        state.counters["history_MiB"] = mib(after - built);
        state.counters["per_step_MiB"] = mib(after - built) / 200.0;
        state.counters["sheet_mapped_MiB"] = mib(mappedBuilt - std::min(mappedBuilt, mappedBase));
        state.counters["history_mapped_MiB"] =
            (static_cast<double>(mappedAfter) - static_cast<double>(mappedBuilt)) / (1024.0 * 1024.0);
        state.counters["per_step_vs_sheet"] =
            static_cast<double>(after - built) / 200.0 / static_cast<double>(built - base);
        state.counters["insert_ms"] = ms(t1 - t0) / 200.0;
        state.counters["undo_ms"] = ms(t2 - t1) / 200.0;
        engine.reset();
    }
}
BENCHMARK(BM_History200)->Arg(kRows)->Arg(kRows / 2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
