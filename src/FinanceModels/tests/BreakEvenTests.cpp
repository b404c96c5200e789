// Break-even analysis on the worked product (fixed 1000, price 50, variable 30), chart points and the
// sales mix.

#include <gtest/gtest.h>

#include "FinanceModels/BreakEven.hpp"

using namespace FinanceModels;

// Each assertion feeds the model numbers small enough to check by hand and compares the result
// with that arithmetic. One analysis supplies the unit measures, the report table and the chart
// points, while the sales mix is computed separately from a list of products. Where a measure has
// no meaning the result is an empty optional, which the table shows as a blank or an N/A error.
TEST(BreakEven, AnalysisChartAndMix) {
    // The margin is 50 − 30 = 20, so 1000 / 20 = 50 units break even and (1000 + 500) / 20 = 75
    // reach the target. At 80 units the safety is 30 / 80, and the leverage is 1600 of
    // contribution over 600 of profit.
    const auto a = BreakEven::analyze(1000, 50, 30, 500, 80);
    EXPECT_EQ(a.contributionMargin, 20);
    EXPECT_EQ(a.contributionMarginRatio, 0.4);
    EXPECT_EQ(*a.breakEvenUnits, 50);
    EXPECT_EQ(*a.breakEvenRevenue, 2500);
    EXPECT_EQ(*a.unitsForTargetProfit, 75);
    EXPECT_EQ(*a.marginOfSafety, 0.375);
    EXPECT_DOUBLE_EQ(*a.operatingLeverage, 2.6666666666666665);
    // Selling exactly the break-even volume leaves zero profit, the divisor of the leverage, so
    // that measure is empty while the safety is a true 0.
    const auto at = BreakEven::analyze(1000, 50, 30, 500, 50);
    EXPECT_EQ(*at.marginOfSafety, 0);
    EXPECT_FALSE(at.operatingLeverage);
    // With price equal to variable cost no volume can cover the fixed cost.
    const auto none = BreakEven::analyze(1000, 30, 30);
    EXPECT_FALSE(none.breakEvenUnits);
    EXPECT_EQ(none.table()[5][1], DiduzCore::Value::blank());
    // A zero price leaves the margin ratio without a divisor.
    EXPECT_EQ(BreakEven::analyze(1000, 0, 30).table()[4][1], DiduzCore::Value::error(DiduzCore::CellError::na));

    const auto pts = BreakEven::analyze(1000, 50, 30).chartData(100, 4);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts[2], (BreakEvenAnalysis::ChartPoint{50, 2500, 2500, 0}));
    // Zero steps still gives two points, and an enormous step count is refused.
    EXPECT_EQ(BreakEven::analyze(1000, 50, 30).chartData(100, 0).size(), 2u);
    EXPECT_THROW(BreakEven::analyze(1000, 50, 30).chartData(100, 1'000'000'000), Statistics::StatError);

    // Weights 3 and 1 give a mean margin of (3·4 + 1·10) / 4 = 5.5, so 1000 / 5.5 = 181.82 units
    // are needed, three quarters of them "a".
    const auto mix = BreakEven::salesMix(1000, {{"a", 10, 6, 3}, {"b", 20, 10, 1}});
    ASSERT_TRUE(mix);
    EXPECT_DOUBLE_EQ(mix->totalUnits, 181.8181818181818);
    EXPECT_DOUBLE_EQ(mix->unitsByProduct[0], 136.36363636363637);
    EXPECT_DOUBLE_EQ(mix->revenue, 2272.727272727273);
    // There is no answer when the weights sum to zero, when the list is empty or when the mean
    // margin is negative.
    EXPECT_FALSE(BreakEven::salesMix(1000, {{"a", 10, 6, 0}}));
    EXPECT_FALSE(BreakEven::salesMix(1000, {}));
    EXPECT_FALSE(BreakEven::salesMix(1000, {{"a", 5, 6, 1}}));
}
