// The workflow engine against the work it hands to its step handlers, in turns:
// - 1,000 Set cell steps through the engine (substitution, decoding, results) against the same writes
//   made directly on a calculation engine;
// - an Import file into sheet step of a 1M-cell CSV against the reader plus the same inserts, and the
//   resident peak of that run against the heap its workbook keeps;
// - the per-file copy an isolated loop makes of a 1M-cell workbook (shared, copy-on-write storage) against a
//   deep copy of every cell.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "DiduzAutomation/Engine/WorkflowEngine.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/InputParser.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "in_turns.hpp"
#include "io_sample.hpp"

namespace {

using namespace DiduzAutomation;
namespace fs = std::filesystem;
using O = JSONValue::Object;

const fs::path& folder() {
    static const fs::path dir = [] {
        const fs::path p = fs::temp_directory_path() / "zelk-bench-workflow";
        fs::create_directories(p);
        return p;
    }();
    return dir;
}

WorkflowHostPtr host() { return std::make_shared<StandardWorkflowHost>(folder(), std::vector<fs::path>{}, std::vector<fs::path>{}, true); }

Workflow workflowOf(std::vector<WorkflowStep> steps) {
    Workflow w;
    w.steps = Workflow::itemsOf(std::move(steps));
    return w;
}

void trivialSteps(benchmark::State& state) {
    DiduzEngine::bootstrap();
    std::vector<WorkflowStep> steps;
    for (int i = 0; i < 1000; ++i)
        steps.push_back(WorkflowStep(StepKind::setCell, O{{"cell", "A" + std::to_string(i + 1)}, {"input", std::to_string(i)}}));
    const Workflow w = workflowOf(std::move(steps));
    const DiduzCore::InputParser parser(DiduzCore::InputLocale::named("en_US_POSIX"), false);
    ZelkBench::inTurns(
        state, "engine_ms", "direct_ms",
        [&] {
            WorkflowEngine engine(host());
            auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
            benchmark::DoNotOptimize(engine.run(w, {}, book, std::nullopt, nullptr));
        },
        [&] {
            auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
            DiduzCore::CalcEngine calc(book, DiduzCore::FunctionRegistry::standard(), true);
            for (int i = 0; i < 1000; ++i) calc.setInput(0, i, 0, std::to_string(i), parser);
            benchmark::DoNotOptimize(calc.formulaCount());
        });
}

const fs::path& millionCellCSV() {
    static const fs::path file = [] {
        const fs::path p = folder() / "cells.csv";
        std::ofstream out(p);
        for (int c = 0; c < 10; ++c) out << (c ? "," : "") << "c" << c;
        out << "\n";
        for (int r = 0; r < 100'000; ++r) {
            for (int c = 0; c < 10; ++c) out << (c ? "," : "") << (r * 10 + c);
            out << "\n";
        }
        return p;
    }();
    return file;
}

void importMillionCells(benchmark::State& state) {
    DiduzEngine::bootstrap();
    DiduzIO::registerFileFormats();
    const Workflow w = workflowOf({WorkflowStep(StepKind::newWorkbook, O{}),
                                   WorkflowStep(StepKind::importFile, O{{"path", millionCellCSV().string()}, {"diduz", "Data"}})});
    ZelkBench::inTurns(
        state, "engine_ms", "direct_ms",
        [&] {
            WorkflowEngine engine(host());
            benchmark::DoNotOptimize(engine.run(w, {}, nullptr, std::nullopt, nullptr));
        },
        [&] {
            const auto loaded = DiduzIO::WorkbookReader::load(millionCellCSV(), std::nullopt);
            auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1", "Data"});
            DiduzCore::CalcEngine calc(book, DiduzCore::FunctionRegistry::standard(), true);
            calc.transaction("Import File", [&] {
                loaded.workbook->sheets[0]->cells().forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& v) {
                    calc.set(1, r, c, DiduzCore::CellInput::value(v.value));
                });
            });
            benchmark::DoNotOptimize(book);
        });
}

// The resident peak of one run of the import against what the run leaves, the workbook it produced; and
// the same for the reader alone, the floor of any import that reads the file whole.
void importMemory(benchmark::State& state) {
    DiduzEngine::bootstrap();
    DiduzIO::registerFileFormats();
    const Workflow w = workflowOf({WorkflowStep(StepKind::newWorkbook, O{}),
                                   WorkflowStep(StepKind::importFile, O{{"path", millionCellCSV().string()}, {"diduz", "Data"}})});
    std::vector<double> runPeak, runRatio, readerRatio, workbook;
    for (auto _ : state) {
        ZelkBench::MemoryProbe probe;
        probe.start();
        {
            WorkflowEngine engine(host());
            auto result = engine.run(w, {}, nullptr, std::nullopt, nullptr);
            probe.stop();
            benchmark::DoNotOptimize(result);
        }
        runPeak.push_back(probe.peakMiB());
        runRatio.push_back(probe.ratio());
        workbook.push_back(probe.keptMiB());
        probe.start();
        {
            auto loaded = DiduzIO::WorkbookReader::load(millionCellCSV(), std::nullopt);
            probe.stop();
            benchmark::DoNotOptimize(loaded);
        }
        readerRatio.push_back(probe.ratio());
    }
    state.counters["peakMiB"] = ZelkBench::median(runPeak);
    state.counters["workbookMiB"] = ZelkBench::median(workbook);
    state.counters["peak/workbook"] = ZelkBench::median(runRatio);
    state.counters["reader_peak/workbook"] = ZelkBench::median(readerRatio);
}

void isolatedCopy(benchmark::State& state) {
    DiduzEngine::bootstrap();
    DiduzIO::registerFileFormats();
    const auto book = DiduzIO::WorkbookReader::load(millionCellCSV(), std::nullopt).workbook;
    ZelkBench::inTurns(
        state, "loop_copy_ms", "deep_copy_ms",
        [&] {
            // What an isolated loop does per file: a deep copy adopted with its engine.
            auto copy = book->clone();
            DiduzCore::CalcEngine calc(copy, DiduzCore::FunctionRegistry::standard(), true);
            benchmark::DoNotOptimize(calc.formulaCount());
        },
        [&] {
            // A deep copy: every cell written into a new workbook.
            auto copy = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
            auto& cells = copy->sheets[0]->cells();
            book->sheets[0]->cells().forEachAll([&](std::int64_t r, std::int64_t c, const DiduzCore::CellView& v) { cells.set(r, c, DiduzCore::Cell(v)); });
            benchmark::DoNotOptimize(copy);
        });
}

}  // namespace

BENCHMARK(trivialSteps)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(importMillionCells)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(importMemory)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(isolatedCopy)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK_MAIN();
