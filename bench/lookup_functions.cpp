// Lookup functions: 10,000 exact-match VLOOKUP, XLOOKUP and MATCH formulas over 100,000 rows of numbers and
// of ASCII texts (items processed = cells scanned), and SORT and UNIQUE over 1,000,000 text rows (items =
// rows). Baselines, in the same process: a plain loop over the same doubles, the cell store's general walk
// and its in-place column walk.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/ColumnScan.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FunctionsLookup/LookupFunctions.hpp"

using namespace DiduzCore;

namespace {

// The formula texts further down spell this size out as 100000 in their ranges, so a change here
// has to be repeated there.
constexpr std::int64_t tableRows = 100'000;
constexpr int formulaCount = 10'000;

// Built on the first call and shared by every evaluation context here, so the built-in and lookup
// functions are registered once, outside all timed loops.
std::shared_ptr<FunctionRegistry> registry() {
    static const std::shared_ptr<FunctionRegistry> shared = [] {
        auto r = std::make_shared<FunctionRegistry>();
        CoreBuiltins::registerInto(*r);
        FunctionsLookup::LookupFunctions::registerInto(*r);
        return r;
    }();
    return shared;
}

// Column A: the numbers 1 ... 100,000; column B: "Key1" ... "Key100000"; column C: payloads.
struct Table {
    WorkbookPtr wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
    std::unique_ptr<EvalContext> ctx;
    // Keys may repeat, and since each lies between 1 and tableRows, every lookup has a matching
    // row.
    std::vector<std::int64_t> keys;  // 1-based row of the key of each formula

    Table() {
        auto& cells = wb->sheets[0]->cells();
        for (std::int64_t r = 0; r < tableRows; ++r) {
            cells.set(r, 0, Cell(Value::num(static_cast<double>(r + 1))));
            cells.set(r, 1, Cell(Value::text("Key" + std::to_string(r + 1))));
            cells.set(r, 2, Cell(Value::num(static_cast<double>(r) * 0.5)));
        }
        ctx = std::make_unique<EvalContext>(wb, registry(), 0, CellRef(0, 5),
                                            Platform::Instant(std::chrono::seconds(0)));
        // A xorshift generator with a fixed seed, so each run looks up the same keys in the same
        // order. The seed must not be zero, because xorshift never leaves the zero state.
        std::uint64_t x = 88172645463325252ull;
        for (int i = 0; i < formulaCount; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The remainder is 0 to 99,999; adding 1 turns it into a key that column A holds, for
            // example remainder 41 gives key 42 in zero-based row 41.
            keys.push_back(static_cast<std::int64_t>(x % tableRows) + 1);
        }
    }

