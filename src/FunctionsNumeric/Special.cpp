#include "FunctionsNumeric/Special.hpp"

#include <cmath>
#include <limits>

#include <math.h>

namespace FunctionsNumeric::Special {

namespace {

constexpr double lnSqrt2Pi = 0.9189385332046728;
constexpr double ln2Pi = 1.8378770664093456;
constexpr double sqrt2Pi = 2.5066282746310007;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double eps = 2.220446049250313e-16;
constexpr double fpMin = 1e-300;
constexpr double inf = std::numeric_limits<double>::infinity();

// The binomial density term of k successes in n trials (real k and n), q = 1 - p supplied separately.
double densityTerm(double k, double n, double p, double q) {
    if (k == 0) {
        if (n == 0) return 1;
        return p < 0.1 ? std::exp(-bd0(n, n * q) - n * p) : std::exp(n * std::log(q));
    }
    if (k == n) return q < 0.1 ? std::exp(-bd0(n, n * p) - n * q) : std::exp(n * std::log(p));
    if (k < 0 || k > n) return 0;
    // ln(1 - k/n): when k/n is near 1 its rounding would dominate, and n - k is exact there
    const double lnRest = k <= n / 2 ? std::log1p(-k / n) : std::log((n - k) / n);
    return std::exp(stirlerr(n) - stirlerr(k) - stirlerr(n - k) - bd0(k, n * p) - bd0(n - k, n * q) -
                    0.5 * (ln2Pi + std::log(k) + lnRest));
}

// Continued fraction of the incomplete beta (modified Lentz).
double betaFraction(double a, double b, double x) {
    const double qab = a + b;
    const double qap = a + 1;
    const double qam = a - 1;
    double c = 1;
    double d = 1 - qab * x / qap;
    d = std::fabs(d) < fpMin ? 1e300 : 1 / d;
    double h = d;
    for (int m = 1; m <= 199999; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 + aa * d;
        d = std::fabs(d) < fpMin ? 1e300 : 1 / d;
        c = 1 + aa / c;
        if (std::fabs(c) < fpMin) c = fpMin;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 + aa * d;
        d = std::fabs(d) < fpMin ? 1e300 : 1 / d;
        c = 1 + aa / c;
        if (std::fabs(c) < fpMin) c = fpMin;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < eps) break;
    }
    return h;
}

// log1p(z) - z, without the cancellation of the direct form for small |z|.
double log1pMinusZ(double z) {
    if (std::fabs(z) < 0.01) {
        // -z^2/2 + z^3/3 - z^4/4 + ...; the terms from z^13 on are below 1e-20 of the first.
        double sum = 0;
        double power = z * z;
        for (int k = 2; k <= 12; ++k) {
            sum += (k % 2 == 0 ? -power : power) / k;
            power *= z;
        }
        return sum;
    }
    return std::log1p(z) - z;
}

// The integral of t^(a-1) (1-t)^(b-1) from 0 to x, divided by x^(a-1) y^(b-1) (y = 1 - x), for large shapes a
// and b with x on the lower side of the distribution's centre. The integrand is a sharp, log-concave peak;
// it is integrated in the distance s = x - t by 12-point Gauss-Legendre panels, with the exponent written
// so that its large linear parts cancel exactly instead of in rounding.
double peakedLowerIntegral(double a, double b, double x, double y) {
    static constexpr double node[] = {0.1252334085114689, 0.3678314989981802, 0.5873179542866175,
                                      0.7699026741943047, 0.9041172563704749, 0.9815606342467192};
    static constexpr double weight[] = {0.24914704581340277, 0.2334925365383548,  0.20316742672306592,
                                        0.16007832854334622, 0.10693932599531843, 0.04717533638651183};
    const double am = a - 1;
    const double bm = b - 1;
    // slope of the log integrand at x, (am·y − bm·x)/(x·y), with the two products split exactly
    const double p1 = am * y;
    const double e1 = std::fma(am, y, -p1);
    const double p2 = bm * x;
    const double e2 = std::fma(bm, x, -p2);
    const double slope = ((p1 - p2) + (e1 - e2)) / (x * y);
    const double sigma = 1 / std::sqrt(am / (x * x) + bm / (y * y));
    const double width = slope > 0 ? std::fmin(sigma, 1 / slope) : sigma;
    const auto exponent = [&](double s) {
        return -slope * s + am * log1pMinusZ(-s / x) + bm * log1pMinusZ(s / y);
    };
    double sum = 0;
    double start = 0;
    for (int panel = 0; panel < 1000; ++panel) {
        const double end = std::fmin(start + width, x);
        const double mid = 0.5 * (start + end);
        const double half = 0.5 * (end - start);
        double part = 0;
        for (int i = 0; i < 6; ++i)
            part += weight[i] *
                    (std::exp(exponent(mid - half * node[i])) + std::exp(exponent(mid + half * node[i])));
        sum += half * part;
        if (end >= x || exponent(end) < -60) break;
        start = end;
    }
    return sum;
}

// Shapes from which the incomplete beta integrates its peak instead of using the continued fraction, whose
// iteration count grows with the square root of the shapes and runs out near the centre.
constexpr double peakedShapes = 1e9;

}  // namespace

