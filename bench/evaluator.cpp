// Evaluator: aggregating sparse whole columns against dense ranges, array-lifted operators, element-wise
// calls and lambda invocations.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Workbook.hpp"

using namespace DiduzCore;

namespace {

// A workbook whose first sheet holds `cells` numbers in column A from row 1 down.
struct Setup {
    WorkbookPtr wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
    std::unique_ptr<EvalContext> ctx;

    explicit Setup(std::int64_t cells) {
        for (std::int64_t r = 0; r < cells; ++r)
            wb->sheets[0]->cells().set(r, 0, Cell(Value::num(static_cast<double>(r % 97))));
        ctx = std::make_unique<EvalContext>(wb, FunctionRegistry::standard(), 0, CellRef(0, 1),
                                            Platform::Instant(std::chrono::seconds(0)));
    }

    void run(benchmark::State& state, const std::string& text) {
        const Expr expr = FormulaParser::parse(text);
        for (auto _ : state) {
            auto r = ctx->evaluate(expr);
            benchmark::DoNotOptimize(r);
        }
    }
};

// SUM over the whole column A: the walk touches only the stored cells.
void BM_SumWholeColumn(benchmark::State& state) {
    Setup s(state.range(0));
    s.run(state, "SUM(A:A)");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SumWholeColumn)->Arg(10'000)->Arg(100'000);

// The same cells through a dense range of exactly their size: the baseline for the whole-column case.
void BM_SumDenseRange(benchmark::State& state) {
    Setup s(state.range(0));
    s.run(state, "SUM(A1:A" + std::to_string(state.range(0)) + ")");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SumDenseRange)->Arg(10'000)->Arg(100'000);

// An operator on a range: materialise the range and lift the operator over it.
void BM_RangeTimesScalar(benchmark::State& state) {
    Setup s(state.range(0));
    s.run(state, "A1:A" + std::to_string(state.range(0)) + "*2+1");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RangeTimesScalar)->Arg(10'000)->Arg(100'000);

// An element-wise registry call over a materialised range.
void BM_LiftedAbs(benchmark::State& state) {
    Setup s(state.range(0));
    s.run(state, "ABS(A1:A" + std::to_string(state.range(0)) + ")");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LiftedAbs)->Arg(10'000);

// Scalar arithmetic and a lambda invocation inside LET.
void BM_ScalarFormula(benchmark::State& state) {
    Setup s(10);
    s.run(state, "IF(A2>3, (A3+A4)*2-A5/7, 0)");
}
BENCHMARK(BM_ScalarFormula);

void BM_LetLambda(benchmark::State& state) {
    Setup s(10);
    s.run(state, "LET(f, LAMBDA(x, y, x*y+1), f(A2, A3) + f(A4, A5))");
}
BENCHMARK(BM_LetLambda);

}  // namespace
