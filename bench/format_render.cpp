// Rendering cells through number formats, by format kind, on one thread and on eight threads that
// share the process-wide format cache. Items processed = cells rendered.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzCore/Model/Value.hpp"
#include "DiduzFormat/NumberFormat.hpp"

using DiduzCore::Value;
using DiduzFormat::FormatLocale;
using DiduzFormat::NumberFormat;

namespace {

// Number of values in each fixture. As a power of two it makes i / kBatch in positive() an exact
// binary fraction.
constexpr std::size_t kBatch = 1024;

// Deterministic pseudo-random numbers of a few magnitudes, like a column of real data.
std::vector<Value> numbers(double scale, bool wholeOnly = false) {
    std::vector<Value> out;
    out.reserve(kBatch);
    // The xorshift state must start nonzero: shifts and xors of zero give zero, so the sequence
    // would never leave it. The fixed seed gives each run the same values.
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i < kBatch; ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // The shift keeps the top 53 bits, as many as a double holds exactly, and the divisor is
        // 2^53, so the quotient stays below 1.
        double unit = static_cast<double>(s >> 11) / 9007199254740992.0;  // [0, 1)
        double x = unit * scale;
        // The cast drops the fraction toward zero, so scale must stay within the range of int64.
        if (wholeOnly) x = static_cast<double>(static_cast<std::int64_t>(x));
        // Indexes 0, 5, 10 and so on turn negative, 205 of the 1024, so formats with a negative
        // section use both sections.
        if (i % 5 == 0) x = -x;
        out.push_back(Value::num(x));
    }
    return out;
}

// Evenly spaced values from lo up to, but not including, hi. From 45000 to 45001 the step is
// 1/1024 of a day, about 84.4 seconds, so times cover one whole day.
std::vector<Value> positive(double lo, double hi) {
    std::vector<Value> out;
    out.reserve(kBatch);
    for (std::size_t i = 0; i < kBatch; ++i)
        out.push_back(Value::num(lo + (hi - lo) * (static_cast<double>(i) / kBatch)));
    return out;
}

std::vector<Value> texts() {
    std::vector<Value> out;
    for (std::size_t i = 0; i < kBatch; ++i) out.push_back(Value::text("item " + std::to_string(i)));
    return out;
}

// The format code is passed again for every cell, so the timing includes finding the format as
// well as rendering.
void renderBatch(benchmark::State& state, const std::string& code, const std::vector<Value>& values) {
    const FormatLocale& locale = FormatLocale::enUS();
    for (auto _ : state) {
        for (const Value& v : values) {
            auto r = NumberFormat::renderCached(code, v, locale, false, std::nullopt);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(values.size()));
}

// The same through cached() and a shared reference per cell (what a caller holding the format pays).
void renderShared(benchmark::State& state, const std::string& code, const std::vector<Value>& values) {
    const FormatLocale& locale = FormatLocale::enUS();
    for (auto _ : state) {
        for (const Value& v : values) {
            // cached() runs inside the loop, so its lookup is timed for each cell too.
            auto r = NumberFormat::cached(code)->render(v, locale, false, std::nullopt);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(values.size()));
}

void BM_General(benchmark::State& s) {
    // A static local is initialized once even when eight threads arrive together; they then share
    // the read-only values, and building them stays outside the timed loop.
    static const auto v = numbers(1e6);
    renderBatch(s, "General", v);
}
void BM_GeneralWholeNumbers(benchmark::State& s) {
    static const auto v = numbers(1e6, true);
    renderBatch(s, "General", v);
}
void BM_FixedThousands(benchmark::State& s) {
    static const auto v = numbers(1e7);
    renderBatch(s, "#,##0.00", v);
}
void BM_Percent(benchmark::State& s) {
    static const auto v = numbers(2);
    renderBatch(s, "0.0%", v);
}
void BM_Currency(benchmark::State& s) {
    static const auto v = numbers(1e5);
    renderBatch(s, "$#,##0.00_);[Red]($#,##0.00)", v);
}
void BM_Scientific(benchmark::State& s) {
    static const auto v = numbers(1e12);
    renderBatch(s, "0.00E+00", v);
}
void BM_Fraction(benchmark::State& s) {
    static const auto v = numbers(100);
    renderBatch(s, "# ?/?", v);
}
void BM_Date(benchmark::State& s) {
    static const auto v = positive(30000, 50000);
    renderBatch(s, "yyyy-mm-dd", v);
}
void BM_Time(benchmark::State& s) {
    static const auto v = positive(45000, 45001);
    renderBatch(s, "h:mm:ss AM/PM", v);
}
void BM_Text(benchmark::State& s) {
    static const auto v = texts();
    renderBatch(s, "@", v);
}
// Uses the values and format code of BM_FixedThousands, so the two differ only in the call path.
void BM_FixedThousandsSharedRef(benchmark::State& s) {
    static const auto v = numbers(1e7);
    renderShared(s, "#,##0.00", v);
}

}  // namespace

// Registers the function twice, with one thread and with eight. Wall-clock time makes the item
// rates show how throughput scales across threads.
#define ZELK_FORMAT_BENCH(fn) BENCHMARK(fn)->Threads(1)->Threads(8)->UseRealTime()

ZELK_FORMAT_BENCH(BM_General);
ZELK_FORMAT_BENCH(BM_GeneralWholeNumbers);
ZELK_FORMAT_BENCH(BM_FixedThousands);
ZELK_FORMAT_BENCH(BM_Percent);
ZELK_FORMAT_BENCH(BM_Currency);
ZELK_FORMAT_BENCH(BM_Scientific);
ZELK_FORMAT_BENCH(BM_Fraction);
ZELK_FORMAT_BENCH(BM_Date);
ZELK_FORMAT_BENCH(BM_Time);
ZELK_FORMAT_BENCH(BM_Text);
ZELK_FORMAT_BENCH(BM_FixedThousandsSharedRef);
