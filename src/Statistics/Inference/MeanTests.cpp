/*
 * Runs t and z tests on means and z tests on proportions, and packs each outcome into a
 * HypothesisTest. A typical test validates its input, computes a statistic from data scaled by a
 * power of two, takes the p-value for the chosen alternative, and reports the estimate and
 * interval in the data's own units. The two-sample t test gets its figures from twoSampleStats,
 * and the paired test reduces to the one-sample t test on differences. Whatever the alternative,
 * the interval stays two-sided and is centred on the observed estimate or, for one proportion, on
 * the Wilson centre.
 */
#include "Statistics/Inference/MeanTests.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"
#include "Statistics/Inference/Detail/Checks.hpp"
#include "Statistics/Inference/Intervals.hpp"

namespace Statistics::Inference {

using Detail::checkDefined;
using Detail::checkLevel;
using Detail::integerText;

namespace {

// The two-sided normal critical value: level 0.95 leaves 0.025 in the upper tail and gives about
// 1.96. It does no checking, so callers run checkLevel first.
double zCritical(double level) { return NormalDistribution::standard.isf((1 - level) * 0.5); }

// A finite sigma, or nothing: an infinite standard deviation makes every statistic 0 or NaN.
void checkSigma(std::optional<double> sigma) {
    // An absent sigma passes, and NaN is refused along with infinity. Zero and negative values
    // also pass here, so a caller that needs a positive sigma has to test for it.
    if (sigma && !std::isfinite(*sigma)) throw StatError::invalidInput("the standard deviation must be finite");
}

}  // namespace

HypothesisTest tTest(std::span<const double> x, double mu, Alternative alternative, double level) {
    clean(x, 2, "sample");
    checkLevel(level);
    const double n = static_cast<double>(x.size());
    // t and Cohen's d do not depend on the scale: they come from the data scaled near 1 (by 2^-e), so that
    // the variance of 1e-200 data does not vanish nor that of 1e200 data overflow; the figures shown are
    // scaled back.
    const int e = Scaling::exponent(x), shift = Scaling::needed(e) ? e : 0;
    // The vector is filled only when a shift is needed; otherwise data views the caller's sample
    // directly. It has to stay in scope as long as data is used.
    const std::vector<double> scaled = shift ? Scaling::scaled(x, shift) : std::vector<double>();
    const std::span<const double> data = shift ? std::span<const double>(scaled) : x;
    // mu must take the same shift as the data, or the difference below would mix two scales.
    const double scaledMean = Descriptive::mean(data), scaledMu = std::ldexp(mu, -shift);
    const double s2 = Descriptive::sumSquaredDeviations(data) / (n - 1);
    // Dividing by the standard error needs a positive variance, and the negated test stops NaN as
    // well as zero.
    if (!(s2 > 0)) throw StatError::invalidInput("the sample is constant: the t statistic is undefined");
    const double scaledS = std::sqrt(s2), scaledSe = scaledS / std::sqrt(n), df = n - 1;
    // Both share a numerator, but t divides by the standard error and Cohen's d by the standard
    // deviation, so t = d·√n. With mean 5.5, mu 5, s 1 and n 16, the standard error is 0.25, t is
    // 2 and d is 0.5.
    const double t = (scaledMean - scaledMu) / scaledSe, cohen = (scaledMean - scaledMu) / scaledS;
    checkDefined(t);
    const double mean = Descriptive::mean(x), s = std::ldexp(scaledS, shift), se = std::ldexp(scaledSe, shift);
    const StudentTDistribution dist(df);
    // The half-width uses the standard error in data units, because it is added to the unscaled
    // mean.
    const double half = dist.isf((1 - level) * 0.5) * se;
    // pairedTTest renames entries of the details list by position, so the order n, hypothesised
    // mean, standard deviation, standard error must be kept in step with it.
    return HypothesisTest("One-sample t-test", "t", t, df, std::nullopt, dist.pValue(t, alternative), alternative,
                          std::nullopt, NamedValue("Mean", mean),
                          ConfidenceInterval(mean, mean - half, mean + half, level, "Student t, df = " + integerText(df)),
                          NamedValue("Cohen's d", cohen),
                          {{"n", n}, {"Hypothesised mean", mu}, {"Standard deviation", s}, {"Standard error", se}},
                          {"Observations are independent",
                           "The population is normal, or n is large enough for the central limit theorem"},
                          {});
}

HypothesisTest tTest(std::span<const double> x, std::span<const double> y, bool equalVariances, double difference,
                     Alternative alternative, double level) {
    // Checks both samples and rejects a zero standard error, which is why the level is checked
    // only afterwards. The record also supplies df, so the pooled and Welch variants share the
    // code below.
    const TwoSampleStats s = twoSampleStats(x, y, equalVariances);
    checkLevel(level);
    // t comes from the scaled figures, whereas the interval below uses standardError in data
    // units. The hypothesised difference shifts t but does not move the interval, which is centred
    // on the observed difference.
    const double t = s.tStatistic(difference);
    checkDefined(t);
    const StudentTDistribution dist(s.df);
    const double half = dist.isf((1 - level) * 0.5) * s.standardError;
    std::vector<std::string> assumptions{"The two samples are independent",
                                         "Each population is normal, or both samples are large"};
    if (equalVariances) assumptions.push_back("The two populations have the same variance");
    return HypothesisTest(
        equalVariances ? "Two-sample t-test (pooled variance)" : "Welch two-sample t-test", "t", t, s.df, std::nullopt,
        dist.pValue(t, alternative), alternative, std::nullopt, NamedValue("Mean difference", s.difference),
        ConfidenceInterval(s.difference, s.difference - half, s.difference + half, level,
                           equalVariances ? "Pooled-variance t" : "Welch t"),
        NamedValue("Cohen's d (pooled SD)", s.cohensD()),
        {{"n1", static_cast<double>(s.count1)},
         {"n2", static_cast<double>(s.count2)},
         {"Mean 1", s.mean1},
         {"Mean 2", s.mean2},
         {"Variance 1", s.variance1},
         {"Variance 2", s.variance2},
         {"Standard error", s.standardError},
         {"Hypothesised difference", difference}},
        std::move(assumptions), {});
}

HypothesisTest pairedTTest(std::span<const double> x, std::span<const double> y, double difference,
                           Alternative alternative, double level) {
    // The loop indexes y by the length of x, so unequal lengths must be stopped before it.
    if (x.size() != y.size()) throw StatError::invalidInput("paired samples must have the same length");
    std::vector<double> d(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) d[i] = x[i] - y[i];
    // The one-sample test does the remaining checks, so its errors speak of the sample, meaning
    // the differences. For x = {5, 7, 9} and y = {4, 5, 6} it receives {1, 2, 3}, with mean 2 and
    // standard deviation 1.
    HypothesisTest r = tTest(d, difference, alternative, level);
    r.name = "Paired t-test";
    // tTest fills both estimate and effectSize, so dereferencing them here is valid.
    r.estimate->name = "Mean difference";
    // Indices follow the details list built by the one-sample tTest. Entry 3, the standard error,
    // keeps its name.
    r.details[0].name = "Pairs";
    r.details[1].name = "Hypothesised difference";
    r.details[2].name = "SD of differences";
    r.effectSize->name = "Cohen's d_z";
    r.assumptions = {"Pairs are independent of each other",
                     "The differences are normal, or the number of pairs is large"};
    return r;
}

HypothesisTest zTest(std::span<const double> x, double mu, std::optional<double> sigma, Alternative alternative,
                     double level) {
    // Without a sigma the standard deviation is estimated with divisor n - 1, which needs two
    // values; with one, a single observation is enough.
    clean(x, sigma ? 1 : 2, "sample");
    checkLevel(level);
    checkSigma(sigma);
    const double n = static_cast<double>(x.size());
    // As for t: z and Cohen's d come from the data (and a given σ) scaled near 1, the figures shown are scaled
    // back, so a sample of 1e-308 values keeps its standard deviation.
    const std::array<double, 1> given{sigma.value_or(0)};
    const int shift = Scaling::shift(Scaling::exponent(x, given));
    const std::vector<double> scaled = shift ? Scaling::scaled(x, shift) : std::vector<double>();
    const std::span<const double> data = shift ? std::span<const double>(scaled) : x;
    const double scaledSd =
        sigma ? std::ldexp(*sigma, -shift) : std::sqrt(Descriptive::sumSquaredDeviations(data) / (n - 1));
    // Catches a zero or negative σ, which checkSigma lets through, and a constant sample when no σ
    // is given.
    if (!(scaledSd > 0)) throw StatError::invalidInput("the standard deviation must be positive");
    const double scaledDeviation = Descriptive::mean(data) - std::ldexp(mu, -shift);
    // With mean 51, mu 50, σ 2 and n 16, the standard error is 0.5 and z is 2, while Cohen's d,
    // which leaves out √n, is 0.5.
    const double scaledSe = scaledSd / std::sqrt(n), z = scaledDeviation / scaledSe;
    checkDefined(z);
    const double mean = Descriptive::mean(x), sd = std::ldexp(scaledSd, shift), se = std::ldexp(scaledSe, shift);
    const double half = zCritical(level) * se;
    return HypothesisTest("One-sample z-test", "z", z, std::nullopt, std::nullopt,
                          NormalDistribution::standard.pValue(z, alternative), alternative, std::nullopt,
                          NamedValue("Mean", mean), ConfidenceInterval(mean, mean - half, mean + half, level, "Normal"),
                          NamedValue("Cohen's d", scaledDeviation / scaledSd),
                          {{"n", n}, {"Hypothesised mean", mu}, {"Standard deviation used", sd}, {"Standard error", se}},
                          {"Observations are independent",
                           sigma ? "The population standard deviation is known"
                                 : "n is large (the sample standard deviation replaces σ)",
                           "The sample mean is approximately normal"},
                          {});
}

HypothesisTest zTest(std::span<const double> x, std::span<const double> y, std::optional<double> sigmaX,
                     std::optional<double> sigmaY, double difference, Alternative alternative, double level) {
    // Each sample has its own minimum, since one σ may be given and the other estimated.
    clean(x, sigmaX ? 1 : 2, "first sample");
    clean(y, sigmaY ? 1 : 2, "second sample");
    checkLevel(level);
    checkSigma(sigmaX);
    checkSigma(sigmaY);
    const double n1 = static_cast<double>(x.size()), n2 = static_cast<double>(y.size());
    // One shift for both samples and the σ given, so that the variances of 1e-308 data do not vanish.
    const std::vector<double> given{sigmaX.value_or(0), sigmaY.value_or(0)};
    const int shift = Scaling::shift(Scaling::exponent({{x.begin(), x.end()}, {y.begin(), y.end()}, given}));
    // Unlike in the one-sample tests, both samples are copied here even when the shift is 0.
    const std::vector<double> sx = Scaling::scaled(x, shift), sy = Scaling::scaled(y, shift);
    // Returns a variance in scaled units, from the given σ or else from the sample with divisor
    // count - 1. The minimum sizes above keep that divisor from being zero.
    const auto variance = [&](const std::vector<double>& s, std::optional<double> sigma, double count) {
        if (!sigma) return Descriptive::sumSquaredDeviations(s) / (count - 1);
        const double scaledSigma = std::ldexp(*sigma, -shift);
        return scaledSigma * scaledSigma;
    };
    // With σ 3 on 9 values and σ 4 on 16 values, each term is 1 and se2 is 2.
    const double se2 = variance(sx, sigmaX, n1) / n1 + variance(sy, sigmaY, n2) / n2;
    // Checked on the sum, so one sample may contribute no variance as long as the other does.
    if (!(se2 > 0)) throw StatError::invalidInput("the standard error is zero");
    const double d = Descriptive::mean(x) - Descriptive::mean(y), scaledSe = std::sqrt(se2);
    // The means are taken again from the scaled samples, and the hypothesised difference gets the
    // same shift; d above is in data units and serves the report.
    const double z = (Descriptive::mean(sx) - Descriptive::mean(sy) - std::ldexp(difference, -shift)) / scaledSe;
    checkDefined(z);
    const double se = std::ldexp(scaledSe, shift), half = zCritical(level) * se;
    return HypothesisTest("Two-sample z-test", "z", z, std::nullopt, std::nullopt,
                          NormalDistribution::standard.pValue(z, alternative), alternative, std::nullopt,
                          NamedValue("Mean difference", d), ConfidenceInterval(d, d - half, d + half, level, "Normal"),
                          std::nullopt,
                          {{"n1", n1}, {"n2", n2}, {"Standard error", se}, {"Hypothesised difference", difference}},
                          {"The two samples are independent",
                           sigmaX && sigmaY ? "Both population standard deviations are known"
                                            : "Samples are large (sample variances replace σ²)"},
                          {});
}

HypothesisTest proportionZTest(std::int64_t successes, std::int64_t trials, double p0, Alternative alternative,
                               double level) {
    // p0 must lie strictly between 0 and 1, because at either end the standard error under the
    // null is 0 and z would divide by it. The negated form also refuses a NaN p0.
    if (!(trials > 0 && successes >= 0 && successes <= trials && p0 > 0 && p0 < 1))
        throw StatError::invalidInput("need 0 ≤ successes ≤ trials, trials > 0 and 0 < p0 < 1");
    const double n = static_cast<double>(trials), p = static_cast<double>(successes) / n;
    // The standard error uses p0 rather than p, since z is judged under the null hypothesis. For
    // 60 of 100 against p0 = 0.5 it is 0.05, so z is 2.
    const double se0 = std::sqrt(p0 * (1 - p0) / n), z = (p - p0) / se0;
    const double pValue = NormalDistribution::standard.pValue(z, alternative);
    checkLevel(level);
    // The same Wilson formula as in proportionInterval, so a change to one should be matched in
    // the other. It uses the observed p, not p0: 60 of 100 at level 0.95 gives about 0.502 to
    // 0.691.
    const double zc = zCritical(level), q = 1 + zc * zc / n;
    const double c = (p + zc * zc / (2 * n)) / q;
    const double h = zc * std::sqrt(zc * zc / (4 * n * n) + p * (1 - p) / n) / q;
    // When p is 0 or 1 one Wilson bound falls on the end of the range, and rounding could carry it
    // just outside.
    const double lo = c - h >= 0 ? c - h : 0, hi = c + h < 1 ? c + h : 1;
    return HypothesisTest("One-sample proportion z-test", "z", z, std::nullopt, std::nullopt, pValue, alternative,
                          std::nullopt, NamedValue("Sample proportion", p),
                          ConfidenceInterval(p, lo, hi, level, "Wilson score"),
                          NamedValue("Cohen's h", 2 * std::asin(std::sqrt(p)) - 2 * std::asin(std::sqrt(p0))),
                          {{"n", n}, {"Hypothesised proportion", p0}, {"Standard error (under H0)", se0}},
                          {"Trials are independent with constant success probability",
                           "n·p0 and n·(1−p0) are both at least about 10"},
                          {});
}

HypothesisTest proportionZTest(std::int64_t successes1, std::int64_t trials1, std::int64_t successes2,
                               std::int64_t trials2, Alternative alternative, double level) {
    if (!(trials1 >= 1 && successes1 >= 0 && successes1 <= trials1 && trials2 >= 1 && successes2 >= 0 &&
          successes2 <= trials2))
        throw StatError::invalidInput("need 0 ≤ successes ≤ trials and trials > 0");
    checkLevel(level);
    const double n1 = static_cast<double>(trials1), n2 = static_cast<double>(trials2);
    const double p1 = static_cast<double>(successes1) / n1, p2 = static_cast<double>(successes2) / n2;
    // Counts added in double: no sum of two 64-bit counts can overflow there.
    const double pooled = (static_cast<double>(successes1) + static_cast<double>(successes2)) / (n1 + n2);
    // Under the null both samples share one proportion, so the variance uses the pooled one. For
    // 30 of 100 and 45 of 100, pooled is 0.375, var is 0.0046875 and z is about -2.19.
    const double var = (1 / n1 + 1 / n2) * pooled * (1 - pooled);
    // Two samples with no successes, or with no failures, leave zero variance and nothing to
    // divide by.
    if (!(var > 0)) throw StatError::invalidInput("pooled proportion is 0 or 1: the test is undefined");
    const double se = std::sqrt(var), z = (p1 - p2) / se;
    // The interval does not assume equal proportions, so each sample keeps its own variance here.
    // In the same example at level 0.95 the half-width is about 0.133, giving roughly -0.283 to
    // -0.017.
    const double half = zCritical(level) * std::sqrt(p1 * (1 - p1) / n1 + p2 * (1 - p2) / n2);
    return HypothesisTest("Two-sample proportion z-test", "z", z, std::nullopt, std::nullopt,
                          NormalDistribution::standard.pValue(z, alternative), alternative, std::nullopt,
                          NamedValue("Difference of proportions", p1 - p2),
                          ConfidenceInterval(p1 - p2, p1 - p2 - half, p1 - p2 + half, level, "Wald (unpooled)"),
                          NamedValue("Cohen's h", 2 * std::asin(std::sqrt(p1)) - 2 * std::asin(std::sqrt(p2))),
                          {{"Proportion 1", p1}, {"Proportion 2", p2}, {"Pooled proportion", pooled},
                           {"Standard error (pooled)", se}},
                          {"The two samples are independent",
                           "Expected successes and failures are at least about 10 in each sample"},
                          {});
}

}  // namespace Statistics::Inference
