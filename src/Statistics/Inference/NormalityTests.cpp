/*
 * Tests whether a sample could come from a normal distribution, by two routes. jarqueBera combines
 * skewness and excess kurtosis into a statistic referred to χ²(2). shapiroWilk sorts the sample,
 * weights its symmetric spreads with coefficients, and passes the resulting W and n to
 * shapiroPValue. Large JB speaks against normality, but so does small W, so the two report
 * opposite tails.
 */
#include "Statistics/Inference/NormalityTests.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Descriptive/Moments.hpp"
#include "Statistics/Inference/Detail/Checks.hpp"

namespace Statistics::Inference {

namespace {

constexpr double pi = 3.141592653589793;

// c[0] + c[1] x + c[2] x² + ..., by Horner's rule.
template <std::size_t N>
double poly(const double (&c)[N], double x) {
    double r = c[N - 1];
    // The test runs before the decrement, so the unsigned index covers N - 2 down to 0 without
    // wrapping. For g at x = 10 this gives 0.459·10 - 2.273 = 2.317.
    for (std::size_t i = N - 1; i-- > 0;) r = r * x + c[i];
    return r;
}

// The published AS R94 polynomials.
constexpr double c1[] = {0.0, 0.221157, -0.147981, -2.071190, 4.434685, -2.706056};
constexpr double c2[] = {0.0, 0.042981, -0.293762, -1.752461, 5.682633, -3.582633};
constexpr double c3[] = {0.5440, -0.39978, 0.025054, -6.714e-4};
constexpr double c4[] = {1.3822, -0.77857, 0.062767, -0.0020322};
constexpr double c5[] = {-1.5861, -0.31082, -0.083751, 0.0038915};
constexpr double c6[] = {-0.4803, -0.082676, 0.0030302};
constexpr double g[] = {-2.273, 0.459};

// The coefficients a_1 ... a_h, h = n / 2.
std::vector<double> coefficients(std::size_t n) {
    // The weights are antisymmetric, so half of them suffice, and for odd n the middle value has
    // weight 0. The code below needs n ≥ 3, which shapiroWilk ensures.
    const std::size_t h = n / 2;
    if (n == 3) return {0.7071067811865476};
    const double nd = static_cast<double>(n);
    std::vector<double> m(h);
    double summ2 = 0;
    for (std::size_t i = 0; i < h; ++i) {
        // Approximate normal scores, all negative in this lower half. For n = 10 the first
        // probability is 0.625 / 10.25, about 0.061, and the score about -1.55.
        m[i] = SpecialFunctions::normalQuantile((static_cast<double>(i + 1) - 0.375) / (nd + 0.25));
        summ2 += m[i] * m[i];
    }
    // Doubled to count the mirrored upper half.
    summ2 *= 2;
    const double u = 1 / std::sqrt(nd), root = std::sqrt(summ2);
    std::vector<double> a(h);
    a[0] = poly(c1, u) - m[0] / root;
    std::size_t first;
    double phi;
    if (n <= 5) {
        // phi rescales the remaining scores so that the squares of all n weights sum to 1. For
        // larger n the two outermost weights are corrected instead of one.
        phi = std::sqrt((summ2 - 2 * m[0] * m[0]) / (1 - 2 * a[0] * a[0]));
        first = 1;
    } else {
        a[1] = poly(c2, u) - m[1] / root;
        phi = std::sqrt((summ2 - 2 * m[0] * m[0] - 2 * m[1] * m[1]) / (1 - 2 * a[0] * a[0] - 2 * a[1] * a[1]));
        first = 2;
    }
    for (std::size_t i = first; i < h; ++i) a[i] = -m[i] / phi;
    return a;
}

double shapiroPValue(double w, std::size_t n) {
    // Returned early because log(1 - w) below would be minus infinity.
    if (w == 1) return 1;
    const double nd = static_cast<double>(n);
    // Exact for n = 3, running from 0 at W = 3/4 to 1 at W = 1; max removes a negative rounding
    // result.
    if (n == 3) return std::max(0.0, (6 / pi) * (std::asin(std::sqrt(w)) - pi / 3));
    double y = std::log(1 - w), mu, sigma;
    if (n <= 11) {
        const double gamma = poly(g, nd);
        // Keeps the argument of the next logarithm positive. At n = 4 gamma is -0.437, so W up to
        // about 0.354 gives p = 0.
        if (y >= gamma) return 0;
        y = -std::log(gamma - y);
        mu = poly(c3, nd);
        sigma = std::exp(poly(c4, nd));
    } else {
        const double v = std::log(nd);
        mu = poly(c5, v);
        sigma = std::exp(poly(c6, v));
    }
    // A smaller W gives a larger y, so the upper normal tail is the p-value; erfc keeps precision
    // when it is tiny.
    return 0.5 * std::erfc((y - mu) / (sigma * 1.4142135623730951));
}

}  // namespace

HypothesisTest jarqueBera(std::span<const double> x) {
    clean(x, 3, "sample");
    const double s = Descriptive::skewness(x, false), k = Descriptive::kurtosis(x, false);
    if (!std::isfinite(s) || !std::isfinite(k)) throw StatError::invalidInput("the sample is constant");
    const double n = static_cast<double>(x.size());
    const double jb = (n / 6) * (s * s + k * k / 4);
    Detail::checkDefined(jb);
    // With 2 degrees of freedom the upper tail is exp(-jb/2): n = 60, skewness 0.5 and excess
    // kurtosis 1 give JB = 5 and p of about 0.082.
    const double p = jb <= 0 ? 1 : SpecialFunctions::gammaPQ(1, jb / 2).q;
    return HypothesisTest("Jarque–Bera normality test", "JB", jb, 2.0, std::nullopt, p, Alternative::greater,
                          "upper tail of χ²(2)", std::nullopt, std::nullopt, std::nullopt,
                          {{"n", n}, {"Skewness (population)", s}, {"Excess kurtosis (population)", k}},
                          {"Observations are independent and identically distributed",
                           "Large sample (asymptotic χ² reference distribution)"},
                          {});
}

HypothesisTest shapiroWilk(std::span<const double> x) {
    clean(x, 3, "sample");
    // W does not depend on the scale: data beyond 2^±128 are brought near 1 first, so that neither the
    // squares of 1e200 overflow nor those of 1e-200 vanish.
    const std::optional<std::vector<double>> rescaled = Scaling::rescaled(x);
    const std::span<const double> data = rescaled ? std::span<const double>(*rescaled) : x;
    const std::vector<double> s = Descriptive::sortedCopy(data);
    const std::size_t n = s.size();
    if (n > 5000) throw StatError::invalidInput("Royston's approximation is only valid up to n = 5000");
    if (!(s[n - 1] > s[0])) throw StatError::invalidInput("the sample is constant");
    const std::vector<double> a = coefficients(n);
    double num = 0;
    // Pairs the i-th largest with the i-th smallest value. For {1, 2, 6}, num is 0.7071·5, its
    // square 12.5 and the squared deviations 14, so W is about 0.893.
    for (std::size_t i = 0; i < a.size(); ++i) num += a[i] * (s[n - 1 - i] - s[i]);
    double w = num * num / Descriptive::sumSquaredDeviations(data);
    // Rounding can lift W just above 1, where log(1 - w) would be undefined.
    if (!(w <= 1)) w = 1;
    return HypothesisTest("Shapiro–Wilk normality test", "W", w, std::nullopt, std::nullopt, shapiroPValue(w, n),
                          Alternative::less, "probability of W this small or smaller under normality (Royston 1995)",
                          std::nullopt, std::nullopt, std::nullopt, {{"n", static_cast<double>(n)}},
                          {"Observations are independent and identically distributed",
                           "3 ≤ n ≤ 5000; heavy ties (rounded data) reduce W"},
                          {});
}

}  // namespace Statistics::Inference
