// The standard range commands and the auditor on windowless workbooks, as growth within one run:
// - a one-cell range.write on workbooks of 10,000 and 1,000,000 stored cells (p50 and p99 as counters): the
//   latency must not grow with the workbook, the 10,000-cell workbook is the baseline;
// - a 200,000-cell range.write, committed and previewed;
// - range.read paging through 1,000,000 cells (one page of 10,000 per iteration);
// - a 100,000-cell range.write against the engine's own per-cell writes in one transaction, and a
//   1,000,000-cell range.read (with the JSON text of its output) against reading the cell store, each as
//   a ratio of medians taken in the same run;
// - the model auditor over a workbook of 100,000 formulas of one shape, and over 100,000 formulas of ten
//   kinds that give every family of rules something to find;
// - the round trip of an empty task through a serial queue, the hop every workbook command makes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Audit/Auditor/ModelAuditor.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"

using namespace DiduzCommands;
using namespace DiduzCore;

namespace {

// `cells` stored cells in ten columns, the last column formulas reading their row.
WorkbookPtr makeWorkbook(std::int64_t cells) {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
    CellStore& store = wb->sheets[0]->cells();
    const std::int64_t cols = 10, rows = cells / cols;
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c + 1 < cols; ++c) store.set(r, c, Cell(Value::num(static_cast<double>(r + c))));
        store.set(r, cols - 1, Cell(Value(), makeFormula(FormulaParser::parse("A" + std::to_string(r + 1) + "*2"))));
    }
    return wb;
}

struct Setup {
    std::shared_ptr<HeadlessWorkbookDirectory> directory = std::make_shared<HeadlessWorkbookDirectory>();
    DiduzCommandExecutorPtr executor;
    explicit Setup(std::int64_t cells, CommandLimits limits = {}) {
        directory->adopt(makeWorkbook(cells), "Bench");
        executor = DiduzCommandExecutor::make(DiduzCommandRegistry::standard(), directory, DiduzPermissionPolicy::allowAll(),
                                              FileAccessPolicy::denyAll(), limits);
    }
    DiduzCommandResult run(const std::string& command, JSONValue input, ExecutionMode mode = ExecutionMode::commit) {
        return executor->run(command, std::move(input), CommandActor::cli(), mode);
    }
};

