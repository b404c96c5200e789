/*
 * Tests whether groups have equal variances, in three ways: the ratio of two variances, an
 * analysis of variance on absolute deviations, and a comparison of the log of the pooled variance
 * with the logs of the group variances. All of them work on data scaled by powers of two, so that
 * squares of very small or large values stay within the range of double. The F test scales each
 * sample by itself, Levene's test shares one shift because its groups are compared directly, and
 * Bartlett's test carries each group's exponent separately. The conversions at the top give the
 * choice of Levene centre its text and JSON form.
 */
#include "Statistics/Inference/VarianceTests.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Descriptive/Moments.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"
#include "Statistics/Inference/Detail/Checks.hpp"

namespace Statistics {

std::string_view toString(LeveneCenter c) { return c == LeveneCenter::mean ? "mean" : "median"; }
// The match is exact, so "Mean" gives nullopt. A new enumerator is found only if it is also in
// allLeveneCenters and has its own text in toString.
std::optional<LeveneCenter> leveneCenterFromString(std::string_view raw) {
    for (auto c : allLeveneCenters)
        if (toString(c) == raw) return c;
    return std::nullopt;
}
void to_json(nlohmann::ordered_json& j, LeveneCenter c) { j = std::string(toString(c)); }
void from_json(const nlohmann::ordered_json& j, LeveneCenter& c) {
    c = Platform::Json::getEnum<LeveneCenter>(j, leveneCenterFromString, "LeveneCenter");
}

}  // namespace Statistics

