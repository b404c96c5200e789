// Statistical models at the sizes their references are measured at: OLS of 1M × 20 with inflation factors
// and condition number, a bootstrap of n = 10^4 with B = 10^4 resamples (BCa), Ward linkage of 3,000 points
// and k-means of 10^5 points. One thread; data from the seeded generator.

#include <benchmark/benchmark.h>

#include <vector>

#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Multivariate/HierarchicalClustering.hpp"
#include "Statistics/Multivariate/KMeans.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"
#include "Statistics/Regression/LinearRegression.hpp"
#include "Statistics/Resampling/Bootstrap.hpp"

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
    for (auto _ : state) {
        auto r = Statistics::KMeans::fit(x, 8, 7, 1, 300, std::nullopt, false);
        benchmark::DoNotOptimize(r.inertia);
    }
}
BENCHMARK(BM_KMeans_1e5)->Unit(benchmark::kMillisecond);

}  // namespace
