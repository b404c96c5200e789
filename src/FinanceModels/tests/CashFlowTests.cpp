// Cash-flow measures: NPV, the full IRR search with its diagnosis, MIRR, XNPV and XIRR (values checked with
// numpy_financial-style closed forms: 1.1^(365/366) − 1 for the leap-year XIRR, (116/100)^(1/2) − 1 for the
// MIRR case).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "FinanceModels/CapitalBudgeting.hpp"
#include "FinanceModels/CashFlow.hpp"

using namespace FinanceModels;
using Statistics::StatError;

namespace {
// Exercises present values, the root search behind the internal rate of return and its dated
// variants, comparing them with closed forms. This helper runs a call and returns the text of the
// StatError it throws, or a fixed marker if nothing is thrown, so a refusal can be checked in one
// line; exceptions of other types pass through to the test. An IRR that does not exist is an
// ordinary result carrying a message, whereas malformed input and a cancelled task throw.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const StatError& e) {
        return e.message();
    }
    return "(no error)";
}
using V = std::vector<double>;
}  // namespace

TEST(CashFlow, PresentValues) {
    EXPECT_NEAR(CashFlowAnalysis::npv(0.1, V{-100, 110}), 0, 1e-13);
    EXPECT_DOUBLE_EQ(CashFlowAnalysis::npv(0.1, V{-100, 60, 60}), 4.132231404958674);
    // The Excel form discounts the first flow by a whole period too, so it is the plain NPV
    // divided once more by 1.1.
    EXPECT_DOUBLE_EQ(CashFlowAnalysis::excelNPV(0.1, V{-100, 60, 60}), 4.132231404958674 / 1.1);
    // A rate of −1 gives NaN even without flows, so the rate is checked before the empty sum could
    // yield 0.
    EXPECT_TRUE(std::isnan(CashFlowAnalysis::npv(-1, V{})));
    EXPECT_EQ(CashFlowAnalysis::npv(0.05, V{}), 0);
    // Zeros are skipped: the signs read minus, plus, minus, which is two changes.
    EXPECT_EQ(CashFlowAnalysis::signChanges(V{-100, 0, 0, 50, -20}), 2);
}

TEST(CashFlow, IRRSearchAndDiagnosis) {
    const auto unique = CashFlowAnalysis::irr(V{-100, 110});
    ASSERT_TRUE(unique.irr);
    EXPECT_NEAR(*unique.irr, 0.1, 1e-12);
    EXPECT_EQ(unique.message, "Unique IRR: the cash flows change sign once.");
    EXPECT_GE(unique.functionEvaluations, 4097);
    EXPECT_NEAR(unique.residual, 0, 1e-9);

    // With v = 1 / (1 + r), −100 + 230v − 132v² vanishes at both r = 0.1 and r = 0.2. The roots
    // are listed in ascending order.
    const auto two = CashFlowAnalysis::irr(V{-100, 230, -132});
    ASSERT_EQ(two.allRoots.size(), 2u);
    EXPECT_NEAR(two.allRoots[0], 0.1, 1e-10);
    EXPECT_NEAR(two.allRoots[1], 0.2, 1e-10);
    EXPECT_EQ(two.message.rfind("Multiple IRRs (2)", 0), 0u);
    // When several roots exist the guess picks the reported one: 0.19 is nearer to 0.2 than to
    // 0.1.
    EXPECT_NEAR(*CashFlowAnalysis::irr(V{-100, 230, -132}, 0.19).irr, 0.2, 1e-10);

    // A touching root: NPV = −(1 − 1.1 v)² · 100 never crosses zero.
    const auto touch = CashFlowAnalysis::irr(V{-100, 220, -121});
    ASSERT_EQ(touch.allRoots.size(), 1u);
    // The tolerance is much wider than for a crossing root, because near a double root the NPV is
    // almost flat and rounding hides the exact position.
    EXPECT_NEAR(touch.allRoots[0], 0.1, 1e-5);

    // Flows of one sign have no root. The missing rate is shown as a blank cell, while the NaN
    // residual becomes an N/A error.
    const auto none = CashFlowAnalysis::irr(V{100, 50});
    EXPECT_FALSE(none.irr);
    EXPECT_FALSE(none.converged);
    EXPECT_TRUE(std::isnan(none.residual));
    const auto table = none.table();
    EXPECT_EQ(table[0][1], DiduzCore::Value::blank());
    EXPECT_EQ(table[1][1], DiduzCore::Value::text("no"));
    EXPECT_EQ(table[4][1], DiduzCore::Value::error(DiduzCore::CellError::na));
    // The flows do have a root, at 0.5 / 100 − 1 = −99.5 %, but it lies below the searched range.
    EXPECT_EQ(CashFlowAnalysis::irr(V{-100, 0.5}).message,
              "No IRR found between -99 % and 1000 % although the cash flows change sign 1 time(s).");
    // All-zero flows would be solved by any rate, so the answer is given without evaluating the
    // NPV once.
    const auto zeros = CashFlowAnalysis::irr(V{0, 0, 0});
    EXPECT_EQ(zeros.functionEvaluations, 0);
    nlohmann::ordered_json j = two;
    EXPECT_EQ(j.get<IRRResult>(), two);

    EXPECT_EQ(messageOf([] { CashFlowAnalysis::irr(V{-100}); }), "IRR needs at least two cash flows");
    EXPECT_EQ(messageOf([] { CashFlowAnalysis::irr(V{-100, NAN}); }), "cash flows must be finite");
    EXPECT_EQ(messageOf([] { CashFlowAnalysis::irr(V{-100, 1}, 0.1, -1, 1); }), "search range must satisfy −1 < lower < upper");
    // Equal bounds are refused as well, since the range must have some width.
    EXPECT_EQ(messageOf([] { CashFlowAnalysis::irr(V{-100, 1}, 0.1, 1, 1); }), "search range must satisfy −1 < lower < upper");
}

