// A workbook shaped like a financial model, as bench/whole/fin_model.py writes it: a sheet of assumptions
// ("Inputs") and 20 unit sheets of 2,000 monthly rows by 30 columns of short formulas referring to the
// previous row, the previous unit's sheet and the assumptions, with SUMIFS, INDEX/MATCH and NPV (1,200,000
// formulas). Timed in turns: the edit of one assumption cell (a unit's discount rate) with the incremental
// recalculation that follows, against a full recalculation of the same engine; and a full recalculation
// with the parallel phase on 4 threads and on every processor, against the serial pass. And the whole of
// `zelk-sheet recalc` of the model saved as XLSX, in process and split: loading the package from memory,
// building the engine's graph, the full pass, saving the package into memory (counters in seconds,
// medians); the graph's build alone over the loaded model; that save alone, repeated; that save to a
// file, as a save writes it against the package written after it is made; and the load alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Engine/RecalcUntilSettled.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzIO/SaveOptions.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/XLSX/XLSXReader.hpp"
#include "DiduzIO/XLSX/XLSXWriter.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "in_turns.hpp"
#include "recalc_threads.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzCore;

namespace {

constexpr int kUnits = 20;
constexpr std::int64_t kRows = 2'000;
constexpr std::int64_t kFormulas = kUnits * kRows * 30;
constexpr int kEditedUnit = 10;  // its discount rate is Inputs!E10

std::string unitName(int s) {
    return std::string("Unit") + (s < 10 ? "0" : "") + std::to_string(s);
}

// The 30 formula texts of row r (1-based) of unit sheet s, column A first (fin_model.py's unit_formulas).
std::vector<std::string> unitFormulas(int s, std::int64_t r) {
    const std::string R = std::to_string(r), up = std::to_string(r - 1), S = std::to_string(s);
    const std::string prev = s > 1 ? "'" + unitName(s - 1) + "'!" : "";
    const std::string last = std::to_string(std::min<std::int64_t>(r + 11, kRows)), rows = std::to_string(kRows);
    const auto at = [&](const char* col) { return std::string(col) + R; };
    const auto above = [&](const char* col) { return std::string(col) + up; };
    return {
        r == 1 ? "Inputs!$K$2" : above("A") + "+1",
        "MOD(" + at("A") + "-1,12)+1",
        s == 1 ? "100+MOD(" + at("A") + "*7,13)" : prev + at("C") + "*(1+Inputs!$B$" + S + ")",
        "INDEX(Inputs!$I$1:$I$12,MATCH(" + at("B") + ",Inputs!$H$1:$H$12,0))",
        at("C") + "*" + at("D"),
        at("E") + "*Inputs!$C$" + S,
        at("E") + "-" + at("F"),
        r == 1 ? at("G") + "*0.1" : above("H") + "*(1+Inputs!$K$1/12)",
        at("G") + "-" + at("H"),
        "ROUND(" + at("E") + "*0.05,2)",
        at("I") + "-" + at("J"),
        "MAX(0," + at("K") + "*Inputs!$D$" + S + ")",
        at("K") + "-" + at("L"),
        r == 1 ? at("M") : above("N") + "+" + at("M"),
        r == 1 ? (s == 1 ? "Inputs!$F$" + S + "+M1" : prev + "O" + rows + "+M1") : above("O") + "+" + at("M"),
        "SUMIFS($E$1:$E$" + rows + ",$B$1:$B$" + rows + "," + at("B") + ")",
        "IF(" + at("P") + "=0,0," + at("E") + "/" + at("P") + ")",
        "SUMIFS($E$1:$E$" + rows + ",$A$1:$A$" + rows + ",\"<=\"&" + at("A") + ")",
        "Inputs!$E$" + S + "/12",
        "NPV(" + at("S") + "," + at("M") + ":M" + last + ")",
        at("T") + "+" + at("O"),
        s == 1 ? "0" : at("M") + "-" + prev + at("M"),
        r == 1 ? "0" : "IF(" + above("E") + "=0,0," + at("E") + "/" + above("E") + "-1)",
        "IF(" + at("E") + "=0,0," + at("M") + "/" + at("E") + ")",
        r < 3 ? at("E") : "AVERAGE(E" + std::to_string(r - 2) + ":" + at("E") + ")",
        "INDEX(Inputs!$I$1:$I$12,MATCH(MOD(" + at("A") + ",12)+1,Inputs!$H$1:$H$12,0))*" + at("X"),
        "IF(" + at("M") + "<0,1,0)",
        r == 1 ? at("AA") : above("AB") + "+" + at("AA"),
        r == 1 ? "Inputs!$G$" + S : "MAX(0," + above("AC") + "-" + at("M") + "*0.1)",
        at("AC") + "*Inputs!$K$1/12",
    };
}

WorkbookPtr buildModel() {
    std::vector<std::string> names{"Inputs"};
    for (int s = 1; s <= kUnits; ++s) names.push_back(unitName(s));
    auto wb = std::make_shared<Workbook>(names);
    CellStore& inputs = wb->sheets[0]->cells();
    const auto put = [&](std::int64_t r, std::int64_t c, double x) { inputs.set(r - 1, c - 1, Cell(Value::num(x))); };
    for (int s = 1; s <= kUnits; ++s) {
        put(s, 2, 0.002 + s * 0.0001);
        put(s, 3, 0.55 + s * 0.005);
        put(s, 4, 0.25);
        put(s, 5, 0.07 + s * 0.001);
        put(s, 6, 1000.0 * s);
        put(s, 7, 5000.0 + 100 * s);
    }
    for (int k = 1; k <= 12; ++k) {
        put(k, 8, k);
        put(k, 9, 10.0 + k * 0.75);
    }
    put(1, 11, 0.02);
    put(2, 11, 1.0);
    for (int s = 1; s <= kUnits; ++s) {
        CellStore& cells = wb->sheets[static_cast<std::size_t>(s)]->cells();
        for (std::int64_t r = 1; r <= kRows; ++r) {
            const std::vector<std::string> formulas = unitFormulas(s, r);
            for (std::size_t c = 0; c < formulas.size(); ++c)
                cells.set(r - 1, static_cast<std::int64_t>(c), Cell(Value(), makeFormula(FormulaParser::parse(formulas[c]))));
        }
    }
    return wb;
}

// The model's engine, shared by the benchmarks (built once: it holds the model's 1,200,000 formulas).
CalcEngine& modelEngine() {
    DiduzEngine::bootstrap();
    static WorkbookPtr wb = buildModel();
    static auto engine = std::make_unique<CalcEngine>(wb, FunctionRegistry::standard(), false);
    engine->setUndoLimit(0);
    return *engine;
}

// The model recalculated and saved as XLSX into memory.
std::vector<std::uint8_t> recalculatedPackage() {
    CalcEngine& engine = modelEngine();
    engine.recalculate();
    return DiduzIO::XLSXWriter::data(engine.workbook(), false, DiduzIO::SaveOptions(), nullptr).data;
}

void BM_FinModelEditAgainstFull(benchmark::State& state) {
    CalcEngine* const engine = &modelEngine();
    engine->markAllDirty();
    if (engine->recalculate().evaluated != kFormulas) state.SkipWithError("not every formula was evaluated");
    double rate = 0.07 + kEditedUnit * 0.001;
    std::int64_t dependents = 0;
    ZelkBench::inTurns(
        state, "edit_ms", "full_ms",
        [&] {
            rate += 0.0001;
            engine->set(0, kEditedUnit - 1, 4, CellInput::value(Value::num(rate)));
            dependents = engine->recalculate().evaluated;
        },
        [&] {
            engine->markAllDirty();
            if (engine->recalculate().evaluated != kFormulas) state.SkipWithError("not every formula was evaluated");
        });
    state.counters["edit_dependents"] = static_cast<double>(dependents);
}
BENCHMARK(BM_FinModelEditAgainstFull)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A full recalculation on 4 threads and on every processor (argument 0) against one thread.
void BM_FinModelParallelAgainstSerial(benchmark::State& state) {
    CalcEngine& engine = modelEngine();
    engine.recalculate();
    ZelkBench::parallelAgainstSerial(state, engine, state.range(0), kFormulas);
}
BENCHMARK(BM_FinModelParallelAgainstSerial)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Load, graph, pass and save of the model's XLSX package, as `zelk-sheet recalc` does them.
void BM_FinModelWholeSplit(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    std::vector<std::uint8_t> package = recalculatedPackage();
    std::vector<double> load, graph, pass, save;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        DiduzIO::ZipArchive archive{std::vector<std::uint8_t>(package)};
        const DiduzIO::LoadResult loaded =
            DiduzIO::XLSXReader::read(archive, DiduzIO::LoadOptions(), nullptr, static_cast<std::int64_t>(package.size()));
        const auto t1 = Clock::now();
        auto engine = std::make_unique<CalcEngine>(loaded.workbook, FunctionRegistry::standard(), true);
        const auto t2 = Clock::now();
        engine->markAllDirty();
        if (recalculateUntilSettled(*engine).evaluated != kFormulas) state.SkipWithError("not every formula was evaluated");
        engine.reset();
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(DiduzIO::XLSXWriter::data(*loaded.workbook, false, DiduzIO::SaveOptions(), nullptr));
        const auto t4 = Clock::now();
        load.push_back(seconds(t0, t1));
        graph.push_back(seconds(t1, t2));
        pass.push_back(seconds(t2, t3));
        save.push_back(seconds(t3, t4));
    }
    state.counters["load_s"] = ZelkBench::median(load);
    state.counters["graph_s"] = ZelkBench::median(graph);
    state.counters["pass_s"] = ZelkBench::median(pass);
    state.counters["save_s"] = ZelkBench::median(save);
    state.counters["package_MB"] = static_cast<double>(package.size()) / 1e6;
}
BENCHMARK(BM_FinModelWholeSplit)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The graph's build alone over the model as the load leaves it (its records where the reader put them),
// repeated: the time and the processor time it takes (seconds, medians).
void BM_FinModelGraph(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::uint8_t> package = recalculatedPackage();
    const auto bytes = static_cast<std::int64_t>(package.size());
    DiduzIO::ZipArchive archive{std::move(package)};
    const DiduzIO::LoadResult loaded = DiduzIO::XLSXReader::read(archive, DiduzIO::LoadOptions(), nullptr, bytes);
    std::vector<double> graph, processor;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double p0 = ZelkBench::processorSeconds();
        auto engine = std::make_unique<CalcEngine>(loaded.workbook, FunctionRegistry::standard(), true);
        graph.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        processor.push_back(ZelkBench::processorSeconds() - p0);
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    state.counters["graph_s"] = ZelkBench::median(graph);
    state.counters["cpu_s"] = ZelkBench::median(processor);
}
BENCHMARK(BM_FinModelGraph)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// The recalculated model saved as XLSX into memory, alone (the save of the split above, repeated).
void BM_FinModelSave(benchmark::State& state) {
    CalcEngine& engine = modelEngine();
    engine.recalculate();
    for (auto _ : state)
        benchmark::DoNotOptimize(DiduzIO::XLSXWriter::data(engine.workbook(), false, DiduzIO::SaveOptions(), nullptr));
}
BENCHMARK(BM_FinModelSave)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The recalculated model saved to a file that replaces the one saved before, in turns: as a save does it
// (the sheets' entries written to the temporary while the last sheets print, flushed ahead), against the
// package made in memory first and then written and flushed as a whole.
void BM_FinModelSaveToFile(benchmark::State& state) {
    CalcEngine& engine = modelEngine();
    engine.recalculate();
    const TestSupport::TempDir dir{"zelk-bench-save"};
    const auto early = dir / "early.xlsx", after = dir / "after.xlsx";
    ZelkBench::inTurns(
        state, "early_ms", "after_ms",
        [&] { DiduzIO::XLSXWriter::save(engine.workbook(), false, DiduzIO::SaveOptions(), nullptr, early); },
        [&] {
            DiduzIO::FileIO::writeAtomically(after, DiduzIO::XLSXWriter::dataInRuns(engine.workbook(), false, DiduzIO::SaveOptions(), nullptr).runs);
        });
}
BENCHMARK(BM_FinModelSaveToFile)->Unit(benchmark::kMillisecond)->Iterations(12)->UseRealTime();

// Loading the saved model alone, from memory, as the whole run's load does: the time and the processor
// time it takes (seconds, medians).
void BM_FinModelLoad(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::uint8_t> package = recalculatedPackage();
    std::vector<double> load, processor;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double p0 = ZelkBench::processorSeconds();
        DiduzIO::ZipArchive archive{std::vector<std::uint8_t>(package)};
        const DiduzIO::LoadResult loaded =
            DiduzIO::XLSXReader::read(archive, DiduzIO::LoadOptions(), nullptr, static_cast<std::int64_t>(package.size()));
        load.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        processor.push_back(ZelkBench::processorSeconds() - p0);
        benchmark::DoNotOptimize(loaded.workbook);
    }
    state.counters["load_s"] = ZelkBench::median(load);
    state.counters["cpu_s"] = ZelkBench::median(processor);
}
BENCHMARK(BM_FinModelLoad)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace
