// Capital budgeting: payback, discounted payback, profitability index and annuity on the worked flows, the
// NPV ranking (with NaN NPVs ordered safely) and the crossover of two projects.

#include <gtest/gtest.h>

#include "FinanceModels/CapitalBudgeting.hpp"

using namespace FinanceModels;
using V = std::vector<double>;

// Flows are indexed by period, with the first one undiscounted at time zero, and each measure of a
// single project is checked against a hand calculation. Measures that cannot be defined for the
// given flows come back as empty optionals instead of throwing.
TEST(CapitalBudgeting, MeasuresOfOneProject) {
    // After one period 40 of the 100 is still open, and 40 / 60 of the next flow covers it, giving
    // 1 + 0.6667.
    EXPECT_DOUBLE_EQ(*CapitalBudgeting::payback(V{-100, 60, 60}), 1.6666666666666665);
    EXPECT_EQ(*CapitalBudgeting::payback(V{-100, 50, 50}), 2);
    // A first flow that is already positive means nothing has to be recovered, so the payback is 0
    // despite the later outflow.
    EXPECT_EQ(*CapitalBudgeting::payback(V{100, -50}), 0);
    EXPECT_FALSE(CapitalBudgeting::payback(V{-100, 30, 30}));
    EXPECT_FALSE(CapitalBudgeting::payback(V{}));
    // The discounted flows are 54.545 and 49.587, so 45.455 / 49.587 of the second period is
    // needed.
    EXPECT_NEAR(*CapitalBudgeting::discountedPayback(V{-100, 60, 60}, 0.1), 1.916666666666667, 1e-14);
    EXPECT_NEAR(*CapitalBudgeting::profitabilityIndex(V{-100, 60, 60}, 0.1), 1.0413223140495866, 1e-15);
    EXPECT_FALSE(CapitalBudgeting::profitabilityIndex(V{100, 60}, 0.1));
    // The NPV of 4.132 is spread over the two-period annuity factor 1.7355. At a zero rate that
    // factor is just the number of periods, giving 20 / 2 = 10.
    EXPECT_NEAR(*CapitalBudgeting::equivalentAnnualAnnuity(V{-100, 60, 60}, 0.1), 2.3809523809523774, 1e-13);
    EXPECT_EQ(*CapitalBudgeting::equivalentAnnualAnnuity(V{-100, 60, 60}, 0), 10);
    // A lone initial flow has no later period to spread the value over.
    EXPECT_FALSE(CapitalBudgeting::equivalentAnnualAnnuity(V{-100}, 0.1));
    const auto flat = CapitalBudgeting::metrics({"flat", {100, 50}}, 0.1);
    EXPECT_FALSE(flat.irr);
    EXPECT_EQ(flat.irrCount, 0);
    EXPECT_FALSE(flat.mirr);
}

// Follows several projects through the shared comparison, from NPV to rank, best name and
// crossover rates. Ranks are stored on the projects, which keep their input order.
TEST(CapitalBudgeting, ComparisonRanksAndCrossovers) {
    const auto c = CapitalBudgeting::compare({{"A", {-100, 60, 60}}, {"B", {-100, 0, 125}}}, 0.1);
    EXPECT_DOUBLE_EQ(c.projects[0].npv, 4.132231404958674);
    EXPECT_NEAR(c.projects[1].npv, 3.3057851239669276, 1e-13);
    EXPECT_EQ(c.projects[0].npvRank, 1);
    EXPECT_EQ(c.projects[1].npvRank, 2);
    EXPECT_EQ(*c.bestByNPV, "A");
    ASSERT_EQ(c.crossoverRates.size(), 1u);
    // The flows differ by 0, 60 and −65, so the NPVs meet where 60 = 65 / (1 + r).
    EXPECT_NEAR(c.crossoverRates[0], 65.0 / 60 - 1, 1e-10);
    EXPECT_EQ(c.table().back()[0], DiduzCore::Value::text("Crossover rate(s)"));

    // Equal NPVs get distinct ranks in input order, and identical flows give no crossover because
    // their difference is zero at each rate.
    const auto tie = CapitalBudgeting::compare({{"first", {-1, 2}}, {"second", {-1, 2}}, {"third", {-5, 1}}}, 0.1);
    EXPECT_EQ(tie.projects[0].npvRank, 1);
    EXPECT_EQ(tie.projects[1].npvRank, 2);
    EXPECT_TRUE(tie.crossoverRates.empty());

    // A rate of −1 makes every NPV NaN: the ranking stays a permutation and nothing fails.
    const auto nan = CapitalBudgeting::compare({{"x", {-1, 2}}, {"y", {-3, 5}}, {"z", {-2, 1}}}, -1);
    std::vector<std::int64_t> ranks;
    for (const auto& m : nan.projects) ranks.push_back(m.npvRank);
    // Only the set of ranks is checked, because NaN values have no meaningful order among
    // themselves.
    std::sort(ranks.begin(), ranks.end());
    EXPECT_EQ(ranks, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(nan.table()[1][1], DiduzCore::Value::error(DiduzCore::CellError::na));
    EXPECT_FALSE(CapitalBudgeting::compare({}, 0.1).bestByNPV);
}
