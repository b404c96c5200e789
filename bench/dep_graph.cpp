// Dependency graph: registration of precedents and the cost of finding the dependents of one cell.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "DiduzCore/Engine/DepGraph.hpp"

using namespace DiduzCore;

namespace {

constexpr std::int64_t kRows = 100000;  // rows that precedents point into
constexpr std::int64_t kCols = 200;     // columns that precedents point into

AreaRef makeArea(std::int64_t sheet, std::int64_t r0, std::int64_t c0, std::int64_t r1, std::int64_t c1) {
    AreaRef a;
    a.sheet = sheet;
    a.range = RangeRef(r0, c0, r1, c1);
    return a;
}

// A range precedent as formulas write them: mostly one-column windows (SUM(B10:B500)), some blocks of a few
// columns, optionally a few ranges wider than 64 columns.
AreaRef randomRange(std::mt19937_64& rng, bool allowWide) {
    std::uniform_int_distribution<std::int64_t> row(0, kRows - 1), col(0, kCols - 1), len(1, 1000);
    std::uniform_int_distribution<int> shape(0, 99);
    const std::int64_t r0 = row(rng), c0 = col(rng);
    const std::int64_t r1 = std::min(kRows - 1, r0 + len(rng));
    const int s = shape(rng);
    if (s < 65) return makeArea(0, r0, c0, r1, c0);
    if (s < 98 || !allowWide) return makeArea(0, r0, c0, r1, c0 + 1 + static_cast<std::int64_t>(s % 9));
    return makeArea(0, r0, 0, r1, 100 + static_cast<std::int64_t>(s));  // 101+ columns
}

AreaRef randomCell(std::mt19937_64& rng) {
    std::uniform_int_distribution<std::int64_t> row(0, kRows - 1), col(0, kCols - 1);
    const std::int64_t r = row(rng), c = col(rng);
    return makeArea(0, r, c, r, c);
}

std::uint64_t dependentKey(std::int64_t i) {
    return CellKey::make(1, i % 1000000, 300 + i / 1000000);
}

struct Edge {
    AreaRef precedent;
    std::uint64_t dependent;
};

// One million precedents: 70% one-cell, 30% ranges.
std::vector<Edge> millionEdges() {
    std::mt19937_64 rng(42);
    std::vector<Edge> edges;
    edges.reserve(1000000);
    std::uniform_int_distribution<int> kind(0, 9);
    for (std::int64_t i = 0; i < 1000000; ++i) {
        edges.push_back({kind(rng) < 7 ? randomCell(rng) : randomRange(rng, true), dependentKey(i / 3)});
    }
    return edges;
}

void BM_Register1M(benchmark::State& state) {
    const auto edges = millionEdges();
    for (auto _ : state) {
        DepGraph g;
        for (const auto& e : edges) g.add(e.precedent, e.dependent);
        benchmark::DoNotOptimize(g);
        state.PauseTiming();
        { DepGraph drop = std::move(g); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(edges.size()));
}
BENCHMARK(BM_Register1M)->Unit(benchmark::kMillisecond);

// One million precedents as a filled-down sheet writes them: 250,000 rows of formulas, each reading two
// neighbouring cells, a running window of 10 rows in one column and a block of three columns in its row.
void BM_Register1MFilledDown(benchmark::State& state) {
    std::vector<Edge> edges;
    edges.reserve(1000000);
    for (std::int64_t row = 0; row < 250000; ++row) {
        const std::uint64_t dependent = CellKey::make(0, row, 10);
        edges.push_back({makeArea(0, row, 0, row, 0), dependent});
        edges.push_back({makeArea(0, row, 1, row, 1), dependent});
        edges.push_back({makeArea(0, std::max<std::int64_t>(0, row - 9), 2, row, 2), dependent});
        edges.push_back({makeArea(0, row, 3, row, 5), dependent});
    }
    for (auto _ : state) {
        DepGraph g;
        for (const auto& e : edges) g.add(e.precedent, e.dependent);
        benchmark::DoNotOptimize(g);
        state.PauseTiming();
        { DepGraph drop = std::move(g); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(edges.size()));
}
BENCHMARK(BM_Register1MFilledDown)->Unit(benchmark::kMillisecond);

void BM_RegisterThenUnregister1M(benchmark::State& state) {
    const auto edges = millionEdges();
    for (auto _ : state) {
        DepGraph g;
        for (const auto& e : edges) g.add(e.precedent, e.dependent);
        for (const auto& e : edges) g.remove(e.precedent, e.dependent);
        benchmark::DoNotOptimize(g);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(edges.size()) * 2);
}
BENCHMARK(BM_RegisterThenUnregister1M)->Unit(benchmark::kMillisecond);

// 100,000 range precedents (plus 100,000 one-cell precedents); state.range(0) = 1 adds ~2% of ranges wider
// than 64 columns.
struct QueryFixture {
    DepGraph graph;
    std::vector<AreaRef> ranges;
    std::vector<AreaRef> probes;

    explicit QueryFixture(bool allowWide) {
        std::mt19937_64 rng(7);
        for (std::int64_t i = 0; i < 100000; ++i) {
            ranges.push_back(randomRange(rng, allowWide));
            graph.add(ranges.back(), dependentKey(i));
            graph.add(randomCell(rng), dependentKey(i));
        }
        for (int i = 0; i < 4096; ++i) probes.push_back(randomCell(rng));
    }
};

void BM_Dependents100kRanges(benchmark::State& state) {
    QueryFixture f(state.range(0) != 0);
    std::vector<std::uint64_t> out;
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const RangeRef& p = f.probes[i++ & 4095].range;
        out.clear();
        f.graph.dependents(0, p.r0, p.c0, out);
        found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["deps/query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Dependents100kRanges)->Arg(0)->Arg(1);

// Baseline: what a graph without a shape index pays, a scan of every range precedent per query.
void BM_BaselineScanAllRanges(benchmark::State& state) {
    QueryFixture f(state.range(0) != 0);
    std::vector<std::uint64_t> out;
    std::size_t i = 0;
    for (auto _ : state) {
        const RangeRef& p = f.probes[i++ & 4095].range;
        out.clear();
        for (std::size_t k = 0; k < f.ranges.size(); ++k) {
            const RangeRef& r = f.ranges[k].range;
            if (r.r0 <= p.r0 && p.r0 <= r.r1 && r.c0 <= p.c0 && p.c0 <= r.c1) out.push_back(k);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BaselineScanAllRanges)->Arg(0)->Arg(1);

}  // namespace
