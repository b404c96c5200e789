/*
 * Computes descriptive statistics over plain spans of doubles, leaving the input untouched and
 * reporting bad arguments as cell errors. The spread measures all start from one pass that centres
 * the values and scales them by a power of two, so squares and higher powers stay in range; each
 * caller then restores the scale or lets it cancel. The order statistics work on copies, and the
 * percentile functions expect data that is already sorted ascending, which the quartile functions
 * arrange before calling them.
 */
#include "FunctionsNumeric/StatsKernel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "DiduzCore/Engine/CompensatedSum.hpp"

namespace FunctionsNumeric::Stats {

using DiduzCore::CompensatedSum;

double sum(std::span<const double> values) {
    CompensatedSum s;
    for (double v : values) s.add(v);
    return s.value();
}

// The result is in scaled units: the true sum of squares is this value times scale squared.
double Deviations::sumSquares() const {
    CompensatedSum s;
    for (double d : dev) s.add(d * d);
    return s.value();
}

// Centres the values in two steps, then divides by a power of two so that the largest deviation
// has a magnitude in [1, 2). A largest deviation of 6 gives exponent 2, scale 4 and a stored 1.5.
Deviations deviations(std::span<const double> values) {
    Deviations out;
    if (values.empty()) return out;
    const auto n = static_cast<double>(values.size());
    const double mean = sum(values) / n;
    // The residuals x - mean are exact or nearly so where they matter (x close to the mean); their mean is
    // the part of the true mean that the rounded mean lost.
    CompensatedSum residual;
    for (double v : values) residual.add(v - mean);
    const double low = residual.value() / n;
    out.dev.reserve(values.size());
    double largest = 0;
    bool finite = true;
    for (double v : values) {
        const double d = (v - mean) - low;
        out.dev.push_back(d);
        if (std::isfinite(d))
            largest = std::max(largest, std::fabs(d));
        else
            finite = false;
    }
    // Zero and non-finite deviations have no usable exponent, so in those cases the deviations
    // stay unscaled.
    if (finite && largest > 0) {
        const int e = std::ilogb(largest);
        out.scale = std::ldexp(1.0, e);
        for (double& d : out.dev) d = std::ldexp(d, -e);
    }
    return out;
}

double devsq(std::span<const double> values) {
    if (values.empty()) return 0;
    const Deviations d = deviations(values);
    // Multiplying by the scale twice, from left to right, avoids forming scale * scale, which
    // could overflow or vanish although the final product is representable.
    return d.sumSquares() * d.scale * d.scale;
}

// Applies the scale after the root, so deviations near 1e200 give a finite result even though
// their squares would overflow.
double rootDevsq(std::span<const double> values, double divisor) {
    const Deviations d = deviations(values);
    return std::sqrt(d.sumSquares() / divisor) * d.scale;
}

std::vector<double> sortedAscending(std::span<const double> values) {
    std::vector<double> copy(values.begin(), values.end());
    std::stable_sort(copy.begin(), copy.end(), std::less<double>());
    return copy;
}

// The middle pair's mean through std::midpoint: (a + b) / 2 would overflow for two values near the
// largest double (the median of 1e308 and 1e308 is 1e308, not infinity).
Result median(std::span<const double> values) {
    if (values.empty()) return std::unexpected(CellError::num);
    const std::size_t n = values.size();
    // Selecting the middle values gives what sorting would, except which of 0 and -0 lands in the
    // middle; lists where that (or a NaN) matters take the sort.
    std::vector<double> copy(values.begin(), values.end());
    // NaN has no place in the ordering that selection relies on, so a single one sends the list to
    // the sort.
    bool ordered = true;
    for (double x : copy) ordered &= !std::isnan(x);
    if (ordered) {
        const auto mid = copy.begin() + static_cast<std::ptrdiff_t>(n / 2);
        std::nth_element(copy.begin(), mid, copy.end());
        const double upper = *mid;
        if (n % 2 == 1) {
            if (upper != 0) return upper;
        } else {
            // After the selection everything before mid is at most *mid, so the lower middle value
            // is the largest of that front part. For 4, 1, 3, 2 the upper is 3, the lower 2 and
            // the median 2.5.
            const double lower = *std::max_element(copy.begin(), mid);
            if (upper != 0 && lower != 0) return std::midpoint(lower, upper);
        }
    }
    const auto s = sortedAscending(values);
    if (n % 2 == 1) return s[n / 2];
    return std::midpoint(s[n / 2 - 1], s[n / 2]);
}

// Returns every value that reaches the highest count, in order of first appearance: 3, 1, 3, 1, 2
// gives 3 and 1. The list is empty when nothing repeats.
std::vector<double> modes(std::span<const double> values) {
    std::unordered_map<double, std::int64_t> counts;
    std::int64_t best = 0;
    for (double v : values) {
        const double key = v == 0 ? 0.0 : v;  // 0 and -0 are one value
        best = std::max(best, ++counts[key]);
    }
    std::vector<double> out;
    if (best < 2) return out;
    std::unordered_set<double> reported;
    for (double v : values) {
        const double key = v == 0 ? 0.0 : v;
        // The normalised key decides equality, but the value is reported as it first appeared, so
        // a leading -0 keeps its sign.
        if (counts[key] == best && reported.insert(key).second) out.push_back(v);
    }
    return out;
}

namespace {

Result kth(std::span<const double> values, double k, bool largest) {
    if (std::isnan(k)) return std::unexpected(CellError::num);
    // A fractional rank rounds up, so 1.2 asks for the second value. Clamping makes infinite ranks
    // finite while leaving them outside the valid range; NaN has to be turned away before this.
    k = std::clamp(std::ceil(k), -1.0, 1e15);
    const auto n = static_cast<double>(values.size());
    if (values.empty() || k < 1 || k > n) return std::unexpected(CellError::num);
    std::vector<double> copy(values.begin(), values.end());
    if (largest)
        std::stable_sort(copy.begin(), copy.end(), std::greater<double>());
    else
        std::stable_sort(copy.begin(), copy.end(), std::less<double>());
    return copy[static_cast<std::size_t>(k) - 1];
}

}  // namespace

Result large(std::span<const double> values, double k) {
    return kth(values, k, true);
}
Result small(std::span<const double> values, double k) {
    return kth(values, k, false);
}

// Interpolates at the zero-based position p * (n - 1). For 10, 20, 40 and p = 0.75 that is 1.5,
// halfway between 20 and 40, so the result is 30.
Result percentileInc(std::span<const double> sorted, double p) {
    const std::size_t n = sorted.size();
    if (n == 0 || !(p >= 0 && p <= 1)) return std::unexpected(CellError::num);
    const double h = p * static_cast<double>(n - 1);
    const auto i = static_cast<std::size_t>(std::floor(h));
    // At p = 1, or with a single value, there is no next element to read.
    if (i + 1 >= n) return sorted[n - 1];
    const double f = h - static_cast<double>(i);
    // Returning early also avoids 0 times an infinite gap, which would be NaN when the neighbours'
    // difference overflows.
    if (f == 0) return sorted[i];
    return sorted[i] + f * (sorted[i + 1] - sorted[i]);
}

Result percentileExc(std::span<const double> sorted, double p) {
    const std::size_t n = sorted.size();
    if (n == 0 || !(p > 0 && p < 1)) return std::unexpected(CellError::num);
    const double h = p * static_cast<double>(n + 1);
    if (h < 1 || h > static_cast<double>(n)) return std::unexpected(CellError::num);
    const auto i = static_cast<std::size_t>(std::floor(h));
    if (i >= n) return sorted[n - 1];
    const double f = h - static_cast<double>(i);
    if (f == 0) return sorted[i - 1];
    return sorted[i - 1] + f * (sorted[i] - sorted[i - 1]);
}

// Truncation comes before the range check, so -0.5 counts as 0 and 4.9 as 4. An empty list is
// rejected by the percentile function.
Result quartileInc(std::span<const double> values, double quart) {
    if (std::isnan(quart)) return std::unexpected(CellError::num);
    const double q = std::trunc(quart);
    if (q < 0 || q > 4) return std::unexpected(CellError::num);
    const auto s = sortedAscending(values);
    return percentileInc(s, q * 0.25);
}

// Quartiles 0 and 4 have no exclusive position. The first and third need at least three values:
// with two, the positions are 0.75 and 2.25, both out of range.
Result quartileExc(std::span<const double> values, double quart) {
    if (std::isnan(quart)) return std::unexpected(CellError::num);
    const double q = std::trunc(quart);
    if (q < 1 || q > 3) return std::unexpected(CellError::num);
    const auto s = sortedAscending(values);
    return percentileExc(s, q * 0.25);
}

// Skewness and kurtosis from the power sums of the scaled deviations (the scale cancels from the ratios),
// accumulated in long double: the kurtosis formula subtracts two terms several times its value.
Result skew(std::span<const double> values, bool population) {
    using L = long double;
    const auto n = static_cast<L>(values.size());
    // The sample form divides by n - 2 and so needs three values; the population form only needs
    // one.
    if (population ? values.empty() : values.size() <= 2) return std::unexpected(CellError::div0);
    const Deviations d = deviations(values);
    L s2 = 0, s3 = 0;
    for (double x : d.dev) {
        const L v = x;
        s2 += v * v;
        s3 += v * v * v;
    }
    const L v = s2 / (population ? n : n - 1);
    // Constant data has no spread to normalise by. For 0, 0, 3 the sample skewness is 1.732.
    if (!(v > 0)) return std::unexpected(CellError::div0);
    const L m3 = s3 / (v * std::sqrt(v));
    if (population) return static_cast<double>(m3 / n);
    return static_cast<double>(m3 * n / ((n - 1) * (n - 2)));
}

Result kurt(std::span<const double> values) {
    using L = long double;
    const auto n = static_cast<L>(values.size());
    // The formula divides by n - 3, so four values are the minimum.
    if (values.size() <= 3) return std::unexpected(CellError::div0);
    const Deviations d = deviations(values);
    L s2 = 0, s4 = 0;
    for (double x : d.dev) {
        // The cast comes before the multiplication, so the square is formed in long double.
        const L v = static_cast<L>(x) * x;
        s2 += v;
        s4 += v * v;
    }
    const L var = s2 / (n - 1);
    if (!(var > 0)) return std::unexpected(CellError::div0);
    const L m4 = s4 / (var * var);
    // The second term subtracts the normal distribution's share, so the result is excess kurtosis.
    // For 1, 2, 3, 4 the terms are 12.3 and 13.5, giving -1.2.
    return static_cast<double>(n * (n + 1) * m4 / ((n - 1) * (n - 2) * (n - 3)) -
                               3 * (n - 1) * (n - 1) / ((n - 2) * (n - 3)));
}

}  // namespace FunctionsNumeric::Stats