    // A top-down scan for key k ends after k cells, so the sum of the keys is the work of one
    // pass: keys 3 and 5 count as 8 cells. Formulas and baselines all report this same figure,
    // which makes their items per second comparable. It is computed from the keys, not measured,
    // so a lookup that avoids scanning shows up as a higher rate.
    std::int64_t scannedPerPass() const {
        std::int64_t n = 0;
        for (auto k : keys) n += k;
        return n;
    }
};

Table& table() {
    static Table t;
    return t;
}

// `make(key)` gives the formula text for one key row.
template <class Make>
void runFormulas(benchmark::State& state, Make make) {
    // The first call builds the table, and all formulas are parsed before the loop, so only
    // evaluation is timed.
    Table& t = table();
    std::vector<Expr> exprs;
    exprs.reserve(t.keys.size());
    for (auto k : t.keys) exprs.push_back(FormulaParser::parse(make(k)));
    // One iteration evaluates all 10,000 formulas, so the reported time is per pass and not per
    // lookup.
    for (auto _ : state) {
        for (const Expr& e : exprs) {
            auto r = t.ctx->evaluate(e);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * t.scannedPerPass());
}

void BM_VLOOKUP_Numbers(benchmark::State& state) {
    // Key 7 gives VLOOKUP(7, A1:C100000, 3, FALSE): FALSE asks for an exact match, and the third
    // column of zero-based row 6 holds 6 * 0.5 = 3.
    runFormulas(state,
                [](std::int64_t k) { return "VLOOKUP(" + std::to_string(k) + ", A1:C100000, 3, FALSE)"; });
}
void BM_VLOOKUP_Texts(benchmark::State& state) {
    // The key is written as KEY7 while the cell holds Key7, so a hit needs a comparison that
    // ignores case. The range starts at column B, which makes the payload its column 2.
    runFormulas(state, [](std::int64_t k) {
        return "VLOOKUP(\"KEY" + std::to_string(k) + "\", B1:C100000, 2, FALSE)";
    });
}
void BM_XLOOKUP_Numbers(benchmark::State& state) {
    // Whole-column references reach far below the 100,000 filled rows, unlike the bounded ranges
    // of the VLOOKUP and MATCH formulas.
    runFormulas(state, [](std::int64_t k) { return "XLOOKUP(" + std::to_string(k) + ", A:A, C:C)"; });
}
void BM_XLOOKUP_Texts(benchmark::State& state) {
    runFormulas(state, [](std::int64_t k) { return "XLOOKUP(\"key" + std::to_string(k) + "\", B:B, C:C)"; });
}
void BM_MATCH_Numbers(benchmark::State& state) {
    // The 0 selects an exact match. As the range starts at row 1, the position found equals the
    // key itself.
    runFormulas(state, [](std::int64_t k) { return "MATCH(" + std::to_string(k) + ", A1:A100000, 0)"; });
}
void BM_MATCH_Texts(benchmark::State& state) {
    runFormulas(state,
                [](std::int64_t k) { return "MATCH(\"kEy" + std::to_string(k) + "\", B1:B100000, 0)"; });
}

// Baseline: the same number of comparisons over a plain array of doubles.
void BM_Baseline_DoubleLoop(benchmark::State& state) {
    Table& t = table();
    // Index r holds r + 1, so key k is found at index k - 1 after k comparisons, as scannedPerPass
    // counts. Integers of this size are exact in a double, so comparing with != is reliable.
    std::vector<double> column(tableRows);
    for (std::int64_t r = 0; r < tableRows; ++r)
        column[static_cast<std::size_t>(r)] = static_cast<double>(r + 1);
    for (auto _ : state) {
        for (auto k : t.keys) {
            const double key = static_cast<double>(k);
            std::size_t i = 0;
            while (i < column.size() && column[i] != key) ++i;
            benchmark::DoNotOptimize(i);
        }
    }
    state.SetItemsProcessed(state.iterations() * t.scannedPerPass());
}

// Second baseline: the cell store's own walk over column A with the same comparisons, stopping at the key.
void BM_Baseline_StoreWalk(benchmark::State& state) {
    Table& t = table();
    const CellStore& cells = t.wb->sheets[0]->cells();
    for (auto _ : state) {
        for (auto k : t.keys) {
            const double key = static_cast<double>(k);
            std::int64_t found = -1;
            // Bounds are zero-based and inclusive: rows 0 to 99,999 of column 0. The callback
            // returns false to end the walk at the key and true to go on; without the early stop
            // each lookup would cover the whole column and the item count would be wrong.
            cells.forEach(RangeRef(0, 0, tableRows - 1, 0),
                          [&](std::int64_t r, std::int64_t, const CellView& v) {
                              const Value& x = v.computed();
                              // The type is tested before the number is read, a cost per cell that
                              // the plain double loop doesn't have.
                              if (x.isNumber() && x.asNumber() == key) {
                                  found = r;
                                  return false;
                              }
                              return true;
                          });
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * t.scannedPerPass());
}

// Third baseline: the column walk that reads the store's chunks in place, with the same comparisons.
void BM_Baseline_ColumnScan(benchmark::State& state) {
    Table& t = table();
    const CellStore& cells = t.wb->sheets[0]->cells();
    for (auto _ : state) {
        for (auto k : t.keys) {
            const double key = static_cast<double>(k);
            std::int64_t found = -1;
            // Same rows and same stopping rule as the store walk, but the callback receives the
            // value directly instead of a cell view, so the difference between the two is the cost
            // of the walk.
            ColumnScan::values(
                cells, 0, 0, tableRows - 1, [] {},
                [&](std::int64_t r, const Value& x) {
                    if (x.isNumber() && x.asNumber() == key) {
                        found = r;
                        return false;
                    }
                    return true;
                });
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * t.scannedPerPass());
}

BENCHMARK(BM_Baseline_DoubleLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ColumnScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_StoreWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VLOOKUP_Numbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VLOOKUP_Texts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XLOOKUP_Numbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XLOOKUP_Texts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MATCH_Numbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MATCH_Texts)->Unit(benchmark::kMillisecond);

// 1,000,000 texts in column A, about half of them distinct, in mixed case.
struct TextRows {
    static constexpr std::int64_t rows = 1'000'000;
    WorkbookPtr wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
    std::unique_ptr<EvalContext> ctx;
    TextRows() {
        auto& cells = wb->sheets[0]->cells();
        // The same generator as in Table with another non-zero seed, again giving identical data
        // on every run.
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::int64_t r = 0; r < rows; ++r) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // Spelling follows the parity of the id: 7 is always "Item-7" and 8 always "item-8".
            // Repeats of an id are therefore identical in case too, and mixed case occurs only
            // between different ids.
            const auto id = x % 500'000;
            cells.set(r, 0, Cell(Value::text((id % 2 ? "Item-" : "item-") + std::to_string(id))));
        }
        ctx = std::make_unique<EvalContext>(wb, registry(), 0, CellRef(0, 3),
                                            Platform::Instant(std::chrono::seconds(0)));
    }
};

void runOnText(benchmark::State& state, const char* text) {
    // Built when the first text benchmark runs and then shared by both, so a run that filters them
    // out never fills the million rows.
    static TextRows rows;
    const Expr e = FormulaParser::parse(text);
    for (auto _ : state) {
        auto r = rows.ctx->evaluate(e);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * TextRows::rows);
}

void BM_SORT_Texts(benchmark::State& state) {
    runOnText(state, "SORT(A1:A1000000)");
}
void BM_UNIQUE_Texts(benchmark::State& state) {
    runOnText(state, "UNIQUE(A1:A1000000)");
}
BENCHMARK(BM_SORT_Texts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UNIQUE_Texts)->Unit(benchmark::kMillisecond);

}  // namespace
