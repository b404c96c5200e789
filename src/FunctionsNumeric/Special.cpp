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
// The continued fractions and series run in long double, to this precision.
constexpr long double epsLong = 1e-18L;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr long double pi = 3.141592653589793238462643383279502884L;

using L = long double;

// The deviance x ln(x/M) + M - x, by its series where x is near M (the direct form cancels there).
template <class F>
F deviance(F x, F M) {
    if (F{0.1} * (x + M) > std::fabs(x - M)) {
        const F v = (x - M) / (x + M);
        F s = (x - M) * v;
        F e = 2 * x * v;
        const F v2 = v * v;
        for (int j = 1; j <= 999; ++j) {
            e *= v2;
            const F next = s + e / (2 * j + 1);
            if (next == s) return next;
            s = next;
        }
    }
    return x * std::log(x / M) + M - x;
}

// The deviance in long double: the exponents of the densities reach the hundreds, where the rounding of
// a double would cost digits the inputs do not justify.
L bd0Long(L x, L M) {
    return deviance(x, M);
}

// The binomial density term of k successes and m failures (real k and m; n = k + m trials), q = 1 - p
// supplied separately. When one of p and q is the double nearest 1 minus the other, the smaller of the two
// is taken as exact and the larger recomputed from it in long double: deep in the tails the rounding of
// 1 - p would otherwise move the result by far more than an ulp of p does.
double densityTerm(double k, double m, double p, double q) {
    L pl = p, ql = q;
    if (p <= q && q == 1 - p)
        ql = 1 - pl;
    else if (q < p && p == 1 - q)
        pl = 1 - ql;
    const L kl = k, ml = m;
    const L nl = kl + ml;
    if (k == 0) {
        if (m == 0) return 1;
        return static_cast<double>(p < 0.1 ? std::exp(-bd0Long(nl, nl * ql) - nl * pl)
                                           : std::exp(nl * std::log(ql)));
    }
    if (m == 0)
        return static_cast<double>(q < 0.1 ? std::exp(-bd0Long(nl, nl * pl) - nl * ql)
                                           : std::exp(nl * std::log(pl)));
    if (k < 0 || m < 0) return 0;
    const L e = static_cast<L>(stirlerr(static_cast<double>(nl))) - stirlerr(k) - stirlerr(m) -
                bd0Long(kl, nl * pl) - bd0Long(ml, nl * ql) -
                0.5L * (static_cast<L>(ln2Pi) + std::log(kl) + std::log(ml / nl));
    return static_cast<double>(std::exp(e));
}

