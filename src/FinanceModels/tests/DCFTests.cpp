// Discounted cash flow: the worked two-year model at year end and mid-year, with a Gordon or exit-multiple
// terminal value and a WACC rate; the checks and their order; the sensitivity grid and the report table.

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FinanceModels/Valuation/DCF.hpp"
#include "Platform/Json.hpp"

using namespace FinanceModels;
using DiduzCore::CellError;
using DiduzCore::Value;

namespace {

// Base revenue 100, two years of 10 % growth, 20 % EBIT margin, 5 % depreciation, 6 % capex, NWC 10 % of
// revenue, 25 % tax, 10 % rate, 2 % terminal growth, debt 20, cash 5, 10 shares.
DCFAssumptions worked() {
    // The false selects year-end discounting. Tests needing another case change their own copy, so
    // the numbers here are shared by nearly all expectations below.
    return DCFAssumptions::constant(100, 2, 0.10, 0.20, 0.05, 0.06, 0.10, 0.25, FixedRate{0.10}, GordonGrowth{0.02},
                                    false, 20, 5, 10);
}

// The size assertion leaves only this helper, not the calling test, but it does so before the loop
// could read past the end of a shorter result.
void expectNear(const std::vector<double>& got, std::initializer_list<double> want, double tol = 1e-6) {
    ASSERT_EQ(got.size(), want.size());
    std::size_t i = 0;
    for (const double w : want) EXPECT_NEAR(got[i++], w, tol);
}

}  // namespace

TEST(DCF, TheWorkedModelAtYearEnd) {
    const auto r = DCFModel::value(worked());
    expectNear(r.revenue, {110, 121});
    expectNear(r.taxes, {5.5, 6.05});
    expectNear(r.changeInNWC, {1, 1.1});
    expectNear(r.ebitda, {27.5, 30.25});
    // For the first year EBIT is 22, less tax of 5.5 gives 16.5; adding depreciation of 5.5 and
    // taking off capex of 6.6 and working capital of 1 leaves 14.4.
    expectNear(r.freeCashFlow, {14.4, 15.84});
    expectNear(r.discountFactors, {0.909091, 0.826446});
    expectNear(r.presentValues, {13.090909, 13.090909});
    // The last cash flow grows once more before it is capitalized: 15.84 · 1.02 / (0.10 − 0.02) =
    // 201.96.
    EXPECT_NEAR(r.terminalValue, 201.96, 1e-9);
    EXPECT_NEAR(r.presentValueOfTerminal, 166.909091, 1e-6);
    EXPECT_NEAR(r.enterpriseValue, 193.090909, 1e-6);
    // Debt of 20 is deducted and cash of 5 added back, so 193.09 becomes 178.09, or 17.81 for each
    // of the ten shares.
    EXPECT_NEAR(r.equityValue, 178.090909, 1e-6);
    EXPECT_NEAR(r.valuePerShare, 17.809091, 1e-6);
    EXPECT_NEAR(r.terminalShareOfValue, 0.864407, 1e-6);
    // The implied multiple is the terminal value over final-year EBITDA, 201.96 / 30.25. The
    // implied growth must return the 2 % that was put in.
    EXPECT_NEAR(r.impliedExitMultiple, 6.676364, 1e-6);
    EXPECT_NEAR(r.impliedPerpetualGrowth, 0.02, 1e-12);
    EXPECT_FALSE(r.costOfEquity);
}

// Moves the flows to the middle of each year and then switches the terminal method, to show that
// the two methods are discounted over different periods.
TEST(DCF, MidYearDiscountingAndExitMultiples) {
    auto a = worked();
    a.midYearConvention = true;
    const auto mid = DCFModel::value(a);
    expectNear(mid.discountPeriods, {0.5, 1.5});
    expectNear(mid.presentValues, {13.729861, 13.729861});
    // Each flow arrives half a year earlier and gains a factor of √1.1. The Gordon value is built
    // from those flows, so it gains the same factor: 166.909 · 1.0488 = 175.056.
    EXPECT_NEAR(mid.presentValueOfTerminal, 175.055731, 1e-6);
    EXPECT_NEAR(mid.valuePerShare, 18.751545, 1e-6);

    a.terminal = ExitMultiple{8};
    const auto exit = DCFModel::value(a);
    EXPECT_NEAR(exit.terminalValue, 242, 1e-9);
    EXPECT_NEAR(exit.presentValueOfTerminal, 200, 1e-9);  // two whole years, not 1.5
    EXPECT_NEAR(exit.valuePerShare, 21.245972, 1e-6);
    // Solving the Gordon formula for growth gives (242 · 0.10 − 15.84) / (242 + 15.84) = 0.0324,
    // so the implied rate ignores the mid-year shift.
    EXPECT_NEAR(exit.impliedPerpetualGrowth, 0.032423, 1e-6);
    EXPECT_NEAR(exit.impliedExitMultiple, 8, 1e-12);
}

