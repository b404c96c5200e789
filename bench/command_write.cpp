// A one-cell write through the command executor on windowless workbooks of 10,000 and 1,000,000 stored
// cells (a tenth of them formulas, one of them an error): the latency of a write must not grow with the
// workbook. Each iteration is one committed command run (validation, journaled transaction, change set,
// history record); p50 and p99 of the iterations are reported as counters, with the 10,000-cell workbook
// as the baseline of the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCore/Formula/Parser.hpp"

using namespace DiduzCommands;
using namespace DiduzCore;

namespace {

DiduzCommandPtr writeOne() {
    CommandDescriptor d;
    d.id = "bench.write";
    d.title = "Write";
    d.inputSchema = CommandSchema::object({CommandSchema::Property::required("value", CommandSchema::number())});
    d.requiredScopes = {CommandScope::workbookWrite};
    d.sideEffect = CommandSideEffect::mutatesWorkbook;
    d.supportsPreview = true;
    d.targetsWorkbook = true;
    return std::make_shared<SyncCommand>(d, [](const JSONValue& input, WorkbookScope& scope) {
        // Column Z is outside the data: nothing depends on it.
        scope.engine.set(0, 0, 25, CellInput::value(Value::num(*input["value"].doubleValue())));
        return JSONValue();
    });
}

WorkbookPtr makeWorkbook(std::int64_t cells) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
    CellStore& store = wb->sheets[0]->cells();
    const std::int64_t cols = 10;
    const std::int64_t rows = cells / cols;
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c + 1 < cols; ++c) store.set(r, c, Cell(Value::num(static_cast<double>(r * c))));
        store.set(r, cols - 1, Cell(Value(), makeFormula(FormulaParser::parse("A" + std::to_string(r + 1) + "+B1"))));
    }
    store.set(0, 11, Cell(Value(), makeFormula(FormulaParser::parse("1/0"))));
    return wb;
}

void OneCellWrite(benchmark::State& state) {
    auto directory = std::make_shared<HeadlessWorkbookDirectory>();
    directory->adopt(makeWorkbook(state.range(0)), "Bench");
    auto registry = std::make_shared<DiduzCommandRegistry>();
    registry->add(writeOne());
    auto executor = DiduzCommandExecutor::make(registry, directory, DiduzPermissionPolicy::allowAll(),
                                               FileAccessPolicy::denyAll());
    std::vector<double> latencies;
    double x = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto result = executor->run("bench.write", JSONValue::object({{"value", x += 1}}), CommandActor::cli(),
                                    ExecutionMode::commit);
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(result);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

}  // namespace

BENCHMARK(OneCellWrite)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
