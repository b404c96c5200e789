// Value operations on hot paths: copying, ordering texts (ASCII fast path against the collator),
// numeric text and the general text of numbers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "DiduzCore/Model/Value.hpp"

using namespace DiduzCore;

namespace {
// Random texts of 3 to 12 letters from a fixed seed, so every run sorts the same data. The accent
// takes no random draw, so both variants hold the same letters in the same order and differ only
// in the ending.
std::vector<Value> makeTexts(std::size_t n, bool accented) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(3, 12);
    std::uniform_int_distribution<int> letter(0, 25);
    std::vector<Value> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string s;
        int l = len(rng);
        // Every third letter is a capital, as in "AbcDe", so the comparison has to deal with mixed
        // case.
        for (int k = 0; k < l; ++k) s.push_back(static_cast<char>((k % 3 == 0 ? 'A' : 'a') + letter(rng)));
        if (accented) s += "\u00E9";
        out.push_back(Value::text(s));
    }
    return out;
}

void sortTexts(benchmark::State& state, bool accented) {
    const auto base = makeTexts(static_cast<std::size_t>(state.range(0)), accented);
    for (auto _ : state) {
        // Sorting works in place, so each round starts from a fresh unsorted copy; without it
        // later rounds would sort sorted data. The copy is timed in both variants.
        auto v = base;
        std::sort(v.begin(), v.end(), [](const Value& a, const Value& b) { return compareValues(a, b) < 0; });
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
}  // namespace

static void BM_SortASCIITexts(benchmark::State& state) {
    sortTexts(state, false);
}
BENCHMARK(BM_SortASCIITexts)->Arg(10000);

static void BM_SortAccentedTexts(benchmark::State& state) {
    sortTexts(state, true);
}
BENCHMARK(BM_SortAccentedTexts)->Arg(10000);

static void BM_CopyTextValue(benchmark::State& state) {
    // Each benchmark thread runs this function and makes its own value, so the eight threads do
    // not copy one common text.
    const Value v = Value::text("a shared text that is not copied");
    for (auto _ : state) {
        Value c = v;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CopyTextValue)->Threads(1)->Threads(8);

static void BM_ParseNumber(benchmark::State& state) {
    const std::vector<std::string> texts = {"1,234.5", "($1,234)", "50%", "1e3", "abc", "  42  ", "0.000123"};
    std::size_t i = 0;
    // Cycles through the seven texts, so the figure is an average over accepted and rejected
    // forms, not the cost of one.
    for (auto _ : state) benchmark::DoNotOptimize(Value::parseNumber(texts[i++ % texts.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseNumber);

static void BM_GeneralString(benchmark::State& state) {
    const std::vector<double> xs = {0.1 + 0.2, 123456, 1.0 / 3, 1e20, 2.5e-7, -42.125};
    std::size_t i = 0;
    // Takes the six numbers in turn, mixing long fractions, an integer and very large and small
    // magnitudes.
    for (auto _ : state) benchmark::DoNotOptimize(Value::generalString(xs[i++ % xs.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneralString);