TEST(CashFlow, ModifiedAndDatedMeasures) {
    // The inflow of 50 is reinvested for one period at 12 %, giving 50·1.12 + 60 = 116 against an
    // outlay of 100 over two periods.
    EXPECT_DOUBLE_EQ(CashFlowAnalysis::mirr(V{-100, 50, 60}, 0.1, 0.12), 0.07703296142690075);
    EXPECT_EQ(messageOf([] { CashFlowAnalysis::mirr(V{100, 50}, 0.1, 0.1); }),
              "MIRR needs at least one negative and one positive cash flow");
    const std::vector<CalendarDate> dates{{2024, 1, 1}, {2025, 1, 1}};
    const auto x = CashFlowAnalysis::xirr(V{-100, 110}, dates);
    // 2024 is a leap year, so the flows lie 366 days apart while the exponent counts years of 365
    // days.
    EXPECT_NEAR(*x.irr, std::pow(1.1, 365.0 / 366) - 1, 1e-12);
    const std::vector<CalendarDate> reversed{{2025, 1, 1}, {2024, 1, 1}};
    // Shifting the base date multiplies the whole NPV by one factor, which leaves its root
    // unchanged, so the listing order must not matter.
    EXPECT_NEAR(*CashFlowAnalysis::xirr(V{110, -100}, reversed).irr, *x.irr, 1e-15);
    EXPECT_EQ(messageOf([&] { CashFlowAnalysis::xirr(V{1, 2, 3}, dates); }), "XIRR needs at least two dated cash flows");
    EXPECT_EQ(messageOf([&] { CashFlowAnalysis::xnpv(0.1, V{1}, dates); }), "one date per cash flow is required");
    EXPECT_EQ(messageOf([&] { CashFlowAnalysis::xnpv(-1, V{1, 2}, dates); }), "rate must be greater than −100 %");
    // Measured from the first listed date: an earlier flow listed second is compounded forward.
    EXPECT_NEAR(CashFlowAnalysis::xnpv(0.1, V{0, 100}, reversed), 100 * std::pow(1.1, 366.0 / 365), 1e-10);
}

// The token is cancelled before the calls, so both the direct search and the one inside the
// project comparison must notice it and throw rather than return a partial result.
TEST(CashFlowAnalysis, RootSearchesStopOnCancel) {
    Platform::CancellationToken token;
    token.cancel();
    const Platform::TaskContext cancelled{token, {}};
    const std::vector<double> flows{-100, 230, -132};
    EXPECT_THROW(FinanceModels::CashFlowAnalysis::irr(flows, 0.1, -0.99, 10, cancelled), Platform::Cancelled);
    EXPECT_THROW(FinanceModels::CapitalBudgeting::compare({{"A", flows}, {"B", flows}}, 0.1, {}, {}, cancelled), Platform::Cancelled);
    EXPECT_EQ(FinanceModels::CashFlowAnalysis::irr(flows).allRoots.size(), 2u) << "without a context nothing changes";
}
