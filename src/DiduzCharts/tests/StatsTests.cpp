/*
 * Checks the numeric code behind the charts against values worked out by hand: quantiles and box
 * plots, histogram bins, density curves, stacking, trend fits, contour lines and treemap layout.
 * Each test passes small literal inputs to functions and compares the returned values, so there is
 * no setup and no order between tests. Much of the weight lies on edge cases: empty input, gaps,
 * NaN, infinities and magnitudes near the limit of a double. Where an answer cannot exist, the
 * expected result is an empty optional, an empty list or NaN, depending on the function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "DiduzCharts/Stats/Binning.hpp"
#include "DiduzCharts/Stats/ChartStats.hpp"
#include "DiduzCharts/Stats/MarchingSquares.hpp"
#include "DiduzCharts/Stats/Stacking.hpp"
#include "DiduzCharts/Stats/TrendFit.hpp"
#include "DiduzCharts/Stats/Treemap.hpp"

using namespace DiduzCharts;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Gives 1, 2, ..., n in ascending order. The count is cast to an unsigned size, so n must not be
// negative.
std::vector<double> oneTo(int n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 1.0);
    return v;
}
}  // namespace

TEST(ChartStatsTest, Quantiles) {
    using Q = QuartileMethod;
    struct Case {
        std::vector<double> values;
        Q method;
        double p;
        double expected;
    };
    // The methods differ in where they place p among n sorted values. For 1 to 4 and p = 0.25,
    // inclusive uses 0.25·3 = 0.75 steps past the first value, giving 1.75, and exclusive uses
    // position 0.25·5 = 1.25. Averaged finds 0.25·4 = 1 whole and takes the mean of the first two,
    // 1.5; with five values 1.25 is not whole and it moves up to the second. Median-unbiased uses
    // 0.25·(4 + 1/3) + 1/3 ≈ 1.4167. Positions beyond either end are held there, and a NaN p gives
    // the lowest value.
    const Case cases[] = {
        {{1, 2, 3, 4}, Q::inclusive, 0.25, 1.75},      {{1, 2, 3, 4}, Q::inclusive, 0.75, 3.25},
        {{1, 2, 3, 4}, Q::exclusive, 0.25, 1.25},      {{1, 2, 3, 4}, Q::exclusive, 0.75, 3.75},
        {{1, 2, 3, 4}, Q::averaged, 0.25, 1.5},        {{1, 2, 3, 4}, Q::averaged, 0.5, 2.5},
        {{1, 2, 3, 4}, Q::medianUnbiased, 0.25, 1.4166666666666665},
        {{1, 2, 3, 4}, Q::medianUnbiased, 0.75, 3.5833333333333335},
        {{1, 2, 3, 4, 5}, Q::exclusive, 0.25, 1.5},    {{1, 2, 3, 4, 5}, Q::averaged, 0.25, 2},
        {{1, 2, 3, 4, 5}, Q::averaged, 0.75, 4},       {{1, 2, 3, 4}, Q::exclusive, 0.1, 1},
        {{1, 2, 3, 4}, Q::exclusive, 0.9, 4},          {{1, 2, 3, 4}, Q::inclusive, -1, 1},
        {{1, 2, 3, 4}, Q::inclusive, 2, 4},            {{7}, Q::exclusive, 0.3, 7},
        {{1, 2, 3, 4}, Q::inclusive, kNaN, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ChartStats::quantile(c.values, c.p, c.method), c.expected)
            << static_cast<int>(c.method) << " at " << c.p;
    EXPECT_TRUE(std::isnan(ChartStats::quantile({}, 0.5, Q::inclusive)));
    // This variant accepts values in any order and must agree with the ascending 1, 2, 3, 4 above.
    EXPECT_DOUBLE_EQ(ChartStats::quantileUnsorted({4, 1, 3, 2}, 0.25, Q::inclusive), 1.75);
}

TEST(ChartStatsTest, MeanAndDeviation) {
    // Added left to right in doubles, 1e16 + 1 rounds back to 1e16 and the sum becomes 0. The
    // expected 1/3 requires a summation that keeps the lost part.
    EXPECT_DOUBLE_EQ(ChartStats::mean({1e16, 1, -1e16}), 1.0 / 3.0);
    EXPECT_TRUE(std::isnan(ChartStats::mean({})));
    // The last argument is subtracted from n in the divisor. The squared deviations from 5 add up
    // to 32, and 32/8 = 4 has the root 2. A single value with 1 subtracted leaves a divisor of
    // zero, hence NaN.
    EXPECT_DOUBLE_EQ(ChartStats::standardDeviation({2, 4, 4, 4, 5, 5, 7, 9}, 0), 2);
    EXPECT_TRUE(std::isnan(ChartStats::standardDeviation({3}, 1)));
}

TEST(BoxStatsTest, WhiskersAndOutliers) {
    // The third quartile is 1 + 0.25·9 = 3.25, so the upper fence is 3.25 + 1.5·2.25 = 6.625 and
    // 10 lies outside. The largest value left is 1, below the box, which is why the whisker is
    // held at the quartile.
    auto a = BoxStats::make({1, 1, 1, 10}, QuartileMethod::inclusive, WhiskerRule::tukey);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->q1, 1);
    EXPECT_EQ(a->median, 1);
    EXPECT_EQ(a->q3, 3.25);
    EXPECT_EQ(a->whiskerLow, 1);
    EXPECT_EQ(a->whiskerHigh, 3.25);  // stops at the box
    EXPECT_EQ(a->outliers, std::vector<double>{10});

    std::vector<double> values = oneTo(9);
    values.push_back(30);
    // The quartiles are 4.5 apart, so the fences are 3.25 − 6.75 = −3.5 and 7.75 + 6.75 = 14.5.
    // Only 30 falls outside, and the whisker ends at 9, the last value within.
    auto b = BoxStats::make(values, QuartileMethod::inclusive, WhiskerRule::tukey);
    EXPECT_EQ(b->q1, 3.25);
    EXPECT_EQ(b->q3, 7.75);
    EXPECT_EQ(b->whiskerLow, 1);
    EXPECT_EQ(b->whiskerHigh, 9);
    EXPECT_EQ(b->outliers, std::vector<double>{30});
    auto c = BoxStats::make(values, QuartileMethod::inclusive, WhiskerRule::minMax);
    EXPECT_EQ(c->whiskerHigh, 30);
    EXPECT_TRUE(c->outliers.empty());

    auto one = BoxStats::make({4}, QuartileMethod::exclusive, WhiskerRule::tukey);
    EXPECT_EQ(one->whiskerLow, 4);
    EXPECT_EQ(one->whiskerHigh, 4);
    EXPECT_EQ(one->median, 4);
    EXPECT_FALSE(BoxStats::make({}, QuartileMethod::inclusive, WhiskerRule::tukey));
    // NaN sorts last instead of breaking the sort, and is never an outlier.
    auto withNaN = BoxStats::make({3, kNaN, 1, 2}, QuartileMethod::inclusive, WhiskerRule::tukey);
    // The sorted order is 1, 2, 3, NaN: the minimum stays a number, while the maximum is the last
    // element.
    EXPECT_EQ(withNaN->min, 1);
    EXPECT_TRUE(std::isnan(withNaN->max));
}

TEST(BinningTest, RulesAndEdges) {
    // Without data there is still one bin, from 0 to 1, and its density is 0 rather than the
    // result of dividing by a zero total.
    EXPECT_EQ(Binning::edges({}, BinRule::auto_, 10, 1), (std::vector<double>{0, 1}));
    auto none = Binning::count({}, {0, 1});
    EXPECT_EQ(none.counts, std::vector<std::int64_t>{0});
    EXPECT_EQ(none.heights(HistogramNormalization::density), std::vector<double>{0});

    // Equal values have no span to divide, so the range is widened by 0.5 on either side.
    auto same = Binning::histogram({5, 5, 5}, BinRule::auto_, 10, 1);
    EXPECT_EQ(same.edges, (std::vector<double>{4.5, 5.5}));
    EXPECT_EQ(same.counts, std::vector<std::int64_t>{3});

    struct Case {
        BinRule rule;
        std::size_t bins;
        double width;
    };
    // The values 1 to 100 span 99. Sturges gives ⌈log2 100⌉ + 1 = 8 bins, each 99/8 = 12.375 wide.
    // Freedman–Diaconis aims at a width of 2·49.5/100^(1/3) ≈ 21.3, which needs 5 bins of 19.8.
    // The automatic rule comes out at the larger count of the two.
    const Case cases[] = {{BinRule::auto_, 8, 12.375}, {BinRule::sturges, 8, 12.375},
                          {BinRule::freedmanDiaconis, 5, 19.8}, {BinRule::scott, 5, 19.8}};
    for (const Case& c : cases) {
        auto e = Binning::edges(oneTo(100), c.rule, 0, 0);
        ASSERT_EQ(e.size(), c.bins + 1) << toString(c.rule);
        EXPECT_DOUBLE_EQ(e[1] - e[0], c.width) << toString(c.rule);
        EXPECT_EQ(e.front(), 1);
        EXPECT_EQ(e.back(), 100);
    }
    // There is one edge more than there are bins. A requested count is held between 1 and 2000, so
    // 0 gives two edges and 5000 gives 2001.
    EXPECT_EQ(Binning::edges({1, 2}, BinRule::fixedCount, 0, 0).size(), 2u);
    EXPECT_EQ(Binning::edges({1, 2}, BinRule::fixedCount, 1, 0).size(), 2u);
    EXPECT_EQ(Binning::edges({1, 2}, BinRule::fixedCount, 5000, 0).size(), 2001u);

    struct Fixed {
        std::vector<double> values;
        double width;
        std::vector<double> edges;
    };
    // Edges lie on multiples of the width: with width 1, values from −1.5 to 2.5 start at −2 and
    // end at 3. Equal values on a multiple still get one full bin. A width of zero or less falls
    // back to one bin over the range of the data.
    const Fixed fixed[] = {
        {{0.5, 2.5}, 1, {0, 1, 2, 3}},
        {{-1.5, 2.5}, 1, {-2, -1, 0, 1, 2, 3}},
        {{5, 5}, 1, {5, 6}},
        {{0, 10}, 0, {0, 10}},
        {{0, 10}, -2, {0, 10}},
    };
    for (const Fixed& f : fixed) EXPECT_EQ(Binning::edges(f.values, BinRule::fixedWidth, 0, f.width), f.edges);
    // A width of 0.001 over a span of 10 would need 10000 bins. It is doubled until the count fits
    // the limit: 0.002, 0.004, then 0.008 with 1250 bins.
    auto doubled = Binning::edges({0, 10}, BinRule::fixedWidth, 0, 0.001);
    EXPECT_EQ(doubled.size(), 1251u);
    EXPECT_DOUBLE_EQ(doubled[1], 0.008);
}

TEST(BinningTest, CountingAndHeights) {
    // Each bin includes its left edge, and only the last includes its right edge too. So 0 falls
    // in the first bin and both 1 and 2 in the second, while 2.5, −0.1 and NaN are left out of the
    // total as well.
    auto b = Binning::count({1, 2, 0, 2.5, -0.1, kNaN}, {0, 1, 2});
    EXPECT_EQ(b.counts, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(b.total, 3);
    HistogramBins h{{0, 2, 4}, {1, 3}, 4};
    // Density divides each count by total times bin width, 1/(4·2) = 0.125, so the bar areas add
    // up to 1. Probability divides by the total alone.
    EXPECT_EQ(h.heights(HistogramNormalization::density), (std::vector<double>{0.125, 0.375}));
    EXPECT_EQ(h.heights(HistogramNormalization::probability), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(h.heights(HistogramNormalization::count), (std::vector<double>{1, 3}));
}

TEST(BinningTest, ExtremeMagnitudesAreCounted) {
    // The span of ±1.7e308 is no double: one bin counts every value instead of none.
    for (BinRule rule : allCases<BinRule>()) {
        auto h = Binning::histogram({-1.7e308, 0, 1.7e308}, rule, 10, 1);
        EXPECT_EQ(h.total, 3) << toString(rule);
        EXPECT_EQ(h.binCount(), 1u) << toString(rule);
    }
    // Infinite values are left out; the finite ones are binned as usual.
    auto withInf = Binning::histogram({1, 2, kInf, -kInf, kNaN, 3}, BinRule::fixedCount, 2, 0);
    EXPECT_EQ(withInf.edges, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(withInf.total, 3);
    // A huge single value whose ±0.5 widening is lost gets one bin a tenth of its size wide, so that its
    // bar shows; the ±0.5 of ordinary values is kept.
    for (BinRule rule : {BinRule::auto_, BinRule::sturges, BinRule::fixedCount, BinRule::fixedWidth}) {
        auto huge = Binning::histogram({1e300, 1e300}, rule, 10, 1);
        EXPECT_EQ(huge.total, 2) << toString(rule);
        ASSERT_GE(huge.edges.size(), 2u) << toString(rule);
        EXPECT_LT(huge.edges.front(), 1e300) << toString(rule);
        EXPECT_GT(huge.edges.back(), 1e300) << toString(rule);
    }
    EXPECT_EQ(Binning::edges({-1e20, -1e20}, BinRule::auto_, 0, 0), (std::vector<double>{-1.05e20, -0.95e20}));
    EXPECT_EQ(Binning::edges({3, 3}, BinRule::auto_, 0, 0), (std::vector<double>{2.5, 3.5}));
    // A fixed width lost in the magnitude of the values gives no bins of no width: one bin covers them.
    EXPECT_EQ(Binning::edges({1e300, 1e300}, BinRule::fixedWidth, 0, 1), (std::vector<double>{0.95e300, 1.05e300}));
    // The two values are neighbouring doubles, so adding a width of 1 to either changes nothing.
    // The single bin then runs from the lowest value to the highest.
    const double next = std::nextafter(1e300, 2e300);
    EXPECT_EQ(Binning::edges({1e300, next}, BinRule::fixedWidth, 0, 1), (std::vector<double>{1e300, next}));
    // A bin of no width still counts the value on its edge, because the last right edge is
    // inclusive.
    EXPECT_EQ(Binning::count({5}, {5, 5}).total, 1);
    // Widths that double past every double end with one bin, not an endless loop.
    auto wide = Binning::edges({-1e308, 1e308}, BinRule::fixedWidth, 0, 1e-300);
    EXPECT_GE(wide.size(), 2u);
    EXPECT_EQ(Binning::count({-1e308, 1e308}, wide).total, 2);
    // The difference of the two ends, 3.4e308, is beyond the largest double, so a step computed
    // from it directly would be infinite.
    auto lin = Binning::linspace(-1.7e308, 1.7e308, 4);
    for (double e : lin) EXPECT_TRUE(std::isfinite(e));
}

TEST(KDETest, BandwidthsAndDensity) {
    // Silverman takes 0.9 times the smaller of the deviation 1.581 and the quartile distance
    // 2/1.34 ≈ 1.493, times 5^(−1/5) ≈ 0.725. Scott takes the deviation times the same power, with
    // no factor in front.
    EXPECT_DOUBLE_EQ(*KDE::bandwidth({1, 2, 3, 4, 5}, BandwidthRule::silverman, 0), 0.9735846228506357);
    EXPECT_DOUBLE_EQ(*KDE::bandwidth({1, 2, 3, 4, 5}, BandwidthRule::scott, 0), 1.145977269496164);
    EXPECT_FALSE(KDE::bandwidth({1}, BandwidthRule::silverman, 0));
    EXPECT_FALSE(KDE::bandwidth({2, 2, 2}, BandwidthRule::scott, 0));
    for (double f : {0.0, -1.0, kInf, kNaN}) EXPECT_FALSE(KDE::bandwidth({1, 2}, BandwidthRule::fixed, f)) << f;
    // A fixed bandwidth is returned as given, even with no data, provided it is positive and
    // finite. The other rules need values that vary.
    EXPECT_EQ(KDE::bandwidth({}, BandwidthRule::fixed, 2), 2);
    EXPECT_FALSE(KDE::bandwidth({-1.7e308, 1.7e308}, BandwidthRule::scott, 0));  // the deviation overflows

    // At the value itself the density is 1/√(2π). The cutoff acts on one side: at −8.5 the value
    // lies 8.5 bandwidths above the point and adds exactly 0, while at 8.5 it lies as far below
    // and still adds exp(−8.5²/2) = exp(−36.125) times the peak.
    auto d = KDE::density({0}, {0, -8.5, -9, 8.5}, 1);
    EXPECT_DOUBLE_EQ(d[0], 0.3989422804014327);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[2], 0);
    EXPECT_DOUBLE_EQ(d[3], std::exp(-36.125) * 0.3989422804014327);

    // A single point makes no curve, and neither does a zero bandwidth; both give empty lists.
    EXPECT_TRUE(KDE::curve({1, 2}, 1, 1, 3).x.empty());
    EXPECT_TRUE(KDE::curve({1, 2}, 0, 50, 3).y.empty());
    // The curve reaches 2 bandwidths past the data at both ends, from 0 − 1 to 2 + 1. Its middle
    // point, x = 1, is the centre of the data and so must lie higher than the end.
    auto c = KDE::curve({0, 1, 2}, 0.5, 5, 2);
    ASSERT_EQ(c.x.size(), 5u);
    EXPECT_EQ(c.x.front(), -1);
    EXPECT_DOUBLE_EQ(c.x.back(), 3);
    EXPECT_GT(c.y[2], c.y[0]);
}

TEST(StackingTest, Modes) {
    using S = std::optional<StackSegment>;
    using Series = std::vector<std::vector<std::optional<double>>>;
    EXPECT_TRUE(Stacking::stack({}, StackMode::stacked).empty());
    // The outer list holds series and the inner one categories. Grouped bars each start at 0, and
    // a gap stays empty in its place.
    EXPECT_EQ(Stacking::stack(Series{{3, std::nullopt, -2}}, StackMode::grouped)[0],
              (std::vector<S>{StackSegment{0, 3}, std::nullopt, StackSegment{0, -2}}));
    // Positive and negative values pile up separately in each category: −1 and −4 run downwards to
    // −5 whatever the positive pile holds.
    auto stacked = Stacking::stack(Series{{2, -1}, {3, -4}}, StackMode::stacked);
    EXPECT_EQ(stacked[0], (std::vector<S>{StackSegment{0, 2}, StackSegment{0, -1}}));
    EXPECT_EQ(stacked[1], (std::vector<S>{StackSegment{2, 5}, StackSegment{-1, -5}}));
    auto percent = Stacking::stack(Series{{1}, {3}}, StackMode::percent);
    EXPECT_EQ(percent[0][0], (S{StackSegment{0, 25}}));
    EXPECT_EQ(percent[1][0], (S{StackSegment{25, 100}}));
    // A category whose total is zero gives segments of zero height instead of a division by zero.
    auto zeros = Stacking::stack(Series{{0}, {0}}, StackMode::percent);
    EXPECT_EQ(zeros[1][0], (S{StackSegment{0, 0}}));
    // Shares are taken of the sum of absolute values, 30 + 10 + 60 = 100. The negative share runs
    // down from 0, and the 60 continues from the 30 below it.
    auto mixed = Stacking::stack(Series{{30}, {-10}, {60}}, StackMode::percent);
    EXPECT_EQ(mixed[1][0], (S{StackSegment{0, -10}}));
    EXPECT_EQ(mixed[2][0], (S{StackSegment{30, 90}}));
    // A shorter series and a gap leave no hole in the stack.
    auto ragged = Stacking::stack(Series{{1, 1}, {2}, {std::nullopt, 4}, {5, 5}}, StackMode::stacked);
    // In the first category the gap adds nothing, so the last series starts at 1 + 2 = 3; in the
    // second it starts at 1 + 4 = 5. Each result keeps the length of its own series.
    EXPECT_EQ(ragged[3][0], (S{StackSegment{3, 8}}));
    EXPECT_EQ(ragged[3][1], (S{StackSegment{5, 10}}));
    EXPECT_EQ(ragged[1].size(), 1u);
}

TEST(RegressionTest, LinearAndPolynomialFits) {
    auto line = Regression::fit({1, 2, 3}, {3, 5, 7}, TrendlineKind::linear, 0);
    ASSERT_TRUE(line);
    // Coefficients run from the constant upwards: index 0 is the intercept and index 1 the slope.
    // The printed equation goes the other way, highest power first.
    EXPECT_NEAR(line->coefficients[0], 1, 1e-12);
    EXPECT_NEAR(line->coefficients[1], 2, 1e-12);
    EXPECT_DOUBLE_EQ(line->r2, 1);
    EXPECT_EQ(line->equation(), "y = 2x + 1");
    EXPECT_EQ(line->r2Text(), "R² = 1.0000");
    EXPECT_NEAR(line->value(10), 21, 1e-12);

    std::vector<double> x, y;
    for (int i = 0; i < 20; ++i) {
        x.push_back(i);
        y.push_back(2.5 * i * i - 1.2 * i + 3);
    }
    auto quad = Regression::fit(x, y, TrendlineKind::polynomial, 2);
    ASSERT_TRUE(quad);
    EXPECT_NEAR(quad->coefficients[2], 2.5, 1e-9);
    EXPECT_EQ(quad->equation(), "y = 2.5x² − 1.2x + 3");
    // The requested degree is held between 1 and 8, and a polynomial has one coefficient more than
    // its degree.
    EXPECT_EQ(Regression::fit(x, y, TrendlineKind::polynomial, 12)->coefficients.size(), 9u);  // degree 8
    EXPECT_EQ(Regression::fit(x, y, TrendlineKind::polynomial, 0)->coefficients.size(), 2u);   // degree 1
    EXPECT_FALSE(Regression::fit({1, 2, 3}, {1, 4, 9}, TrendlineKind::polynomial, 3));  // degree must be below n
    EXPECT_FALSE(Regression::fit({2, 2, 2}, {1, 2, 3}, TrendlineKind::linear, 0));       // all x equal
    EXPECT_FALSE(Regression::fit({1, 2}, {1}, TrendlineKind::linear, 0));
    // A moving average has no formula to fit, so fit refuses it; Regression::movingAverage
    // computes it instead.
    EXPECT_FALSE(Regression::fit({1, 2}, {1, 2}, TrendlineKind::movingAverage, 0));
    EXPECT_FALSE(Regression::leastSquares({{1, 1}, {1, 1}, {1, 1}}, {1, 2, 3}));  // rank deficient
    auto zero = Regression::fit({1, 2, 3}, {0, 0, 0}, TrendlineKind::linear, 0);
    EXPECT_EQ(zero->equation(), "y = 0");
}

TEST(RegressionTest, TransformedFits) {
    const double e = std::exp(1.0);
    // The logarithms of the x values are 0, 1 and 2, which makes the fit a straight line. The
    // coefficient order differs from the linear fit: index 0 is the factor of the logarithm and
    // index 1 the constant.
    auto lg = Regression::fit({1, e, e * e}, {1, 3, 5}, TrendlineKind::logarithmic, 0);
    ASSERT_TRUE(lg);
    EXPECT_NEAR(lg->coefficients[0], 2, 1e-12);
    EXPECT_NEAR(lg->coefficients[1], 1, 1e-12);
    EXPECT_EQ(lg->equation(), "y = 2·ln(x) + 1");
    EXPECT_TRUE(std::isnan(lg->value(0)));

    // The remaining points follow 2·e^(x−1), which is (2/e)·e^x, so the leading factor is 2/e.
    auto ex = Regression::fit({0, 1, 2, 3}, {-1, 2, 2 * e, 2 * e * e}, TrendlineKind::exponential, 0);
    ASSERT_TRUE(ex);
    EXPECT_EQ(ex->count, 3);  // the point with y <= 0 is left out
    EXPECT_NEAR(ex->coefficients[0], 2 / e, 1e-9);
    // Leaving out the negative y keeps a single point, too few for a curve.
    EXPECT_FALSE(Regression::fit({1, 2}, {-1, 5}, TrendlineKind::exponential, 0));

    auto pw = Regression::fit({1, 4, 9}, {3, 6, 9}, TrendlineKind::power, 0);
    ASSERT_TRUE(pw);
    EXPECT_EQ(pw->equation(), "y = 3·x^0.5");
    EXPECT_TRUE(std::isnan(pw->value(-1)));
    // A steep decay far from zero overflows the intercept; its text does not fail.
    auto steep = Regression::fit({45000, 45001, 45002}, {1e3, 1, 1e-3}, TrendlineKind::exponential, 0);
    ASSERT_TRUE(steep);
    EXPECT_FALSE(steep->equation().empty());
}

TEST(RegressionTest, MovingAveragesAndSignificantDigits) {
    const std::vector<std::optional<double>> v{1, 2, std::nullopt, 4, 5, 6};
    using O = std::optional<double>;
    // The window trails: each average covers the current value and the two before it. A window
    // that is not full or contains a gap gives no value, which leaves only (4 + 5 + 6)/3 = 5.
    EXPECT_EQ(Regression::movingAverage(v, 3), (std::vector<O>{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                                std::nullopt, 5}));
    // A window of 1 is raised to 2, as the first average (1 + 2)/2 = 1.5 shows. A window longer
    // than the data gives empty entries, one for each input.
    EXPECT_EQ(Regression::movingAverage(v, 1), (std::vector<O>{std::nullopt, 1.5, std::nullopt, std::nullopt, 4.5, 5.5}));
    EXPECT_EQ(Regression::movingAverage(v, 100), std::vector<O>(6));
    struct Case {
        double v;
        const char* text;
    };
    // Four significant digits are kept, but whole digits are never cut: 123456.7 becomes 123457.
    // Values from a million up and very small ones switch to a power of ten.
    const Case cases[] = {{0, "0"},          {1234.6, "1235"},       {12.345, "12.35"}, {0.00123456, "0.001235"},
                          {123456.7, "123457"}, {1234567, "1.235×10⁶"}, {9.9997e6, "10×10⁶"},
                          {0.00000123, "1.23×10⁻⁶"}, {100000, "100000"}};
    for (const Case& c : cases) EXPECT_EQ(TrendFit::sig(c.v), c.text) << c.v;
}

TEST(MarchingSquaresTest, Isolines) {
    using MarchingSquares::Grid;
    auto one = MarchingSquares::isolines(Grid{{0, 1}, {1, 2}}, 1);
    ASSERT_EQ(one.size(), 1u);
    // In a point, x is the column and y the row. The level 1 is met exactly at two opposite
    // corners, and the line joins them without repeated points.
    EXPECT_EQ(one[0], (std::vector<Point>{{0, 1}, {1, 0}}));

    // High and low corners lie diagonally opposite, so the crossings could be paired in two ways.
    // The expected lines cut off the two low corners and leave the high ones connected.
    auto saddle = MarchingSquares::isolines(Grid{{1, 0}, {0, 1}}, 0.5);
    ASSERT_EQ(saddle.size(), 2u);
    EXPECT_EQ(saddle[0], (std::vector<Point>{{0.5, 0}, {1, 0.5}}));  // T -> R
    EXPECT_EQ(saddle[1], (std::vector<Point>{{0, 0.5}, {0.5, 1}}));  // L -> B

    // Each of the four cells around the peak adds one segment. They are joined into a single ring
    // whose first point is repeated at the end, so four crossings give five points.
    auto peak = MarchingSquares::isolines(Grid{{0, 0, 0}, {0, 2, 0}, {0, 0, 0}}, 1);
    ASSERT_EQ(peak.size(), 1u);
    EXPECT_EQ(peak[0].front(), peak[0].back());
    EXPECT_EQ(peak[0].size(), 5u);

    EXPECT_TRUE(MarchingSquares::isolines(Grid{{0, 0, 0}, {0, std::nullopt, 0}, {0, 0, 0}}, -1).empty());
    // A cell with a missing corner is skipped, and the centre belongs to all four cells. Without
    // the gap, level 1 would pass between the columns of 0 and 2.
    EXPECT_TRUE(MarchingSquares::isolines(Grid{{0, 0, 2}, {0, std::nullopt, 2}, {0, 0, 2}}, 1).empty());
    EXPECT_TRUE(MarchingSquares::isolines(Grid{{0, 1}, {1}}, 0.5).empty());
    EXPECT_TRUE(MarchingSquares::isolines(Grid{{0, 1, 2}}, 0.5).empty());
}

TEST(MarchingSquaresTest, Bands) {
    using MarchingSquares::Grid;
    // Two levels bound one band. Both cells lie wholly within it, so each comes out as its uncut
    // four-cornered outline.
    auto whole = MarchingSquares::bands(Grid{{0, 5, 10}, {2, 4, 6}}, {0, 10});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].size(), 2u);
    EXPECT_EQ(whole[0][0].size(), 4u);

    auto split = MarchingSquares::bands(Grid{{0, 0}, {10, 10}}, {0, 5, 10});
    ASSERT_EQ(split.size(), 2u);
    EXPECT_FALSE(split[0].empty());
    EXPECT_FALSE(split[1].empty());
    for (const auto& poly : split[0])
        for (const Point& p : poly) EXPECT_LE(p.y, 0.5 + 1e-12);  // values up to 5 lie in the top half
    // Bands that no value reaches keep their place as empty lists, while a single level bounds no
    // band and gives an empty result.
    auto outside = MarchingSquares::bands(Grid{{20, 30}, {40, 50}}, {0, 5, 10});
    EXPECT_TRUE(outside[0].empty() && outside[1].empty());
    EXPECT_TRUE(MarchingSquares::bands(Grid{{0, 1}, {1, 2}}, {0}).empty());
}

TEST(TreemapTest, Squarify) {
    using O = std::optional<double>;
    // ASSERT_TRUE returns from this lambda only, which keeps the lines below from reading an empty
    // optional; the test itself goes on.
    auto near = [](const std::optional<Rect>& r, Rect want) {
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->x, want.x, 1e-9);
        EXPECT_NEAR(r->y, want.y, 1e-9);
        EXPECT_NEAR(r->width, want.width, 1e-9);
        EXPECT_NEAR(r->height, want.height, 1e-9);
    };
    // Results keep the positions of the input. Missing, zero, negative and NaN values get no
    // rectangle and take no area, so 3 and 1 share the 4 by 2 area as 6 and 2.
    auto mixed = Treemap::squarify({std::nullopt, 3, -1, 0, kNaN, 1}, {0, 0, 4, 2});
    ASSERT_EQ(mixed.size(), 6u);
    for (std::size_t i : {0u, 2u, 3u, 4u}) EXPECT_FALSE(mixed[i]) << i;
    near(mixed[1], {0, 0, 3, 2});
    near(mixed[5], {3, 0, 1, 2});

    auto two = Treemap::squarify({O{5}, O{5}}, {0, 0, 200, 100});
    near(two[0], {0, 0, 100, 100});
    near(two[1], {100, 0, 100, 100});

    // The values add up to 24, the area of the rectangle, so each value is its own area. The two
    // sixes fill a column 12/4 = 3 wide along the shorter side. The 4 and the 3 then form a row
    // 7/3 high across the remaining width of 3, and the rest goes into the strip of height 5/3
    // below it.
    auto seven = Treemap::squarify({6, 6, 4, 3, 2, 2, 1}, {0, 0, 6, 4});
    near(seven[0], {0, 0, 3, 2});
    near(seven[1], {0, 2, 3, 2});
    near(seven[2], {3, 0, 12.0 / 7, 7.0 / 3});
    near(seven[3], {3 + 12.0 / 7, 0, 9.0 / 7, 7.0 / 3});
    near(seven[4], {3, 7.0 / 3, 1.2, 5.0 / 3});
    near(seven[6], {5.4, 7.0 / 3, 0.6, 5.0 / 3});

    near(Treemap::squarify({O{7}}, {1, 2, 3, 4})[0], {1, 2, 3, 4});
    // A rectangle without area, or input without a positive value, gives an empty entry for each
    // value.
    for (const auto& r : Treemap::squarify({O{1}, O{2}}, {0, 0, 0, 5})) EXPECT_FALSE(r);
    for (const auto& r : Treemap::squarify({O{-1}, std::nullopt}, {0, 0, 5, 5})) EXPECT_FALSE(r);
    // Values whose sum overflows still share the rectangle.
    auto huge = Treemap::squarify({O{1.5e308}, O{1.5e308}}, {0, 0, 2, 1});
    near(huge[0], {0, 0, 1, 1});
    near(huge[1], {1, 0, 1, 1});
}
