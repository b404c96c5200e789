/*
 * Computes two-sided confidence intervals for a mean, a proportion, a variance and a difference of
 * means, and converts the proportion methods to and from text. The interval functions split 1 -
 * level evenly between two tails and turn critical values into bounds around the estimate.
 * twoSampleStats reduces two samples to one record, from which meanDifferenceInterval builds its
 * interval and tStatistic a test statistic. That record holds some figures twice, in data units
 * and scaled by 2^-scale, and the two kinds must not be mixed in one formula.
 */
#include "Statistics/Inference/Intervals.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"
#include "Statistics/Inference/Detail/Checks.hpp"

namespace Statistics {

std::string_view toString(ProportionIntervalMethod m) {
    switch (m) {
        case ProportionIntervalMethod::wilson:
            return "wilson";
        case ProportionIntervalMethod::wald:
            return "wald";
        case ProportionIntervalMethod::clopperPearson:
            return "clopperPearson";
    }
    return "";
}
// Searches allProportionIntervalMethods through toString, so the match is exact and case-sensitive
// ("Wald" gives nullopt), and a method left out of that array could be written but not read back.
std::optional<ProportionIntervalMethod> proportionIntervalMethodFromString(std::string_view raw) {
    for (auto m : allProportionIntervalMethods)
        if (toString(m) == raw) return m;
    return std::nullopt;
}
void to_json(nlohmann::ordered_json& j, ProportionIntervalMethod m) { j = std::string(toString(m)); }
void from_json(const nlohmann::ordered_json& j, ProportionIntervalMethod& m) {
    m = Platform::Json::getEnum<ProportionIntervalMethod>(j, proportionIntervalMethodFromString,
                                                          "ProportionIntervalMethod");
}

}  // namespace Statistics

