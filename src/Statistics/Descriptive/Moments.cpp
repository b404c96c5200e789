/*
 * Computes summary figures of one sample: moments and shape, several means, quantiles, extremes
 * and modes. Functions that depend on order sort a copy once and pass it to a variant for sorted
 * data, and all quantile calls end in one routine that asks for values by rank. Skewness and
 * kurtosis share a helper that returns moments of possibly rescaled data, of which only ratios may
 * be used. No state is kept between calls, and input for which a figure is undefined is mostly
 * answered with NaN.
 */
#include "Statistics/Descriptive/Moments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/Order.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"

namespace Statistics {

std::string_view toString(QuantileMethod m) {
    switch (m) {
        case QuantileMethod::invertedCDF:
            return "invertedCDF";
        case QuantileMethod::averagedInvertedCDF:
            return "averagedInvertedCDF";
        case QuantileMethod::interpolatedInvertedCDF:
            return "interpolatedInvertedCDF";
        case QuantileMethod::hazen:
            return "hazen";
        case QuantileMethod::weibull:
            return "weibull";
        case QuantileMethod::linear:
            return "linear";
        case QuantileMethod::medianUnbiased:
            return "medianUnbiased";
        case QuantileMethod::normalUnbiased:
            return "normalUnbiased";
    }
    return "";
}

// Matches the exact text that toString gives, including case, among the methods listed in
// allQuantileMethods.
std::optional<QuantileMethod> quantileMethodFromString(std::string_view raw) {
    for (QuantileMethod m : allQuantileMethods)
        if (toString(m) == raw) return m;
    return std::nullopt;
}

void to_json(nlohmann::ordered_json& j, QuantileMethod m) { j = std::string(toString(m)); }
void from_json(const nlohmann::ordered_json& j, QuantileMethod& m) {
    m = Platform::Json::getEnum<QuantileMethod>(j, quantileMethodFromString, "QuantileMethod");
}

}  // namespace Statistics

