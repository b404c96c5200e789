// Statistical models at the sizes their references are measured at: OLS of 1M × 20 with inflation factors
// and condition number, a logistic regression of 1M × 10, Kendall's tau of 10^5 pairs with its test, a
// bootstrap of n = 10^4 with B = 10^4 resamples (BCa), ARIMA(2,1,2) of 1,000 points, Ward linkage of 3,000
// points and k-means of 10^5 points. One thread; data from the seeded generator, except the ARIMA series,
// which bench/statistics_references.py rebuilds number for number to compare the log-likelihoods.
// The references: `python3 bench/statistics_references.py`. The one-column summary of 10^6 values is timed
// in turns against one sort of the same values, the work it cannot avoid.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Statistics/Core/Order.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Descriptive/Summary.hpp"
#include "Statistics/Inference/CorrelationTest.hpp"
#include "Statistics/Multivariate/HierarchicalClustering.hpp"
#include "Statistics/Multivariate/KMeans.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"
#include "Statistics/Regression/LinearRegression.hpp"
#include "Statistics/Regression/LogisticRegression.hpp"
#include "Statistics/Resampling/Bootstrap.hpp"
#include "Statistics/TimeSeries/ARIMA.hpp"
#include "in_turns.hpp"

namespace {

Statistics::Matrix normals(std::int64_t rows, std::int64_t cols, std::uint64_t seed) {
    Statistics::Xoshiro256StarStar g(seed);
    std::vector<double> v(static_cast<std::size_t>(rows * cols));
    for (double& x : v) x = g.nextNormal();
    return Statistics::Matrix(rows, cols, std::move(v));
}

void BM_OLS_1M_by_20(benchmark::State& state) {
    const Statistics::Matrix x = normals(1'000'000, 20, 1);
    std::vector<double> y(1'000'000);
    Statistics::Xoshiro256StarStar g(2);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = x(static_cast<std::int64_t>(i), 0) + g.nextNormal();
    for (auto _ : state) {
        auto r = Statistics::LinearRegression::fit(y, x, {});
        benchmark::DoNotOptimize(r.conditionNumber);
    }
}
BENCHMARK(BM_OLS_1M_by_20)->Unit(benchmark::kMillisecond);

// Prices with two decimals, so that values repeat as they do in a column of a sheet and the modes count.
void BM_Summary1MAgainstSortInTurns(benchmark::State& state) {
    Statistics::Xoshiro256StarStar g(3);
    std::vector<double> values(1'000'000);
    for (double& v : values) v = std::round((100 + 15 * g.nextNormal()) * 100) / 100;
    ZelkBench::inTurns(
        state, "summary_ms", "sort_ms",
        [&] {
            auto s = Statistics::Descriptive::summary(values, "x", 0.95, Statistics::QuantileMethod::linear);
            benchmark::DoNotOptimize(s.mode);
        },
        [&] {
            std::vector<double> copy = values;
            std::sort(copy.begin(), copy.end(), Statistics::nanLast);
            benchmark::DoNotOptimize(copy.data());
        });
}
BENCHMARK(BM_Summary1MAgainstSortInTurns)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_Logistic_1M_by_10(benchmark::State& state) {
    const Statistics::Matrix x = normals(1'000'000, 10, 8);
    std::vector<double> y(1'000'000);
    Statistics::Xoshiro256StarStar g(9);
    for (std::size_t i = 0; i < y.size(); ++i) {
        double eta = -0.5;
        for (std::int64_t j = 0; j < 10; ++j)
            eta += 0.1 * static_cast<double>(j + 1) * x(static_cast<std::int64_t>(i), j) / 5;
        y[i] = g.nextUniform() < 1 / (1 + std::exp(-eta)) ? 1 : 0;
    }
    std::int64_t iterations = 0;
    for (auto _ : state) {
        auto r = Statistics::LogisticRegression::fit(y, x, {});
        iterations = r.iterations;
        benchmark::DoNotOptimize(r.logLikelihood);
    }
    state.counters["iterations"] = static_cast<double>(iterations);
}
BENCHMARK(BM_Logistic_1M_by_10)->Unit(benchmark::kMillisecond);

void BM_KendallTau_1e5(benchmark::State& state) {
    std::vector<double> x(100'000), y(100'000);
    Statistics::Xoshiro256StarStar g(10);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = g.nextNormal(), y[i] = x[i] + g.nextNormal();
    for (auto _ : state) {
        auto r = Statistics::Inference::correlationTest(x, y, Statistics::CorrelationMethod::kendall,
                                                        Statistics::Alternative::twoSided, 0.95);
        benchmark::DoNotOptimize(r.pValue);
    }
}
BENCHMARK(BM_KendallTau_1e5)->Unit(benchmark::kMillisecond);

void BM_Bootstrap_BCa_1e4_by_1e4(benchmark::State& state) {
    std::vector<double> data(10'000);
    Statistics::Xoshiro256StarStar g(3);
    for (double& v : data) v = g.nextNormal();
    for (auto _ : state) {
        auto r = Statistics::Bootstrap::run(data, 10'000, 0.95, 4,
                                            [](std::span<const double> v) { return Statistics::Descriptive::mean(v); });
        benchmark::DoNotOptimize(r.bca);
    }
}
BENCHMARK(BM_Bootstrap_BCa_1e4_by_1e4)->Unit(benchmark::kMillisecond);

// splitmix64 uniforms in (0, 1] through Box–Muller cosines drive an ARMA(2,2) whose running sum is the
// series: plain integer and libm arithmetic, which the reference script repeats exactly.
std::vector<double> arimaSeries(std::size_t n) {
    std::uint64_t state = 12345;
    auto uniform = [&state] {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<double>((z >> 11) + 1) * 0x1.0p-53;
    };
    std::vector<double> y(n);
    double w1 = 0, w2 = 0, e1 = 0, e2 = 0, level = 100;
    for (std::size_t t = 0; t < n; ++t) {
        const double u1 = uniform(), u2 = uniform();
        const double e = std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
        const double w = 0.5 * w1 - 0.3 * w2 + e + 0.4 * e1 + 0.2 * e2;
        level += w;
        y[t] = level;
        w2 = w1, w1 = w, e2 = e1, e1 = e;
    }
    return y;
}

void BM_ARIMA_212_1000(benchmark::State& state) {
    const std::vector<double> y = arimaSeries(1000);
    double logLikelihood = 0;
    for (auto _ : state) {
        auto r = Statistics::ARIMA::fit(y, {2, 1, 2}, false, std::nullopt);
        logLikelihood = r.logLikelihood;
        benchmark::DoNotOptimize(r.aic);
    }
    // In full, to compare with the reference's maximum; the series' sum shows that both fit the same numbers.
    double sum = 0;
    for (double v : y) sum += v;
    char label[96];
    std::snprintf(label, sizeof label, "log-likelihood %.6f, series sum %.6f", logLikelihood, sum);
    state.SetLabel(label);
}
BENCHMARK(BM_ARIMA_212_1000)->Unit(benchmark::kMillisecond);

void BM_Ward_3000(benchmark::State& state) {
    const Statistics::Matrix x = normals(3000, 4, 5);
    for (auto _ : state) {
        auto r = Statistics::HierarchicalClustering::linkage(x, Statistics::HierarchicalClustering::Linkage::ward);
        benchmark::DoNotOptimize(r.merges.back().distance);
    }
}
BENCHMARK(BM_Ward_3000)->Unit(benchmark::kMillisecond);

void BM_KMeans_1e5(benchmark::State& state) {
    const Statistics::Matrix x = normals(100'000, 4, 6);
    std::int64_t iterations = 0;
    for (auto _ : state) {
        auto r = Statistics::KMeans::fit(x, 8, 7, 1, 300, std::nullopt, false);
        iterations = r.iterations;
        benchmark::DoNotOptimize(r.inertia);
    }
    state.counters["iterations"] = static_cast<double>(iterations);
}
BENCHMARK(BM_KMeans_1e5)->Unit(benchmark::kMillisecond);

}  // namespace
