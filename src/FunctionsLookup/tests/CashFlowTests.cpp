/*
 * Checks the cash flow functions from two sides: as formulas evaluated against sheet cells, and as
 * direct calls to the CashFlow kernel. The formula tests cover how arguments become number lists
 * and which error value a failure gives. The kernel tests cover empty and mismatched series, where
 * sums fall back to a plain value and rate searches return an empty optional. Tests that write
 * cells build on their earlier writes, so the order of their steps matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FunctionsLookup/CashFlow.hpp"
#include "FunctionsLookup/tests/FinancialTestSupport.hpp"

namespace FunctionsLookup::Testing {
namespace {

class CashFlowTest : public FinancialFixture {
  protected:
    // Column A: the XNPV example flows; column B: their dates.
    void putDatedExample() {
        const double values[] = {-10000, 2750, 4250, 3250, 2750};
        const double dates[] = {39448, 39508, 39751, 39859, 39904};
        for (int i = 0; i < 5; ++i) {
            put("A" + std::to_string(i + 1), num(values[i]));
            put("B" + std::to_string(i + 1), num(dates[i]));
        }
    }
};

TEST_F(CashFlowTest, PeriodicSeries) {
    // NPV discounts even the first flow by one period and joins its arguments into one series, so
    // splitting the flows between arrays changes nothing. The flows -100, 230, -132 have two valid
    // rates, 0.1 and 0.2, and the guess decides which one is returned.
    const NumberCase cases[] = {
        {"NPV(0.1,-10000,3000,4200,6800)", 1188.4434123352207},
        {"NPV(0.1,{-10000,3000},{4200;6800})", 1188.4434123352207},
        {"NPV(0.1,C1:C3)", 0},
        {"IRR({-70000,12000,15000,18000,21000,26000})", 0.08663094803653167},
        {"IRR({-70000,12000,15000,18000,21000,26000},-0.1)", 0.08663094803653167},
        {"IRR({-70000,12000,15000,18000,21000})", -0.021244848273411006},
        {"IRR({-100,230,-132})", 0.1},
        {"IRR({-100,230,-132},0.25)", 0.2},
        {"IRR({-100,230,-132},-2)", 0.1},
        {"MIRR({-120000,39000,30000,21000,37000,46000},0.1,0.12)", 0.1260941303659051},
        {"FVSCHEDULE(1,{0.09,0.11,0.1})", 1.3308900000000004},
    };
    for (const auto& c : cases) EXPECT_TRUE(near(eval(c.formula), c.expected, 1e-9)) << c.formula;
}

TEST_F(CashFlowTest, DatedSeries) {
    putDatedExample();
    EXPECT_TRUE(near(eval("XNPV(0.09,A1:A5,B1:B5)"), 2086.6476020315367));
    EXPECT_TRUE(near(eval("XIRR(A1:A5,B1:B5)"), 0.3733625335188316));
    EXPECT_TRUE(near(eval("XIRR(A1:A5,B1:B5,-3)"), 0.3733625335188316));  // grid search from a low guess
    put("B2", num(39508.7));  // fractional dates count as whole days
    // B2 keeps its fraction for the rest of the test, so the last comparison, made with 39508,
    // relies on whole-day counting too.
    EXPECT_TRUE(near(eval("XNPV(0.09,A1:A5,B1:B5)"), 2086.6476020315367));
    put("A3", Value());  // an empty cell is a zero flow
    EXPECT_TRUE(near(eval("XNPV(0.09,A1:A5,B1:B5)"),
                     CashFlow::xnpv(0.09, std::vector<double>{-10000, 2750, 0, 3250, 2750},
                                    std::vector<double>{39448, 39508, 39751, 39859, 39904})));
}

// Flows are discounted by their distance from the first date, so only that date has a fixed place.
// At the rate found, the present value of the reordered series must come to zero.
TEST_F(CashFlowTest, LaterDatesNeedNotBeInOrder) {
    const Value ordered = eval("XIRR({-1000,600,600},{40000,40180,40365})");
    ASSERT_TRUE(ordered.isNumber()) << show(ordered);
    EXPECT_TRUE(near(eval("XIRR({-1000,600,600},{40000,40365,40180})"), ordered.asNumber(), 1e-12));
    EXPECT_NEAR(CashFlow::xnpv(ordered.asNumber(), std::vector<double>{-1000, 600, 600},
                               std::vector<double>{40000, 40365, 40180}),
                0, 1e-9);
}

TEST_F(CashFlowTest, ListsSkipOrRefuseNonNumbers) {
    // Lenient lists skip text, logicals and empty cells inside ranges, but count direct values.
    put("A1", num(100));
    put("A2", txt("200"));
    put("A3", boolean(true));
    // Skipped cells use up no period, so 100 is still discounted once. As direct arguments, "200"
    // and TRUE take periods 2 and 3 as 200 and 1.
    EXPECT_TRUE(near(eval("NPV(0.1,A1:A3)"), 100 / 1.1));
    EXPECT_TRUE(near(eval("NPV(0.1,100,\"200\",TRUE)"), 100 / 1.1 + 200 / 1.21 + 1 / 1.331));
    EXPECT_EVAL("NPV(0.1,\"x\")", err(CellError::value));
    // Strict lists: blanks are 0, text and logicals #VALUE!, errors pass on.
    put("C1", num(0.1));
    put("C3", num(0.2));
    // The empty C2 is a rate of 0, hence a factor of 1, which leaves 1.1 * 1.2.
    EXPECT_TRUE(near(eval("FVSCHEDULE(1,C1:C3)"), 1.1 * 1.2));
    put("C2", txt("0.5"));
    EXPECT_EVAL("FVSCHEDULE(1,C1:C3)", err(CellError::value));
    put("C2", boolean(true));
    EXPECT_EVAL("FVSCHEDULE(1,C1:C3)", err(CellError::value));
    put("C2", err(CellError::div0));
    EXPECT_EVAL("FVSCHEDULE(1,C1:C3)", err(CellError::div0));
    EXPECT_EVAL("NPV(0.1,C1:C3)", err(CellError::div0));
}

TEST_F(CashFlowTest, Errors) {
    putDatedExample();
    // A rate needs at least one inflow and one outflow, so one-sided or all-zero series have none.
    // A rate of -1 is #DIV/0! for NPV but #NUM! for XNPV.
    const ErrorCase cases[] = {
        {"NPV(-1,100)", CellError::div0},
        {"IRR({100,200})", CellError::num},
        {"IRR({0,0,0})", CellError::num},
        {"IRR(C1:C3)", CellError::num},
        {"IRR({-1,1e-300},0.1)", CellError::num},  // no root the solvers can reach
        {"MIRR({-100},0.1,0.1)", CellError::div0},
        {"MIRR({100,200},0.1,0.1)", CellError::div0},
        {"XNPV(0.09,A1:A5,B1:B4)", CellError::num},
        {"XNPV(-1,A1:A5,B1:B5)", CellError::num},
        {"XIRR(A2:A5,B2:B5)", CellError::num},  // inflows only: no sign change
        {"XIRR(A1,B1)", CellError::num},        // one flow
        {"XIRR(A1:A5,B1:B5,\"x\")", CellError::value},
        {"XIRR(A1:A5,{1,2,\"x\",4,5},\"x\")", CellError::value},
    };
    for (const auto& c : cases) EXPECT_EVAL(c.formula, err(c.expected));
    put("B3", num(39000));  // before the first date
    EXPECT_EVAL("XNPV(0.09,A1:A5,B1:B5)", err(CellError::num));
    // Date -1 is still later than the first date -5, so the order rule holds and only the negative
    // sign can cause the error.
    put("B3", num(-1));
    put("B1", num(-5));
    EXPECT_EVAL("XNPV(0.09,A1:A5,B1:B5)", err(CellError::num));  // negative dates
    // The valid dates go back in, so the next error can come only from five flows meeting four
    // dates.
    put("B1", num(39448));
    put("B3", num(39751));
    // A bad date list is reported before a non-numeric guess.
    EXPECT_EVAL("XIRR(A1:A5,B1:B4,\"x\")", err(CellError::num));
}

TEST_F(CashFlowTest, RateArgumentIsLiftedButValueListsAreNot) {
    // Each rate gives its own result in a one-row array: 100 / 1.1 + 200 / 1.21 = 256.198 and 100
    // / 1.2 + 200 / 1.44 = 222.222.
    const Value v = eval("NPV({0.1,0.2},100,200)");
    ASSERT_TRUE(v.isArray()) << show(v);
    ASSERT_EQ(v.asArray().count(), 2);
    EXPECT_TRUE(near(v.asArray()(0, 0), 256.1983471074380));
    EXPECT_TRUE(near(v.asArray()(0, 1), 222.2222222222222));
}

TEST(CashFlowKernel, SeriesEdgeCases) {
    EXPECT_EQ(CashFlow::npv(0.1, {}), 0);
    EXPECT_EQ(CashFlow::fvSchedule(5, {}), 5);
    EXPECT_EQ(CashFlow::xnpv(0.1, std::vector<double>{1}, {}), 0);
    // The pair is the present value and its derivative by the rate. Here -100 + 110 / 1.1 = 0, and
    // the slope -110 / 1.21 equals -100 / 1.1.
    const auto [value, slope] = CashFlow::irrFunction(std::vector<double>{-100, 110}, 0.1);
    EXPECT_NEAR(value, 0, 1e-12);
    EXPECT_NEAR(slope, -100 / 1.1, 1e-9);
    EXPECT_FALSE(CashFlow::irr({}, 0.1).has_value());
    EXPECT_FALSE(CashFlow::xirr(std::vector<double>{-1, 2}, std::vector<double>{0}, 0.1).has_value());
}

TEST(CashFlowKernel, PollStopsLongSearches) {
    struct Stop {};
    int polls = 0;
    // The callback throws on its third call, so the test passes only if the search polls at least
    // three times and lets the exception through. These flows do have a root, so a search that
    // never polled would not throw.
    const Poll poll = [&] {
        if (++polls == 3) throw Stop{};
    };
    // Guess -2 goes straight to the grid search, which evaluates far more than 48 times.
    EXPECT_THROW(CashFlow::irr(std::vector<double>{-100, 230, -132}, -2, poll), Stop);
}

}  // namespace
}  // namespace FunctionsLookup::Testing