namespace Statistics::Descriptive {

namespace {
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
}

std::vector<double> sortedCopy(std::span<const double> x) {
    std::vector<double> s(x.begin(), x.end());
    // Plain < is no valid sort order once a NaN is present; this comparator gives NaN a fixed
    // place after the numbers.
    std::sort(s.begin(), s.end(), nanLast);
    return s;
}

// Divides by n, not n - 1: {1, 2, 3, 4} with k = 2 has mean 2.5 and gives 5 / 4 = 1.25.
double centralMoment(std::span<const double> x, int k) {
    if (x.empty()) return nan;
    const double m = mean(x);
    double s = 0;
    for (double v : x) s += std::pow(v - m, static_cast<double>(k));
    return s / static_cast<double>(x.size());
}

namespace {

// The second, third and fourth central moments of the data scaled by a power of two (Statistics/Core/
// Scaling.hpp): only their ratios, which do not depend on the scale, are meaningful. One pass after the
// mean; the powers are products, which differ from the power function at most in the last bit of a term.
struct ScaledMoments {
    double m2, m3, m4;
};

ScaledMoments scaledMoments(std::span<const double> x) {
    // Calls itself on the rescaled copy. The recursion ends because rescaled must yield nothing
    // for data it has already scaled.
    if (const auto s = Scaling::rescaled(x)) return scaledMoments(*s);
    const double m = mean(x);
    double s2 = 0, s3 = 0, s4 = 0;
    for (double v : x) {
        const double d = v - m, d2 = d * d;
        s2 += d2;
        s3 += d2 * d;
        s4 += d2 * d2;
    }
    const double n = static_cast<double>(x.size());
    return {s2 / n, s3 / n, s4 / n};
}

}  // namespace

double skewness(std::span<const double> x, bool sample) {
    const double n = static_cast<double>(x.size());
    // The sample correction divides by n - 2, so it needs at least three values.
    if (x.empty() || (sample && x.size() < 3)) return nan;
    const ScaledMoments m = scaledMoments(x);
    // Written as a negation so that a NaN moment is caught together with the zero spread of
    // constant data.
    if (!(m.m2 > 0)) return nan;
    // Scaling the data by c multiplies both m3 and m2^1.5 by c^3, so the factor cancels. {1, 1, 4}
    // has m2 = 2 and m3 = 2, which gives 0.707, and the sample factor sqrt(6) / 1 raises it to
    // 1.732.
    const double g1 = m.m3 / std::pow(m.m2, 1.5);
    return sample ? g1 * (std::sqrt((n - 1) * n) / (n - 2)) : g1;
}

double kurtosis(std::span<const double> x, bool sample) {
    const double n = static_cast<double>(x.size());
    // The sample correction divides by (n - 3)(n - 2), so it needs at least four values.
    if (x.empty() || (sample && x.size() < 4)) return nan;
    const ScaledMoments m = scaledMoments(x);
    if (!(m.m2 > 0)) return nan;
    // Subtracting 3 makes the normal distribution zero. {1, 2, 3, 4} gives 2.5625 / 1.5625 - 3 =
    // -1.36, and the sample form gives (5 * -1.36 + 6) * 1.5 = -1.2.
    const double g2 = m.m4 / (m.m2 * m.m2) - 3;
    return sample ? ((n + 1) * g2 + 6) * ((n - 1) / ((n - 3) * (n - 2))) : g2;
}

double standardError(std::span<const double> x) {
    if (x.size() < 2) return nan;
    const double n = static_cast<double>(x.size());
    // Sample standard deviation over the root of n: {1, 2, 3, 4} gives sqrt(5 / 3) / 2, about
    // 0.645.
    return std::sqrt(sumSquaredDeviations(x) / (n - 1)) / std::sqrt(n);
}

double coefficientOfVariation(std::span<const double> x, bool sample) {
    if (x.empty()) return nan;
    const double n = static_cast<double>(x.size());
    const double m = mean(x);
    // The ratio has no meaning around a zero mean. A negative mean is accepted and makes the
    // result negative.
    if (m == 0) return nan;
    if (sample && x.size() == 1) return nan;
    const double v = sumSquaredDeviations(x) / (sample ? n - 1 : n);
    return std::sqrt(v) / m;
}

// Averages logarithms instead of multiplying, since a long product could overflow or underflow.
// {1, 100} gives exp(2.303), about 10.
double geometricMean(std::span<const double> x) {
    if (x.empty()) return nan;
    std::vector<double> logs;
    logs.reserve(x.size());
    for (double v : x) {
        // The negated test rejects NaN as well as zero and negative values; one such value makes
        // the whole result NaN.
        if (!(v > 0)) return nan;
        logs.push_back(std::log(v));
    }
    return std::exp(mean(logs));
}

double harmonicMean(std::span<const double> x) {
    if (x.empty()) return nan;
    std::vector<double> inv;
    inv.reserve(x.size());
    for (double v : x) {
        if (!(v > 0)) return nan;
        inv.push_back(1 / v);
    }
    // Number of values over the sum of their reciprocals: {1, 4, 4} gives 3 / 1.5 = 2.
    return static_cast<double>(x.size()) / sum(inv);
}

// The proportion is cut from each end, rounded down to whole values: 10 values at 0.15 lose one at
// each end and 8 are averaged. Staying below 0.5 guarantees that something is left.
double trimmedMean(std::span<const double> x, double proportion) {
    if (x.empty() || !(proportion >= 0 && proportion < 0.5)) return nan;
    const std::vector<double> s = sortedCopy(x);
    const auto k = static_cast<std::size_t>(std::floor(proportion * static_cast<double>(s.size())));
    std::span<const double> kept(s.data() + k, s.size() - 2 * k);
    return mean(kept);
}

std::vector<double> standardized(std::span<const double> x, bool sample) {
    if (x.empty()) return {};
    const double n = static_cast<double>(x.size());
    const double m = mean(x);
    // A single value has no sample variance, so v is NaN and so is its score. Zero spread also
    // ends in NaN, through 0 / 0. {1, 3} as a population has v = 1 and scores -1 and 1.
    const double v = sample ? (x.size() == 1 ? nan : sumSquaredDeviations(x) / (n - 1)) : sumSquaredDeviations(x) / n;
    std::vector<double> z;
    z.reserve(x.size());
    for (double e : x) z.push_back((e - m) / std::sqrt(v));
    return z;
}

double quantileRanked(std::size_t n, const std::function<double(std::size_t)>& x, double p, QuantileMethod method) {
    // The negated range test also turns away a NaN p.
    if (n == 0 || !(p >= 0 && p <= 1)) return nan;
    if (n == 1) return x(0);
    const double nd = static_cast<double>(n);
    // 1-based access clamped to [1, n]; the position is computed in double and clamped before converting.
    auto at = [&](double k) {
        const double c = std::clamp(k, 1.0, nd);
        return x(static_cast<std::size_t>(c) - 1);
    };
    // Takes the value at rank ceil(np), with no interpolation. For p = 0 the rank is 0, and the
    // clamp in at turns it into the first value.
    if (method == QuantileMethod::invertedCDF) return at(std::ceil(nd * p));
    if (method == QuantileMethod::averagedInvertedCDF) {
        const double np = nd * p, g = std::floor(np);
        if (np != g) return at(g + 1);
        // A whole np falls on a step of the distribution function, so both neighbours are
        // averaged: n = 4, p = 0.5 uses ranks 2 and 3. At p = 1 the clamp makes both the largest
        // value.
        return (at(g) + at(g + 1)) * 0.5;
    }
    // The remaining methods differ only in these two constants, which place p among the ranks.
    double alpha = 0, beta = 0;
    switch (method) {
        case QuantileMethod::interpolatedInvertedCDF:
            alpha = 0, beta = 1;
            break;
        case QuantileMethod::hazen:
            alpha = beta = 0.5;
            break;
        case QuantileMethod::weibull:
            alpha = beta = 0;
            break;
        case QuantileMethod::linear:
            alpha = beta = 1;
            break;
        case QuantileMethod::medianUnbiased:
            alpha = beta = 1.0 / 3;
            break;
        // Of the enumerators only normalUnbiased gets here, as the first two methods have already
        // returned.
        default:
            alpha = beta = 0.375;
            break;
    }
    // h is a 1-based, fractional rank. The linear method on {10, 20, 30, 40} with p = 0.25 gives h
    // = -0.25 + 2 = 1.75, so the result lies three quarters of the way from 10 to 20, at 17.5.
    const double h = (1 - alpha - beta) * p + (nd * p + alpha);
    const double j = std::floor(h);
    // Positions before the first or from the last rank onwards take the extreme value. Past these
    // two tests j is between 1 and n - 1, so both ranks read below exist.
    if (j < 1) return x(0);
    if (j >= nd) return x(n - 1);
    const auto ji = static_cast<std::size_t>(j);
    if (x(ji) == x(ji - 1)) return x(ji);  // two equal infinities would otherwise give inf − inf
    const double lo = x(ji - 1), hi = x(ji), t = h - j;
    // Values of opposite signs near the largest double differ by more than a double holds: weigh them
    // apart then.
    const double step = hi - lo;
    if (std::isinf(step) && std::isfinite(lo) && std::isfinite(hi)) return lo * (1 - t) + hi * t;
    return step * t + lo;
}

double quantileSorted(std::span<const double> x, double p, QuantileMethod method) {
    return quantileRanked(x.size(), [&](std::size_t i) { return x[i]; }, p, method);
}

double quantile(std::span<const double> x, double p, QuantileMethod method) {
    return quantileSorted(sortedCopy(x), p, method);
}

std::vector<double> quantiles(std::span<const double> x, std::span<const double> ps, QuantileMethod method) {
    // Sorted once for all of ps; the results come in the order of ps.
    const std::vector<double> s = sortedCopy(x);
    std::vector<double> out;
    out.reserve(ps.size());
    for (double p : ps) out.push_back(quantileSorted(s, p, method));
    return out;
}

double medianSorted(std::span<const double> s) {
    const std::size_t n = s.size();
    if (n == 0) return nan;
    // std::midpoint: the sum of two middle values near the largest double would overflow.
    return n % 2 == 1 ? s[n / 2] : std::midpoint(s[n / 2 - 1], s[n / 2]);
}

double median(std::span<const double> x) { return medianSorted(sortedCopy(x)); }

double minimum(std::span<const double> x) {
    if (x.empty()) return nan;
    double m = x[0];
    for (double v : x.subspan(1))
        if (v < m) m = v;
    return m;
}

double maximum(std::span<const double> x) {
    if (x.empty()) return nan;
    double m = x[0];
    for (double v : x.subspan(1))
        if (v > m) m = v;
    return m;
}

double range(std::span<const double> x) { return x.empty() ? nan : maximum(x) - minimum(x); }

double interquartileRange(std::span<const double> x, QuantileMethod method) {
    if (x.empty()) return nan;
    const double ps[] = {0.25, 0.75};
    // Asking for both quartiles together costs one sort. {1, 2, 3, 4, 5} with the linear method
    // gives 4 - 2 = 2.
    const std::vector<double> q = quantiles(x, ps, method);
    return q[1] - q[0];
}

std::vector<double> modesSorted(std::span<const double> sorted) {
    // One pass over the runs of equal values: -0 and +0 compare equal and sort together, and a NaN never
    // equals its neighbour, so each NaN is a run of one.
    std::vector<double> out;
    // Starting at 2 keeps values that occur once out of the result, while a run of two still
    // qualifies through the equality test below.
    std::size_t best = 2;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t k = i + 1;
        while (k < sorted.size() && sorted[k] == sorted[i]) ++k;
        if (k - i > best) {
            best = k - i;
            // A longer run makes the values gathered so far obsolete: {1, 1, 2, 3, 3, 3} first
            // holds 1, then only 3. Runs of equal length accumulate, so {1, 1, 2, 2} gives both.
            out.clear();
        }
        // A run of zeros may begin with -0, so it is reported as +0 either way.
        if (k - i == best) out.push_back(sorted[i] == 0 ? 0.0 : sorted[i]);
        i = k;
    }
    return out;
}

std::vector<double> modes(std::span<const double> x) { return modesSorted(sortedCopy(x)); }

std::optional<double> mode(std::span<const double> x) {
    std::vector<double> m = modes(x);
    if (m.empty()) return std::nullopt;
    // The modes ascend, so a tie for most frequent goes to the smallest value: {2, 2, 1, 1} gives
    // 1.
    return m.front();
}

}  // namespace Statistics::Descriptive
