#include "Statistics/Descriptive/Basic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "Statistics/Core/Order.hpp"
#include "Statistics/Core/Scaling.hpp"

namespace Statistics::Descriptive {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The compensated sum as value × 2^exponent. The exponent is 0 unless finite values overflowed the running
// sum, which is then taken again over the values scaled by 2^-64 (exact for all but the tiniest values,
// which cannot matter beside a sum beyond 1e308), so that a mean of large values is not lost.
struct ScaledSum {
    double value;
    int exponent;
};

ScaledSum scaledSum(std::span<const double> x) {
    DiduzCore::CompensatedSum s;
    for (double v : x) s.add(v);
    const double plain = s.value();
    if (std::isfinite(plain)) return {plain, 0};
    // The compensation turns an infinity into NaN (inf − inf); the infinities and NaNs alone decide.
    double special = 0;
    bool any = false;
    for (double v : x)
        if (!std::isfinite(v)) special += v, any = true;
    if (any) return {special, 0};
    constexpr int shift = 64;
    DiduzCore::CompensatedSum small;
    for (double v : x) small.add(std::ldexp(v, -shift));
    return {small.value(), shift};
}

}  // namespace

double sum(std::span<const double> x) {
    const ScaledSum s = scaledSum(x);
    return std::ldexp(s.value, s.exponent);
}

double mean(std::span<const double> x) {
    if (x.empty()) return nan;
    const ScaledSum s = scaledSum(x);
    return std::ldexp(s.value / static_cast<double>(x.size()), s.exponent);
}

double sumSquaredDeviations(std::span<const double> x) {
    if (x.empty()) return nan;
    // Deviations of data beyond 2^±128 are taken on the data scaled near 1, so that neither a difference of
    // ±1e308 nor a square of 1e-200 leaves the range of doubles before the result itself does.
    const int e = Scaling::exponent(x);
    const int shift = Scaling::needed(e) ? e : 0;
    const double m = std::ldexp(mean(x), -shift);
    double s2 = 0, s1 = 0;
    auto add = [&](double d) {
        s2 += d * d;
        s1 += d;
    };
    if (shift == 0)
        for (double v : x) add(v - m);
    else
        for (double v : x) add(std::ldexp(v, -shift) - m);
    return Scaling::back(s2 - s1 * s1 / static_cast<double>(x.size()), shift, 2);
}

double variance(std::span<const double> x, bool sample) {
    const std::size_t n = x.size();
    if (sample ? n < 2 : n == 0) return nan;
    return sumSquaredDeviations(x) / static_cast<double>(sample ? n - 1 : n);
}

double standardDeviation(std::span<const double> x, bool sample) {
    // The root is taken on the data scaled near 1 and scaled back: the variance of 1e-308 data vanishes and
    // that of 1e200 data overflows, but their standard deviations are doubles.
    const int shift = Scaling::shift(Scaling::exponent(x));
    if (shift == 0) return std::sqrt(variance(x, sample));
    return Scaling::back(std::sqrt(variance(Scaling::scaled(x, shift), sample)), shift);
}

double covariance(std::span<const double> x, std::span<const double> y, bool sample) {
    const std::size_t n = x.size();
    if (y.size() != n || (sample ? n < 2 : n == 0)) return nan;
    const double mx = mean(x), my = mean(y);
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += (x[i] - mx) * (y[i] - my);
    return s / static_cast<double>(sample ? n - 1 : n);
}

double pearson(std::span<const double> x, std::span<const double> y) {
    const std::size_t n = x.size();
    if (n < 2 || y.size() != n) return nan;
    // r does not depend on the scale of either series: a series far from 1 is taken scaled near it, so that
    // the squares of 1e-308 deviations do not vanish (the series would read as constant).
    const std::optional<std::vector<double>> sx = Scaling::rescaled(x), sy = Scaling::rescaled(y);
    if (sx || sy) return pearson(sx ? std::span<const double>(*sx) : x, sy ? std::span<const double>(*sy) : y);
    const double mx = mean(x), my = mean(y);
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    if (!(sxx > 0 && syy > 0)) return nan;
    // One root of the product while it is a normal double (the correctly rounded root keeps r exactly 1 for
    // identical series); the two roots apart when the product would overflow or underflow.
    const double product = sxx * syy;
    const double denominator = std::isnormal(product) ? std::sqrt(product) : std::sqrt(sxx) * std::sqrt(syy);
    double r = sxy / denominator;
    r = std::min(r, 1.0);
    if (r < -1) r = -1;
    return r;
}

std::vector<double> ranks(std::span<const double> x) {
    const std::size_t n = x.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return nanLast(x[a], x[b]); });
    std::vector<double> out(n);
    std::size_t i = 0;
    while (i < n) {
        std::size_t k = i;
        while (k + 1 < n && x[order[k + 1]] == x[order[i]]) ++k;
        const double rank = static_cast<double>(i + k) / 2 + 1;
        for (std::size_t j = i; j <= k; ++j) out[order[j]] = rank;
        i = k + 1;
    }
    return out;
}

std::vector<std::int64_t> tieGroupSizes(std::span<const double> x) {
    std::vector<double> sorted(x.begin(), x.end());
    std::sort(sorted.begin(), sorted.end(), nanLast);
    std::vector<std::int64_t> out;
    std::size_t i = 0;
    while (i < sorted.size()) {
        std::size_t k = i + 1;
        while (k < sorted.size() && sorted[k] == sorted[i]) ++k;
        if (k - i >= 2) out.push_back(static_cast<std::int64_t>(k - i));
        i = k;
    }
    return out;
}

}  // namespace Statistics::Descriptive
