/*
 * Tests whether two paired series are associated and returns a HypothesisTest record. The entry
 * function validates the pairs and the level, then sends Kendall's method to its own routine,
 * which takes z from pair counts and a variance reduced for ties. Pearson and Spearman share the
 * remaining path: a coefficient is turned into t with n - 2 degrees of freedom, and Pearson alone
 * may add a confidence interval.
 */
#include "Statistics/Inference/CorrelationTest.hpp"

#include <cmath>
#include <limits>

#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Descriptive/Detail/KendallTies.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"
#include "Statistics/Inference/Detail/Checks.hpp"

namespace Statistics::Inference {

namespace {

// Σ t(t-1), Σ t(t-1)(t-2), Σ t(t-1)(2t+5) over the tie groups, in double: the products of these sums for two
// series overflow 64-bit integers from a few thousand tied values.
struct TieSums {
    double a = 0, b = 0, v = 0;
};

// Groups of sizes 2 and 3 give a = 2 + 6 = 8, b = 0 + 6 = 6 and v = 18 + 66 = 84. A group of one
// adds nothing, and no groups leave all sums at zero.
TieSums tieSums(const std::vector<std::int64_t>& groups) {
    TieSums s;
    for (std::int64_t g : groups) {
        const double t = static_cast<double>(g);
        s.a += t * (t - 1);
        s.b += t * (t - 1) * (t - 2);
        s.v += t * (t - 1) * (2 * t + 5);
    }
    return s;
}

// Divides concordant minus discordant pairs by the standard deviation of that difference under
// independence. Four untied pairs in identical order give 6 concordant pairs, variance 12 * 13 /
// 18 = 8.67 and z of about 2.04.
HypothesisTest kendall(std::span<const double> x, std::span<const double> y, Alternative alternative) {
    // The data are finite here (clean refuses the rest), which the counting with tie groups needs.
    std::vector<std::int64_t> groupsX, groupsY;
    const KendallCounts k = Descriptive::Detail::kendallCountsAndTies(x, y, groupsX, groupsY);
    if (std::isnan(k.tau)) throw StatError::invalidInput("a series is constant: τ is undefined");
    const double n = static_cast<double>(x.size());
    const TieSums tx = tieSums(groupsX), ty = tieSums(groupsY);
    const double m = n * (n - 1);
    // Dividing by n - 2 relies on the minimum of 3 observations that correlationTest enforces.
    // Without ties only the first term remains.
    const double var = (m * (2 * n + 5) - tx.v - ty.v) / 18 + tx.a * ty.a / (2 * m) + tx.b * ty.b / (9 * m * (n - 2));
    const double z = static_cast<double>(k.concordant - k.discordant) / std::sqrt(var);
    Detail::checkDefined(z);
    const double p = NormalDistribution::standard.pValue(z, alternative);
    return HypothesisTest("Kendall rank correlation test", "z", z, std::nullopt, std::nullopt, p, alternative,
                          std::string(label(alternative)) + ", normal approximation with tie correction",
                          NamedValue("τ-b", k.tau), std::nullopt, std::nullopt,
                          {{"n", n},
                           {"Concordant pairs", static_cast<double>(k.concordant)},
                           {"Discordant pairs", static_cast<double>(k.discordant)}},
                          {"Pairs are independent", "The relationship is monotonic",
                           "Normal approximation: n of about 10 or more"},
                          {});
}

}  // namespace

HypothesisTest correlationTest(std::span<const double> x, std::span<const double> y, CorrelationMethod method,
                               Alternative alternative, double level) {
    if (x.size() != y.size()) throw StatError::invalidInput("the two series must have the same length");
    clean(x, 3, "first series");
    clean(y, 3, "second series");
    Detail::checkLevel(level);
    // Comes after the level check, so an invalid level is refused for Kendall too, although no
    // interval is built there.
    if (method == CorrelationMethod::kendall) return kendall(x, y, alternative);
    const bool pearson = method == CorrelationMethod::pearson;
    const double r = pearson ? Descriptive::pearson(x, y) : Descriptive::spearman(x, y);
    if (!std::isfinite(r)) throw StatError::invalidInput("a series is constant: the correlation is undefined");
    const double n = static_cast<double>(x.size()), df = n - 2;
    const double inf = std::numeric_limits<double>::infinity();
    // At |r| = 1 the divisor 1 - r² is zero, so t is set to a signed infinity directly. Otherwise
    // r = 0.5 with 27 pairs gives sqrt(25 / 0.75) * 0.5, about 2.89.
    const double t = std::fabs(r) >= 1 ? (r > 0 ? inf : -inf) : std::sqrt(df / (1 - r * r)) * r;
    const double p = StudentTDistribution(df).pValue(t, alternative);
    std::optional<ConfidenceInterval> interval;
    // The standard error 1 / sqrt(n - 3) needs n of at least 4. For r = 0.5, n = 28 and level
    // 0.95, atanh gives 0.549, the margin is 1.96 * 0.2 = 0.392, and tanh maps the ends back to
    // about 0.156 and 0.736. The interval is two-sided whatever the alternative.
    if (pearson && x.size() >= 4) {
        const double zr = std::atanh(r), se = 1 / std::sqrt(n - 3);
        const double c = NormalDistribution::standard.isf((1 - level) * 0.5);
        interval = ConfidenceInterval(r, std::tanh(zr - c * se), std::tanh(zr + c * se), level, "Fisher z transformation");
    }
    std::vector<std::string> assumptions =
        pearson ? std::vector<std::string>{"Pairs are independent", "The relationship is linear",
                                           "The two variables are jointly normal (for the exact t distribution)"}
                : std::vector<std::string>{"Pairs are independent", "The relationship is monotonic",
                                           "t approximation: n of about 10 or more"};
    return HypothesisTest(pearson ? "Pearson correlation test" : "Spearman rank correlation test", "t", t, df,
                          std::nullopt, p, alternative, std::nullopt, NamedValue(pearson ? "r" : "ρ", r), interval,
                          NamedValue(pearson ? "r²" : "ρ²", r * r), {{"n", n}}, std::move(assumptions), {});
}

}  // namespace Statistics::Inference
