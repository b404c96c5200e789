/*
 * Calls the Stats kernel directly on vectors, without a workbook or formulas. Functions that can
 * fail return either a value, read with *, or a cell error, read with error(), and the tests cover
 * both sides along with empty lists. The percentile calls pass a list already in ascending order,
 * while the median, k-th value and quartile calls pass unsorted lists as well.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "FunctionsNumeric/StatsKernel.hpp"

namespace Stats = FunctionsNumeric::Stats;
using DiduzCore::CellError;

namespace {

using V = std::vector<double>;

TEST(StatsKernelTests, SumsAndMoments) {
    EXPECT_EQ(Stats::sum(V{}), 0.0);
    // Adding left to right in plain doubles loses the 1, because 1e16 + 1 rounds back to 1e16, and
    // would end at 0. The sum has to carry the lost part along.
    EXPECT_EQ(Stats::sum(V{1e16, 1, -1e16}), 1.0);
    EXPECT_EQ(Stats::devsq(V{}), 0.0);
    EXPECT_DOUBLE_EQ(Stats::devsq(V{1, 2, 3, 4}), 5.0);
    // Large offsets do not destroy the deviations.
    EXPECT_DOUBLE_EQ(Stats::devsq(V{1e9 + 1, 1e9 + 2, 1e9 + 3}), 2.0);
}

TEST(StatsKernelTests, MedianAndModes) {
    EXPECT_EQ(*Stats::median(V{1, 2, 3, 4}), 2.5);
    EXPECT_EQ(*Stats::median(V{5, 1, 3}), 3.0);
    EXPECT_EQ(Stats::median(V{}).error(), CellError::num);
    EXPECT_TRUE(Stats::modes(V{1, 2, 3}).empty());
    EXPECT_TRUE(Stats::modes(V{}).empty());
    // 2 and 1 both occur twice and come back in order of first appearance, not sorted.
    EXPECT_EQ(Stats::modes(V{2, 1, 1, 2, 3}), (V{2, 1}));
    // The two zeros compare equal, so they count as one value occurring twice.
    const auto m = Stats::modes(V{-0.0, 1, 0.0});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_TRUE(std::signbit(m[0]));  // the value as it first appeared
}

TEST(StatsKernelTests, MedianAgreesWithTheSortedMiddle) {
    // Random lists of odd and even length, with repeats and both zeros: the value (and the sign of a zero)
    // is the middle of the stably sorted list.
    std::mt19937_64 rng(5);
    for (int round = 0; round < 300; ++round) {
        V xs(1 + rng() % 40);
        // Only a few distinct values, from -3 to 3 in whole or half steps, so lists of up to 40
        // entries repeat often.
        for (double& x : xs)
            x = static_cast<double>(static_cast<int>(rng() % 7) - 3) * (rng() % 2 ? 1.0 : 0.5);
        if (round % 3 == 0)
            for (double& x : xs)
                if (x == 0 && rng() % 2) x = -0.0;
        V s = xs;
        // -0.0 and 0.0 compare equal, so only a stable sort keeps them in input order, and that
        // order decides which sign lands in the middle.
        std::stable_sort(s.begin(), s.end());
        const std::size_t n = s.size();
        const double want = n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) * 0.5;
        const auto got = Stats::median(xs);
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(*got, want);
        // The equality check above accepts -0.0 for 0.0, so the sign needs its own comparison.
        ASSERT_EQ(std::signbit(*got), std::signbit(want)) << "round " << round;
    }
}

TEST(StatsKernelTests, KthValues) {
    struct Case {
        double k;
        bool large;
        double expected;  // NaN: #NUM!
    };
    const V data{3, 1, 2};
    // A fractional k is rounded up: 1.2 asks for the second largest, which is 2, and 0.5 for the
    // smallest. Converting 1e300 or NaN to an integer is undefined in C++, so such a k must be
    // refused while it is still a double.
    for (const Case& c : std::vector<Case>{{1.2, true, 2},
                                           {1, true, 3},
                                           {3, false, 3},
                                           {0.5, false, 1},
                                           {0, true, NAN},
                                           {4, true, NAN},
                                           {-5, false, NAN},
                                           {1e300, true, NAN},
                                           {NAN, true, NAN}}) {
        auto r = c.large ? Stats::large(data, c.k) : Stats::small(data, c.k);
        // NaN marks the error rows and never equals itself, so it has to be detected with isnan.
        if (std::isnan(c.expected)) {
            ASSERT_FALSE(r.has_value()) << c.k;
            EXPECT_EQ(r.error(), CellError::num);
        } else {
            ASSERT_TRUE(r.has_value()) << c.k;
            EXPECT_EQ(*r, c.expected) << c.k;
        }
    }
    EXPECT_EQ(Stats::small(V{}, 1).error(), CellError::num);
}

TEST(StatsKernelTests, PercentilesAndQuartiles) {
    const V s{1, 2, 3, 4};
    // The position is 0.5 * (4 - 1) = 1.5 counted from zero, halfway between 2 and 3.
    EXPECT_EQ(*Stats::percentileInc(s, 0.5), 2.5);
    EXPECT_EQ(*Stats::percentileInc(s, 1), 4.0);
    EXPECT_EQ(*Stats::percentileInc(s, 0), 1.0);
    EXPECT_EQ(Stats::percentileInc(s, 1.01).error(), CellError::num);
    EXPECT_EQ(Stats::percentileInc(s, -0.1).error(), CellError::num);
    EXPECT_EQ(Stats::percentileInc(V{}, 0.5).error(), CellError::num);
    // The exclusive form uses rank p * (n + 1), here 0.2 * 5 = 1, the first value. Ranks below 1
    // or above n fail: 0.1 gives 0.5 and 0.9 gives 4.5.
    EXPECT_EQ(*Stats::percentileExc(s, 0.2), 1.0);
    EXPECT_EQ(*Stats::percentileExc(s, 0.5), 2.5);
    EXPECT_EQ(Stats::percentileExc(s, 0.1).error(), CellError::num);
    EXPECT_EQ(Stats::percentileExc(s, 0.9).error(), CellError::num);
    EXPECT_EQ(Stats::percentileExc(s, 1).error(), CellError::num);
    EXPECT_EQ(*Stats::quartileInc(V{4, 1, 3, 2}, 1), 1.75);
    // The quartile number is truncated, so 4.9 means 4, the maximum, while 5 is out of range.
    EXPECT_EQ(*Stats::quartileInc(V{4, 1, 3, 2}, 4.9), 4.0);
    EXPECT_EQ(Stats::quartileInc(V{4, 1, 3, 2}, 5).error(), CellError::num);
    EXPECT_EQ(Stats::quartileInc(V{4, 1, 3, 2}, -1).error(), CellError::num);
    EXPECT_EQ(*Stats::quartileExc(V{4, 1, 3, 2}, 1), 1.25);
    EXPECT_EQ(Stats::quartileExc(V{4, 1, 3, 2}, 0).error(), CellError::num);
    EXPECT_EQ(Stats::quartileExc(V{4, 1, 3, 2}, 4).error(), CellError::num);
}

TEST(StatsKernelTests, SkewAndKurtosis) {
    EXPECT_EQ(Stats::skew(V{2, 2, 2}, false).error(), CellError::div0);
    EXPECT_EQ(Stats::skew(V{1, 2}, false).error(), CellError::div0);
    EXPECT_EQ(Stats::skew(V{5}, true).error(), CellError::div0);
    EXPECT_EQ(Stats::skew(V{}, true).error(), CellError::div0);
    EXPECT_NEAR(*Stats::skew(V{1, 2, 3}, false), 0.0, 1e-15);
    // {1, 2, 10}: mean 13/3, devsq 146/3.
    const double m = 13.0 / 3, sd = std::sqrt(73.0 / 3), pv = std::sqrt(146.0 / 9);
    // The sample form scales the cubed deviations by n / ((n - 1)(n - 2)), which is 3/2 for three
    // values and divides by zero for two.
    const double s3 = std::pow((1 - m) / sd, 3) + std::pow((2 - m) / sd, 3) + std::pow((10 - m) / sd, 3);
    EXPECT_NEAR(*Stats::skew(V{1, 2, 10}, false), s3 * 3 / 2, 1e-14);
    // The population form divides by n and uses the population deviation, hence the plain mean of
    // the cubes.
    const double p3 = std::pow((1 - m) / pv, 3) + std::pow((2 - m) / pv, 3) + std::pow((10 - m) / pv, 3);
    EXPECT_NEAR(*Stats::skew(V{1, 2, 10}, true), p3 / 3, 1e-14);
    // The sample formula has n - 3 as a divisor, so at least four values are needed.
    EXPECT_EQ(Stats::kurt(V{1, 2, 3}).error(), CellError::div0);
    EXPECT_EQ(Stats::kurt(V{4, 4, 4, 4}).error(), CellError::div0);
    // {1, 2, 3, 4}: excess kurtosis -1.2.
    EXPECT_NEAR(*Stats::kurt(V{1, 2, 3, 4}), -1.2, 1e-14);
}

}  // namespace
