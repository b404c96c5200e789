// Monte Carlo sampling and simulation: the generator order of each path, the correlation checks, achieved
// rank correlations, the summaries (values worked out with numpy.percentile and scipy.stats.skew/kurtosis
// for the four-value case), histograms, convergence, cancellation, caps and the record forms.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "ErrorMessage.hpp"
#include "Platform/Json.hpp"
#include "Statistics/Resampling/MonteCarlo.hpp"
#include "Statistics/Resampling/ResamplingMath.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using Corr = MonteCarloCorrelation;

namespace {
// The normal input comes before the uniform one, and the order matters: it decides which draws of
// the generator each input receives.
std::vector<MonteCarloInput> twoInputs() {
    return {{"a", InputDistribution::Normal{0, 1}}, {"b", InputDistribution::Uniform{0, 10}}};
}
}  // namespace

TEST(MonteCarloSampling, GeneratorOrderAndPaths) {
    const auto in = twoInputs();
    const auto cols = MonteCarlo::sampleInputs(in, 5, 11, std::nullopt);
    // A second generator with the same seed replays the draws trial by trial, input a before input
    // b, while the result is indexed by input first. Drawing one whole column after the other
    // would give different values for the same seed.
    Xoshiro256StarStar g(11);
    for (std::size_t t = 0; t < 5; ++t)
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(cols[i][t], DistributionSampler(in[i].distribution).sample(g));
    EXPECT_TRUE(MonteCarlo::sampleInputs({}, 3, 1, std::nullopt).empty());
    EXPECT_EQ(messageOf([] { MonteCarlo::sampleInputs({}, 0, 1, std::nullopt); }), "trials must be ≥ 1");

    // One input: a correlation, even a malformed one, is ignored.
    const std::vector<MonteCarloInput> one{in[0]};
    // The matrix {{7}} would fail the unit diagonal rule with two inputs. With one input there is
    // nothing to correlate, so the samples must equal the uncorrelated ones.
    EXPECT_EQ(MonteCarlo::sampleInputs(one, 20, 3, Corr{{{7}}, Corr::Method::gaussianCopula}),
              MonteCarlo::sampleInputs(one, 20, 3, std::nullopt));

    // Iman–Conover keeps every input's values, only reordered.
    const Corr ic{{{1, 0.7}, {0.7, 1}}, Corr::Method::imanConover};
    // Both calls use seed 5, so they start from the same draws. After sorting, the columns must
    // agree exactly, which holds only if values are moved and never recomputed.
    const auto plain = MonteCarlo::sampleInputs(in, 500, 5, std::nullopt);
    const auto reordered = MonteCarlo::sampleInputs(in, 500, 5, ic);
    for (std::size_t i = 0; i < 2; ++i) {
        auto a = plain[i], b = reordered[i];
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
    }
    const auto copula = MonteCarlo::sampleInputs(in, 4000, 5, Corr{ic.matrix, Corr::Method::gaussianCopula});
    for (const auto& cols2 : {reordered, copula}) {
        // Both methods are judged by Spearman's rank correlation, which does not depend on the
        // shapes of the normal and uniform inputs. The band of 0.64 to 0.76 leaves room for
        // sampling error at 500 trials.
        const auto achieved = ResamplingMath::spearmanMatrix(cols2);
        EXPECT_NEAR(achieved[0][1], 0.7, 0.06);
    }
    // Seed, trials and matrix are the same here, so equal samples would mean that the method was
    // ignored.
    EXPECT_NE(copula, MonteCarlo::sampleInputs(in, 4000, 5, ic));
    EXPECT_EQ(messageOf([&] { MonteCarlo::sampleInputs(in, 3, 5, ic); }), "Iman–Conover needs more trials than inputs");
    // k + 2 trials pass the count check (four shuffled scores may still happen to be collinear for a seed).
    EXPECT_NE(messageOf([&] { MonteCarlo::sampleInputs(in, 4, 5, ic); }), "Iman–Conover needs more trials than inputs");
    // Perfect correlation makes the matrix singular, yet it must be accepted and bring both inputs
    // into nearly the same rank order.
    const auto perfect = MonteCarlo::sampleInputs(in, 200, 5, Corr{{{1, 1}, {1, 1}}, Corr::Method::imanConover});
    EXPECT_GT(ResamplingMath::spearmanMatrix(perfect)[0][1], 0.99);
}

