// The Python runner against the bare interpreter, in turns:
// - an unrestricted run of `pass` (run folder, wrapper, limits, result) against `python3 -I -c pass`;
// - a restricted run of `pass` (the sandbox on top) against the unrestricted one;
// - reading 1M numbers through the bridge against json.loads of the same bytes inside the script;
// - applying a 1M-cell write against a direct set loop of the same values in one transaction;
// - a plotting script's second run (font list cached) against its first;
// - the resident memory of a run that buffers 20M cells.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>

#include "DiduzAutomation/Engine/PythonSnapshot.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/PythonRunner.hpp"
#include "DiduzPython/Sandbox.hpp"
#include "DiduzPython/Wire.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "in_turns.hpp"

namespace {

using namespace DiduzPython;

// Uses the same executable path that bareInterpreter starts, so both sides of that comparison time
// one interpreter. Nothing is probed here. BM_PlotSecondRunVsFirst goes through PythonDiscovery
// instead, because it has to know about installed packages.
PythonInterpreter systemPython() {
    PythonInterpreter p;
    p.path = p.executable = "/usr/bin/python3";
    // Equal prefix and base prefix is how Python describes an installation that is not a virtual
    // environment.
    p.prefix = p.basePrefix = "/usr";
    return p;
}

// Each call builds its own runner, so the runner's set-up is part of the measured time. With false
// it is the measured side of one benchmark and the baseline of the next.
void runPass(bool restricted) {
    PythonRunner runner(systemPython());
    PythonRunOptions options;
    options.restricted = restricted;
    auto result = runner.run("pass\n", options);
    // Comes before the check so that it also happens when the next line throws. The status and the
    // captured text are still read afterwards.
    result.discard();
    // Without the throw, a script that broke off early would enter the timings as a fast run.
    if (!result.succeeded()) throw std::runtime_error("the run failed: " + result.stderrText);
}

void bareInterpreter() {
    Platform::ProcessOptions options;
    options.executable = "/usr/bin/python3";
    // -I makes Python ignore PYTHON* environment variables and the user's own site-packages, so
    // start-up does not depend on the account that runs the benchmark.
    options.arguments = {"-I", "-c", "pass"};
    options.stdinMode = Platform::StdinMode::null;
    Platform::runProcess(options);
}

void BM_UnrestrictedRunVsBareInterpreter(benchmark::State& state) {
    ZelkBench::inTurns(state, "runner_ms", "bare_ms", [] { runPass(false); }, bareInterpreter);
}
BENCHMARK(BM_UnrestrictedRunVsBareInterpreter)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_RestrictedRunVsUnrestricted(benchmark::State& state) {
    // SkipWithError only marks the benchmark and does not leave the function, so the return is
    // needed to keep runPass(true) from being started.
    if (Sandbox::unavailabilityReason()) {
        state.SkipWithError("restricted mode is unavailable here");
        return;
    }
    ZelkBench::inTurns(state, "restricted_ms", "unrestricted_ms", [] { runPass(true); }, [] { runPass(false); });
}
BENCHMARK(BM_RestrictedRunVsUnrestricted)->Iterations(15)->Unit(benchmark::kMillisecond);

// A host whose every read answers 1M numbers in one column.
struct MillionHost final : PythonHost {
    // The address has to match the number of rows pushed below, since usedRange hands it out as
    // the extent of the data.
    PythonRangeData data{"Data", "A1:A1000000", false, {}, {}};
    MillionHost() {
        data.rows.reserve(1'000'000);
        // Values run from 0 to 499,999.5 in steps of 0.5, so every second number has a fraction.
        for (int i = 0; i < 1'000'000; ++i) data.rows.push_back({PythonCell{i * 0.5}});
    }
    // Ignores the requested range, so the script's 'A:A' gets the whole block. Returning by value
    // copies the million rows and leaves the member intact for the next iteration.
    PythonRangeData readRange(const std::optional<std::string>&, const std::string&) override { return data; }
    std::string activeSheetName() override { return "Data"; }
    std::vector<std::string> sheetNames() override { return {"Data"}; }
    std::string selectionA1() override { return "A1"; }
    std::string usedRange(const std::optional<std::string>&) override { return data.a1; }
};

// One script times both reads, so that each turn compares them under the same load.
void BM_BridgeReadVsJsonLoads(benchmark::State& state) {
    MillionHost host;
    const auto bytes = Wire::rangeAnswer(1, host.data);
    const std::string file = "/tmp/zelk-bench-million.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a script opens it.
    std::ofstream(file) << bytes;
    // The file is read between t1 and t2, outside both intervals, so the second figure is
    // json.loads alone. The two printed numbers are milliseconds, bridge first, in the order the
    // sscanf below expects.
    const std::string code =
        "import json, time, zelk\n"
        "t0 = time.perf_counter()\nrows = zelk.read_range('A:A')\nt1 = time.perf_counter()\n"
        "raw = open('" + file + "', 'rb').read()\nt2 = time.perf_counter()\njson.loads(raw)\nt3 = time.perf_counter()\n"
        "print((t1 - t0) * 1000, (t3 - t2) * 1000)\n";
    std::vector<double> bridge, loads, ratios;
    for (auto _ : state) {
        PythonRunner runner(systemPython());
        PythonRunOptions options;
        options.restricted = false;
        auto result = runner.run(code, options, {}, &host);
        result.discard();
        double a = 0, b = 0;
        // Stands in for a success check: a script that stops before its print leaves fewer than
        // two numbers to convert.
        if (std::sscanf(result.stdoutText.c_str(), "%lf %lf", &a, &b) != 2) throw std::runtime_error("the run failed: " + result.stderrText);
        bridge.push_back(a);
        loads.push_back(b);
        ratios.push_back(a / b);
    }
    std::filesystem::remove(file);
    state.counters["bridge_ms"] = ZelkBench::median(bridge);
    state.counters["json_loads_ms"] = ZelkBench::median(loads);
    // The median of the per-turn ratios, which can differ from dividing the two medians above.
    state.counters["ratio"] = ZelkBench::median(ratios);
}
BENCHMARK(BM_BridgeReadVsJsonLoads)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_MillionCellWriteVsSetLoop(benchmark::State& state) {
    PythonWrite block;
    block.anchorA1 = "A1";
    block.rows.reserve(1'000'000);
    for (int r = 0; r < 100'000; ++r) {
        // Row 0 holds 0 to 9 and the last row ends with 999,999. The direct loop below uses the
        // same formula and must change with it.
        for (int c = 0; c < 10; ++c) block.rows.addNumber(double(r * 10 + c));
        block.rows.endRow();
    }
    // Each side starts every turn from an empty workbook and builds it inside its own lambda, so
    // that cost falls on both.
    auto fresh = [] {
        auto wb = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"});
        return std::pair{wb, std::make_shared<DiduzCore::CalcEngine>(wb, DiduzCore::FunctionRegistry::standard(), false)};
    };
    ZelkBench::inTurns(
        state, "plan_apply_ms", "set_loop_ms",
        [&] {
            auto [wb, engine] = fresh();
            auto plans = DiduzAutomation::PythonWritePlan::plan({block}, *wb, 0);
            // One block went into the plan, hence index 0. Planning happens before the transaction
            // opens, but inside the measured lambda.
            engine->transaction("Run Python Script", [&] { plans[0].apply(*engine); });
        },
        [&] {
            auto [wb, engine] = fresh();
            engine->transaction("Direct", [&] {
                for (int r = 0; r < 100'000; ++r)
                    for (int c = 0; c < 10; ++c)
                        engine->set(0, r, c, DiduzCore::CellInput::value(DiduzCore::Value::num(double(r * 10 + c))));
            });
        });
}
BENCHMARK(BM_MillionCellWriteVsSetLoop)->Iterations(5)->Unit(benchmark::kMillisecond);

// The second and later runs find matplotlib's font list in the support folder.
void BM_PlotSecondRunVsFirst(benchmark::State& state) {
    auto found = PythonDiscovery::probe("/usr/bin/python3");
    // The test of found comes first because has() dereferences it, and the early return is what
    // makes *found valid in the loop below.
    if (!found || !found->has("matplotlib") || Sandbox::unavailabilityReason()) {
        state.SkipWithError("matplotlib or restricted mode is unavailable here");
        return;
    }
    const std::string code = "import matplotlib.pyplot as plt\nplt.plot([1, 2, 3])\nplt.title('Line')\n";
    std::vector<double> first, second, ratios;
    for (auto _ : state) {
        auto support = std::filesystem::temp_directory_path() / ("zelk-bench-fonts-" + std::to_string(::getpid()));
        // The first run must start without a cached font list, so anything left under this name is
        // cleared before it.
        std::filesystem::remove_all(support);
        PythonRunOptions options;
        options.supportFolder = support;
        auto timed = [&] {
            PythonRunner runner(*found);
            auto start = std::chrono::steady_clock::now();
            auto result = runner.run(code, options);
            result.discard();
            // A run that succeeds without producing a figure is rejected too, as it would not have
            // timed any plotting.
            if (!result.succeeded() || result.figureBytes.empty()) throw std::runtime_error("the plot failed: " + result.stderrText);
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        // The order matters: this run fills the support folder and the next one finds it filled.
        // Times of 3,000 and 1,200 ms would give a ratio of 0.4.
        first.push_back(timed());
        second.push_back(timed());
        ratios.push_back(second.back() / first.back());
        std::filesystem::remove_all(support);
    }
    state.counters["first_ms"] = ZelkBench::median(first);
    state.counters["second_ms"] = ZelkBench::median(second);
    state.counters["ratio"] = ZelkBench::median(ratios);
}
BENCHMARK(BM_PlotSecondRunVsFirst)->Iterations(3)->Unit(benchmark::kMillisecond);

// Peak resident memory of this process after a run whose script buffered 20M cells (the result holds them).
void BM_TwentyMillionBufferedCells(benchmark::State& state) {
    // Each part is 125 rows of 16,000 cells, 2,000,000 in all, and ten parts make 20M. The anchors
    // A1, A126 and so on to A1126 stack the blocks without overlap. The list repeats one row
    // object 125 times, so the script's own data stays small.
    const std::string code =
        "import zelk\n"
        "row = [1.0] * 16000\n"
        "for part in range(10):\n"
        "    zelk.write('A%d' % (part * 125 + 1), [row] * 125)\n";
    double peakMB = 0, cells = 0;
    for (auto _ : state) {
        PythonRunner runner(systemPython());
        PythonRunOptions options;
        options.restricted = false;
        options.timeout = 300;
        auto result = runner.run(code, options);
        result.discard();
        // Starts again for each run, so the counter reports one run's cells and not a sum over
        // iterations.
        cells = 0;
        for (auto& w : result.writes) cells += double(w.rows.size() * w.columnCount());
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        // Linux reports ru_maxrss in kilobytes, so this gives megabytes. RUSAGE_SELF leaves the
        // Python child process out, and the value is a high-water mark over the life of this
        // process.
        peakMB = double(usage.ru_maxrss) / 1024.0;
    }
    state.counters["cells"] = cells;
    state.counters["peak_rss_mb"] = peakMB;
}
BENCHMARK(BM_TwentyMillionBufferedCells)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
