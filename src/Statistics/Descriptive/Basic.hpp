#pragma once

// Elementary statistics of one or two series: compensated sum and mean, squared deviations, variance,
// standard deviation, covariance, Pearson correlation and ranks. Nothing throws; a result that is undefined
// for the data given is NaN. NaN and infinite values are not removed: they flow into the result.

#include <cstdint>
#include <span>
#include <vector>

namespace Statistics::Descriptive {

// Neumaier's compensated sum in input order; 0 for no values. An infinity gives that infinity (both signs:
// NaN), and finite values whose running sum overflows are summed again scaled down, so only a sum that is
// itself beyond the largest double is infinite.
double sum(std::span<const double> x);
// sum / count, the count divided before the scale is restored (six values of 1e308 have the mean 1e308);
// NaN for no values.
double mean(std::span<const double> x);
// S2 - S1^2 / n with d = x - mean (the second term removes the error the finite mean leaves); NaN for none.
// Data beyond 2^±128 are scaled near 1 for the sums, so the result is infinite or 0 only when it is.
double sumSquaredDeviations(std::span<const double> x);
// sumSquaredDeviations / (n - 1) or / n. NaN when sample and n < 2, or not sample and n = 0.
double variance(std::span<const double> x, bool sample);
double standardDeviation(std::span<const double> x, bool sample);
// Plain sum of the products of deviations / (n - 1) or / n; NaN when the lengths differ or n is too small.
double covariance(std::span<const double> x, std::span<const double> y, bool sample);
// Sxy / sqrt(Sxx Syy) clamped to [-1, 1]. Where the product would overflow (deviations above about 1e77) or
// underflow (below about 1e-81) the roots are taken apart, Sxy / (sqrt(Sxx) sqrt(Syy)). NaN when n < 2, the
// lengths differ, or a series has no positive sum of squares.
double pearson(std::span<const double> x, std::span<const double> y);
// 1-based ranks in input order, ties averaged. NaNs sort last (Statistics/Core/Order.hpp) and each NaN is a
// group of its own.
std::vector<double> ranks(std::span<const double> x);
// Sizes of the groups of at least two equal values, in ascending order of the value.
std::vector<std::int64_t> tieGroupSizes(std::span<const double> x);

}  // namespace Statistics::Descriptive
