/*
 * Computes gamma, beta and normal probabilities and the normal quantile. The gamma and beta
 * functions form their leading factor in logarithms, multiply it by a series or continued
 * fraction, and return both tails, one computed directly and the other as its complement. The
 * quantile starts from a rational approximation, corrects it against erfc and covers the other
 * half by symmetry. No state is kept between calls.
 */
#include "Statistics/Core/SpecialFunctions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Statistics::SpecialFunctions {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Stands in for a vanishing denominator in the continued fractions; its reciprocal, 1e300, is
// still finite.
constexpr double fpmin = 1e-300;
constexpr double eps = 2.220446049250313e-16;
constexpr double sqrt2 = 1.4142135623730951;

// The Stirling remainder of log Γ(x) after (x - 1/2) log x - x + log(2π)/2, for x >= 10.
double stirling(double x) {
    const double t = 1 / (x * x);
    return (1.0 / 12 - t * (1.0 / 360 - t * (1.0 / 1260 - t * (1.0 / 1680 - t * (1.0 / 1188 -
                                                                              t * (691.0 / 360360 - t / 156)))))) /
           x;
}

// An iteration cap base + scale * sqrt(shape), formed in double and clamped: the series and fractions
// converge in about sqrt(shape) steps, but an infinite or enormous shape must neither overflow the
// conversion nor buy unbounded work. Ten million steps take well under a second.
std::int64_t cap(double base, double scale, double shape) {
    const double c = base + scale * std::sqrt(shape);
    constexpr double limit = 1e7;
    // Written as a negation so that a NaN, too, takes the limit and never reaches the integer
    // conversion.
    if (!(c < limit)) return static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(c);
}

}  // namespace

double logGamma(double x) {
    int sign = 0;
    // lgamma_r puts the sign in a local, where plain lgamma may write the global signgam and race
    // between threads.
    return ::lgamma_r(x, &sign);
}

double logBeta(double a, double b) {
    if (std::max(a, b) < 10) return logGamma(a) + logGamma(b) - logGamma(a + b);
    const double p = std::min(a, b), q = std::max(a, b), s = p + q;
    // The large terms of logGamma(q) - logGamma(s) are cancelled algebraically, leaving only the
    // Stirling remainders to subtract. With p = 1 and q = 1e10 both log-gammas are near 2.2e11,
    // while their difference is only about -23.
    return logGamma(p) + (-(s - 0.5) * std::log1p(p / q) - p * std::log(q) + p + stirling(q)) - stirling(s);
}

double log1pmx(double x) {
    if (std::fabs(x) > 0.3) return std::log1p(x) - x;
    // Near 0, log1p(x) and x share their leading digits, so the series -x^2/2 + x^3/3 - ... is
    // summed instead. t holds the signed power without its divisor k.
    double t = -x * x;
    double s = t / 2;
    // Holds only when t / 2 is zero, that is for x = 0 or a square that underflows.
    if (std::fabs(s) * 1e-17 >= std::fabs(t / 2)) return s;
    for (int k = 3; k <= 201; ++k) {
        t = t * (-x);
        s += t / k;
        if (std::fabs(s) * 1e-17 >= std::fabs(t / k)) break;
    }
    return s;
}

double logGammaPrefix(double a, double x) {
    if (a < 10) return a * std::log(x) - x - logGamma(a);
    // For large a the big terms a log x and log Γ(a) are combined before rounding can spoil them.
    // With a = x = 1e10, d is 0 and the result is about 10.6, though a log x alone is about
    // 2.3e11.
    const double d = (x - a) / a;
    const double e = std::fabs(d) > 0.3 ? a * std::log(x / a) - (x - a) : a * log1pmx(d);
    return e + 0.5 * std::log(a / 6.283185307179586) - stirling(a);
}

PQ gammaPQ(double a, double x) {
    if (!(a > 0) || x < 0 || std::isnan(x)) return {nan, nan};
    if (x == 0) return {0, 1};
    if (x == inf) return {1, 0};
    const double l = logGammaPrefix(a, x);
    const std::int64_t n = cap(2000, 20, a);
    // Below a + 1 the series gives P directly. For a = x = 1 its terms 1, 1/2, 1/6, ... sum to e -
    // 1, and the factor exp(-1) makes P about 0.632.
    if (x < a + 1) {
        double ap = a, term = 1 / a, sum = term;
        for (std::int64_t i = 0; i < n; ++i) {
            ap += 1;
            term *= x / ap;
            sum += term;
            if (std::fabs(sum) * eps > std::fabs(term)) break;
        }
        const double p = std::min(std::exp(l) * sum, 1.0);
        return {p, 1 - p};
    }
    // From a + 1 upwards a continued fraction gives Q directly, so a small upper tail is not lost
    // in 1 - P. For a = 1 and x = 3, h starts at 1/3, the first an is 0 and the loop ends at once
    // with Q = 3 exp(-3) / 3 = exp(-3).
    double b = x + 1 - a, c = 1 / fpmin, d = 1 / b, h = d;
    for (std::int64_t i = 1; i <= n; ++i) {
        const double an = -static_cast<double>(i) * (static_cast<double>(i) - a);
        b += 2;
        d = an * d + b;
        c = b + an / c;
        d = std::fabs(d) < fpmin ? 1 / fpmin : 1 / d;
        if (std::fabs(c) < fpmin) c = fpmin;
        const double delta = c * d;
        h *= delta;
        if (std::fabs(delta - 1) < eps) break;
    }
    const double q = std::min(std::exp(l) * h, 1.0);
    return {1 - q, q};
}

