// Permutation tests: exact enumeration order and p-values (scipy.stats.permutation_test with
// permutation_type='independent' gives 1/6 and 1/3 for the two-by-two case), random relabelling, paired
// sign flips, ties within tolerance, refusals, caps and cancellation.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "ErrorMessage.hpp"
#include "Statistics/Random/Xoshiro256StarStar.hpp"
#include "Statistics/Resampling/Permutation.hpp"

using namespace Statistics;
using StatisticsTests::messageOf;

namespace {
using V = std::vector<double>;
}  // namespace

TEST(PermutationTest, ExactAndRandomTwoSample) {
    // Four values split into two pairs in 6 ways. The limit of 6 resamples covers them, so all are
    // enumerated and the seed 9 is not used.
    const auto exact = PermutationTest::twoSample(V{1, 2}, V{3, 4}, Alternative::less, 6, 9);
    EXPECT_TRUE(exact.exact);
    // The splits come in lexicographic order of the first group: {1,2} gives 1.5 − 3.5 = −2, {1,3}
    // gives −1, {1,4} and {2,3} give 0, {2,4} gives 1 and {3,4} gives 2.
    EXPECT_EQ(exact.nullDistribution, (V{-2, -1, 0, 0, 1, 2}));
    // Only the observed split is as low as −2, hence 1/6. The two-sided test below also counts +2,
    // hence 2/6.
    EXPECT_DOUBLE_EQ(exact.pValue, 1.0 / 6);
    EXPECT_FALSE(exact.seed);
    // The exact table has one row fewer than the random one below, which also has a seed to
    // report.
    EXPECT_EQ(exact.table().size(), 8u);
    EXPECT_DOUBLE_EQ(PermutationTest::twoSample(V{1, 2}, V{3, 4}, Alternative::twoSided, 6, 9).pValue, 2.0 / 6);

    // One resample fewer than the 6 splits switches to random relabelling, and the result then
    // records its seed.
    const auto random = PermutationTest::twoSample(V{1, 2}, V{3, 4}, Alternative::less, 5, 9);
    EXPECT_FALSE(random.exact);
    EXPECT_EQ(random.permutations, 5);
    EXPECT_EQ(*random.seed, 9u);
    EXPECT_EQ(random.table()[5][1], DiduzCore::Value::text("Monte Carlo, p = (b+1)/(m+1)"));
    EXPECT_EQ(random.table().size(), 9u);
    // The shuffles accumulate on one working array.
    Xoshiro256StarStar g(9);
    V work{1, 2, 3, 4};
    for (int k = 0; k < 5; ++k) {
        // Replaying the shuffles with the same seed fixes the link between seed and null values.
        // The first two places form the first group, and each shuffle starts from the order left
        // by the previous one; restoring 1, 2, 3, 4 each time would give other values.
        g.shuffle(std::span<double>(work));
        EXPECT_DOUBLE_EQ(random.nullDistribution[k], (work[0] + work[1]) / 2 - (work[2] + work[3]) / 2);
    }
    EXPECT_EQ(random, PermutationTest::twoSample(V{1, 2}, V{3, 4}, Alternative::less, 5, 9));
    EXPECT_TRUE(PermutationTest::twoSample(V{1}, V{2}, Alternative::greater, 2, 0).exact);

    nlohmann::ordered_json j = random;
    EXPECT_EQ(j.get<PermutationTestResult>(), random);
}

TEST(PermutationTest, PairedSignFlipsTiesAndRefusals) {
    // Three pairs allow 2³ = 8 sign patterns, so a limit of 8 is exact and 7 is not.
    const auto exact = PermutationTest::paired(V{3, 5, 4}, V{1, 2, 4.5}, Alternative::greater, 8, 1);
    EXPECT_TRUE(exact.exact);
    EXPECT_EQ(exact.permutations, 8);
    EXPECT_FALSE(PermutationTest::paired(V{3, 5, 4}, V{1, 2, 4.5}, Alternative::greater, 7, 1).exact);
    // Values that differ from the statistic only in the last bits are ties on both sides.
    const auto tied = PermutationTest::paired(V{0.1, 0.2}, V{0, 0}, Alternative::less, 4, 1,
                                              [](std::span<const double> d) { return (d[0] * 3 + d[1] * 0) * 0 + 0.3; });
    // The statistic returns 0.3 whatever the signs, so all four patterns tie with the observed
    // value and count: 4 / 4 = 1.
    EXPECT_EQ(tied.pValue, 1);

    struct Case {
        std::function<void()> run;
        const char* message;
    };
    // Non-finite values are looked for in each sample separately, so the message can name the
    // sample. In a paired test the differences alone would no longer tell which side a NaN came
    // from.
    const Case cases[] = {
        {[] { PermutationTest::twoSample(V{}, V{1}, Alternative::less, 10, 0); }, "both samples need at least one observation"},
        {[] { PermutationTest::twoSample(V{1}, V{1}, Alternative::less, 0, 0); }, "resamples must be ≥ 1"},
        {[] { PermutationTest::twoSample(V{1}, V{1}, Alternative::less, 10'000'001, 0); }, "resamples must be at most 10000000"},
        {[] { PermutationTest::paired(V{1}, V{1, 2}, Alternative::less, 10, 0); },
         "paired test needs two non-empty series of equal length"},
        // Non-finite data would leave every null value NaN and the p-value at 2/(B+1): refused instead.
        {[] { PermutationTest::twoSample(V{1, 2, NAN, 4, 5, 6}, V{1, 2, 3, 4, 5, 7}, Alternative::twoSided, 200, 0); },
         "first sample contains missing values (NaN)"},
        {[] { PermutationTest::twoSample(V{1, 2, 3}, V{1, -INFINITY}, Alternative::twoSided, 200, 0); },
         "second sample contains infinite values"},
        {[] { PermutationTest::paired(V{1, INFINITY}, V{1, 2}, Alternative::less, 10, 0); },
         "first sample contains infinite values"},
        {[] { PermutationTest::paired(V{1, 2}, V{NAN, 2}, Alternative::less, 10, 0); },
         "second sample contains missing values (NaN)"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.run), c.message);

    Platform::TaskContext cancelled;
    cancelled.token.cancel();
    // Two groups of 20 have about 1.4 × 10¹¹ splits, far above the limit, so this takes the random
    // path, which must throw when cancelled instead of returning a p-value from fewer resamples.
    EXPECT_THROW(PermutationTest::twoSample(V(20, 1.0), V(20, 2.0), Alternative::less, 100000, 0, {}, cancelled),
                 Platform::Cancelled);
}