TEST(DCF, WACCRates) {
    auto a = worked();
    // The cost of equity is 0.04 + 1.2 · 0.05 + 0.01 = 0.11. With weights 0.8 and 0.2 and debt
    // taxed at 25 %, the rate is 0.088 + 0.2 · 0.06 · 0.75 = 0.097.
    a.discountRate = WACCInputs{0.04, 1.2, 0.05, 0.01, 0.06, 0.25, 800, 200};
    const auto r = DCFModel::value(a);
    EXPECT_NEAR(r.discountRate, 0.097, 1e-12);
    ASSERT_TRUE(r.costOfEquity);
    EXPECT_NEAR(*r.costOfEquity, 0.11, 1e-12);
}

// Losses are not clipped at zero. Revenue halves to 50 and EBIT is −5, so tax is a credit of 1.25,
// NOPAT is −3.75, and shrinking working capital releases 5 of cash.
TEST(DCF, NegativeEBITAndFallingRevenue) {
    auto a = DCFAssumptions::constant(100, 1, -0.5, -0.1, 0, 0, 0.1, 0.25, FixedRate{0.1}, ExitMultiple{5}, false, 0,
                                      0, 1);
    const auto r = DCFModel::value(a);
    EXPECT_LT(r.taxes[0], 0);
    EXPECT_GT(r.nopat[0], r.ebit[0]);
    EXPECT_LT(r.changeInNWC[0], 0);
}