double gammaP(double a, double x) { return gammaPQ(a, x).p; }
double gammaQ(double a, double x) { return gammaPQ(a, x).q; }

double betaContinuedFraction(double a, double b, double x) {
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1, d = 1 - qab * x / qap;
    d = std::fabs(d) < fpmin ? 1 / fpmin : 1 / d;
    double h = d;
    const std::int64_t limit = cap(3000, 30, std::max(a, b));
    // Updates d and c in place; the caller must multiply h by d * c after each step.
    auto step = [&](double aa) {
        d = 1 + aa * d;
        c = 1 + aa / c;
        d = std::fabs(d) < fpmin ? 1 / fpmin : 1 / d;
        if (std::fabs(c) < fpmin) c = fpmin;
    };
    for (std::int64_t mi = 1; mi <= limit; ++mi) {
        const double m = static_cast<double>(mi), m2 = 2 * m;
        // Each pass applies two coefficients, and convergence is judged only after the second.
        step(m * (b - m) * x / ((qam + m2) * (a + m2)));
        h *= d * c;
        step(-(a + m) * (qab + m) * x / ((qap + m2) * (a + m2)));
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1) < eps) break;
    }
    return h;
}

PQ betaIPair(double a, double b, double x, double y) {
    if (!(a > 0) || !(b > 0) || std::isnan(x) || std::isnan(y)) return {nan, nan};
    if (x <= 0) return {0, 1};
    if (y <= 0) return {1, 0};
    // Each logarithm is taken from the smaller of x and y. With y = 1e-20, x is stored as 1 and
    // log(x) would be 0, while log1p(-y) keeps -1e-20.
    const double lx = x > 0.5 ? std::log1p(-y) : std::log(x);
    const double ly = y > 0.5 ? std::log1p(-x) : std::log(y);
    const double front = std::exp(b * ly + a * lx - logBeta(a, b));
    // The fraction converges quickly only on this side; otherwise I_x(a, b) = 1 - I_y(b, a) is
    // used, with the same front. For a = b = 2 and x = 0.9 the bound is 0.5, so q = I_0.1(2, 2) =
    // 0.028 is computed and p = 0.972 follows.
    if (x < (a + 1) / (a + b + 2)) {
        const double r = std::min(front * betaContinuedFraction(a, b, x) / a, 1.0);
        return {r, 1 - r};
    }
    const double r = std::min(front * betaContinuedFraction(b, a, y) / b, 1.0);
    return {1 - r, r};
}

double betaI(double a, double b, double x) {
    if (!(a > 0) || !(b > 0) || std::isnan(x)) return nan;
    // From x = 0.5 up, 1 - x is exact; below that, betaIPair takes the logarithm of y from x, so
    // its rounding does little harm.
    return betaIPair(a, b, x, 1 - x).p;
}

// erfc keeps the far left tail: at -10 the result is about 7.6e-24, where 1 + erf would cancel to
// nothing.
double normalCDF(double x) { return 0.5 * std::erfc(x / (-sqrt2)); }

double normalQuantileLower(double p) {
    static constexpr double a[] = {-39.69683028665376, 220.9460984245205, -275.9285104469687,
                                   138.357751867269,   -30.66479806614716, 2.506628277459239};
    static constexpr double b[] = {-54.47609879822406, 161.5858368580409, -155.6989798598866, 66.80131188771972,
                                   -13.28068155288572};
    static constexpr double c[] = {-0.007784894002430293, -0.3223964580411365, -2.400758277161838,
                                   -2.549732539343734,    4.374664141464968,   2.938163982698783};
    static constexpr double d[] = {0.007784695709041462, 0.3224671290700398, 2.445134137142996,
                                   3.754408661907416};
    double x;
    if (p < 0.02425) {
        const double r = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * r + c[1]) * r + c[2]) * r + c[3]) * r + c[4]) * r + c[5]) /
            ((((d[0] * r + d[1]) * r + d[2]) * r + d[3]) * r + 1);
    } else {
        const double u = p - 0.5, r = u * u;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * u /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    }
    for (int i = 0; i < 2; ++i) {
        const double phi = std::exp(-0.5 * x * x) / 2.5066282746310002;
        // Stops before dividing by a density that has underflowed to zero, or that is NaN.
        if (!(phi > 0)) break;
        const double e = (0.5 * std::erfc(x / (-sqrt2)) - p) / phi;
        x = x - e / (1 + 0.5 * x * e);
    }
    return x;
}

double normalQuantile(double p) {
    if (!(p >= 0 && p <= 1)) return nan;
    if (p == 0) return -inf;
    if (p == 1) return inf;
    // 1 - p is exact for p above 0.5, so the reflection adds no error.
    return p > 0.5 ? -normalQuantileLower(1 - p) : normalQuantileLower(p);
}

double normalQuantileUpper(double q) {
    if (!(q >= 0 && q <= 1)) return nan;
    if (q == 0) return inf;
    if (q == 1) return -inf;
    // A small q is used as it is: 1e-20 gives about 9.26, whereas 1 - q would round to 1 and give
    // infinity.
    return q > 0.5 ? normalQuantileLower(1 - q) : -normalQuantileLower(q);
}

}  // namespace Statistics::SpecialFunctions
