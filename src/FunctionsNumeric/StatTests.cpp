// Confidence intervals and hypothesis tests: CONFIDENCE, CONFIDENCE.NORM, CONFIDENCE.T, Z.TEST, T.TEST,
// F.TEST and CHISQ.TEST with their compatibility names.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "FunctionsNumeric/Collect.hpp"
#include "FunctionsNumeric/Matrix.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Special.hpp"
#include "FunctionsNumeric/StatsKernel.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric::NumericFunctions {

namespace {

using DiduzCore::CompensatedSum;
using DiduzCore::Operand;
using DiduzCore::ParamKind;
using Support::Args;
using Support::fail;
using Support::number;
using Support::Result;
using Numbers = std::vector<double>;
using NumOut = std::expected<double, CellError>;

constexpr auto stat = FunctionCategory::statistical;
// Turns the normal upper tail into the library's error function: P(Z > z) = erfc(z / sqrt2) / 2.
constexpr double sqrt2 = 1.4142135623730951;

// Wraps one operand as a span of length 1, so each array argument is collected on its own. The
// result can be empty or hold a single value, so callers check the size before they take a mean or
// a variance.
Eval<Numbers> sample(EvalContext& ctx, const Operand& op) {
    return Collect::numbers(ctx, std::span<const Operand>(&op, 1), Collect::Options{});
}

// Divides by the count without a guard, so an empty sample has to be rejected before the call.
double mean(const Numbers& xs) {
    return Stats::sum(xs) / static_cast<double>(xs.size());
}

// The sample variance devsq / (n - 1); callers ensure n >= 2.
double sampleVariance(const Numbers& xs) {
    return Stats::devsq(xs) / static_cast<double>(xs.size() - 1);
}

// The upper-tail probability of the sample mean against x. An error in the data is returned before
// x or sigma is looked at, and an empty sample gives #N/A before any question of sigma.
Result zTest(EvalContext& ctx, Args args) {
    auto xs = sample(ctx, args[0]);
    if (!xs) return fail(xs.error());
    auto x = Array::val(args, 1).num();
    if (!x) return fail(x.error());
    const std::size_t n = xs->size();
    if (n == 0) return fail(CellError::na);
    double sigma;
    // Without a given sigma the sample's own standard deviation stands in, which needs at least
    // two values; with a given sigma one value is enough.
    if (args.size() < 3 || args[2].isMissing()) {
        if (n == 1) return fail(CellError::div0);
        sigma = std::sqrt(sampleVariance(*xs));
    } else {
        auto s = Array::val(args, 2).num();
        if (!s) return fail(s.error());
        sigma = *s;
    }
    // The negated comparison turns away NaN as well as zero and negative values. A constant sample
    // with no sigma given has variance 0 and ends here too.
    if (!(sigma > 0)) return fail(CellError::num);
    // With mean 5, x = 4, sigma 2 and n = 4 the standard error is 1, so z = 1 and the result is
    // about 0.1587. A mean below x makes z negative and the result larger than 0.5.
    const double z = (mean(*xs) - *x) / (sigma / std::sqrt(static_cast<double>(n)));
    return number(0.5 * std::erfc(z / sqrt2));
}

// Each type only has to produce t and its degrees of freedom; the tail probability is then taken
// in one place at the end. Tails and type are read before the arrays, so an error in them wins
// over an error in the data.
Result tTest(EvalContext& ctx, Args args) {
    auto tailsRaw = Array::val(args, 2).num();
    if (!tailsRaw) return fail(tailsRaw.error());
    auto typeRaw = Array::val(args, 3).num();
    if (!typeRaw) return fail(typeRaw.error());
    // Fractions are dropped before the check, so 2.9 counts as 2. NaN differs from each allowed
    // value and therefore gives #NUM!.
    const double tails = std::floor(*tailsRaw), type = std::floor(*typeRaw);
    if ((tails != 1 && tails != 2) || (type != 1 && type != 2 && type != 3)) return fail(CellError::num);
    double t, df;
    if (type == 1) {
        auto p = Collect::pairs(ctx, args[0], args[1]);
        if (!p) return fail(p.error());
        const std::size_t n = p->a.size();
        if (n < 2) return fail(CellError::div0);
        // Each difference with the part its rounding lost (both exact): differences of large nearly equal
        // values would otherwise carry rounding comparable to their spread.
        Numbers d(n), lost(n);
        // The second value is negated so that the difference becomes a sum a + b, whose rounding
        // error the next lines recover exactly. Both parts go into the total, so the mean sees the
        // unrounded differences.
        CompensatedSum total;
        for (std::size_t i = 0; i < n; ++i) {
            const double a = p->a[i], b = -p->b[i];
            d[i] = a + b;
            const double bb = d[i] - a;
            lost[i] = (a - (d[i] - bb)) + (b - bb);
            // When the difference overflows, the recovery subtracts infinity from infinity and
            // yields NaN; zero keeps that NaN out of the total.
            if (!std::isfinite(lost[i])) lost[i] = 0;
            total.add(d[i]);
            total.add(lost[i]);
        }
        const double nd = static_cast<double>(n);
        const double md = total.value() / nd;
        // The mean md is itself rounded. The average of the residuals around it is what that
        // rounding lost, and taking it off again centres the deviations before they are squared.
        CompensatedSum residual;
        for (std::size_t i = 0; i < n; ++i) residual.add((d[i] - md) + lost[i]);
        const double low = residual.value() / nd;
        Numbers dev(n);
        for (std::size_t i = 0; i < n; ++i) dev[i] = ((d[i] - md) + lost[i]) - low;
        // The deviations are in their own units here, so the scale is 1 and the sum of squares
        // needs no rescaling.
        const Stats::Deviations spread{std::move(dev), 1.0};
        const double v = spread.sumSquares() / (nd - 1);
        // Equal differences in all pairs leave no spread to divide by. For differences 1, 2 and 3,
        // v = 1, t = 2 / (1 / sqrt(3)) = 3.464 and df = 2.
        if (!(v > 0)) return fail(CellError::div0);
        t = md / (std::sqrt(v) / std::sqrt(nd));
        df = nd - 1;
    } else {
        auto a = sample(ctx, args[0]);
        if (!a) return fail(a.error());
        auto b = sample(ctx, args[1]);
        if (!b) return fail(b.error());
        if (a->size() < 2 || b->size() < 2) return fail(CellError::div0);
        const double n1 = static_cast<double>(a->size()), n2 = static_cast<double>(b->size());
        const double m1 = mean(*a), m2 = mean(*b);
        // Type 2 pools both sums of squares under one common variance. Type 3 keeps the variances
        // apart.
        if (type == 2) {
            df = n1 + n2 - 2;
            const double s2 = (Stats::devsq(*a) + Stats::devsq(*b)) / df;
            if (!(s2 > 0)) return fail(CellError::div0);
            t = (m1 - m2) / std::sqrt((1 / n1 + 1 / n2) * s2);
        } else {
            const double e1 = sampleVariance(*a) / n1, e2 = sampleVariance(*b) / n2;
            const double e = e1 + e2;
            if (!(e > 0)) return fail(CellError::div0);
            // The degrees of freedom are usually fractional, which the Student tail accepts. With
            // e1 = e2 = 1 and five values in each sample, df = 4 / (1/4 + 1/4) = 8.
            df = e * e / (e1 * e1 / (n1 - 1) + e2 * e2 / (n2 - 1));
            t = (m1 - m2) / std::sqrt(e);
        }
    }
    // The sign of t is dropped, so the one-tailed result is half the two-tailed one whichever mean
    // is larger, and swapping the samples changes nothing.
    const double p = Special::tTwoTail(std::fabs(t), df);
    return number(tails == 2 ? p : p / 2);
}

// Swapping the samples turns f into 1/f and exchanges the two tails, so the smaller tail doubled
// is the same in either order.
Result fTest(EvalContext& ctx, Args args) {
    auto a = sample(ctx, args[0]);
    if (!a) return fail(a.error());
    auto b = sample(ctx, args[1]);
    if (!b) return fail(b.error());
    if (a->size() < 2 || b->size() < 2) return fail(CellError::div0);
    const double v1 = sampleVariance(*a), v2 = sampleVariance(*b);
    if (!(v1 > 0) || !(v2 > 0)) return fail(CellError::div0);
    const double f = v1 / v2;
    const double d1 = static_cast<double>(a->size() - 1), d2 = static_cast<double>(b->size() - 1);
    // Both tails are computed directly, since 1 minus the other would lose the digits of a small
    // one. Rounding can leave both slightly above one half, hence the cap at 1.
    const double p = 2 * std::min(Special::fCdf(f, d1, d2), Special::fSf(f, d1, d2));
    return number(std::min(p, 1.0));
}

// The two arrays must have the same shape, because cells are paired by their position in the item
// lists.
Result chisqTest(EvalContext& ctx, Args args) {
    auto actual = ctx.array(args[0]);
    if (!actual) return fail(actual.error());
    auto expected = ctx.array(args[1]);
    if (!expected) return fail(expected.error());
    if (actual->rows() != expected->rows() || actual->cols() != expected->cols()) return fail(CellError::na);
    CompensatedSum chi2;
    const auto& ai = actual->items();
    const auto& ei = expected->items();
    for (std::size_t i = 0; i < ai.size(); ++i) {
        if (ai[i].isError()) return fail(ai[i].asError());
        if (ei[i].isError()) return fail(ei[i].asError());
        // A pair with a non-number adds nothing to the statistic, yet the degrees of freedom below
        // still come from the full dimensions.
        if (!ai[i].isNumber() || !ei[i].isNumber()) continue;
        const double a = ai[i].asNumber(), e = ei[i].asNumber();
        if (e == 0) return fail(CellError::div0);
        if (e < 0) return fail(CellError::num);
        chi2.add((a - e) * (a - e) / e);
    }
    const auto r = static_cast<double>(actual->rows()), c = static_cast<double>(actual->cols());
    // A 2 by 3 table has 1 * 2 = 2 degrees of freedom, a single row or column of 5 cells has 4. A
    // single cell has none, but an error or a zero expected value in it has already been reported
    // by the loop.
    double df;
    if (r > 1 && c > 1)
        df = (r - 1) * (c - 1);
    else if (r == 1 && c == 1)
        return fail(CellError::na);
    else
        df = std::max(r, c) - 1;
    // The chi-squared upper tail is Q(df/2, chi2/2): df = 2 and chi2 = 4 give Q(1, 2) = exp(-2),
    // about 0.135.
    return number(Special::gammaQ(df / 2, chi2.value() / 2));
}

}  // namespace

