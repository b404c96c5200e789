// The bootstrap against scipy.stats.bootstrap's BCa computation (scipy.stats._resampling._bca_interval) on
// index sets drawn in the fixture script (models.json), the resampling arithmetic, the streaming draw, NaN
// replicates, refusals and cancellation.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "ErrorMessage.hpp"
#include "Platform/Json.hpp"
#include "Reference.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"
#include "Statistics/Resampling/Bootstrap.hpp"
#include "Statistics/Resampling/ResamplingMath.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;
using StatisticsTests::near;

namespace {
// These wrappers share one plain signature, so a conditional can choose between them as function
// pointers.
double mean(std::span<const double> v) { return Descriptive::mean(v); }
double populationSd(std::span<const double> v) { return Descriptive::standardDeviation(v, false); }
}  // namespace

TEST(Bootstrap, BCaMatchesScipyOnTheSameIndexSets) {
    int seen = 0;
    for (const auto& c : StatisticsTests::loadCases("models.json")) {
        if (c["function"] != "bootstrapBCa") continue;
        ++seen;
        const auto x = StatisticsTests::numbers(c["x"]);
        const auto sets = c["indexSets"].get<std::vector<std::vector<std::int64_t>>>();
        auto stat = c["statistic"] == "mean" ? mean : populationSd;
        // The buffer outlives the callback and is cleared on each call, so one allocation can
        // serve all the resamples.
        std::vector<double> buffer;
        // evaluate receives the number of observations and a callback on indices, not the data.
        // Whatever it needs beyond the given sets, such as the leave-one-out values behind the
        // acceleration, has to come through the same callback.
        const auto r = Bootstrap::evaluate(static_cast<std::int64_t>(x.size()), sets, 0.9,
                                           [&](std::span<const std::int64_t> idx) {
                                               buffer.clear();
                                               for (auto i : idx) buffer.push_back(x[static_cast<std::size_t>(i)]);
                                               return stat(buffer);
                                           });
        const auto reps = StatisticsTests::numbers(c["replicates"]);
        for (std::size_t b = 0; b < reps.size(); ++b) EXPECT_TRUE(near(r.replicates[b], reps[b], 1e-13));
        const auto pct = StatisticsTests::numbers(c["percentile"]);
        const auto bca = StatisticsTests::numbers(c["bca"]);
        EXPECT_TRUE(near(r.percentile.lower, pct[0], 1e-13));
        EXPECT_TRUE(near(r.percentile.upper, pct[1], 1e-13));
        // This must stop the test on failure, because the lines below dereference the optional.
        // The BCa bounds pass through the normal distribution and its inverse, and are held to
        // 1e-10 where the plain percentiles are held to 1e-13.
        ASSERT_TRUE(r.bca);
        EXPECT_TRUE(near(r.bca->lower, bca[0], 1e-10)) << c["statistic"];
        EXPECT_TRUE(near(r.bca->upper, bca[1], 1e-10)) << c["statistic"];
        EXPECT_TRUE(near(r.acceleration, StatisticsTests::number(c["acceleration"]), 1e-10));
        EXPECT_TRUE(near(r.standardError, StatisticsTests::number(c["standardError"]), 1e-12));
        // With the index sets supplied there is no seed to report, and the table has one row fewer
        // than the 14 of a seeded run.
        EXPECT_FALSE(r.seed);
        EXPECT_EQ(r.table().size(), 13u);
    }
    // The count keeps the test from passing with nothing compared if the fixture loses its cases.
    EXPECT_EQ(seen, 2);
}