double lnGamma(double x) {
    int sign = 0;
    return ::lgamma_r(x, &sign);
}

double normInv(double p) {
    if (p <= 0) return -inf;
    if (p >= 1) return inf;
    if (p > 0.5) return -normInv(1 - p);
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    double x;
    if (p < 0.02425) {
        const double s = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * s + c[1]) * s + c[2]) * s + c[3]) * s + c[4]) * s + c[5]) /
            ((((d[0] * s + d[1]) * s + d[2]) * s + d[3]) * s + 1);
    } else {
        const double q = p - 0.5;
        const double r = q * q;
        x = q * (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    }
    for (int step = 1; step <= 3; ++step) {
        const double e = 0.5 * std::erfc(-x / sqrt2) - p;
        const double u = e * sqrt2Pi * std::exp(x * x / 2);
        const double corr = u / (1 + x * u / 2);
        if (!std::isfinite(corr)) return x;
        const double next = x - corr;
        if (step < 3 && std::fabs(corr) <= 1e-16 * std::fabs(next)) return next;
        x = next;
    }
    return x;
}

double stirlerr(double n) {
    if (n <= 15) return lnGamma(1 + n) - (n + 0.5) * std::log(n) + n - lnSqrt2Pi;
    constexpr double s0 = 1.0 / 12, s1 = 1.0 / 360, s2 = 1.0 / 1260, s3 = 1.0 / 1680, s4 = 1.0 / 1188;
    const double nn = n * n;
    if (n > 500) return (s0 - s1 / nn) / n;
    if (n > 80) return (s0 - (s1 - s2 / nn) / nn) / n;
    if (n > 35) return (s0 - (s1 - (s2 - s3 / nn) / nn) / nn) / n;
    return (s0 - (s1 - (s2 - (s3 - s4 / nn) / nn) / nn) / nn) / n;
}

double bd0(double x, double M) {
    if (0.1 * (x + M) > std::fabs(x - M)) {
        const double v = (x - M) / (x + M);
        double s = (x - M) * v;
        double e = 2 * x * v;
        const double v2 = v * v;
        for (int j = 1; j <= 999; ++j) {
            e *= v2;
            const double next = s + e / (2 * j + 1);
            if (next == s) return next;
            s = next;
        }
    }
    return x * std::log(x / M) + M - x;
}

double poissonRaw(double x, double lambda) {
    if (lambda == 0) return x == 0 ? 1 : 0;
    if (x == 0) return std::exp(-lambda);
    if (x < 0) return 0;
    if (x < 1e-10) return std::exp(x * std::log(lambda) - lambda - lnGamma(x + 1));
    return std::exp(-stirlerr(x) - bd0(x, lambda)) / (sqrt2Pi * std::sqrt(x));
}

double binomRaw(double k, double n, double p, double q) {
    if (p == 0) return k == 0 ? 1 : 0;
    if (q == 0) return k == n ? 1 : 0;
    return densityTerm(k, n, p, q);
}

double betaI(double a, double b, double x, double y) {
    if (x <= 0) return 0;
    if (y <= 0) return 1;
    const double front = a * b / (a + b) * densityTerm(a, a + b, x, y);
    const bool peaked = a >= peakedShapes && b >= peakedShapes;
    if (x < (a + 1) / (a + b + 2)) {
        const double r =
            peaked ? front * peakedLowerIntegral(a, b, x, y) / (x * y) : front * betaFraction(a, b, x) / a;
        return r < 1 ? r : 1;
    }
    const double r =
        1 - (peaked ? front * peakedLowerIntegral(b, a, y, x) / (x * y) : front * betaFraction(b, a, y) / b);
    return r > 0 ? r : 0;
}

