// The Python runner against the bare interpreter, in turns:
// - an unrestricted run of `pass` (run folder, wrapper, limits, result) against `python3 -I -c pass`;
// - a restricted run of `pass` (the sandbox on top) against the unrestricted one.

#include <benchmark/benchmark.h>

#include "DiduzPython/PythonRunner.hpp"
#include "Platform/Process/ProcessRunner.hpp"
#include "in_turns.hpp"

namespace {

using namespace DiduzPython;

PythonInterpreter systemPython() {
    PythonInterpreter p;
    p.path = p.executable = "/usr/bin/python3";
    p.prefix = p.basePrefix = "/usr";
    return p;
}

void runPass(bool restricted) {
    PythonRunner runner(systemPython());
    PythonRunOptions options;
    options.restricted = restricted;
    auto result = runner.run("pass\n", options);
    result.discard();
    if (!result.succeeded()) throw std::runtime_error("the run failed: " + result.stderrText);
}

void bareInterpreter() {
    Platform::ProcessOptions options;
    options.executable = "/usr/bin/python3";
    options.arguments = {"-I", "-c", "pass"};
    options.stdinMode = Platform::StdinMode::null;
    Platform::runProcess(options);
}

void BM_UnrestrictedRunVsBareInterpreter(benchmark::State& state) {
    ZelkBench::inTurns(state, "runner_ms", "bare_ms", [] { runPass(false); }, bareInterpreter);
}
BENCHMARK(BM_UnrestrictedRunVsBareInterpreter)->Iterations(15)->Unit(benchmark::kMillisecond);

void BM_RestrictedRunVsUnrestricted(benchmark::State& state) {
    if (Sandbox::unavailabilityReason()) {
        state.SkipWithError("restricted mode is unavailable here");
        return;
    }
    ZelkBench::inTurns(state, "restricted_ms", "unrestricted_ms", [] { runPass(true); }, [] { runPass(false); });
}
BENCHMARK(BM_RestrictedRunVsUnrestricted)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
