#pragma once

// Full recalculations of one engine on several threads against the same engine on one thread, timed in
// turns (see in_turns.hpp), with the formula results of both compared bit for bit after every turn.

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "in_turns.hpp"

namespace ZelkBench {

// Every formula result of the workbook, numbers by their bits.
inline std::vector<DiduzCore::Value> formulaResults(DiduzCore::CalcEngine& engine) {
    std::vector<DiduzCore::Value> out;
    for (const auto& sheet : engine.workbook().sheets)
        sheet->cells().forEachFormula([&](std::int64_t, std::int64_t, const DiduzCore::CellView& v) {
            out.push_back(v.formula->value);
        });
    return out;
}

inline bool sameBits(const std::vector<DiduzCore::Value>& a, const std::vector<DiduzCore::Value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind() != b[i].kind()) return false;
        if (a[i].isNumber() ? std::bit_cast<std::uint64_t>(a[i].asNumber()) !=
                                  std::bit_cast<std::uint64_t>(b[i].asNumber())
                            : !(a[i] == b[i]))
            return false;
    }
    return true;
}

// Counters: "parallel_ms" (on `threads` threads, 0 for every processor), "serial_ms", their "ratio", the
// formulas the parallel phase evaluated ("in_parallel") and "same_bits" (1 when every turn gave the same
// results both ways).
inline void parallelAgainstSerial(benchmark::State& state, DiduzCore::CalcEngine& engine,
                                  std::int64_t threads, std::int64_t formulas) {
    const std::int64_t configured = engine.recalcThreads;
    std::int64_t inParallel = 0;
    bool same = true;
    std::vector<DiduzCore::Value> parallel;
    auto full = [&](std::int64_t n) {
        engine.recalcThreads = n;
        engine.markAllDirty();
        const DiduzCore::RecalcStats s = engine.recalculate();
        if (s.evaluated != formulas) state.SkipWithError("not every formula was evaluated");
        return s;
    };
    using Clock = std::chrono::steady_clock;
    std::vector<double> parallelMs, serialMs, ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        inParallel = full(threads).parallel;
        const auto middle = Clock::now();
        parallel = formulaResults(engine);
        const auto restart = Clock::now();
        full(1);
        const auto end = Clock::now();
        same = same && sameBits(parallel, formulaResults(engine));
        parallelMs.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        serialMs.push_back(std::chrono::duration<double, std::milli>(end - restart).count());
        ratios.push_back(parallelMs.back() / serialMs.back());
    }
    state.counters["parallel_ms"] = median(parallelMs);
    state.counters["serial_ms"] = median(serialMs);
    state.counters["ratio"] = median(ratios);
    engine.recalcThreads = configured;
    state.counters["in_parallel"] = static_cast<double>(inParallel);
    state.counters["same_bits"] = same ? 1 : 0;
}

}  // namespace ZelkBench