TEST(Bootstrap, SeededRunsAreReproducibleAndDrawInOrder) {
    const std::vector<double> x{3.1, 0.4, 2.2, 5.9, 1.7, 4.4, 2.8, 3.3};
    const auto a = Bootstrap::run(x, 200, 0.95, 7, mean);
    const auto b = Bootstrap::run(x, 200, 0.95, 7, mean);
    EXPECT_EQ(a, b);
    EXPECT_EQ(*a.seed, 7u);
    EXPECT_EQ(a.table().size(), 14u);
    // Resamples are drawn one after another from the seed, so a shorter run is a prefix of a
    // longer one: its 50 replicates are the first 50 of the 200.
    const auto shorter = Bootstrap::run(x, 50, 0.95, 7, mean);
    EXPECT_TRUE(std::equal(shorter.replicates.begin(), shorter.replicates.end(), a.replicates.begin()));

    // The streamed draw gives what drawing every index set first gives.
    Xoshiro256StarStar g(7);
    std::vector<std::vector<std::int64_t>> sets(200, std::vector<std::int64_t>(x.size()));
    // The order of draws is part of the contract: one nextInt per index, a whole resample before
    // the next. Filling the sets in another order would use the same numbers in other places and
    // break the equality below.
    for (auto& s : sets)
        for (auto& v : s) v = static_cast<std::int64_t>(g.nextInt(x.size()));
    std::vector<double> buffer;
    const auto e = Bootstrap::evaluate(8, sets, 0.95, [&](std::span<const std::int64_t> idx) {
        buffer.clear();
        for (auto i : idx) buffer.push_back(x[static_cast<std::size_t>(i)]);
        return mean(buffer);
    });
    EXPECT_EQ(e.replicates, a.replicates);

    // With the mean the acceleration has a closed form.
    const double m = Descriptive::mean(x);
    // Leaving out one value shifts the mean by (v − m) / (n − 1). The factor n − 1 appears cubed
    // above and below the fraction and cancels, which leaves the sums of squared and cubed
    // deviations.
    double s2 = 0, s3 = 0;
    for (double v : x) s2 += (v - m) * (v - m), s3 += std::pow(v - m, 3);
    EXPECT_TRUE(near(a.acceleration, s3 / (6 * std::pow(s2, 1.5)), 1e-10));

    nlohmann::ordered_json j = a;
    EXPECT_EQ(nlohmann::ordered_json::parse(j.dump()).get<BootstrapResult>(), a);

    // One index set must serve both series. With the same series on both sides each difference is
    // then exactly 0, while separate draws would give nonzero replicates.
    const auto paired = Bootstrap::runPaired(x, x, 50, 0.9, 3, [](std::span<const double> p, std::span<const double> q) {
        return Descriptive::mean(p) - Descriptive::mean(q);
    });
    for (double v : paired.replicates) EXPECT_EQ(v, 0);
}

TEST(Bootstrap, DegenerateStatisticsAndNaNReplicates) {
    const std::vector<double> x{1, 2, 3, 4, 5};
    // A statistic that ignores its data gives equal leave-one-out values, so the acceleration is
    // 0/0, NaN, and no BCa interval is returned. The percentile interval still exists and
    // collapses to the point 4.2.
    const auto constant = Bootstrap::run(x, 30, 0.95, 1, [](std::span<const double>) { return 4.2; });
    EXPECT_FALSE(constant.bca);
    EXPECT_TRUE(std::isnan(constant.acceleration));
    EXPECT_EQ(constant.standardError, 0);
    EXPECT_EQ(constant.percentile.lower, 4.2);
    EXPECT_EQ(constant.percentile.upper, 4.2);
    EXPECT_EQ(constant.table()[9][1], DiduzCore::Value::text("undefined"));

    // Skewness of a resample that repeats one value is NaN: such replicates sort after every number and the
    // bounds come from the numbers, never from a NaN.
    auto skew = [](std::span<const double> v) {
        return ResamplingMath::shape(v, Descriptive::mean(v)).skewness;
    };
    // With three distinct values a resample repeats a single one with probability 3/27, so about
    // 44 of the 400 replicates are expected to be NaN.
    const std::vector<double> few{1, 2, 9};
    const auto r = Bootstrap::run(few, 400, 0.9, 5, skew);
    std::size_t nans = 0;
    for (double v : r.replicates) nans += std::isnan(v);
    EXPECT_GT(nans, 0u);
    EXPECT_TRUE(std::isfinite(r.percentile.lower));
    EXPECT_TRUE(std::isfinite(r.percentile.upper));
    EXPECT_LE(r.percentile.lower, r.percentile.upper);
}