// Each case must produce exactly one message. Where an input breaks two rules, the expected text
// shows which check comes first.
TEST(DCF, ChecksInOrder) {
    const auto gordonAtRate = [] {
        auto a = worked();
        a.terminal = GordonGrowth{0.10};
        return a;
    };
    const auto lengths = [] {
        auto a = worked();
        // Growth now has three entries and the other drivers two; the 3 in the message shows that
        // the year count is taken from the growth list. The zero share count is a second error,
        // which must not be reported before the lengths.
        a.revenueGrowth.push_back(0.1);
        a.dilutedShares = 0;
        return a;
    };
    const auto zeroWeights = [] {
        auto a = worked();
        // Zero equity and debt make the weights 0 / 0, so the rate is NaN. The rate check has to
        // reject NaN too, not just values at or below −1.
        a.discountRate = WACCInputs{0.04, 1, 0.05, 0, 0.06, 0.25, 0, 0};
        return a;
    };
    const struct {
        DCFAssumptions a;
        const char* message;
    } cases[] = {
        {DCFAssumptions::constant(100, 0, 0, 0, 0, 0, 0, 0, FixedRate{0.1}, GordonGrowth{0}, false, 0, 0, 1),
         "the DCF needs at least one projection year"},
        {DCFAssumptions::constant(100, DCFModel::maxYears + 1, 0, 0, 0, 0, 0, 0, FixedRate{0.1}, GordonGrowth{0}, false,
                                  0, 0, 1),
         "the DCF takes at most 12000 projection years"},
        {lengths(), "every per-year driver needs one value per projection year (3)"},
        {[] {
             auto a = worked();
             a.discountRate = FixedRate{-1};
             return a;
         }(),
         "the discount rate must be greater than \u2212100 %"},
        {zeroWeights(), "the discount rate must be greater than \u2212100 %"},
        {gordonAtRate(), "terminal growth must be below the discount rate"},
        {[] {
             auto a = worked();
             a.dilutedShares = 0;
             return a;
         }(),
         "diluted shares must be positive"},
    };
    for (const auto& c : cases) {
        try {
            DCFModel::validate(c.a);
            ADD_FAILURE() << c.message;
        } catch (const Statistics::StatError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    auto exit = gordonAtRate();
    // The same number is harmless as a multiple, because the growth limit applies to the Gordon
    // method alone.
    exit.terminal = ExitMultiple{0.10};
    EXPECT_NO_THROW(DCFModel::value(exit));
}

// Rows follow the discount rates and columns the terminal growth rates. At a rate of 2 %, growth
// of 2 % or 3 % is not below it, so those cells become NaN while the rest of the grid survives. No
// rates gives no rows, and no growth values gives one empty row per rate.
TEST(DCF, SensitivityGridsTurnFailuresIntoNaN) {
    const auto g = DCFModel::sensitivity(worked(), {0.10, 0.02}, {0.02, 0.03});
    ASSERT_EQ(g.size(), 2u);
    EXPECT_NEAR(g[0][0], 17.809091, 1e-6);
    EXPECT_TRUE(std::isnan(g[1][0]));
    EXPECT_TRUE(std::isnan(g[1][1]));
    EXPECT_TRUE(DCFModel::sensitivity(worked(), {}, {0.02}).empty());
    EXPECT_EQ(DCFModel::sensitivity(worked(), {0.1}, {}), (std::vector<std::vector<double>>{{}}));
}

TEST(DCF, ReportTable) {
    const auto t = DCFModel::value(worked()).table();
    ASSERT_EQ(t.size(), 22u);
    // The table must stay rectangular, one label and two years, so rows with a single figure are
    // padded with blanks and the separator row is entirely blank.
    for (const auto& row : t) EXPECT_EQ(row.size(), 3u);
    EXPECT_EQ(t[0], (Statistics::Row{Value::text("Year"), Value::num(1), Value::num(2)}));
    EXPECT_EQ(t[11], (Statistics::Row(3)));
    EXPECT_EQ(t[12], (Statistics::Row{Value::text("Discount rate (WACC)"), Value::num(0.1), Value::blank()}));

    // Zero margins make EBITDA zero, so the exit-multiple terminal value and the enterprise value
    // are zero too, leaving a ratio without a value.
    auto flat = DCFAssumptions::constant(100, 1, 0, 0, 0, 0, 0, 0, FixedRate{0.1}, ExitMultiple{5}, false, 0, 0, 1);
    const auto zero = DCFModel::value(flat).table();
    EXPECT_EQ(zero[20][1], Value::error(CellError::na));  // 0 / 0
}

TEST(DCF, RecordsRoundTripAsJson) {
    auto a = worked();
    const nlohmann::ordered_json j = a;
    // The rate source is stored as an object whose single key names the chosen case, with the
    // payload under "_0". Reading uses that key to pick the case.
    EXPECT_EQ(j["discountRate"].dump(), R"({"fixed":{"_0":0.1}})");
    EXPECT_EQ(j.get<DCFAssumptions>(), a);
    a.discountRate = WACCInputs{0.04, 1.2, 0.05, 0.01, 0.06, 0.25, 800, 200};
    a.terminal = ExitMultiple{8};
    EXPECT_EQ(nlohmann::ordered_json(a).get<DCFAssumptions>(), a);

    const auto r = DCFModel::value(a);
    const nlohmann::ordered_json rj = r;
    EXPECT_EQ(rj.get<DCFResult>(), r);
    // An optional result without a value is left out of the object rather than written as null.
    EXPECT_FALSE(nlohmann::ordered_json(DCFModel::value(worked())).contains("costOfEquity"));

    // Two case keys are ambiguous and none selects nothing, so both are refused with the same
    // message.
    for (const char* bad : {R"({"fixed":{"_0":0.1},"wacc":{"_0":{}}})", "{}"}) {
        auto broken = j;
        broken["discountRate"] = nlohmann::ordered_json::parse(bad);
        try {
            (void)broken.get<DCFAssumptions>();
            ADD_FAILURE() << bad;
        } catch (const Platform::JsonDecodeError& e) {
            EXPECT_STREQ(e.message(), "Invalid number of keys found, expected one.");
        }
    }
    auto missing = j;
    // A required field has no default: leaving it out is an error, not a zero share count.
    missing.erase("dilutedShares");
    EXPECT_THROW((void)missing.get<DCFAssumptions>(), Platform::JsonDecodeError);
}