namespace Statistics::Inference {

using Detail::integerText;

HypothesisTest varianceFTest(std::span<const double> x, std::span<const double> y, Alternative alternative,
                             double level) {
    clean(x, 2, "first sample");
    clean(y, 2, "second sample");
    Detail::checkLevel(level);
    const double n1 = static_cast<double>(x.size()), n2 = static_cast<double>(y.size());
    // Each sample's variance on the sample scaled near 1 (by 2^-e), so that the squares of 1e-308 data do not
    // vanish; the ratio takes the two shifts back.
    const int e1 = Scaling::shift(Scaling::exponent(x)), e2 = Scaling::shift(Scaling::exponent(y));
    const double s1 = Descriptive::sumSquaredDeviations(Scaling::scaled(x, e1)) / (n1 - 1);
    const double s2 = Descriptive::sumSquaredDeviations(Scaling::scaled(y, e2)) / (n2 - 1);
    // Both variances must be positive: s2 divides the ratio, and a ratio of 0 would give an
    // interval of no width.
    if (!(s1 > 0) || !(s2 > 0)) throw StatError::invalidInput("a sample is constant: the variance ratio is undefined");
    // A variance carries the square of the scale, hence twice the exponent. With s1 = 2, e1 = 1,
    // s2 = 0.5, e2 = 0 the variances are 8 and 0.5, and f = 4·2² = 16. The ratio is formed from s1
    // and s2 because v1 or v2 may leave the range of double while f does not.
    const double v1 = std::ldexp(s1, 2 * e1), v2 = std::ldexp(s2, 2 * e2), f = std::ldexp(s1 / s2, 2 * (e1 - e2));
    Detail::checkDefined(f);
    const FisherFDistribution dist(n1 - 1, n2 - 1);
    // The interval is two-sided whatever the alternative, with 0.025 in each tail at level 0.95.
    // Dividing f by the upper critical point gives the lower bound, and dividing by the lower one
    // gives the upper bound.
    const double alpha2 = (1 - level) / 2;
    const char* description = alternative == Alternative::twoSided ? "two-sided (twice the smaller tail)"
                              : alternative == Alternative::less    ? "one-sided (less)"
                                                                    : "one-sided (greater)";
    return HypothesisTest("F-test for equality of variances", "F", f, n1 - 1, n2 - 1, dist.pValue(f, alternative),
                          alternative, description, NamedValue("Variance ratio", f),
                          ConfidenceInterval(f, f / dist.isf(alpha2), f / dist.quantile(alpha2), level,
                                             "F distribution (normal data)"),
                          std::nullopt, {{"Variance 1", v1}, {"Variance 2", v2}, {"n1", n1}, {"n2", n2}},
                          {"The two samples are independent",
                           "Both populations are normal (the test is not robust to departures)"},
                          {});
}

// A one-way analysis of variance on the distances of the values from their group's centre: groups
// that spread more have larger mean distances. For {1, 2, 3} and {2, 4, 6} around the median the
// distances are {1, 0, 1} and {2, 0, 2}, ssb = 2/3, ssw = 10/3 and W = 4·(2/3)/(10/3) = 0.8.
HypothesisTest leveneTest(const std::vector<std::vector<double>>& groups, LeveneCenter center) {
    if (groups.size() < 2) throw StatError::insufficientData("need at least two groups");
    for (std::size_t i = 0; i < groups.size(); ++i) clean(groups[i], 1, "group " + std::to_string(i + 1));
    // W does not depend on the scale: groups of data far from 1 are taken scaled near it (one shift for all).
    const int shift = Scaling::shift(Scaling::exponent(groups));
    std::vector<std::vector<double>> z;
    std::vector<double> all;
    for (const auto& g : Scaling::scaled(groups, shift)) {
        const double c = center == LeveneCenter::mean ? Descriptive::mean(g) : Descriptive::median(g);
        std::vector<double> d;
        for (double v : g) d.push_back(std::fabs(v - c));
        // The distances must be copied into the pooled vector before the move below empties d.
        all.insert(all.end(), d.begin(), d.end());
        z.push_back(std::move(d));
    }
    const double k = static_cast<double>(groups.size()), n = static_cast<double>(all.size());
    // With n equal to k each group has one value, and the denominator n - k of the F distribution
    // would be 0.
    if (n <= k) throw StatError::insufficientData("need more observations than groups");
    const double grand = Descriptive::mean(all);
    double ssb = 0, ssw = 0;
    for (const auto& d : z) {
        const double m = Descriptive::mean(d);
        // Weighted by the group's size, since the grand mean is taken over all distances and not
        // over the group means.
        ssb += static_cast<double>(d.size()) * (m - grand) * (m - grand);
        for (double v : d) ssw += (v - m) * (v - m);
    }
    if (!(ssw > 0)) {
        // The deviations of a group may vary at its own scale while their squares vanish beside the others'.
        for (const auto& d : z)
            if (Descriptive::sumSquaredDeviations(Scaling::scaled(d, Scaling::exponent(d))) > 0)
                throw StatError::invalidInput(
                    "the absolute deviations vary only in groups whose values are too small beside the others' for W to be computed (their squares leave the range of doubles): rescale the groups");
        // Reached when the distances are constant inside each group, although the data vary.
        // Groups of two always do this: {1, 3} and {2, 6} give {1, 1} and {2, 2}.
        throw StatError::invalidInput("no variation in the absolute deviations");
    }
    const double w = ((n - k) / (k - 1)) * ssb / ssw;
    Detail::checkDefined(w);
    const bool mean = center == LeveneCenter::mean;
    // Only the upper tail counts, since unequal spreads raise W. The centre decides the name: the
    // mean gives Levene's test, the median the Brown–Forsythe variant.
    return HypothesisTest(
        mean ? "Levene's test for equality of variances" : "Brown–Forsythe test for equality of variances", "W", w,
        k - 1, n - k, FisherFDistribution(k - 1, n - k).sf(w), Alternative::greater,
        "upper tail of F(" + integerText(k - 1) + ", " + integerText(n - k) + ")", std::nullopt, std::nullopt,
        std::nullopt, {{"Groups", k}, {"Observations", n}},
        {"Observations are independent", "Absolute deviations from the group " + std::string(toString(center)) +
                                             " are compared, so normality is not required"},
        {});
}

HypothesisTest bartlettTest(const std::vector<std::vector<double>>& groups) {
    if (groups.size() < 2) throw StatError::insufficientData("need at least two groups");
    for (std::size_t i = 0; i < groups.size(); ++i) clean(groups[i], 2, "group " + std::to_string(i + 1));
    // T does not depend on the scale, but groups of very different magnitudes (1e-308 beside 1) share none:
    // each group's variance is taken near 1 as m·2^p (m in [0.5, 1), p an exponent no double need hold), the
    // logarithms from m and p, and the pooled variance summed relative to the largest 2^p.
    std::vector<double> nus, ms;
    // Binary exponents of the group variances in the data's own unit, at the same index as nus and
    // ms. Group i has variance ms[i]·2^ps[i], which need not fit in a double.
    std::vector<long> ps;
    double l = 0, r = 0, n = 0;
    for (const auto& g : groups) {
        const int e = Scaling::exponent(g);
        const double nu = static_cast<double>(g.size()) - 1;
        const double v = Descriptive::sumSquaredDeviations(Scaling::scaled(g, e)) / nu;
        // The logarithm of a zero variance would be minus infinity, so a constant group ends the
        // test here.
        if (!(v > 0)) throw StatError::invalidInput("a group is constant");
        int p = 0;
        const double m = std::frexp(v, &p);
        nus.push_back(nu);
        ms.push_back(m);
        // Twice e undoes the scaling of a squared quantity. A scaled variance of 8 splits into m =
        // 0.5 and p = 4; with e = 5 the stored exponent is 14, and 0.5·2^14 = 8192 = 8·2^10.
        ps.push_back(static_cast<long>(p) + 2L * e);
        // Adds nu·ln(variance) as ln(m) plus the exponent times ln 2, so the variance itself is
        // never formed.
        l += nu * (std::log(m) + static_cast<double>(ps.back()) * std::numbers::ln2);
        r += 1 / nu;
        n += static_cast<double>(g.size());
    }
    const long top = *std::max_element(ps.begin(), ps.end());
    double s = 0;
    // The group with the largest exponent is shifted by 0, so s stays positive. The floor of -2000
    // changes nothing, as a term that far down is already 0 in double, whose smallest value is
    // 2^-1074.
    for (std::size_t i = 0; i < nus.size(); ++i)
        s += nus[i] * std::ldexp(ms[i], static_cast<int>(std::max(ps[i] - top, -2000L)));
    const double k = static_cast<double>(groups.size());
    // n - k is the sum of the nu, so this is the average of the group variances weighted by their
    // degrees of freedom.
    const double sp2 = s / (n - k);  // the pooled variance divided by 2^top
    const double logPooled = std::log(sp2) + static_cast<double>(top) * std::numbers::ln2;
    // The numerator is zero when all variances agree and grows as they part; the divisor is
    // Bartlett's correction for small groups. Variances 1 and 4 with nu = 4 each give a pooled
    // 2.5, a numerator of 8·ln 2.5 - 4·ln 4 = 1.785, a divisor of 1 + 0.375/3 = 1.125 and T =
    // 1.587.
    const double t = ((n - k) * logPooled - l) / (1 + (r - 1 / (n - k)) / (3 * (k - 1)));
    // The pooled variance in the data's unit, blank (NaN) where no normal double holds it.
    const double pooled = std::ldexp(sp2, static_cast<int>(std::clamp(top, -3000L, 3000L)));
    // isnormal is false for zero, subnormals and infinity, so a pooled variance that under- or
    // overflowed in ldexp is not shown as a number. T is unaffected, as it uses logPooled.
    const double pooledShown = std::isnormal(pooled) ? pooled : std::numeric_limits<double>::quiet_NaN();
    Detail::checkDefined(t);
    // Equal variances can round t to just below 0, outside the domain of the gamma function, and
    // then p is 1.
    const double p = t <= 0 ? 1 : SpecialFunctions::gammaPQ((k - 1) / 2, t / 2).q;
    return HypothesisTest(
        "Bartlett's test for equality of variances", "T", t, k - 1, std::nullopt, p, Alternative::greater,
        "upper tail of χ²(" + integerText(k - 1) + ")", std::nullopt, std::nullopt, std::nullopt,
        {{"Groups", k}, {"Pooled variance", pooledShown}},
        {"Observations are independent", "Every population is normal (use Levene/Brown–Forsythe otherwise)"},
        {});
}

}  // namespace Statistics::Inference