TEST(MonteCarloSampling, CorrelationAndInputRefusals) {
    const auto in = twoInputs();
    struct Case {
        std::vector<std::vector<double>> matrix;
        const char* message;
    };
    // Each matrix breaks a rule for two inputs: a row too long, a diagonal entry of 0.9, an entry
    // above 1, two halves that differ, and a NaN. The NaN needs care because each ordered
    // comparison with it is false, so a test such as "difference > tolerance" would let it pass.
    const Case cases[] = {
        {{{1, 0}, {0, 1, 0}}, "correlation matrix must be 2×2"},
        {{{1, 0.2}, {0.2, 0.9}}, "correlation matrix needs a unit diagonal"},
        {{{1, 0.2}, {1.2, 1}}, "correlation matrix must be symmetric with entries in [−1, 1]"},
        {{{1, 0.2}, {0.3, 1}}, "correlation matrix must be symmetric with entries in [−1, 1]"},
        {{{1, 0.2}, {std::nan(""), 1}}, "correlation matrix must be symmetric with entries in [−1, 1]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf([&] { MonteCarlo::sampleInputs(in, 10, 1, Corr{c.matrix, Corr::Method::gaussianCopula}); }),
                  c.message);
    // A difference of 5e-10 between the halves is accepted as rounding, whereas 0.2 against 0.3
    // above is not.
    EXPECT_NO_THROW(MonteCarlo::sampleInputs(in, 10, 1, Corr{{{1, 0.2}, {0.2 + 5e-10, 1}}, Corr::Method::gaussianCopula}));
    const std::vector<MonteCarloInput> three{in[0], in[1], {"c", InputDistribution::Constant{1}}};
    // Each pair is valid alone, but the three contradict each other: a follows b and b follows c,
    // while a opposes c. The determinant is 1 − 1.458 − 2.43 = −2.888, so only a test of the whole
    // matrix can refuse it.
    EXPECT_EQ(messageOf([&] {
                  MonteCarlo::sampleInputs(three, 10, 1,
                                           Corr{{{1, 0.9, -0.9}, {0.9, 1, 0.9}, {-0.9, 0.9, 1}}, Corr::Method::imanConover});
              }),
              "correlation matrix is not positive definite");
    // An error in a distribution carries the name of its input, so that the user can tell which
    // one to correct.
    EXPECT_EQ(messageOf([] {
                  MonteCarlo::sampleInputs({{"price", InputDistribution::Normal{0, -1}}}, 10, 1, std::nullopt);
              }),
              "price: normal needs sd ≥ 0");
    EXPECT_EQ(messageOf([&] { MonteCarlo::sampleInputs(in, 10'000'001, 1, std::nullopt); }), "trials must be at most 10000000");
    // The 40 columns passed last come on top of the two inputs: 5,000,000 × 42 = 210,000,000,
    // above the limit, while 40 columns alone would just meet it.
    EXPECT_EQ(messageOf([&] { MonteCarlo::sampleInputs(in, 5'000'000, 1, std::nullopt, {}, 40); }),
              "a simulation holds at most 200000000 values (trials × columns)");
}

TEST(MonteCarlo, SummaryOfAWorkedCase) {
    const std::vector<double> y{1, 2, 3, 4};
    const auto o = MonteCarlo::summarize("y", y, {"first", "second"}, {{4, 3, 2, 1}, {1, 3, 2, 4}}, MonteCarloOptions{});
    EXPECT_DOUBLE_EQ(o.mean, 2.5);
    // The deviation divides by n − 1, √(5/3), and the standard error is half of it since √4 = 2.
    // Excess kurtosis uses moments divided by n: 2.5625 / 1.25² − 3 = −1.36.
    EXPECT_DOUBLE_EQ(o.standardDeviation, 1.2909944487358056);
    EXPECT_DOUBLE_EQ(o.standardError, 0.6454972243679028);
    EXPECT_NEAR(o.skewness, 0, 1e-15);
    EXPECT_DOUBLE_EQ(o.excessKurtosis, -1.36);
    // Percentiles interpolate linearly at position p × (n − 1). The 1 % point lies at 0.03 between
    // the values 1 and 2, giving 1.03, and the 95 % point at 2.85, giving 3.85.
    const double want[] = {1.03, 1.15, 1.3, 1.75, 2.5, 3.25, 3.7, 3.8499999999999996, 3.9699999999999998};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(o.percentiles[i].value, want[i]);
    // The points stand for 2, 3 and 4 trials, as a standard error needs at least two values. For 1
    // and 2 the mean is 1.5 and the error 0.7071 / √2 = 0.5; for three values it is 1 / √3.
    ASSERT_EQ(o.convergence.size(), 3u);
    EXPECT_EQ(o.convergence[0], (MonteCarloConvergencePoint{2, 1.5, 0.5}));
    EXPECT_DOUBLE_EQ(o.convergence[1].standardError, 0.5773502691896258);
    ASSERT_EQ(o.sensitivities.size(), 2u);
    EXPECT_EQ(o.sensitivities[0].input, "first");
    EXPECT_DOUBLE_EQ(o.sensitivities[0].rankCorrelation, -1);
    // The contribution is the squared rank correlation as a share of the sum of squares, so the
    // sign drops out. The second input has rank differences 0, 1, 1, 0 and so 1 − 6 × 2 / 60 =
    // 0.8, which leaves the first a share of 1 / 1.64.
    EXPECT_DOUBLE_EQ(o.sensitivities[0].contributionToVariance, 1 / (1 + 0.64));
    EXPECT_NEAR(o.sensitivities[1].rankCorrelation, 0.8, 1e-15);

    // A constant output has no spread, so skewness and rank correlation are 0 / 0 and come out as
    // NaN, while the histogram, whose range is zero, still puts all seven values in one bin.
    const auto constant = MonteCarlo::summarize("c", std::vector<double>(7, 5.0), {"x"}, {{1, 2, 3, 4, 5, 6, 7}}, MonteCarloOptions{});
    EXPECT_EQ(constant.standardDeviation, 0);
    EXPECT_TRUE(std::isnan(constant.skewness));
    EXPECT_EQ(constant.histogram.counts[20], 7);
    EXPECT_TRUE(std::isnan(constant.sensitivities[0].rankCorrelation));
    // The NaN is left out of the denominator as well, so three values remain, and the one equal to
    // the threshold 2 is counted.
    EXPECT_EQ(MonteCarloOutput::probability(2, std::vector<double>{1, 2, std::nan(""), 4}), 2.0 / 3);

    const auto h = MonteCarlo::histogram(std::vector<double>{0, 1, 2, 3, 4}, 4);
    // Bins include their lower edge and not their upper one, except the last, which also takes the
    // maximum; that is why 3 and 4 share it.
    EXPECT_EQ(h.counts, (std::vector<std::int64_t>{1, 1, 1, 2}));
    const auto tenths = MonteCarlo::histogram(
        std::vector<double>{0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}, 10);
    // Values are placed by the edges as doubles hold them. 6 × 0.1 gives 0.6000000000000001, so
    // 0.6 falls into bin 5 beside 0.5; likewise 0.7 falls into bin 6, and bin 7 stays empty.
    EXPECT_EQ(tenths.counts, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 2, 1, 0, 1, 2}));
    // The range 3.4e308 is beyond the largest double, so a plain maximum minus minimum would be
    // infinite. All three values must still be counted.
    const auto wide = MonteCarlo::histogram(std::vector<double>{-1.7e308, 0, 1.7e308}, 5);
    std::int64_t total = 0;
    for (auto c : wide.counts) total += c;
    EXPECT_EQ(total, 3);
    std::vector<std::int64_t> trials;
    for (const auto& p : MonteCarlo::convergence(std::vector<double>(150, 1.0), 100)) trials.push_back(p.trials);
    // The points are the multiples of 150 / 100 = 1.5 rounded up: 1.5, 3, 4.5, 6, 7.5 and 9 become
    // 2, 3, 5, 6, 8 and 9.
    EXPECT_EQ((std::vector<std::int64_t>(trials.begin(), trials.begin() + 6)), (std::vector<std::int64_t>{2, 3, 5, 6, 8, 9}));
    // Asking for far more points than there are values yields one for each of 2, 3, 4 and 5 trials
    // and no repeats.
    EXPECT_EQ(MonteCarlo::convergence(std::vector<double>(5, 1.0), 1'000'000'000'000).size(), 4u);
}

