#pragma once

// Timing of a measurement against its baseline in turns: on a machine that other work shares, a pair
// measured seconds apart sees different load, while the two halves of one turn see nearly the same.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace ZelkBench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The processor time of the whole process so far (every thread, user and system), in seconds: the
// machine's other work sways it less than the time taken.
inline double processorSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// Runs a shell command to its end: its wall time in milliseconds, or -1 when it does not succeed.
inline double commandMs(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs `ours` then `theirs` once per iteration, each timed on its own. Reports the medians of both times
// and of the turns' ratios ("ratio").
template <class Ours, class Theirs>
void inTurns(benchmark::State& state, const char* oursName, const char* theirsName, Ours&& ours, Theirs&& theirs) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> oursMs, theirsMs, ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        ours();
        const auto middle = Clock::now();
        theirs();
        const auto end = Clock::now();
        oursMs.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        theirsMs.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        ratios.push_back(oursMs.back() / theirsMs.back());
    }
    state.counters[oursName] = median(oursMs);
    state.counters[theirsName] = median(theirsMs);
    state.counters["ratio"] = median(ratios);
}

// Runs two shell commands in turns, each timed as a whole process. Reports the medians of both times and of
// the turns' ratios under the given counter names; when a command fails, skips the benchmark with an error
// and reports nothing.
inline void commandsInTurns(benchmark::State& state, const std::string& ours, const std::string& theirs,
                            const char* oursName, const char* theirsName, const char* ratioName) {
    std::vector<double> oursMs, theirsMs, ratios;
    for (auto _ : state) {
        const double a = commandMs(ours), b = commandMs(theirs);
        if (a < 0 || b < 0) {
            state.SkipWithError("a process failed");
            return;
        }
        oursMs.push_back(a);
        theirsMs.push_back(b);
        ratios.push_back(a / b);
    }
    state.counters[oursName] = median(oursMs);
    state.counters[theirsName] = median(theirsMs);
    state.counters[ratioName] = median(ratios);
}

}  // namespace ZelkBench
