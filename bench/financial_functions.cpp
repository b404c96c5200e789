// Per-call cost of the iterative financial kernels: IRR, XIRR, RATE and YIELD, against the baseline of one
// evaluation of the periodic net present value and its slope over the same flows.

#include <benchmark/benchmark.h>

#include <vector>

#include "FunctionsLookup/Bond.hpp"
#include "FunctionsLookup/CashFlow.hpp"

namespace {

using namespace FunctionsLookup;

const std::vector<double> flows = {-70000, 12000, 15000, 18000, 21000, 26000};
const std::vector<double> datedValues = {-10000, 2750, 4250, 3250, 2750};
const std::vector<double> dates = {39448, 39508, 39751, 39859, 39904};

void BM_Baseline_IrrFunction(benchmark::State& state) {
    double rate = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rate);
        benchmark::DoNotOptimize(CashFlow::irrFunction(flows, rate));
    }
}
BENCHMARK(BM_Baseline_IrrFunction);

void BM_IRR(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CashFlow::irr(flows, 0.1));
}
BENCHMARK(BM_IRR);

// A guess at -1 or below goes straight to the grid search (269 evaluations plus the Brent refinements).
void BM_IRR_GridSearch(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CashFlow::irr(flows, -2));
}
BENCHMARK(BM_IRR_GridSearch);

void BM_XIRR(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CashFlow::xirr(datedValues, dates, 0.1));
}
BENCHMARK(BM_XIRR);

void BM_RATE(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(CashFlow::rate(48, -200, 8000, 0, 0, 0.1));
}
BENCHMARK(BM_RATE);

void BM_YIELD(benchmark::State& state) {
    const CivilDate settlement(2008, 2, 15);
    const CivilDate maturity(2016, 11, 15);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Bond::yield(settlement, maturity, 0.0575, 95.04287, 100, 2, DayCount::Basis::us30360));
    }
}
BENCHMARK(BM_YIELD);

// A thirty-year bond with quarterly coupons: 120 exponentials per price evaluation.
void BM_YIELD_Long(benchmark::State& state) {
    const CivilDate settlement(2020, 1, 15);
    const CivilDate maturity(2050, 1, 15);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Bond::yield(settlement, maturity, 0.04, 92.5, 100, 4, DayCount::Basis::actualActual));
    }
}
BENCHMARK(BM_YIELD_Long);

}  // namespace
