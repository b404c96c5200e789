// What-if data tables against the same work done by hand: 1,000 values written into the input of a model of
// 10,000 formulas, each followed by a recalculation and a read of the output. The table also copies the
// workbook once and records the input's prior content; both isolation modes are timed.
//
// Model: A1 the input; B1 = A1*1.0001, B(k) = B(k-1)*1.0001+A1 (a 10,000-long chain); the output is B10000.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "WhatIf/DataTable.hpp"

using namespace DiduzCore;

namespace {

constexpr std::int64_t kFormulas = 10'000;
constexpr std::int64_t kValues = 1'000;

std::unique_ptr<CalcEngine> model() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"M"});
    CellStore& cells = wb->sheets[0]->cells();
    cells.set(0, 0, Cell(Value::num(1)));
    for (std::int64_t r = 0; r < kFormulas; ++r) {
        const std::string text = r == 0 ? "A1*1.0001" : "B" + std::to_string(r) + "*1.0001+A1";
        cells.set(r, 1, Cell(Value(), makeFormula(FormulaParser::parse(text))));
    }
    auto engine = std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), false);
    engine->recalculate();
    return engine;
}

std::vector<double> values() {
    std::vector<double> xs;
    for (std::int64_t i = 0; i < kValues; ++i) xs.push_back(1 + static_cast<double>(i) / kValues);
    return xs;
}

void BM_DirectWritesAndReads(benchmark::State& state) {
    auto engine = model();
    const auto xs = values();
    for (auto _ : state) {
        double sum = 0;
        for (const double x : xs) {
            engine->set(0, 0, 0, CellInput::value(Value::num(x)));
            engine->recalculate();
            sum += engine->workbook().sheets[0]->value(kFormulas - 1, 1).asNumber();
        }
        engine->set(0, 0, 0, CellInput::value(Value::num(1)));
        engine->recalculate();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DirectWritesAndReads)->Unit(benchmark::kMillisecond);

void BM_DataTable(benchmark::State& state) {
    auto engine = model();
    const auto xs = values();
    const auto isolation = state.range(0) == 0 ? WhatIf::WhatIfIsolation::clone : WhatIf::WhatIfIsolation::inPlace;
    for (auto _ : state) {
        auto t = WhatIf::DataTable::oneVariable(*engine, {0, {0, 0}}, xs, {{0, {kFormulas - 1, 1}}}, isolation);
        benchmark::DoNotOptimize(t);
    }
    state.SetLabel(state.range(0) == 0 ? "clone" : "inPlace");
}
BENCHMARK(BM_DataTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
