// Numeric aggregates over large data: SUMPRODUCT, MEDIAN and SUBTOTAL over 1,000,000 rows; COUNTIFS and
// SUMIFS over whole columns of 1,000,000 stored cells (with wildcards and with criteria that match blank
// cells); MINVERSE and MMULT of 500 x 500 matrices. Each benchmark evaluates one formula through the
// evaluator. The conditional aggregates count the stored cells of all their criteria ranges (two ranges of
// 1,000,000 cells are 2,000,000 cells; the range summed is not counted). Rates are per second of wall-clock
// time: the conditional aggregates share the work on large columns with a pool of threads.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "DiduzCore/Engine/Builtins.hpp"
#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"

using namespace DiduzCore;

namespace {

constexpr std::int64_t kRows = 1'000'000;
constexpr std::int64_t kMatrix = 500;

// Sheet 1: A numbers, B texts "item<n>", C numbers, D a 500 x 500 block starting at column E.
struct Fixture {
    WorkbookPtr wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
    std::shared_ptr<FunctionRegistry> registry = std::make_shared<FunctionRegistry>();
    std::unique_ptr<EvalContext> ctx;

    Fixture() {
        CoreBuiltins::registerInto(*registry);
        FunctionsNumeric::NumericFunctions::registerInto(*registry);
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> u(0, 1000);
        CellStore& cells = wb->sheets[0]->cells();
        for (std::int64_t r = 0; r < kRows; ++r) {
            cells.set(r, 0, Cell(Value::num(u(rng))));
            cells.set(r, 1, Cell(Value::text("item" + std::to_string(r % 1000))));
            cells.set(r, 2, Cell(Value::num(static_cast<double>(r % 97))));
        }
        std::uniform_real_distribution<double> m(-1, 1);
        for (std::int64_t r = 0; r < kMatrix; ++r)
            for (std::int64_t c = 0; c < kMatrix; ++c)
                cells.set(r, 4 + c, Cell(Value::num(m(rng) + (r == c ? kMatrix : 0))));
        ctx = std::make_unique<EvalContext>(wb, registry, 0, CellRef(0, 1000),
                                            Platform::Instant(std::chrono::seconds(0)));
    }

    static Fixture& shared() {
        static Fixture f;
        return f;
    }
};

void runFormula(benchmark::State& state, const char* text, double cellsPerCall) {
    Fixture& f = Fixture::shared();
    Expr expr = FormulaParser::parse(text);
    for (auto _ : state) {
        auto r = f.ctx->evaluate(expr);
        if (!r) {
            state.SkipWithError(("formula failed: " + std::string(toString(r.error()))).c_str());
            return;
        }
        Value v = r->valueIf() ? *r->valueIf() : Value();
        benchmark::DoNotOptimize(v);
    }
    state.counters["cells/s"] =
        benchmark::Counter(cellsPerCall, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SumProduct(benchmark::State& s) {
    runFormula(s, "=SUMPRODUCT(A1:A1000000,C1:C1000000)", 2.0 * kRows);
}
void BM_Median(benchmark::State& s) {
    runFormula(s, "=MEDIAN(A1:A1000000)", kRows);
}
void BM_Subtotal9(benchmark::State& s) {
    runFormula(s, "=SUBTOTAL(109,A1:A1000000)", kRows);
}
void BM_Sum(benchmark::State& s) {
    runFormula(s, "=SUM(A1:A1000000)", kRows);
}  // baseline
void BM_CountIfsNumber(benchmark::State& s) {
    runFormula(s, "=COUNTIFS(A:A,\">500\",C:C,\"<50\")", 2.0 * kRows);
}
void BM_CountIfWildcard(benchmark::State& s) {
    runFormula(s, "=COUNTIF(B:B,\"item1*\")", kRows);
}
void BM_CountIfPlainText(benchmark::State& s) {
    runFormula(s, "=COUNTIF(B:B,\"ITEM17\")", kRows);
}
void BM_CountIfMatchesBlank(benchmark::State& s) {
    runFormula(s, "=COUNTIF(B:B,\"<>item5\")", kRows);
}
void BM_CountIfsAllMatchBlank(benchmark::State& s) {
    runFormula(s, "=COUNTIFS(A:A,\"<>1\",C:C,\"<>3\")", 2.0 * kRows);
}
void BM_SumIfsNumber(benchmark::State& s) {
    runFormula(s, "=SUMIFS(A:A,C:C,\">=10\",A:A,\"<900\")", 2.0 * kRows);
}
void BM_SumIfsWildcard(benchmark::State& s) {
    runFormula(s, "=SUMIFS(A:A,B:B,\"item?5\")", kRows);
}
void BM_SumIfsMatchesBlank(benchmark::State& s) {
    runFormula(s, "=SUMIFS(C:C,B:B,\"<>item5\")", kRows);
}
void BM_MInverse500(benchmark::State& s) {
    runFormula(s, "=MINVERSE(E1:SJ500)", kMatrix * kMatrix);
}
void BM_MMult500(benchmark::State& s) {
    runFormula(s, "=MMULT(E1:SJ500,E1:SJ500)", 2.0 * kMatrix * kMatrix);
}

}  // namespace

BENCHMARK(BM_Sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SumProduct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Median)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Subtotal9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountIfsNumber)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountIfWildcard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountIfPlainText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountIfMatchesBlank)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountIfsAllMatchBlank)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SumIfsNumber)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SumIfsWildcard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SumIfsMatchesBlank)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MInverse500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MMult500)->Unit(benchmark::kMillisecond)->UseRealTime();
