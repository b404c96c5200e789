/*
 * Turns samples into ranks and judges the rank sums against a large-sample distribution, normal
 * for one or two samples and chi-square for several groups. Each test validates its input, ranks
 * the pooled values or the absolute differences, and lowers the variance, or rescales H, by the
 * tie sum from tieTerm. The ranks come back in input order, so a sample's rank sum is read from
 * the positions its values took when they were gathered. Nothing is kept between calls; everything
 * a test finds leaves in the HypothesisTest it returns.
 */
#include "Statistics/Inference/RankTests.hpp"

#include <algorithm>
#include <cmath>

#include "Statistics/Core/SpecialFunctions.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"
#include "Statistics/Inference/Detail/Checks.hpp"

namespace Statistics::Inference {

namespace {

std::string approximation(Alternative a, bool continuity) {
    return std::string(label(a)) + ", normal approximation with tie correction" +
           (continuity ? " and continuity correction" : "");
}

// P(Z > z) through erfc rather than as 1 minus the cdf, which would cancel to 0 for z beyond about
// 8. For z = 1.96 it gives about 0.025.
double upperNormal(double z) { return 0.5 * std::erfc(z / 1.4142135623730951); }

}  // namespace

// A value without a tie adds 1 - 1 = 0, so only real ties count: {1, 2, 2, 3, 3, 3} gives 6 + 24 =
// 30.
double tieTerm(std::span<const double> x) {
    double t = 0;
    for (std::int64_t g : Descriptive::tieGroupSizes(x)) {
        const double d = static_cast<double>(g);
        t += d * d * d - d;
    }
    return t;
}

HypothesisTest mannWhitneyU(std::span<const double> x, std::span<const double> y, Alternative alternative,
                            bool continuityCorrection) {
    clean(x, 1, "first sample");
    clean(y, 1, "second sample");
    std::vector<double> all(x.begin(), x.end());
    all.insert(all.end(), y.begin(), y.end());
    const std::vector<double> r = Descriptive::ranks(all);
    const double n1 = static_cast<double>(x.size()), n2 = static_cast<double>(y.size()), n = n1 + n2;
    // The values of x were placed first in the pooled vector, so the first x.size() ranks are
    // theirs. Changing the order of insertion would give the rank sum of the wrong sample.
    const double r1 = Descriptive::sum(std::span<const double>(r.data(), x.size()));
    // Without ties this is n1·n2·(n + 1)/12, or 5.25 for two samples of three. With all values
    // tied the tie sum is n³ - n, the quotient becomes n + 1 and the variance falls to 0, which
    // the next check rejects before sigma divides anything.
    const double var = (n1 * n2 / 12) * ((n + 1) - tieTerm(all) / (n * (n - 1)));
    if (!(var > 0)) throw StatError::invalidInput("all observations are tied: the test is undefined");
    // Taking off the smallest rank sum x could have leaves U1, which runs from 0 to n1·n2. For {1,
    // 2, 3} against {4, 5, 6} the rank sum is 6, so U1 = 0 and U2 = 9.
    const double u1 = r1 - n1 * (n1 + 1) / 2, u2 = n1 * n2 - u1, sigma = std::sqrt(var);
    const double c = continuityCorrection ? 0.5 : 0, centre = n1 * n2 / 2;
    double z, p;
    switch (alternative) {
        case Alternative::twoSided:
            // The larger U is used, so z measures the distance from the centre in either
            // direction. In the example above, with continuity correction, z = (9 - 4.5 -
            // 0.5)/2.291 = 1.746 and p is about 0.081.
            z = (std::max(u1, u2) - centre - c) / sigma;
            // When U1 equals U2 the continuity correction makes z negative, and twice its upper
            // tail would exceed 1.
            p = std::min(1.0, 2 * upperNormal(z));
            break;
        case Alternative::less:
            // A small U1 means a large U2, so "less" is the upper tail of U2. The reported z is
            // therefore positive when x tends to be lower, the opposite of the sign it has for
            // "greater".
            z = (u2 - centre - c) / sigma;
            p = upperNormal(z);
            break;
        default:
            z = (u1 - centre - c) / sigma;
            p = upperNormal(z);
            break;
    }
    Detail::checkDefined(z);
    return HypothesisTest("Mann–Whitney U test", "U", u1, std::nullopt, std::nullopt, p, alternative,
                          approximation(alternative, continuityCorrection), std::nullopt, std::nullopt,
                          NamedValue("Rank-biserial correlation", 2 * u1 / (n1 * n2) - 1),
                          {{"n1", n1}, {"n2", n2}, {"U2", u2}, {"z", z}, {"Rank sum 1", r1}},
                          {"The two samples are independent", "Observations are at least ordinal",
                           "For a statement about medians the two distributions must have the same shape"},
                          {"Normal approximation: unreliable for very small samples (no exact distribution is computed)"});
}

HypothesisTest wilcoxonSignedRank(std::span<const double> x, std::optional<std::span<const double>> y,
                                  Alternative alternative, bool continuityCorrection) {
    clean(x, 1, "sample");
    // Without a second sample the values themselves serve as differences, which tests them against
    // 0.
    std::vector<double> d(x.begin(), x.end());
    if (y) {
        if (y->size() != x.size()) throw StatError::invalidInput("paired samples must have the same length");
        clean(*y, 1, "second sample");
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = x[i] - (*y)[i];
    }
    // Zero differences are left out before ranking, so they neither take up ranks nor count in n.
    // The two vectors grow together: magnitudes[i] is the size of nonZero[i], and the rank sums
    // below rely on that pairing.
    std::vector<double> nonZero, magnitudes;
    for (double v : d)
        if (v != 0) {
            nonZero.push_back(v);
            magnitudes.push_back(std::fabs(v));
        }
    if (nonZero.empty()) throw StatError::invalidInput("all differences are zero");
    const double zeros = static_cast<double>(d.size() - nonZero.size());
    const std::vector<double> r = Descriptive::ranks(magnitudes);
    double wPlus = 0, wMinus = 0;
    for (std::size_t i = 0; i < r.size(); ++i) (nonZero[i] > 0 ? wPlus : wMinus) += r[i];
    const double n = static_cast<double>(nonZero.size());
    const double var = n * (n + 1) * (2 * n + 1) / 24 - tieTerm(magnitudes) / 48;
    if (!(var > 0)) throw StatError::invalidInput("too few distinct differences");
    // Under the null hypothesis W+ averages half of the total rank sum n(n + 1)/2. For differences
    // 1, -2, 3 the sums are W+ = 4 and W- = 2, the mean is 3, dev is 1 and the variance 3.5.
    const double dev = wPlus - n * (n + 1) / 4, sigma = std::sqrt(var);
    double z = dev / sigma;
    if (continuityCorrection) {
        if (alternative == Alternative::twoSided) {
            // The two-sided correction pulls dev towards 0 by one half, and a dev of exactly 0
            // stays there. In the example z = 0.5/1.871 = 0.267.
            const double sign = dev > 0 ? 1 : dev < 0 ? -1 : 0;
            z = (dev - 0.5 * sign) / sigma;
        } else {
            // One-sided, the shift goes against the alternative whatever the sign of dev: up for
            // "less", down for "greater". Here z keeps the direction of W+ for each alternative,
            // unlike in mannWhitneyU.
            z = (dev + (alternative == Alternative::less ? 0.5 : -0.5)) / sigma;
        }
    }
    Detail::checkDefined(z);
    const double p = NormalDistribution::standard.pValue(z, alternative);
    // Only the reported W depends on the alternative; z and p come from W+ in each case. The
    // example reports 2 when two-sided and 4 when one-sided.
    const double statistic = alternative == Alternative::twoSided ? std::min(wPlus, wMinus) : wPlus;
    return HypothesisTest("Wilcoxon signed-rank test", "W", statistic, std::nullopt, std::nullopt, p, alternative,
                          approximation(alternative, continuityCorrection), std::nullopt, std::nullopt,
                          NamedValue("Matched-pairs rank-biserial correlation", (wPlus - wMinus) / (n * (n + 1) / 2)),
                          {{"Non-zero differences", n},
                           {"Zero differences dropped", zeros},
                           {"W+", wPlus},
                           {"W-", wMinus},
                           {"z", z}},
                          {"Pairs are independent", "The differences are symmetric about their median",
                           "Differences are at least interval-scaled"},
                          {"Normal approximation: unreliable below about 10 non-zero differences (no exact "
                           "distribution is computed)"});
}

HypothesisTest kruskalWallis(const std::vector<std::vector<double>>& groups) {
    if (groups.size() < 2) throw StatError::insufficientData("need at least two groups");
    for (std::size_t i = 0; i < groups.size(); ++i) clean(groups[i], 1, "group " + std::to_string(i + 1));
    std::vector<double> all;
    for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    const std::vector<double> r = Descriptive::ranks(all);
    double s = 0;
    // Offset of the current group's first rank. It stays right only while this loop visits the
    // groups in the order in which they were pooled.
    std::size_t at = 0;
    for (const auto& g : groups) {
        const double rj = Descriptive::sum(std::span<const double>(r.data() + at, g.size()));
        s += rj * rj / static_cast<double>(g.size());
        at += g.size();
    }
    // N³ - N in double: it overflows 64-bit integers from about two million observations.
    const double n = static_cast<double>(all.size());
    // Equals 1 without ties and 0 when all values are tied. One tied pair among four values gives
    // 1 - 6/60 = 0.9, and dividing by it raises H.
    const double c = 1 - tieTerm(all) / (n * n * n - n);
    if (!(c > 0)) throw StatError::invalidInput("all observations are tied: the test is undefined");
    // For {1, 2} and {3, 4} the rank sums are 3 and 7, s = 4.5 + 24.5 = 29, and H = 0.6·29 - 15 =
    // 2.4.
    const double h = (12 / (n * (n + 1)) * s - 3 * (n + 1)) / c;
    Detail::checkDefined(h);
    const double df = static_cast<double>(groups.size() - 1);
    // Rounding can leave h slightly below 0 when the groups have equal mean ranks; p is then 1.
    // Otherwise the upper regularized gamma function at (df/2, h/2) is the chi-square tail.
    const double p = h <= 0 ? 1 : SpecialFunctions::gammaPQ(df / 2, h / 2).q;
    return HypothesisTest("Kruskal–Wallis H test", "H", h, df, std::nullopt, p, Alternative::greater,
                          "upper tail of χ²(" + Detail::integerText(df) + "), tie-corrected", std::nullopt,
                          std::nullopt, NamedValue("Epsilon squared", h / (n - 1)),
                          {{"Groups", static_cast<double>(groups.size())}, {"Observations", n}, {"Tie correction factor", c}},
                          {"Groups are independent samples", "Observations are at least ordinal",
                           "χ² approximation: each group should have about 5 or more observations"},
                          {});
}

}  // namespace Statistics::Inference
