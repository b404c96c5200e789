// The continuous distributions: normal, log-normal, Student t, chi-squared, F, exponential, gamma, beta and
// Weibull, with the gamma function and the error functions.

#include <cmath>
#include <limits>
#include <string>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "FunctionsNumeric/Distributions.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Special.hpp"

namespace FunctionsNumeric::NumericFunctions {

namespace {

using DiduzCore::EvalContext;
using DiduzCore::Value;
using namespace DistArgs;
using Values = std::span<const Value>;
using Out = std::expected<Value, CellError>;
using NumOut = std::expected<double, CellError>;
using Nums = std::span<const double>;

// Divides the argument in GAUSS, since the normal integral from 0 to z is erf(z / sqrt 2) / 2.
constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrt2Pi = 2.5066282746310007;
constexpr auto stat = FunctionCategory::statistical;

// Phi(z) = erfc(-z / sqrt 2) / 2. In the lower tail erfc(x) is as sensitive as e^(-x^2) to its argument,
// so the rounding of x = -z / sqrt 2 (found exactly with a fused multiply-add and the low part of 1 / sqrt 2)
// is taken out to first order: erfc(x + e) = erfc(x) - 2/sqrt(pi) e^(-x^2) e.
double Phi(double z) {
    // The double nearest 1 / sqrt 2 is off by about 5e-17, so the remainder is kept separately in
    // invSqrt2Low and enters through e.
    constexpr double invSqrt2 = 0.7071067811865476;
    constexpr double invSqrt2Low = -4.833646656726457e-17;  // 1/sqrt(2) - invSqrt2
    constexpr double twoOverSqrtPi = 1.1283791670955126;
    const double x = -z * invSqrt2;
    // The fused multiply-add gives the exact rounding error of the product in x, and the second
    // term adds what the constant itself lacks. Plain arithmetic would give zero for the first
    // part.
    const double e = std::fma(-z, invSqrt2, -x) + -z * invSqrt2Low;
    const double r = std::erfc(x);
    // For z above about -1.41 the rounding of x hardly matters relative to erfc(x), so the
    // correction is skipped; further into the lower tail the relative error grows with x squared.
    if (x < 1) return 0.5 * r;
    return 0.5 * (r - twoOverSqrtPi * std::exp(-x * x) * e);
}

// The density with z^2 split exactly (z^2 = s + e), e^(-z^2/2) = e^(-s/2) (1 - e/2).
double phi(double z) {
    // An absolute error in z^2 becomes a relative error in the exponential. At z near 30, z^2 is
    // near 900 and its rounding can reach 5.7e-14, far above double precision, so the lost part e
    // is put back as the factor 1 - e/2.
    const double s = z * z;
    const double e = std::fma(z, z, -s);
    return std::exp(-0.5 * s) * (1 - 0.5 * e) / sqrt2Pi;
}

// The unexpected converts to an std::expected of whatever value type the caller returns, so the
// same helper serves Out, NumOut and the BetaPoint result.
std::unexpected<CellError> numError() {
    return std::unexpected(CellError::num);
}

// Registers a function with a cumulative flag (through FunctionRegistry::scalar).
template <class F>
void flagged(FunctionRegistry& r, std::string_view name, Arity arity, std::string signature,
             std::string summary, F body) {
    // The body receives the raw values and converts them itself, which lets it fix which error
    // wins when several arguments are bad. The evaluation context is dropped because these bodies
    // have no long loops to interrupt.
    r.scalar(name, arity, stat, std::move(signature), std::move(summary), false,
             [body](EvalContext&, Values args) -> Out { return body(args); });
}

// Registers the same numeric body under each of the names, each with its own signature.
template <class F>
void numericNames(FunctionRegistry& r, std::initializer_list<std::string_view> names, Arity arity,
                  std::string_view argList, std::string_view summary, F body,
                  FunctionCategory category = FunctionCategory::statistical) {
    // The name is prefixed to the shared argument list, so "NORM.INV" with "(probability, mean,
    // standard_dev)" gives its full signature. Each registration gets its own copy of the body.
    for (std::string_view name : names)
        numeric(r, name, arity, category, std::string(name) + std::string(argList), std::string(summary),
                body);
}

// The counterpart of numericNames for bodies that read raw values and a cumulative flag.
template <class F>
void flaggedNames(FunctionRegistry& r, std::initializer_list<std::string_view> names, Arity arity,
                  std::string_view argList, std::string_view summary, F body) {
    for (std::string_view name : names)
        flagged(r, name, arity, std::string(name) + std::string(argList), std::string(summary), body);
}

// Standardises x and uses the standard normal helpers. The density is divided by sd because of the
// change of variable: x = 1, mean = 0, sd = 2 gives z = 0.5 and phi(0.5) / 2, about 0.176.
Out normDist(Values a) {
    ZELK_TRY(x, num(a, 0));
    ZELK_TRY(mean, num(a, 1));
    ZELK_TRY(sd, num(a, 2));
    // Written as a negated comparison so that NaN is rejected along with zero and negative values;
    // the other domain checks here use the same form.
    if (!(sd > 0)) return numError();
    ZELK_TRY(cumulative, flag(a, 3));
    const double z = (x - mean) / sd;
    return result(cumulative ? Phi(z) : phi(z) / sd);
}

// Applies the normal helpers to log(x). The check on x comes before the mean is read, so a
// non-positive x gives #NUM! even when a later argument holds another error. The density divides
// by x * sd, the extra x being the derivative of the logarithm.
Out lognormDist(Values a) {
    ZELK_TRY(x, num(a, 0));
    if (!(x > 0)) return numError();
    ZELK_TRY(mean, num(a, 1));
    ZELK_TRY(sd, num(a, 2));
    if (!(sd > 0)) return numError();
    ZELK_TRY(cumulative, flag(a, 3));
    const double z = (std::log(x) - mean) / sd;
    return result(cumulative ? Phi(z) : phi(z) / (x * sd));
}

// F density with m = df1 and n = df2.
NumOut fDensity(double x, double m, double n) {
    // At zero the density is infinite for m = 1, exactly 1 for m = 2 and 0 for larger m. Handling
    // it here also keeps the division by p below away from x = 0.
    if (x == 0) {
        if (m < 2) return numError();
        return m == 2 ? 1.0 : 0.0;
    }
    // Both p = xm / (n + xm) and q = n / (n + xm) come from the same reciprocal, so neither loses
    // digits through 1 - p. For x = 2, m = 4, n = 8, f is 1/16 and both are 0.5.
    const double f = 1 / (n + x * m);
    const double q = n * f;
    const double p = x * m * f;
    // With those numbers the weight m * q / 2 is 1 and the term for (1, 4) at 0.5 is 5/32, giving
    // a density of 0.15625.
    if (m >= 2) return (m * q / 2) * Special::binomTerm((m - 2) / 2, n / 2, p, q);
    // Degrees of freedom are whole and at least 1, so this is the case m = 1. There (m - 2) / 2
    // would be negative, so the term is taken at m / 2 and the weight divides by p to make up for
    // it.
    return (m * m * q / (2 * p * (m + n))) * Special::binomTerm(m / 2, n / 2, p, q);
}

// The beta arguments after x, alpha and beta: the bounds (when given) and their checks. Gives y and 1 - y
// and the width.
struct BetaPoint {
    double y;
    // Measured from the upper bound rather than as 1 - y, so it stays accurate when x lies close
    // to B.
    double oneMinusY;
    // B - A; the density is divided by it to go from the unit interval back to the scale of x.
    double width;
};

// Returns the shape itself when valid, so ZELK_TRY can place the check between two argument reads
// and keep the left-to-right error order.
NumOut checkedShape(double s) {
    if (!(s > 0)) return numError();
    return s;
}

// Maps x from [A, B] to the unit interval: x = 3 on [1, 5] gives y = 0.5, 1 - y = 0.5 and width 4.
std::expected<BetaPoint, CellError> betaPoint(double x, bool haveA, double A, bool haveB, double B) {
    // The values passed for missing bounds are ignored here. This matters for betaDist, whose
    // reader yields 0 for a missing upper bound where the default must be 1.
    if (!haveA) A = 0;
    if (!haveB) B = 1;
    // A must be strictly below B, which keeps the width used as a divisor above zero; x may equal
    // either bound.
    if (!(A < B) || !(A <= x && x <= B)) return numError();
    if (!haveA && !haveB) return BetaPoint{x, 1 - x, 1.0};
    const double w = B - A;
    return BetaPoint{(x - A) / w, (B - x) / w, w};
}

NumOut betaDensity(double a, double b, const BetaPoint& pt) {
    // The general formula divides by y * (1 - y), so each end is settled by its limit: infinite
    // for a shape below 1 (#NUM!), zero above 1, and for a shape of exactly 1 the other shape over
    // the width.
    if (pt.y == 0) {
        if (a < 1) return numError();
        return a > 1 ? 0.0 : b / pt.width;
    }
    if (pt.oneMinusY == 0) {
        if (b < 1) return numError();
        return b > 1 ? 0.0 : a / pt.width;
    }
    // For a = 2, b = 3, y = 0.5 and width 1 this is 1.2 * 0.3125 / 0.25 = 1.5.
    return (a * b / (a + b)) * Special::binomTerm(a, b, pt.y, pt.oneMinusY) / (pt.y * pt.oneMinusY) /
           pt.width;
}

// The flag sits at index 3, before the optional bounds, yet is read after them, so an error in a
// bound is reported before one in the flag.
Out betaDist(Values a) {
    ZELK_TRY(x, num(a, 0));
    ZELK_TRY(alphaRaw, num(a, 1));
    ZELK_TRY(alpha, checkedShape(alphaRaw));
    ZELK_TRY(betaRaw, num(a, 2));
    ZELK_TRY(beta, checkedShape(betaRaw));
    // Presence is judged by the argument count, because num gives 0 past the end and could not be
    // told from a bound of 0.
    const bool haveA = a.size() > 4, haveB = a.size() > 5;
    ZELK_TRY(lower, num(a, 4));
    ZELK_TRY(upper, num(a, 5));
    ZELK_TRY(pt, betaPoint(x, haveA, lower, haveB, upper));
    ZELK_TRY(cumulative, flag(a, 3));
    if (cumulative) return result(Special::betaI(alpha, beta, pt.y, pt.oneMinusY));
    ZELK_TRY(d, betaDensity(alpha, beta, pt));
    return result(d);
}

// This form has no flag, so the bounds sit at indices 3 and 4 instead of 4 and 5.
NumOut betaDistCompat(Nums v) {
    if (!(v[1] > 0) || !(v[2] > 0)) return numError();
    ZELK_TRY(pt,
             betaPoint(v[0], v.size() > 3, v.size() > 3 ? v[3] : 0, v.size() > 4, v.size() > 4 ? v[4] : 1));
    return Special::betaI(v[1], v[2], pt.y, pt.oneMinusY);
}

// Finds the quantile on the unit interval and stretches it to [A, B]: a quantile of 0.25 on [2, 6]
// becomes 3. Probabilities of exactly 0 and 1 are refused.
NumOut betaInverse(Nums v) {
    const double p = v[0], alpha = v[1], beta = v[2];
    const double A = v.size() > 3 ? v[3] : 0, B = v.size() > 4 ? v[4] : 1;
    if (!(p > 0 && p < 1) || !(alpha > 0) || !(beta > 0) || !(A < B)) return numError();
    return Special::betaInv(p, alpha, beta) * (B - A) + A;
}

Out tDist(Values a) {
    ZELK_TRY(x, num(a, 0));
    ZELK_TRY(dfRaw, num(a, 1));
    ZELK_TRY(df, degrees(dfRaw));
    ZELK_TRY(cumulative, flag(a, 2));
    if (!cumulative) return result(Special::tPdf(x, df));
    // h is the area beyond |x| on one side. For x <= 0 it is the answer itself, so small lower
    // tails involve no subtraction; for positive x it is the part to remove. With df = 1 and x = 1
    // the two-tailed area is 0.5, h is 0.25 and the result 0.75.
    const double h = 0.5 * Special::tTwoTail(std::fabs(x), df);
    return result(x > 0 ? 1 - h : h);
}

// Chi-squared is the gamma distribution with shape df / 2 and scale 2, hence the halved arguments.
Out chisqDist(Values a) {
    ZELK_TRY(x, num(a, 0));
    if (!(x >= 0)) return numError();
    ZELK_TRY(dfRaw, num(a, 1));
    ZELK_TRY(df, degrees(dfRaw));
    ZELK_TRY(cumulative, flag(a, 2));
    return result(cumulative ? Special::gammaP(df / 2, x / 2) : Special::gammaPdf(x, df / 2, 2));
}

// The two degrees of freedom are each checked before the next argument is converted. At x = 0 the
// cumulative form is still formed, while the density can fail there when the first is 1.
Out fDist(Values a) {
    ZELK_TRY(x, num(a, 0));
    if (!(x >= 0)) return numError();
    ZELK_TRY(d1Raw, num(a, 1));
    ZELK_TRY(d1, degrees(d1Raw));
    ZELK_TRY(d2Raw, num(a, 2));
    ZELK_TRY(d2, degrees(d2Raw));
    ZELK_TRY(cumulative, flag(a, 3));
    if (cumulative) return result(Special::fCdf(x, d1, d2));
    ZELK_TRY(d, fDensity(x, d1, d2));
    return result(d);
}

// The x with fCdf(x) = p (left tail) or fSf(x) = p (right tail), each written on the smaller tail.
double fQuantile(double p, double d1, double d2, bool rightTail) {
    // Each function handed to the root finder must increase with x. fCdf does so already; fSf
    // falls, so it is subtracted from its target.
    if (!rightTail) {
        if (p <= 0.5)
            return Special::increasingRoot([&](double x) { return Special::fCdf(x, d1, d2) - p; }, 2.0);
        // For p above 0.5 the subtraction is exact in doubles. A left probability of 0.99 is thus
        // solved as a right tail of 0.01, where the function still resolves small differences.
        const double target = 1 - p;
        return Special::increasingRoot([&](double x) { return target - Special::fSf(x, d1, d2); }, 2.0);
    }
    if (p < 0.5) return Special::increasingRoot([&](double x) { return p - Special::fSf(x, d1, d2); }, 2.0);
    const double target = 1 - p;
    return Special::increasingRoot([&](double x) { return Special::fCdf(x, d1, d2) - target; }, 2.0);
}

// expm1 keeps small probabilities: with lambda * x = 1e-20, 1 - exp(-1e-20) would round to 0,
// while this gives 1e-20.
Out exponDist(Values a) {
    ZELK_TRY(x, num(a, 0));
    if (!(x >= 0)) return numError();
    ZELK_TRY(lambda, num(a, 1));
    if (!(lambda > 0)) return numError();
    ZELK_TRY(cumulative, flag(a, 2));
    return result(cumulative ? -std::expm1(-lambda * x) : lambda * std::exp(-lambda * x));
}

// beta is a scale, not a rate: the cumulative form depends on x / beta only.
Out gammaDist(Values a) {
    ZELK_TRY(x, num(a, 0));
    if (!(x >= 0)) return numError();
    ZELK_TRY(alpha, num(a, 1));
    if (!(alpha > 0)) return numError();
    ZELK_TRY(beta, num(a, 2));
    if (!(beta > 0)) return numError();
    ZELK_TRY(cumulative, flag(a, 3));
    return result(cumulative ? Special::gammaP(alpha, x / beta) : Special::gammaPdf(x, alpha, beta));
}

Out weibullDist(Values a) {
    ZELK_TRY(x, num(a, 0));
    if (!(x >= 0)) return numError();
    ZELK_TRY(alpha, num(a, 1));
    if (!(alpha > 0)) return numError();
    ZELK_TRY(beta, num(a, 2));
    if (!(beta > 0)) return numError();
    ZELK_TRY(cumulative, flag(a, 3));
    // With alpha = 1 this is x / beta, and both forms reduce to the exponential distribution with
    // rate 1 / beta.
    const double u = std::pow(x / beta, alpha);
    if (cumulative) return result(-std::expm1(-u));
    // At x = 0 the power is infinite for alpha below 1, which result turns into #NUM!; for alpha =
    // 1 it is pow(0, 0) = 1, giving 1 / beta.
    return result(alpha / std::pow(beta, alpha) * std::pow(x, alpha - 1) * std::exp(-u));
}

// Finds the poles of the gamma function: 0 and -2 match, while -2.5 does not and has a finite
// gamma value.
bool isNonPositiveInteger(double x) {
    return x <= 0 && x == std::floor(x);
}

}  // namespace

// Functions with a cumulative flag go through flagged and convert their own arguments; the others
// go through numeric, whose bodies get numbers already converted. Old and new names share a body
// where their arguments agree, so a change to it affects both.
void registerDistributionsContinuous(FunctionRegistry& r) {
    flagged(r, "NORM.DIST", 4, "NORM.DIST(x, mean, standard_dev, cumulative)",
            "Normal distribution (density or cumulative).", normDist);
    flagged(r, "NORMDIST", 4, "NORMDIST(x, mean, standard_dev, cumulative)",
            "Normal distribution (compatibility).", normDist);
    numericNames(r, {"NORM.INV", "NORMINV"}, 3, "(probability, mean, standard_dev)",
                 "Inverse of the normal cumulative distribution.", [](Nums v) -> NumOut {
                     // The quantile is infinite at 0 and 1, so both ends are excluded.
                     if (!(v[0] > 0 && v[0] < 1) || !(v[2] > 0)) return numError();
                     return v[2] * Special::normInv(v[0]) + v[1];
                 });
    flagged(r, "NORM.S.DIST", Arity(1, 2), "NORM.S.DIST(z, cumulative)",
            "Standard normal distribution (density or cumulative).", [](Values a) -> Out {
                ZELK_TRY(z, num(a, 0));
                // A missing flag means cumulative here. The shared flag reader would return false
                // past the end and select the density, so the argument count is tested first.
                bool cumulative = true;
                if (a.size() > 1) {
                    ZELK_TRY(f, a[1].truth());
                    cumulative = f;
                }
                return result(cumulative ? Phi(z) : phi(z));
            });
    numeric(r, "NORMSDIST", 1, stat, "NORMSDIST(z)", "Standard normal cumulative distribution.",
            [](Nums v) -> NumOut { return Phi(v[0]); });
    numericNames(r, {"NORM.S.INV", "NORMSINV"}, 1, "(probability)",
                 "Inverse of the standard normal cumulative distribution.", [](Nums v) -> NumOut {
                     if (!(v[0] > 0 && v[0] < 1)) return numError();
                     return Special::normInv(v[0]);
                 });
    numeric(r, "PHI", 1, stat, "PHI(x)", "Density of the standard normal distribution.",
            [](Nums v) -> NumOut { return phi(v[0]); });
    // Equals Phi(z) - 0.5 without the subtraction, which would lose the digits of a small z.
    // Negative z gives a negative result.
    numeric(r, "GAUSS", 1, stat, "GAUSS(z)", "Probability that a standard normal value lies between 0 and z.",
            [](Nums v) -> NumOut { return 0.5 * std::erf(v[0] / sqrt2); });
    const auto eng = FunctionCategory::engineering;
    numeric(r, "ERF", Arity(1, 2), eng, "ERF(lower_limit, [upper_limit])",
            "Error function integrated between two limits.", [](Nums v) -> NumOut {
                // A single argument is the upper end of an integral from 0. With two, the first is
                // the lower limit, so reversed limits give a negative value.
                if (v.size() == 1) return std::erf(v[0]);
                return std::erf(v[1]) - std::erf(v[0]);
            });
    numeric(r, "ERF.PRECISE", 1, eng, "ERF.PRECISE(x)", "Error function.",
            [](Nums v) -> NumOut { return std::erf(v[0]); });
    // The category is passed explicitly because numericNames otherwise files the functions under
    // statistical.
    numericNames(
        r, {"ERFC", "ERFC.PRECISE"}, 1, "(x)", "Complementary error function.",
        [](Nums v) -> NumOut { return std::erfc(v[0]); }, eng);
    flagged(r, "LOGNORM.DIST", 4, "LOGNORM.DIST(x, mean, standard_dev, cumulative)",
            "Log-normal distribution (density or cumulative).", lognormDist);
    numeric(r, "LOGNORMDIST", 3, stat, "LOGNORMDIST(x, mean, standard_dev)",
            "Cumulative log-normal distribution (compatibility).", [](Nums v) -> NumOut {
                if (!(v[0] > 0) || !(v[2] > 0)) return numError();
                return Phi((std::log(v[0]) - v[1]) / v[2]);
            });
    // The logarithm of the variable is normal, so its normal quantile is exponentiated; a
    // probability of 0.5 gives e^mean.
    numericNames(r, {"LOGNORM.INV", "LOGINV"}, 3, "(probability, mean, standard_dev)",
                 "Inverse of the log-normal cumulative distribution.", [](Nums v) -> NumOut {
                     if (!(v[0] > 0 && v[0] < 1) || !(v[2] > 0)) return numError();
                     return std::exp(Special::normInv(v[0]) * v[2] + v[1]);
                 });
    flagged(r, "T.DIST", 3, "T.DIST(x, deg_freedom, cumulative)",
            "Left-tailed Student t distribution (density or cumulative).", tDist);
    numeric(r, "T.DIST.2T", 2, stat, "T.DIST.2T(x, deg_freedom)", "Two-tailed Student t distribution.",
            [](Nums v) -> NumOut {
                ZELK_TRY(df, degrees(v[1]));
                // Unlike T.DIST.RT, a negative x is refused here instead of being folded by its
                // absolute value.
                if (!(v[0] >= 0)) return numError();
                return Special::tTwoTail(v[0], df);
            });
    numeric(r, "T.DIST.RT", 2, stat, "T.DIST.RT(x, deg_freedom)", "Right-tailed Student t distribution.",
            [](Nums v) -> NumOut {
                ZELK_TRY(df, degrees(v[1]));
                const double h = 0.5 * Special::tTwoTail(std::fabs(v[0]), df);
                // The mirror of tDist: for negative x the right tail holds all but h, so x = -1
                // with df = 1 gives 0.75.
                return v[0] < 0 ? 1 - h : h;
            });
    numeric(r, "TDIST", 3, stat, "TDIST(x, deg_freedom, tails)",
            "Student t distribution with one or two tails (compatibility).", [](Nums v) -> NumOut {
                ZELK_TRY(df, degrees(v[1]));
                // Floored before the comparison, so 1.9 counts as one tail and 2.5 as two.
                const double tails = std::floor(v[2]);
                if (!(v[0] >= 0) || (tails != 1 && tails != 2)) return numError();
                const double p = Special::tTwoTail(v[0], df);
                return tails == 1 ? 0.5 * p : p;
            });
    numeric(r, "T.INV", 2, stat, "T.INV(probability, deg_freedom)",
            "Left-tailed inverse of the Student t distribution.", [](Nums v) -> NumOut {
                ZELK_TRY(df, degrees(v[1]));
                const double p = v[0];
                if (!(p > 0 && p < 1)) return numError();
                if (p == 0.5) return 0.0;
                // A one-sided area p corresponds to a two-tailed area 2p, so 0.05 looks up 0.1 and
                // takes the negative side; 0.95 looks up the same area and stays positive.
                if (p < 0.5) return -Special::tInvTwoTail(2 * p, df);
                return Special::tInvTwoTail(2 * (1 - p), df);
            });
    numericNames(r, {"T.INV.2T", "TINV"}, 2, "(probability, deg_freedom)",
                 "Two-tailed inverse of the Student t distribution.", [](Nums v) -> NumOut {
                     ZELK_TRY(df, degrees(v[1]));
                     if (!(v[0] > 0 && v[0] <= 1)) return numError();
                     return Special::tInvTwoTail(v[0], df);
                 });
    flagged(r, "CHISQ.DIST", 3, "CHISQ.DIST(x, deg_freedom, cumulative)",
            "Chi-squared distribution (density or cumulative).", chisqDist);
    numericNames(r, {"CHISQ.DIST.RT", "CHIDIST"}, 2, "(x, deg_freedom)",
                 "Right-tailed probability of the chi-squared distribution.", [](Nums v) -> NumOut {
                     ZELK_TRY(df, degrees(v[1]));
                     if (!(v[0] >= 0)) return numError();
                     return Special::gammaQ(df / 2, v[0] / 2);
                 });
    numeric(r, "CHISQ.INV", 2, stat, "CHISQ.INV(probability, deg_freedom)",
            "Inverse of the left-tailed chi-squared distribution.", [](Nums v) -> NumOut {
                ZELK_TRY(df, degrees(v[1]));
                // Zero is allowed, as the quantile is then the lower end of the range, but 1 would
                // need an infinite x. The right-tailed inverse below swaps the two ends.
                if (!(v[0] >= 0 && v[0] < 1)) return numError();
                return 2 * Special::gammaInv(v[0], df / 2, false);
            });
    numericNames(r, {"CHISQ.INV.RT", "CHIINV"}, 2, "(probability, deg_freedom)",
                 "Inverse of the right-tailed chi-squared distribution.", [](Nums v) -> NumOut {
                     ZELK_TRY(df, degrees(v[1]));
                     if (!(v[0] > 0 && v[0] <= 1)) return numError();
                     // The last argument selects the right tail, so a small probability is passed
                     // on as it is instead of as 1 - p. The factor 2 is the gamma scale.
                     return 2 * Special::gammaInv(v[0], df / 2, true);
                 });
    flagged(r, "F.DIST", 4, "F.DIST(x, deg_freedom1, deg_freedom2, cumulative)",
            "F distribution (density or cumulative).", fDist);
    numericNames(r, {"F.DIST.RT", "FDIST"}, 3, "(x, deg_freedom1, deg_freedom2)",
                 "Right-tailed F probability distribution.", [](Nums v) -> NumOut {
                     ZELK_TRY(d1, degrees(v[1]));
                     ZELK_TRY(d2, degrees(v[2]));
                     if (!(v[0] >= 0)) return numError();
                     // Uses the upper-tail function directly, which keeps small probabilities that
                     // 1 - fCdf would round away.
                     return Special::fSf(v[0], d1, d2);
                 });
    numeric(r, "F.INV", 3, stat, "F.INV(probability, deg_freedom1, deg_freedom2)",
            "Inverse of the left-tailed F distribution.", [](Nums v) -> NumOut {
                ZELK_TRY(d1, degrees(v[1]));
                ZELK_TRY(d2, degrees(v[2]));
                if (!(v[0] >= 0 && v[0] < 1)) return numError();
                // The quantile at 0 is the lower end of the range, so it is answered without a
                // root search; F.INV.RT does the same at probability 1.
                if (v[0] == 0) return 0.0;
                return fQuantile(v[0], d1, d2, false);
            });
    numericNames(r, {"F.INV.RT", "FINV"}, 3, "(probability, deg_freedom1, deg_freedom2)",
                 "Inverse of the right-tailed F distribution.", [](Nums v) -> NumOut {
                     ZELK_TRY(d1, degrees(v[1]));
                     ZELK_TRY(d2, degrees(v[2]));
                     if (!(v[0] > 0 && v[0] <= 1)) return numError();
                     if (v[0] == 1) return 0.0;
                     return fQuantile(v[0], d1, d2, true);
                 });
    flaggedNames(r, {"EXPON.DIST", "EXPONDIST"}, 3, "(x, lambda, cumulative)",
                 "Exponential distribution (density or cumulative).", exponDist);
    flaggedNames(r, {"GAMMA.DIST", "GAMMADIST"}, 4, "(x, alpha, beta, cumulative)",
                 "Gamma distribution (density or cumulative).", gammaDist);
    numericNames(r, {"GAMMA.INV", "GAMMAINV"}, 3, "(probability, alpha, beta)",
                 "Inverse of the gamma cumulative distribution.", [](Nums v) -> NumOut {
                     if (!(v[0] >= 0 && v[0] < 1) || !(v[1] > 0) || !(v[2] > 0)) return numError();
                     // The quantile is found for scale 1 and multiplied by beta, matching the x /
                     // beta in gammaDist.
                     return v[2] * Special::gammaInv(v[0], v[1], false);
                 });
    numeric(r, "GAMMA", 1, stat, "GAMMA(number)", "Gamma function value.", [](Nums v) -> NumOut {
        // Only the poles are refused up front. Large arguments, above roughly 171.6, overflow
        // tgamma to infinity, which the numeric wrapper reports as #NUM!.
        if (isNonPositiveInteger(v[0])) return numError();
        return std::tgamma(v[0]);
    });
    numericNames(r, {"GAMMALN", "GAMMALN.PRECISE"}, 1, "(x)", "Natural logarithm of the gamma function.",
                 [](Nums v) -> NumOut {
                     if (!(v[0] > 0)) return numError();
                     return Special::lnGamma(v[0]);
                 });
    // The argument count reaches betaDist unchanged, and that is how it learns which bounds were
    // given.
    flagged(r, "BETA.DIST", Arity(4, 6), "BETA.DIST(x, alpha, beta, cumulative, [A], [B])",
            "Beta distribution (density or cumulative).", betaDist);
    numeric(r, "BETADIST", Arity(3, 5), stat, "BETADIST(x, alpha, beta, [A], [B])",
            "Cumulative beta distribution (compatibility).", betaDistCompat);
    numericNames(r, {"BETA.INV", "BETAINV"}, Arity(3, 5), "(probability, alpha, beta, [A], [B])",
                 "Inverse of the cumulative beta distribution.", betaInverse);
    flaggedNames(r, {"WEIBULL.DIST", "WEIBULL"}, 4, "(x, alpha, beta, cumulative)",
                 "Weibull distribution (density or cumulative).", weibullDist);
}

}  // namespace FunctionsNumeric::NumericFunctions