// Continued fraction of the incomplete beta (modified Lentz).
double betaFraction(double a, double b, double x) {
    const L qab = a + b;
    const L qap = a + 1;
    const L qam = a - 1;
    L c = 1;
    L d = 1 - qab * x / qap;
    d = std::fabs(d) < fpMin ? 1e300 : 1 / d;
    L h = d;
    for (int m = 1; m <= 199999; ++m) {
        const L m2 = 2.0 * m;
        L aa = m * (b - m) * x / ((qam + m2) * (a + m2));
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
        const L del = d * c;
        h *= del;
        if (std::fabs(del - 1) < epsLong) break;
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

// I_x(a, b) for x near 1 on the lower side of the distribution's centre, where the continued
// fraction in x would lose the digits of 1 - x (its terms cancel to about 1 - x (a + b) / a). Written as an
// integral over the upper part s = 1 - t in [y, 1]: I_x = front / (x y) * J with
// J = integral over u in [0, x] of exp((b-1) ln(1 + u/y) + (a-1) ln(1 - u/x)), whose integrand falls from
// 1 at u = 0. Panels of 12-point Gauss-Legendre follow its local width; NaN when the panels run out.
double nearOneLowerIntegral(double a, double b, double x, double y) {
    static constexpr double node[] = {0.1252334085114689, 0.3678314989981802, 0.5873179542866175,
                                      0.7699026741943047, 0.9041172563704749, 0.9815606342467192};
    static constexpr double weight[] = {0.24914704581340277, 0.2334925365383548,  0.20316742672306592,
                                        0.16007832854334622, 0.10693932599531843, 0.04717533638651183};
    const double am = a - 1, bm = b - 1, xl = x, yl = y;
    // only where the integrand falls from the start (the tail, where the fraction's cancellation matters)
    if (!(bm / yl - am / xl < 0)) return std::numeric_limits<double>::quiet_NaN();
    const auto exponent = [&](double u) { return bm * std::log1p(u / yl) + am * std::log1p(-u / xl); };
    double sum = 0;
    double start = 0;
    for (int panel = 0; panel < 4000; ++panel) {
        const double slope = bm / (yl + start) - am / (xl - start);
        const double curvature =
            std::fabs(bm) / ((yl + start) * (yl + start)) + am / ((xl - start) * (xl - start));
        // a spread's width near the peak, four decay lengths in the tail (where the integrand is close to an
        // exponential); at most half the way to the end of the range, where the integrand may have a branch
        // point
        double width = 1 / std::fmax(std::sqrt(curvature), std::fabs(slope) / 4);
        width = std::fmin(width, 0.5 * (xl - start));
        const double mid = start + width / 2;
        const double half = width / 2;
        double part = 0;
        for (int i = 0; i < 6; ++i)
            part += weight[i] *
                    (std::exp(exponent(mid - half * node[i])) + std::exp(exponent(mid + half * node[i])));
        sum += half * part;
        start += width;
        if (start >= xl) return sum;
        const double e = exponent(start);
        // the rest is about the integrand times its local width
        if (e < -40) {
            const double s = bm / (yl + start) - am / (xl - start);
            if (s < 0 && std::exp(e) / -s < 1e-20 * sum) return sum;
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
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

namespace {

// stirlerr(m) - stirlerr(m + 1) = (m + 1/2) ln(1 + 1/m) - 1 = atanh(z) / z - 1 with z = 1 / (2m + 1), by its
// series z^2/3 + z^4/5 + ... (m >= 1, so z^2 <= 1/9 and each term is below a ninth of the one before).
double stirlerrStep(double m) {
    const double z = 1 / (2 * m + 1);
    const double z2 = z * z;
    double power = z2;
    double sum = 0;
    for (int k = 3; k <= 41; k += 2) {
        const double next = sum + power / k;
        if (next == sum) break;
        sum = next;
        power *= z2;
    }
    return sum;
}

}  // namespace

double stirlerr(double n) {
    // The values at the half-integers up to 20, to full precision (those of the Student densities and of
    // the whole-number counts).
    // clang-format off
    static constexpr double halves[] = {
        0.0, 0.15342640972002735, 0.081061466795327258, 0.054814121051917654, 0.041340695955409294,
        0.033162873519936287, 0.027677925684998339, 0.023746163656297496, 0.020790672103765093,
        0.018488450532673185, 0.016644691189821192, 0.015134973221917379, 0.013876128823070748,
        0.012810465242920227, 0.01189670994589177, 0.011104559758206917, 0.010411265261972096,
        0.0097994161261588033, 0.0092554621827127329, 0.0087687001341393855, 0.0083305634333628713,
        0.0079341145643140205, 0.0075736754879518408, 0.0072445543013203832, 0.0069428401072095299,
        0.0066652470327076824, 0.0064089941880042071, 0.0061717122630394576, 0.0059513701127588477,
        0.0057462165130101157, 0.0055547335519628014, 0.0053755990329268345, 0.0052076559196096404,
        0.005049887331583002, 0.0049013959484347379, 0.0047613869417144498, 0.0046291537493340286,
        0.0045040661551206859, 0.0043855602492323243, 0.0042731299321030074, 0.0041663196919969225
    };
    // clang-format on
    if (n <= 20 && n > 0 && 2 * n == std::floor(2 * n)) return halves[static_cast<int>(2 * n)];
    if (n < 1) return lnGamma(1 + n) - (n + 0.5) * std::log(n) + n - lnSqrt2Pi;
    if (n < 20) {
        // Up by whole steps to where the asymptotic series holds; every step adds a small positive term,
        // where the direct formula would cancel large logarithms.
        double steps = 0;
        double m = n;
        for (int i = 0; i < 20 && m < 20; ++i) {
            steps += stirlerrStep(m);
            m += 1;
        }
        return stirlerr(m) + steps;
    }
    constexpr double s0 = 1.0 / 12, s1 = 1.0 / 360, s2 = 1.0 / 1260, s3 = 1.0 / 1680, s4 = 1.0 / 1188;
    const double nn = n * n;
    if (n > 500) return (s0 - s1 / nn) / n;
    if (n > 80) return (s0 - (s1 - s2 / nn) / nn) / n;
    if (n > 35) return (s0 - (s1 - (s2 - s3 / nn) / nn) / nn) / n;
    return (s0 - (s1 - (s2 - (s3 - s4 / nn) / nn) / nn) / nn) / n;
}

double bd0(double x, double M) {
    return deviance(x, M);
}

double poissonRaw(double x, double lambda) {
    if (lambda == 0) return x == 0 ? 1 : 0;
    if (x == 0) return std::exp(-lambda);
    if (x < 0) return 0;
    if (x < 1e-10) return std::exp(x * std::log(lambda) - lambda - lnGamma(x + 1));
    const L e = -static_cast<L>(stirlerr(x)) - bd0Long(x, lambda) - 0.5L * std::log(L{2} * pi * x);
    return static_cast<double>(std::exp(e));
}

double binomRaw(double k, double n, double p, double q) {
    if (p == 0) return k == 0 ? 1 : 0;
    if (q == 0) return k == n ? 1 : 0;
    if (k < 0 || k > n) return 0;
    return densityTerm(k, n - k, p, q);
}

double binomTerm(double k, double m, double p, double q) {
    if (p == 0) return k == 0 ? 1 : 0;
    if (q == 0) return m == 0 ? 1 : 0;
    if (k < 0 || m < 0) return 0;
    return densityTerm(k, m, p, q);
}

double betaI(double a, double b, double x, double y) {
    if (x <= 0) return 0;
    if (y <= 0) return 1;
    const double front = a * b / (a + b) * densityTerm(a, b, x, y);
    const bool peaked = a >= peakedShapes && b >= peakedShapes;
    // the continued fraction in an argument near 1 (above 0.9) with its shape from 2 on loses the digits of
    // the complement: the integral over the complement takes its place
    const auto lower = [&](double sa, double sb, double sx, double sy) {
        if (sx > 0.9 && sa >= 2) {
            const double j = nearOneLowerIntegral(sa, sb, sx, sy);
            if (std::isfinite(j)) return front * j / (sx * sy);
        }
        return front * betaFraction(sa, sb, sx) / sa;
    };
    if (x < (a + 1) / (a + b + 2)) {
        const double r = peaked ? front * peakedLowerIntegral(a, b, x, y) / (x * y) : lower(a, b, x, y);
        return r < 1 ? r : 1;
    }
    const double r = 1 - (peaked ? front * peakedLowerIntegral(b, a, y, x) / (x * y) : lower(b, a, y, x));
    return r > 0 ? r : 0;
}

namespace {

// P(T > t) for t >= 0 as the density at t times the integral of the density ratio f(t + u) / f(t) over
// u >= 0. The log ratio -(nu+1)/2 ln(1 + u (2t + u) / (nu + t^2)) is formed without the difference of two
// large logarithms, and the integrand is positive and decreasing, so the sum keeps nearly full precision
// for every shape (the incomplete beta loses digits for large nu, where its argument is near 1). Panels of
// 12-point Gauss-Legendre follow the local width of the integrand: the spread near the centre, the decay
// length in the tail. Gives NaN when the panel budget runs out.
double tUpperTailIntegral(double t, double nu) {
    static constexpr double node[] = {0.1252334085114689, 0.3678314989981802, 0.5873179542866175,
                                      0.7699026741943047, 0.9041172563704749, 0.9815606342467192};
    static constexpr double weight[] = {0.24914704581340277, 0.2334925365383548,  0.20316742672306592,
                                        0.16007832854334622, 0.10693932599531843, 0.04717533638651183};
    const double half1 = (nu + 1) / 2;
    const double base = nu + t * t;
    const auto logRatio = [&](double u) { return -half1 * std::log1p(u * (2 * t + u) / base); };
    double sum = 0;
    double comp = 0;
    double start = 0;
    for (int panel = 0; panel < 4000; ++panel) {
        const double s = t + start;
        const double den = nu + s * s;
        const double curvature = std::sqrt((nu + 1) / den);
        const double slope = (nu + 1) * s / den;
        const double width = 1 / std::fmax(curvature, slope / 4);
        const double mid = start + 0.5 * width;
        const double half = 0.5 * width;
        double part = 0;
        for (int i = 0; i < 6; ++i)
            part += weight[i] *
                    (std::exp(logRatio(mid - half * node[i])) + std::exp(logRatio(mid + half * node[i])));
        part *= half;
        // compensated running sum
        const double next = sum + part;
        comp += (sum - next) + part;
        sum = next;
        start += width;
        // The rest is about the integrand times its local width (within a few times for the power-law
        // tails of small nu): stop once that is below 1e-19 of the sum.
        const double lr = logRatio(start);
        if (lr < -40) {
            const double e = t + start;
            const double rest = std::exp(lr) * (nu + e * e) / ((nu + 1) * e);
            if (rest < 1e-19 * sum) return tPdf(t, nu) * (sum + comp);
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

double tTwoTail(double t, double nu) {
    t = std::fabs(t);
    if (t == 0) return 1;
    if (nu == 1) {
        // 2/pi atan(1/t), written on the side where the arctangent's argument is at most 1
        if (t <= 1) return 1 - 2 / pi * std::atan(t);
        return 2 / pi * std::atan(1 / t);
    }
    if (nu == 2) {
        // 1 - t / sqrt(t^2 + 2) = 2 / (r (r + t)) with r = sqrt(t^2 + 2)
        if (t <= 1) return 1 - t / std::hypot(t, sqrt2);
        const double r = std::hypot(t, sqrt2);
        return 2 / r / (r + t);
    }
    // the incomplete beta keeps full precision up to some thousands of degrees of freedom and is much
    // faster; beyond, its argument nu / (nu + t^2) is too close to 1
    if (t < 1e150 && nu > 2000) {
        const double p = 2 * tUpperTailIntegral(t, nu);
        if (std::isfinite(p)) return p < 1 ? p : 1;
        const double t2 = t * t;
        return betaI(nu / 2, 0.5, nu / (nu + t2), t2 / (nu + t2));
    }
    if (t < 1e150) {
        const double t2 = t * t;
        return betaI(nu / 2, 0.5, nu / (nu + t2), t2 / (nu + t2));
    }
    // t^2 would overflow: x = nu / t^2 in two steps, and 1 - x is 1
    const double x = nu / t / t;
    return betaI(nu / 2, 0.5, x, 1 - x);
}

double tPdf(double t, double nu) {
    // in long double: the exponent reaches the hundreds in the tails
    const L nl = nu, tl = t;
    const L a = static_cast<L>(stirlerr((nu + 1) / 2)) - bd0Long(nl / 2, (nl + 1) / 2) - stirlerr(nu / 2);
    const L t2 = tl * tl;
    const L x2n = t2 / nl;
    const L g = std::log1p(x2n);
    const L u = x2n > 0.2L ? (nl / 2) * g : t2 / 2 - bd0Long(nl / 2, (nl + t2) / 2);
    return static_cast<double>(std::exp(-g / 2 + a - u) / static_cast<L>(sqrt2Pi));
}

double tInvTwoTail(double p, double nu) {
    if (p >= 1) return 0;
    if (p <= 0) return inf;
    if (nu == 1) {
        // t = cot(pi p / 2), as tan(pi (1 - p) / 2) where 1 - p is exact
        if (p >= 0.5) return std::tan(pi / 2 * (1 - p));
        return 1 / std::tan(pi / 2 * p);
    }
    if (nu == 2) {
        // from p = 1 - t / sqrt(t^2 + 2): t = (1 - p) sqrt(2 / (p (2 - p)))
        if (p < 1e-300) return (1 - p) * std::sqrt(2 / (2 - p)) / std::sqrt(p);
        return (1 - p) * std::sqrt(2 / (p * (2 - p)));
    }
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
    L sum = 1;
    L term = 1;
    L ap = a;
    for (int n = 0; n < 100000; ++n) {
        ap += 1;
        term *= x / ap;
        sum += term;
        if (term < sum * epsLong / 4) break;
    }
    const L r = poissonRaw(a, x) * sum;
    return r < 1 ? r : 1;
}

double gammaFraction(double a, double x) {
    L b = x + 1 - a;
    L c = 1e300;
    L d = 1 / b;
    L h = d;
    for (int i = 1; i <= 99999; ++i) {
        const L an = -i * (i - a);
        b += 2;
        d = an * d + b;
        d = std::fabs(d) < fpMin ? 1e300 : 1 / d;
        c = b + an / c;
        if (std::fabs(c) < fpMin) c = fpMin;
        const L del = d * c;
        h *= del;
        if (std::fabs(del - 1) < epsLong) break;
    }
    const L r = poissonRaw(a, x) * a * h;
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