// Names that share a loop share one implementation, so a change to it reaches both spellings.
void registerStatTests(FunctionRegistry& r) {
    for (std::string_view name : {"CONFIDENCE", "CONFIDENCE.NORM"})
        numeric(r, name, 3, stat, std::string(name) + "(alpha, standard_dev, size)",
                "Confidence interval half-width for a mean, normal distribution.",
                [](std::span<const double> v) -> NumOut {
                    const double size = std::floor(v[2]);
                    if (!(v[0] > 0 && v[0] < 1) || !(v[1] > 0) || !(size >= 1))
                        return std::unexpected(CellError::num);
                    // The quantile of alpha/2 is negative, hence the minus sign; asking for 1 -
                    // alpha/2 instead would round away a tiny alpha. Alpha 0.05, deviation 1 and
                    // size 4 give 1.96 / 2 = 0.98.
                    return v[1] * -Special::normInv(v[0] / 2) / std::sqrt(size);
                });
    numeric(r, "CONFIDENCE.T", 3, stat, "CONFIDENCE.T(alpha, standard_dev, size)",
            "Confidence interval half-width for a mean, Student t distribution.",
            [](std::span<const double> v) -> NumOut {
                const double n = std::floor(v[2]);
                if (!(v[0] > 0 && v[0] < 1) || !(v[1] > 0) || !(n >= 1))
                    return std::unexpected(CellError::num);
                if (n == 1) return std::unexpected(CellError::div0);
                // Alpha goes in whole, not halved, because this inverse already takes a two-tailed
                // probability.
                return v[1] * Special::tInvTwoTail(v[0], n - 1) / std::sqrt(n);
            });
    for (std::string_view name : {"Z.TEST", "ZTEST"})
        r.raw(name, Arity(2, 3), stat, {ParamKind::any, ParamKind::scalar, ParamKind::scalar},
              std::string(name) + "(array, x, [sigma])", "One-tailed P-value of a z-test.", false, zTest);
    for (std::string_view name : {"T.TEST", "TTEST"})
        r.raw(name, 4, stat, {ParamKind::any, ParamKind::any, ParamKind::scalar, ParamKind::scalar},
              std::string(name) + "(array1, array2, tails, type)",
              "Probability associated with a Student t-test.", false, tTest);
    for (std::string_view name : {"F.TEST", "FTEST"})
        r.raw(name, 2, stat, {ParamKind::any}, std::string(name) + "(array1, array2)",
              "Two-tailed probability that the variances of two samples are equal.", false, fTest);
    for (std::string_view name : {"CHISQ.TEST", "CHITEST"})
        r.raw(name, 2, stat, {ParamKind::any}, std::string(name) + "(actual_range, expected_range)",
              "Chi-squared test for independence.", false, chisqTest);
}

}  // namespace FunctionsNumeric::NumericFunctions