TEST(MonteCarlo, RunProgressCancellationAndRecords) {
    const auto in = twoInputs();
    MonteCarloOptions o;
    std::vector<double> fractions;
    Platform::TaskContext context;
    context.progress = [&](double f, std::string_view) { fractions.push_back(f); };
    int calls = 0;
    auto model = [&](std::span<const double> x) {
        ++calls;
        return std::vector<double>{x[0] + x[1], x[0] * x[1]};
    };
    const auto r = MonteCarlo::run(in, {"sum", "product"}, o, model, context);
    // Progress is reported per block of 256 trials: 10000 trials make 40 blocks, the last one
    // partial, and one more report at an end gives 41.
    EXPECT_EQ(fractions.size(), 41u);
    EXPECT_EQ(calls, 10000);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.outputs[0].count, 10000);
    // The sum has mean 0 + 5 and variance 1 + 100/12, so its standard error over 10000 trials is
    // about 0.031 and 0.1 is a little over three of them.
    EXPECT_NEAR(r.outputs[0].mean, 5, 0.1);
    EXPECT_FALSE(r.achievedInputRankCorrelation);
    EXPECT_EQ(r.table()[3][1], DiduzCore::Value::text("completed"));
    nlohmann::ordered_json j = r;
    // The record goes through text and not only through a JSON object, so its doubles must also
    // survive being printed and parsed.
    EXPECT_EQ(nlohmann::ordered_json::parse(j.dump()).get<MonteCarloResult>(), r);
    // The second run has no task context and must still be equal, so reporting progress may not
    // touch the draws.
    EXPECT_EQ(r, MonteCarlo::run(in, {"sum", "product"}, o, model));

    Platform::TaskContext cancelAt512;
    // The counter has to restart here, since the callback below compares it with 512 to choose the
    // moment of cancelling.
    calls = 0;
    cancelAt512.progress = [&](double, std::string_view) {
        if (calls == 512) cancelAt512.token.cancel();
    };
    const auto c = MonteCarlo::run(in, {"sum", "product"}, o, model, cancelAt512);
    EXPECT_TRUE(c.cancelled);
    // A cancellation made inside the progress callback takes effect at the next check, one block
    // later: 512 + 256 = 768. The input samples are cut to the same length, so they match the
    // trials that ran.
    EXPECT_EQ(c.trialsCompleted, 768);
    EXPECT_EQ(c.inputSamples[0].size(), 768u);

    Platform::TaskContext at0;
    // A token cancelled beforehand stops the run before the model is called. The result is still
    // returned, with NaN for the mean of no values.
    at0.token.cancel();
    calls = 0;
    const auto none = MonteCarlo::run(in, {"sum", "product"}, o, model, at0);
    EXPECT_EQ(none.trialsCompleted, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(std::isnan(none.outputs[0].mean));

    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // Three of the refusals concern the arguments alone. The number of values can be known only by
    // calling the model, which returns two while one output is named.
    const Case refusals[] = {
        {[&] { MonteCarlo::run({}, {"x"}, o, model); }, "a simulation needs at least one input"},
        {[&] { MonteCarlo::run(in, {}, o, model); }, "a simulation needs at least one output"},
        {[&] { MonteCarlo::run(in, {"x"}, o, model); }, "the model returned 2 values for 1 outputs"},
        {[&] {
             MonteCarloOptions bins;
             bins.histogramBins = 10001;
             MonteCarlo::run(in, {"x", "y"}, bins, model);
         },
         "histogram bins must be at most 10000"},
    };
    for (const Case& cs : refusals) EXPECT_EQ(messageOf(cs.run), cs.message);
}
