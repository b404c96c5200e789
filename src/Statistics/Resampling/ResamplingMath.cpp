/*
 * Numerical helpers for resampling: interpolated quantiles, moment-based shape, rank correlations
 * and binomial coefficients. They keep no state, and degenerate input to the quantile and shape
 * routines yields NaN rather than an error.
 */
#include "Statistics/Resampling/ResamplingMath.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Statistics/Descriptive/Basic.hpp"

namespace Statistics::ResamplingMath {

double quantileSorted(std::span<const double> s, double p) {
    if (s.empty() || std::isnan(p)) return std::numeric_limits<double>::quiet_NaN();
    const double c = p <= 0 ? 0.0 : std::min(1.0, p);
    // The fractional position in the sorted sample: four values with p = 0.5 give 1.5, halfway
    // between `s[1]` and `s[2]`.
    const double h = static_cast<double>(s.size() - 1) * c;
    const auto lo = static_cast<std::size_t>(std::floor(h));
    const std::size_t hi = std::min(s.size() - 1, lo + 1);
    const double frac = h - static_cast<double>(lo);
    // Between two equal values the quantile is that value (two infinities would otherwise give inf − inf).
    return frac == 0 || s[hi] == s[lo] ? s[lo] : frac * (s[hi] - s[lo]) + s[lo];
}

Shape shape(std::span<const double> v, double mean) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (v.empty()) return {nan, nan};
    double s2 = 0, s3 = 0, s4 = 0;
    for (double x : v) {
        const double d = x - mean, d2 = d * d;
        s2 += d2, s3 += d2 * d, s4 += d2 * d2;
    }
    const double n = static_cast<double>(v.size()), m2 = s2 / n;
    // Negated so that a NaN variance is caught along with a zero one.
    if (!(m2 > 0)) return {nan, nan};
    return {(s3 / n) / (std::sqrt(m2) * m2), (s4 / n) / (m2 * m2) - 3};
}

std::vector<std::vector<double>> spearmanMatrix(const std::vector<std::vector<double>>& columns) {
    const std::size_t k = columns.size();
    std::vector<std::vector<double>> ranks;
    for (const auto& c : columns) ranks.push_back(Descriptive::ranks(c));
    std::vector<std::vector<double>> out(k, std::vector<double>(k, 1.0));
    for (std::size_t i = 1; i < k; ++i)
        for (std::size_t j = 0; j < i; ++j) out[i][j] = out[j][i] = Descriptive::pearson(ranks[i], ranks[j]);
    return out;
}

double choose(std::int64_t n, std::int64_t k) {
    if (k < 0 || k > n) return 0.0;
    // C(n, k) = C(n, n − k), so the shorter product is used.
    const std::int64_t kk = std::min(k, n - k);
    if (kk == 0) return 1.0;
    double b = 1.0;
    for (std::int64_t i = 1; i <= kk; ++i) {
        // Multiplying before dividing keeps each intermediate a whole number, itself a binomial
        // coefficient: for 5 over 2, b runs 4, then 4·5/2 = 10.
        b = (b * static_cast<double>(n - kk + i)) / static_cast<double>(i);
        if (!std::isfinite(b)) return std::numeric_limits<double>::infinity();
    }
    // Rounds to the nearest integer. The constant just below 0.5 keeps the addition from lifting a
    // value slightly under a half to the next integer.
    return std::trunc(b + std::copysign(0.49999999999999994, b));
}

}  // namespace Statistics::ResamplingMath