TEST(Bootstrap, RefusalsCapsAndCancellation) {
    const std::vector<double> x{1, 2, 3};
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // The confidence interval is open, so 1 is refused, and NaN needs a check that does not let it
    // through because its comparisons are false. The last two cases pass a null statistic: their
    // messages appear only if the sizes are checked before it is called.
    const Case cases[] = {
        {[] { Bootstrap::run(std::vector<double>{1}, 10, 0.95, 0, mean); }, "bootstrap needs at least 2 observations"},
        {[&] { Bootstrap::run(x, 1, 0.95, 0, mean); }, "bootstrap needs at least 2 resamples"},
        {[&] { Bootstrap::run(x, 1'000'001, 0.95, 0, mean); }, "bootstrap needs at most 1000000 resamples"},
        {[&] { Bootstrap::run(x, 10, 1, 0, mean); }, "confidence level must be in (0, 1)"},
        {[&] { Bootstrap::run(x, 10, std::nan(""), 0, mean); }, "confidence level must be in (0, 1)"},
        {[&] { Bootstrap::runPaired(x, std::vector<double>{1}, 10, 0.9, 0, nullptr); }, "paired bootstrap needs series of equal length"},
        {[] { Bootstrap::evaluate(2, {{0, 1}}, 0.9, nullptr); }, "bootstrap needs ≥ 2 observations and ≥ 2 resamples"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.run), c.message);

    // The statistic cancels its own run on the 100th call. A count of exactly 100 shows that the
    // token is looked at before the next call, not only at the end.
    Platform::TaskContext context;
    int calls = 0;
    EXPECT_THROW(Bootstrap::run(x, 1000, 0.9, 0,
                                [&](std::span<const double> v) {
                                    if (++calls == 100) context.token.cancel();
                                    return mean(v);
                                },
                                context),
                 Platform::Cancelled);
    EXPECT_EQ(calls, 100);

    // Arguments outside 0 to n count no subsets and give 0, and a result beyond the range of
    // double gives infinity.
    EXPECT_EQ(ResamplingMath::choose(5, 2), 10);
    EXPECT_EQ(ResamplingMath::choose(5, 0), 1);
    EXPECT_EQ(ResamplingMath::choose(5, 6), 0);
    EXPECT_EQ(ResamplingMath::choose(5, -1), 0);
    EXPECT_EQ(ResamplingMath::choose(2000, 1000), INFINITY);
    // This value lies above 2^53 but is a multiple of 16, the spacing of doubles at that size, so
    // it can be compared exactly.
    EXPECT_EQ(ResamplingMath::choose(60, 30), 118264581564861424.0);
    // The position is 0.5 · (4 − 1) = 1.5, halfway between 2 and 3. Probabilities outside 0 to 1
    // are clamped to the end values, and an empty sample gives NaN.
    EXPECT_EQ(ResamplingMath::quantileSorted(std::vector<double>{1, 2, 3, 4}, 0.5), 2.5);
    EXPECT_EQ(ResamplingMath::quantileSorted(std::vector<double>{1, 2, 3, 4}, -1), 1);
    EXPECT_EQ(ResamplingMath::quantileSorted(std::vector<double>{1, 2, 3, 4}, 2), 4);
    EXPECT_TRUE(std::isnan(ResamplingMath::quantileSorted(std::vector<double>{}, 0.5)));
    EXPECT_TRUE(std::isnan(ResamplingMath::shape(std::vector<double>{2, 2}, 2).skewness));
    // The constant second series has tied ranks without variance, so its correlation with the
    // other is NaN, yet its diagonal entry stays 1.
    const auto sp = ResamplingMath::spearmanMatrix({{1, 2, 3}, {5, 5, 5}});
    EXPECT_EQ(sp[1][1], 1);
    EXPECT_TRUE(std::isnan(sp[0][1]));
}
