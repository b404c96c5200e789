// The assistant engine's checks and grounding against baselines run in turns with them (ratios of medians):
// - the guarded evaluation of SUMPRODUCT over two 200,000-cell columns against CalcEngine::evaluate of the
//   same formula, and of A1:A1000000*2 against the same (the guard's thread, registry and instrumented tree
//   are part of what is measured);
// - the sheet context of a 200,000-cell sheet against Workbook::clone of its workbook, and against one pass
//   over its stored cells;
// - the table profile of 40,000 rows by 10 columns against one read pass over those cells.

#include <benchmark/benchmark.h>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIntelligence/ContextBuilder.hpp"
#include "DiduzIntelligence/GuardedEvaluation.hpp"
#include "in_turns.hpp"

namespace {

using namespace DiduzCore;
using namespace DiduzIntelligence;

// Columns of numbers (and a header row of texts when asked) written straight into the first sheet.
WorkbookPtr numbers(std::int64_t rows, std::int64_t cols, bool header) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
    auto& cells = wb->sheets[0]->cells();
    for (std::int64_t c = 0; c < cols; ++c) {
        if (header) cells.set(0, c, Cell(Value::text("Column " + std::to_string(c + 1))));
        for (std::int64_t r = header ? 1 : 0; r < rows; ++r) cells.set(r, c, Cell(Value::num(static_cast<double>((r * 7 + c) % 1000))));
    }
    return wb;
}

void guardedAgainstEngine(benchmark::State& state, std::int64_t rows, std::int64_t cols, const char* formula) {
    DiduzEngine::bootstrap();
    auto wb = numbers(rows, cols, false);
    CalcEngine engine(wb, FunctionRegistry::standard(), true);
    const Expr expr = FormulaParser::parse(formula);
    const CellRef at(0, 5);
    ZelkBench::inTurns(
        state, "guardedMs", "engineMs",
        [&] {
            auto outcome = GuardedEvaluation::run(expr, wb, FunctionRegistry::standard(), 0, at);
            if (!outcome.isValue()) state.SkipWithError(outcome.refusal().c_str());
            benchmark::DoNotOptimize(outcome);
        },
        [&] { benchmark::DoNotOptimize(engine.evaluate(expr, 0, at)); });
}

void BM_GuardedSumproduct(benchmark::State& state) {
    guardedAgainstEngine(state, 200'000, 2, "SUMPRODUCT(A1:A200000,B1:B200000)");
}
BENCHMARK(BM_GuardedSumproduct)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_GuardedArrayTimesTwo(benchmark::State& state) { guardedAgainstEngine(state, 1'000'000, 1, "A1:A1000000*2"); }
BENCHMARK(BM_GuardedArrayTimesTwo)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SheetContext(benchmark::State& state) {
    DiduzEngine::bootstrap();
    auto wb = numbers(20'000, 10, true);
    ZelkBench::inTurns(
        state, "contextMs", "cloneMs",
        [&] {
            benchmark::DoNotOptimize(ContextBuilder::sheetContext(*wb, 0, RangeRef(5, 5, 5, 5), CellRef(5, 5), FunctionRegistry::standard()));
        },
        [&] { benchmark::DoNotOptimize(wb->clone()); });
}
BENCHMARK(BM_SheetContext)->Unit(benchmark::kMillisecond)->Iterations(7);

// The clone shares the cells' storage until either copy changes, so it costs almost nothing; a pass that
// reads every stored cell once is the baseline of the work the context has to do.
void BM_SheetContextAgainstRead(benchmark::State& state) {
    DiduzEngine::bootstrap();
    auto wb = numbers(20'000, 10, true);
    ZelkBench::inTurns(
        state, "contextMs", "readMs",
        [&] {
            benchmark::DoNotOptimize(ContextBuilder::sheetContext(*wb, 0, RangeRef(5, 5, 5, 5), CellRef(5, 5), FunctionRegistry::standard()));
        },
        [&] {
            std::int64_t n = 0;
            wb->sheets[0]->cells().forEachAll([&](std::int64_t, std::int64_t, const CellView& c) { n += c.hasContent(); });
            benchmark::DoNotOptimize(n);
        });
}
BENCHMARK(BM_SheetContextAgainstRead)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_TableProfile(benchmark::State& state) {
    DiduzEngine::bootstrap();
    auto wb = numbers(40'001, 10, true);
    const Sheet& sheet = *wb->sheets[0];
    ZelkBench::inTurns(
        state, "profileMs", "readMs",
        [&] { benchmark::DoNotOptimize(ContextBuilder::tableProfile(*wb, 0, RangeRef(0, 0, 40'000, 9), std::nullopt)); },
        [&] {
            double sum = 0;
            for (std::int64_t c = 0; c < 10; ++c)
                for (std::int64_t r = 1; r <= 40'000; ++r) {
                    const Value v = sheet.value(r, c);
                    if (v.isNumber()) sum += v.asNumber();
                }
            benchmark::DoNotOptimize(sum);
        });
}
BENCHMARK(BM_TableProfile)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