void OneCellRangeWrite(benchmark::State& state) {
    Setup setup(state.range(0));
    std::vector<double> latencies;
    double x = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto result = setup.run("range.write", JSONValue::object({{"range", "Z1"}, {"values", JSONValue(JSONValue::Array{
                                                                                        JSONValue(JSONValue::Array{JSONValue(x += 1)})})}}));
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(result);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

JSONValue block(std::int64_t rows, std::int64_t cols, double seed) {
    JSONValue::Array out;
    for (std::int64_t r = 0; r < rows; ++r) {
        JSONValue::Array row;
        for (std::int64_t c = 0; c < cols; ++c) row.emplace_back(seed + static_cast<double>(r * cols + c));
        out.emplace_back(std::move(row));
    }
    return JSONValue(std::move(out));
}

void LargeRangeWrite(benchmark::State& state) {
    Setup setup(10'000);
    const auto mode = state.range(0) ? ExecutionMode::preview : ExecutionMode::commit;
    double seed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        JSONValue input = JSONValue::object({{"range", "M1"}, {"values", block(20'000, 10, seed += 1)}});
        state.ResumeTiming();
        benchmark::DoNotOptimize(setup.run("range.write", std::move(input), mode));
    }
    state.SetLabel(mode == ExecutionMode::preview ? "preview" : "commit");
}

void RangeReadPaging(benchmark::State& state) {
    Setup setup(1'000'000);
    JSONValue cursor;
    for (auto _ : state) {
        JSONValue input = JSONValue::object({{"maxCells", 10'000}});
        if (cursor.isString()) input.mutableObject()->emplace("cursor", cursor);
        auto result = setup.run("range.read", std::move(input));
        cursor = result.output["nextCursor"];
        benchmark::DoNotOptimize(result);
    }
}

double median(std::vector<double> xs) {
    std::sort(xs.begin(), xs.end());
    return xs.empty() ? 0 : xs[xs.size() / 2];
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// 100,000 numbers (10,000 rows of 10) written by range.write, against the same cells written one by one
// with the engine's own writes in one transaction of the same windowless workbook. Each turn times both on
// fresh workbooks; the counters are the medians and their ratio.
void RangeWriteAgainstEngineWrites(benchmark::State& state) {
    constexpr std::int64_t rows = 10'000, cols = 10;
    std::vector<double> engine, command;
    double seed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Setup direct(10'000), commands(10'000);
        JSONValue input = JSONValue::object({{"range", "M1"}, {"values", block(rows, cols, seed += 1)}});
        auto book = direct.directory->openWorkbooks().front();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        book->mutate("Write cells", [&](const WorkbookAccess& a) {
            for (std::int64_t r = 0; r < rows; ++r)
                for (std::int64_t c = 0; c < cols; ++c)
                    a.engine.set(0, r, 12 + c, CellInput::value(Value::num(seed + static_cast<double>(r * cols + c))));
        });
        engine.push_back(millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(commands.run("range.write", std::move(input)));
        command.push_back(millisecondsSince(start));
    }
    state.counters["engine_ms"] = median(engine);
    state.counters["command_ms"] = median(command);
    state.counters["ratio"] = median(command) / median(engine);
}

// range.read of 1,000,000 cells as one page, written out as the JSON text a caller receives, against
// reading the same cells' values from the cell store. Both on one workbook; medians and their ratio.
void RangeReadAgainstTheStore(benchmark::State& state) {
    CommandLimits limits;
    limits.maxReadCells = 1'000'000;
    Setup setup(1'000'000, limits);
    auto book = setup.directory->openWorkbooks().front();
    const JSONValue input = JSONValue::object({{"range", "A1:J100000"}, {"maxCells", 1'000'000}});
    std::vector<double> store, command;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const double sum = book->read([](const WorkbookAccess& a) {
            const CellStore& cells = a.workbook.sheets[0]->cells();
            double total = 0;
            for (std::int64_t r = 0; r < 100'000; ++r)
                for (std::int64_t c = 0; c < 10; ++c)
                    if (const auto cell = cells.find(r, c)) {
                        const Value v = cell->computed().scalar();
                        if (v.isNumber()) total += v.asNumber();
                    }
            return total;
        });
        benchmark::DoNotOptimize(sum);
        store.push_back(millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        const std::string text = setup.run("range.read", input).output.text();
        benchmark::DoNotOptimize(text.data());
        command.push_back(millisecondsSince(start));
    }
    state.counters["store_ms"] = median(store);
    state.counters["command_ms"] = median(command);
    state.counters["ratio"] = median(command) / median(store);
}

void AuditFormulas(benchmark::State& state) {
    WorkbookPtr wb = makeWorkbook(1'000'000);  // 100,000 formulas
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    engine.recalculate();
    for (auto _ : state) benchmark::DoNotOptimize(Audit::ModelAuditor::audit(*wb, engine, Audit::AuditOptions()));
}

// 10,000 rows: numbers in A, numbers in B with a numeric text every 500th row, and ten formula columns:
// uniform, text numbers in arithmetic and in an aggregate, one fixed-range sum repeated, a pattern broken
// every 250th row, numbers typed over formulas every 1,000th row, text results, a running total and a
// hardcoded constant.
WorkbookPtr makeAuditWorkbook() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Model"});
    CellStore& store = wb->sheets[0]->cells();
    auto formula = [&](std::int64_t r, std::int64_t c, const std::string& text) {
        store.set(r, c, Cell(Value(), makeFormula(FormulaParser::parse(text))));
    };
    for (std::int64_t r = 0; r < 10'000; ++r) {
        const std::string n = std::to_string(r + 1), up = std::to_string(r);
        store.set(r, 0, Cell(Value::num(static_cast<double>(r + 1))));
        store.set(r, 1, Cell(r % 500 == 7 ? Value::text("12") : Value::num(static_cast<double>(r % 50))));
        if (r % 1000 == 500) {
            store.set(r, 2, Cell(Value::num(5)));
        } else {
            formula(r, 2, "A" + n + "*2");
        }
        formula(r, 3, "A" + n + "+B" + n);
        formula(r, 4, "SUM($A$1:$A$100)*A" + n);
        formula(r, 5, r % 250 == 100 ? "C" + n + "/A" + n + "+1" : "C" + n + "/A" + n);
        formula(r, 6, "IF(A" + n + ">9900,\"big\",A" + n + ")");
        formula(r, 7, "ROUND(E" + n + ",2)");
        formula(r, 8, "H" + n + "-D" + n);
        formula(r, 9, "MAX(A" + n + ",B" + n + ")");
        formula(r, 10, r == 0 ? std::string("A1") : "K" + up + "+A" + n);
        formula(r, 11, "A" + n + "*1.07");
    }
    return wb;
}

void AuditMixedFormulas(benchmark::State& state) {
    DiduzEngine::bootstrap();  // ROUND, IF and MAX come from the function libraries
    WorkbookPtr wb = makeAuditWorkbook();
    CalcEngine engine(wb, FunctionRegistry::standard(), false);
    engine.recalculate();
    Audit::AuditOptions options;
    if (state.range(0) == 1) {
        // The pattern and value-type rules alone: their share of the run.
        using R = Audit::AuditRule;
        options.rules = {R::inconsistentFormula,    R::hardcodedOverwrite, R::duplicatedCalculation,
                         R::textNumberInArithmetic, R::numberStoredAsText, R::mixedTypesInTableColumn,
                         R::textResultInNumericColumn};
    }
    std::size_t findings = 0;
    for (auto _ : state) {
        auto report = Audit::ModelAuditor::audit(*wb, engine, options);
        findings = report.findings.size();
        benchmark::DoNotOptimize(report);
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.SetLabel(state.range(0) == 1 ? "pattern and value-type rules" : "all rules");
}

// The hop alone: an empty task queued from this thread, run on the queue's thread, its answer awaited.
void SerialQueueRoundTrip(benchmark::State& state) {
    Platform::SerialQueue queue("bench.hop");
    std::vector<double> latencies;
    int n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        n = queue.sync([&] { return n + 1; });
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        // A caller does some work of its own between two requests (validating the next input).
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

}  // namespace

BENCHMARK(OneCellRangeWrite)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(LargeRangeWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(RangeReadPaging)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(RangeWriteAgainstEngineWrites)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(RangeReadAgainstTheStore)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(AuditFormulas)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AuditMixedFormulas)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SerialQueueRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