namespace Statistics::Inference {

using Detail::checkLevel;
using Detail::integerText;

ConfidenceInterval meanInterval(std::span<const double> x, double level) {
    clean(x, 2, "sample");
    checkLevel(level);
    const double n = static_cast<double>(x.size());
    // On the data brought near 1, so that t·s of values near the largest double does not overflow where the
    // bounds themselves are doubles.
    const Scaling::NearOne near(x);
    const double mean = Descriptive::mean(near.data), s = Descriptive::standardDeviation(near.data, true);
    // At level 0.95 each tail holds 0.025, and isf finds the point with that much probability
    // above it.
    const double t = StudentTDistribution(n - 1).isf((1 - level) * 0.5);
    const double half = t * s / std::sqrt(n);
    return {near.back(mean), near.back(mean - half), near.back(mean + half), level,
            "Student t, df = " + integerText(n - 1)};
}

ConfidenceInterval meanInterval(std::span<const double> x, double knownSigma, double level) {
    clean(x, 1, "sample");
    checkLevel(level);
    // The negated condition also rejects NaN, for which the comparison is false.
    if (!(knownSigma > 0 && std::isfinite(knownSigma))) throw StatError::invalidInput("sigma must be positive");
    const double n = static_cast<double>(x.size());
    const double mean = Descriptive::mean(x);
    const double z = NormalDistribution::standard.isf((1 - level) * 0.5);
    const double half = knownSigma * z / std::sqrt(n);
    return {mean, mean - half, mean + half, level, "Normal, known σ"};
}

ConfidenceInterval proportionInterval(std::int64_t successes, std::int64_t trials, double level,
                                      ProportionIntervalMethod method) {
    if (!(trials >= 1 && successes >= 0 && successes <= trials))
        throw StatError::invalidInput("need 0 ≤ successes ≤ trials and trials > 0");
    checkLevel(level);
    const double x = static_cast<double>(successes), n = static_cast<double>(trials), p = x / n;
    const double alpha2 = (1 - level) * 0.5;
    const double z = NormalDistribution::standard.isf(alpha2);
    // Rounding alone can push a Wilson bound just past 0 or 1, while a Wald bound can lie well
    // outside.
    auto clamp01 = [](double lo, double hi) {
        return std::pair{lo >= 0 ? lo : 0.0, hi < 1 ? hi : 1.0};
    };
    switch (method) {
        case ProportionIntervalMethod::wilson: {
            // For 8 successes in 10 at level 0.95, z is about 1.96, the centre 0.717 and the
            // half-width 0.227, which gives about 0.490 to 0.943. The centre is pulled from p =
            // 0.8 towards 0.5.
            const double centre = (p + z * z / (2 * n)) / (1 + z * z / n);
            const double half = z * std::sqrt(z * z / (4 * n * n) + p * (1 - p) / n) / (1 + z * z / n);
            const auto [lo, hi] = clamp01(centre - half, centre + half);
            return {p, lo, hi, level, "Wilson score"};
        }
        case ProportionIntervalMethod::wald: {
            // For 1 success in 10 at level 0.95 the half-width is about 0.186, so the lower bound
            // of -0.086 is cut to 0.
            const double half = z * std::sqrt(p * (1 - p) / n);
            const auto [lo, hi] = clamp01(p - half, p + half);
            return {p, lo, hi, level, "Wald (normal approximation)"};
        }
        case ProportionIntervalMethod::clopperPearson: {
            // A beta shape parameter must be positive, so 0 successes fix the lower end at 0 and
            // all successes fix the upper end at 1. For 0 of 10 at level 0.95 the upper end is 1 -
            // 0.025^(1/10), about 0.308.
            const double lo = successes == 0 ? 0 : BetaDistribution(x, n - x + 1).quantile(alpha2);
            const double hi = successes == trials ? 1 : BetaDistribution(x + 1, n - x).isf(alpha2);
            return {p, lo, hi, level, "Clopper–Pearson (exact)"};
        }
    }
    return {};
}

ConfidenceInterval varianceInterval(std::span<const double> x, double level) {
    clean(x, 2, "sample");
    checkLevel(level);
    const double df = static_cast<double>(x.size()) - 1;
    const double s2 = Descriptive::sumSquaredDeviations(x) / df;
    const ChiSquaredDistribution chi(df);
    const double alpha2 = (1 - level) * 0.5;
    // Dividing by the larger chi-square point gives the lower bound, so isf belongs to the first
    // bound and quantile to the second. The interval is not symmetric about s2.
    return {s2, df * s2 / chi.isf(alpha2), df * s2 / chi.quantile(alpha2), level,
            "Chi-square, df = " + integerText(df) + " (normal data)"};
}

TwoSampleStats twoSampleStats(std::span<const double> x, std::span<const double> y, bool equalVariances) {
    clean(x, 2, "first sample");
    clean(y, 2, "second sample");
    // Both samples share one power-of-two scale, chosen when either lies beyond 2^±128: the Welch degrees
    // of freedom square the variances, which overflow for data of 1e100 and vanish for data of 1e-100.
    const int e = Scaling::exponent(x, y), shift = Scaling::needed(e) ? e : 0;
    // These vectors stay empty when no scaling is needed. Otherwise xd and yd view them, so they
    // must outlive both spans.
    const std::vector<double> xs = shift ? Scaling::scaled(x, shift) : std::vector<double>();
    const std::vector<double> ys = shift ? Scaling::scaled(y, shift) : std::vector<double>();
    const std::span<const double> xd = shift ? std::span<const double>(xs) : x;
    const std::span<const double> yd = shift ? std::span<const double>(ys) : y;
    const double n1 = static_cast<double>(x.size()), n2 = static_cast<double>(y.size());
    const double m1 = Descriptive::mean(xd), m2 = Descriptive::mean(yd);
    const double v1 = Descriptive::sumSquaredDeviations(xd) / (n1 - 1);
    const double v2 = Descriptive::sumSquaredDeviations(yd) / (n2 - 1);
    // Needed for Welch too, because cohensD divides by the pooled SD in both cases.
    const double sp2 = ((n1 - 1) * v1 + (n2 - 1) * v2) / (n1 + n2 - 2);
    double se, df;
    if (equalVariances) {
        se = std::sqrt((1 / n1 + 1 / n2) * sp2);
        df = n1 + n2 - 2;
    } else {
        // With n1 = 10, v1 = 4, n2 = 5, v2 = 10, a is 0.4 and b is 2, so df is 5.76 / 1.0178,
        // about 5.66, against 13 for the pooled form. One constant sample is allowed: its term
        // drops out.
        const double a = v1 / n1, b = v2 / n2;
        se = std::sqrt(a + b);
        df = (a + b) * (a + b) / (a * a / (n1 - 1) + b * b / (n2 - 1));
    }
    // This must precede the df check, since two constant samples make the Welch df 0/0.
    if (!(se > 0)) throw StatError::invalidInput("both samples are constant: the standard error is zero");
    if (!std::isfinite(df)) throw StatError::invalidInput("the test statistic is undefined for these data (the values overflow)");
    // Variances carry the square of the scale, hence k = 2: at shift 300, a scaled variance of
    // 0.25 returns as 2^598.
    auto up = [&](double v, int k = 1) { return std::ldexp(v, k * shift); };
    return {up(m1 - m2), up(se), df, Descriptive::mean(x), Descriptive::mean(y), up(v1, 2), up(v2, 2),
            up(std::sqrt(sp2)), static_cast<std::int64_t>(x.size()), static_cast<std::int64_t>(y.size()),
            shift, m1 - m2, se, std::sqrt(sp2)};
}

double TwoSampleStats::tStatistic(double hypothesised) const {
    // The hypothesised value arrives in data units and must be brought to the scale of the other
    // two figures before subtracting.
    return (scaledDifference - std::ldexp(hypothesised, -scale)) / scaledStandardError;
}

ConfidenceInterval meanDifferenceInterval(std::span<const double> x, std::span<const double> y,
                                          bool equalVariances, double level) {
    // Sample errors are thrown before a bad level, because the level is checked afterwards.
    const TwoSampleStats s = twoSampleStats(x, y, equalVariances);
    checkLevel(level);
    const double t = StudentTDistribution(s.df).isf((1 - level) * 0.5);
    const double half = t * s.standardError;
    return {s.difference, s.difference - half, s.difference + half, level,
            std::string(equalVariances ? "Pooled-variance t" : "Welch t") + ", df = " +
                Platform::formatDouble(s.df, 'g', 6)};
}

}  // namespace Statistics::Inference
