#pragma once

// Small routines shared by the resampling code: the interpolated quantile of a sorted sample, population
// skewness and excess kurtosis about a given mean, the Spearman matrix of several columns and the binomial
// coefficient as a double.

#include <cstdint>
#include <span>
#include <vector>

namespace Statistics::ResamplingMath {

// Linear interpolation between order statistics; p clamped to [0, 1]; NaN for no values or a NaN p.
double quantileSorted(std::span<const double> sorted, double p);

struct Shape {
    double skewness;
    double excessKurtosis;
};
// NaN for both without values or without spread.
Shape shape(std::span<const double> values, double mean);

// k x k matrix of Pearson correlations of the ranks, 1 on the diagonal.
std::vector<std::vector<double>> spearmanMatrix(const std::vector<std::vector<double>>& columns);

// n over k as a double, exact below 2^53, +infinity once it overflows; 0 outside 0 ≤ k ≤ n.
double choose(std::int64_t n, std::int64_t k);

}  // namespace Statistics::ResamplingMath