double tTwoTail(double t, double nu) {
    const double t2 = t * t;
    return betaI(nu / 2, 0.5, nu / (nu + t2), t2 / (nu + t2));
}

double tPdf(double t, double nu) {
    const double a = stirlerr((nu + 1) / 2) - bd0(nu / 2, (nu + 1) / 2) - stirlerr(nu / 2);
    const double x2n = t * t / nu;
    const double g = std::log1p(x2n);
    const double u = x2n > 0.2 ? (nu / 2) * g : t * t / 2 - bd0(nu / 2, (nu + t * t) / 2);
    return std::exp(-g / 2) * std::exp(a - u) / sqrt2Pi;
}

double tInvTwoTail(double p, double nu) {
    if (p >= 1) return 0;
    if (p <= 0) return inf;
    if (p < 0.5) return increasingRoot([&](double t) { return p - tTwoTail(t, nu); }, 2.0);
    const double target = 1 - p;
    return increasingRoot(
        [&](double t) {
            const double t2 = t * t;
            return betaI(0.5, nu / 2, t2 / (nu + t2), nu / (nu + t2)) - target;
        },
        2.0);
}

double gammaSeries(double a, double x) {
    double sum = 1;
    double term = 1;
    double ap = a;
    for (int n = 0; n < 100000; ++n) {
        ap += 1;
        term *= x / ap;
        sum += term;
        if (term < sum * eps / 4) break;
    }
    const double r = poissonRaw(a, x) * sum;
    return r < 1 ? r : 1;
}

double gammaFraction(double a, double x) {
    double b = x + 1 - a;
    double c = 1e300;
    double d = 1 / b;
    double h = d;
    for (int i = 1; i <= 99999; ++i) {
        const double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        d = std::fabs(d) < fpMin ? 1e300 : 1 / d;
        c = b + an / c;
        if (std::fabs(c) < fpMin) c = fpMin;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < eps) break;
    }
    const double r = poissonRaw(a, x) * a * h;
    return r < 1 ? r : 1;
}

double gammaP(double a, double x) {
    if (x <= 0) return 0;
    if (x == inf) return 1;
    if (x < a + 1) return gammaSeries(a, x);
    return 1 - gammaFraction(a, x);
}

double gammaQ(double a, double x) {
    if (x <= 0) return 1;
    if (x == inf) return 0;
    if (x < a + 1) return 1 - gammaSeries(a, x);
    return gammaFraction(a, x);
}

double gammaPdf(double x, double shape, double scale) {
    if (x == 0) {
        if (shape < 1) return inf;
        if (shape > 1) return 0;
        return 1 / scale;
    }
    const double lambda = x / scale;
    if (shape < 1) return poissonRaw(shape, lambda) * shape / x;
    return poissonRaw(shape - 1, lambda) / scale;
}

double gammaInv(double p, double shape, bool upper) {
    if (!upper) {
        if (p <= 0) return 0;
        if (p >= 1) return inf;
    } else {
        if (p <= 0) return inf;
        if (p >= 1) return 0;
    }
    const double hi = shape <= 1 ? 2.0 : std::fmax(0.001, 2 * shape);
    if (!upper) {
        if (p <= 0.5) return increasingRoot([&](double x) { return gammaP(shape, x) - p; }, hi);
        const double target = 1 - p;
        return increasingRoot([&](double x) { return target - gammaQ(shape, x); }, hi);
    }
    if (p < 0.5) return increasingRoot([&](double x) { return p - gammaQ(shape, x); }, hi);
    const double target = 1 - p;
    return increasingRoot([&](double x) { return gammaP(shape, x) - target; }, hi);
}

double fCdf(double x, double d1, double d2) {
    const double den = x * d1 + d2;
    return betaI(d1 / 2, d2 / 2, x * d1 / den, d2 / den);
}

double fSf(double x, double d1, double d2) {
    const double den = x * d1 + d2;
    return betaI(d2 / 2, d1 / 2, d2 / den, x * d1 / den);
}

double betaInv(double p, double alpha, double beta) {
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    if (p <= 0.5) {
        auto f = [&](double x) { return betaI(alpha, beta, x, 1 - x) - p; };
        return brentRoot(f, 0.0, 1.0, -p, 1 - p);
    }
    const double target = 1 - p;
    auto f = [&](double x) { return target - betaI(beta, alpha, 1 - x, x); };
    return brentRoot(f, 0.0, 1.0, -p, 1 - p);
}

}  // namespace FunctionsNumeric::Special
