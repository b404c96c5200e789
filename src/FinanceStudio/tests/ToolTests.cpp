// The finance tools run through the framework against figures computed independently (annuity formulas,
// hand-counted day counts, published break-even examples), their messages for bad input, and the caps
// that stop oversized inputs before anything is allocated.

#include <numeric>

#include <gtest/gtest.h>

#include "FinanceModels/Money.hpp"
#include "FinanceStudio/FinanceTools.hpp"
#include "FinanceStudio/tests/FinanceFixture.hpp"

using namespace AnalysisKit;
using namespace AnalysisTest;
using namespace FinanceTest;
using namespace FinanceStudio;
using Kind = RunState::Kind;

namespace {

// Runs each tested tool through a Book the way its form would and checks the metrics, tables and
// notes it returns. The tests start from the descriptor's default form and change only the fields
// under test, so many expected figures depend on those defaults, and a form that is reused keeps
// its earlier edits. Results are found by label; a missing or non-numeric entry becomes NaN or an
// error value, which fails a numeric comparison and can also be tested for directly. Pointers into
// a result last only until the next run is assigned to the same variable, so tables are fetched
// again after each run.
FormValues defaults(const ToolDescriptor& d) { return FormValues(d.fields); }

}  // namespace

TEST(FinanceTools, CatalogueOrderIdsAndActions) {
    const auto tools = FinanceTools::all();
    const std::vector<std::string> ids{"finance.tvm", "finance.amortization", "finance.mortgage-ca", "finance.bond", "finance.cashflows",
                                       "finance.capital-budgeting", "finance.dcf", "finance.portfolio", "finance.ratios", "finance.breakeven",
                                       "finance.forecast", "finance.conventions"};
    // The sizes must agree before the loop, because it indexes both lists by the same counter.
    ASSERT_EQ(tools.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(tools[i].id, ids[i]);
    EXPECT_TRUE(tools.back().customPanel) << "the conventions tool shows its own panel";
    // Index 8 is the position of finance.ratios in the list above, so reordering the catalogue
    // means changing this index too.
    EXPECT_TRUE(tools[8].extraForm) << "the ratios tool shows the mapping view with its form";
    const auto actions = FinanceTools::workspaceActions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].id, "analysis.mark-input");
    EXPECT_EQ(actions[1].id, "analysis.mark-output");
}

// Each of the five quantities solved from the other four of one consistent loan: 300 monthly payments
// of 1,288.60 at 6 % repay 200,000 (the payment rounds 1,288.6028, so the others land within that).
TEST(TVMTool, SolvesEachQuantity) {
    Book b;
    const struct {
        const char* solve;
        const char* label;
        // The tolerances follow from the rounded payment, which is 0.0028 short each month. Over
        // 300 months at 0.5 % that shifts the present value by about 0.44 and the future value by
        // about 1.94, within the 1 and 5 allowed.
        double expected, tolerance;
    } cases[] = {{"payment", "Payment (PMT)", -1288.602803, 1e-6}, {"periods", "Number of periods (N)", 300, 0.01},
                 {"rate", "Annual rate (I/Y)", 0.06, 1e-5},      {"presentValue", "Present value (PV)", 200000, 1},
                 {"futureValue", "Future value (FV)", 0, 5}};
    for (const auto& c : cases) {
        auto v = defaults(TVMTool::descriptor());
        v.setChoice("solve", c.solve);
        const auto s = b.run(TVMTool::descriptor(), v);
        ASSERT_TRUE(s.is(Kind::done)) << c.solve << ": " << s.message;
        EXPECT_NEAR(number(*s.result, c.label), c.expected, c.tolerance) << c.solve;
        // The 6 % is compounded monthly, so the effective rate is 1.005^12 − 1 whichever quantity
        // was solved for.
        EXPECT_NEAR(number(*s.result, "Effective annual rate"), 0.0616778, 1e-6) << c.solve;
        // The solved row carries a suffix in its label. Without it the lookup returns an error
        // value, and isNumber is false.
        EXPECT_TRUE(cell(*s.result->table("Solution"), std::string(c.label) + " \xE2\x80\x94 solved").isNumber()) << "the solved row is marked";
    }
    auto v = defaults(TVMTool::descriptor());
    const auto sum = notes(*b.run(TVMTool::descriptor(), v).result);
    ASSERT_EQ(sum.size(), 2u);
    // The second note contains the total of the payments: 300 × 1,288.602803 = 386,580.84,
    // computed from the unrounded payment.
    EXPECT_NE(sum[1].find("386,580.84"), std::string::npos) << sum[1];
    // An empty required field must fail the run with a message that names it, not count as zero.
    v.put("pv", std::nullopt);
    const auto failed = b.run(TVMTool::descriptor(), v);
    ASSERT_TRUE(failed.is(Kind::failed));
    EXPECT_NE(failed.message.find("PV"), std::string::npos) << failed.message;
}

// 250,000 at 6.5 % over 120 months: the level payment of the annuity formula, 2,838.70, and a schedule
// that ends at zero; extra payments shorten it and make the live-formula action fall back to values.
TEST(AmortizationTool, ScheduleAgainstTheAnnuityFormula) {
    Book b;
    auto v = defaults(AmortizationTool::descriptor());
    auto s = b.run(AmortizationTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    EXPECT_DOUBLE_EQ(number(*s.result, "Regular payment"), 2838.70);
    EXPECT_EQ(number(*s.result, "Payments made"), 120);
    const auto* table = s.result->table("Amortization schedule");
    ASSERT_TRUE(table);
    // Compared exactly and without a tolerance, so even a remainder of one cent would fail.
    EXPECT_EQ(num(table->rows.back().back()), 0) << "the last balance is exactly zero";
    EXPECT_TRUE(notes(*s.result).empty());

    v.setNumber("extra", 100);
    s = b.run(AmortizationTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done));
    // With extra payments this metric is not available as a number under its label, and number
    // turns that into NaN.
    EXPECT_TRUE(std::isnan(number(*s.result, "Regular payment")));
    // A NaN here would fail as well, so the line also proves that the count is still reported.
    EXPECT_LT(number(*s.result, "Payments made"), 120);
    EXPECT_TRUE(mentions(*s.result, "Extra or overridden payments shorten the loan"));
}

TEST(AmortizationTool, OneOffExtraPaymentsText) {
    using Map = std::map<std::int64_t, double>;
    auto parsed = [](std::string_view text, std::string_view locale) {
        Map m;
        // Amounts are decimals in the parser's result; converting them to double lets whole maps
        // be compared with literals.
        for (const auto& [k, d] : AmortizationTool::parseExtras(text, locale)) m[k] = FinanceModels::Money::toDouble(d);
        return m;
    };
    EXPECT_EQ(parsed("12:5000; 24:5000", "en_US"), (Map{{12, 5000}, {24, 5000}}));
    // In a locale with a decimal point, a comma can separate entries as a semicolon does.
    EXPECT_EQ(parsed("12:5000, 24:5000", "en_US"), (Map{{12, 5000}, {24, 5000}}));
    // In French the comma is the decimal sign, so the same character must be read as part of the
    // amount 5,000.50.
    EXPECT_EQ(parsed("12:5000,50", "fr_FR"), (Map{{12, 5000.5}}));
    // Repeating a payment number adds the amounts, 100 + 50 = 150; the later entry does not
    // replace the earlier one.
    EXPECT_EQ(parsed("12:100;12:50", "en_US"), (Map{{12, 150}}));
    EXPECT_EQ(parsed("+12:100", "en_US"), (Map{{12, 100}}));
    // A doubled colon is tolerated, but a third value, as in 12:5000:1 below, is refused.
    EXPECT_EQ(parsed("12::5000", "en_US"), (Map{{12, 5000}}));
    EXPECT_TRUE(parsed("", "en_US").empty());
    // Empty text means no extra payments, while text of blanks only is an error. Also refused are
    // payment number 0, negative amounts, a missing amount, and the words nan and inf, which a
    // number parser might otherwise accept.
    for (const char* bad : {"12:5000:1", "0:100", "12:-5", "x:5", "12:", "   ", "12:nan", "12:inf"}) {
        try {
            AmortizationTool::parseExtras(bad, "en_US");
            ADD_FAILURE() << bad;
        } catch (const ToolError& e) {
            EXPECT_NE(e.message().find("separated by ,"), std::string::npos) << bad;
        }
    }
}

// 400,000 at 5.14 % compounded semi-annually over 25 years: i = 1.0257^(1/6) − 1, payment 2,358.40 a
// month, effective annual rate 5.2060 %; accelerated bi-weekly pays half of it and retires the loan early.
TEST(CanadianMortgageTool, SemiAnnualCompounding) {
    Book b;
    auto v = defaults(CanadianMortgageTool::descriptor());
    auto s = b.run(CanadianMortgageTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    EXPECT_DOUBLE_EQ(number(*s.result, "Payment (Monthly)"), 2358.40);
    EXPECT_NEAR(number(*s.result, "Effective annual rate"), 0.05206049, 1e-8);
    EXPECT_FALSE(std::isnan(number(*s.result, "Balance at term end")));
    v.setChoice("frequency", "acceleratedBiWeekly");
    s = b.run(CanadianMortgageTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done));
    // Half the monthly payment, 2,358.40 / 2, is paid 26 times a year. That makes 30,659.20 a year
    // against 28,300.80, one extra monthly payment, which is why the amortization falls below 25
    // years.
    EXPECT_DOUBLE_EQ(number(*s.result, "Payment (Accelerated bi-weekly)"), 1179.20);
    const auto* summary = s.result->table("Mortgage summary");
    EXPECT_LT(num(cell(*summary, "Actual amortization (years)")), 25);
    EXPECT_TRUE(mentions(*s.result, "Accelerated payments retire the mortgage"));
    // With a term of 0 there is no term end to report, so the balance metric has no number.
    v.setInt("term", 0);
    EXPECT_TRUE(std::isnan(number(*b.run(CanadianMortgageTool::descriptor(), v).result, "Balance at term end")));
}

// Settlement 15 March 2026 of a 4.25 % semi-annual bond due 1 June 2034 on 30/360: 104 of 180 days
// accrued, 2.125 × 104/180 = 1.227778; solving the yield back from the clean price gives 4.65 %.
TEST(BondTool, PriceYieldAndAccruedInterest) {
    Book b;
    auto v = defaults(BondTool::descriptor());
    auto s = b.run(BondTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    // On 30/360 the time from the last coupon on 1 December to 15 March counts as 3 × 30 + 14 =
    // 104 days.
    EXPECT_NEAR(number(*s.result, "Accrued interest"), 1.2277778, 1e-6);
    // Copied as a number because s is overwritten below, where this price is fed back to recover
    // the yield.
    const double clean = number(*s.result, "Clean price");
    EXPECT_NEAR(number(*s.result, "Dirty price") - clean, 1.2277778, 1e-6);
    EXPECT_LT(clean, 100) << "a yield above the coupon prices below par";
    v.setChoice("mode", "yield");
    v.setNumber("price", clean);
    s = b.run(BondTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done));
    EXPECT_NEAR(number(*s.result, "Yield to maturity"), 0.0465, 1e-9);
    // Equal dates are refused as well: settlement must lie strictly before maturity.
    v.setDate("settlement", v.date("maturity"));
    s = b.run(BondTool::descriptor(), v);
    EXPECT_EQ(s.message, "The settlement date must be before the maturity date.");
}

// Every yield above −100 % per period prices, and its curve lies about it: three percentage points
// either side, the start held at −0.5 % while the yield is above that, and short of −100 % per period
// (−200 % a year for two coupons) where no price exists. Negative yields once left the curve empty.
TEST(BondTool, PricesEveryValidYieldWithItsCurveAboutIt) {
    Book b;
    const struct {
        // The second number is the expected start of the curve. For 0.01 three points lower would
        // be −0.02, so it is held at −0.005; −0.005 itself is not above that bound and starts at
        // −0.035. For −1.99 the start would pass −2, so it is −1.995, halfway to the limit.
        double yield, from;
    } cases[] = {{0.0465, 0.0165}, {0.01, -0.005}, {-0.003, -0.005}, {-0.005, -0.035}, {-0.035, -0.065},
                 {-0.05, -0.08},   {-0.10, -0.13}, {-1.5, -1.53},    {-1.9, -1.93},    {-1.99, -1.995}};
    for (const auto& c : cases) {
        auto v = defaults(BondTool::descriptor());
        v.setNumber("yield", c.yield);
        const auto s = b.run(BondTool::descriptor(), v);
        ASSERT_TRUE(s.is(Kind::done)) << c.yield << ": " << s.message;
        EXPECT_TRUE(std::isfinite(number(*s.result, "Clean price"))) << c.yield;
        const AnalysisKit::ChartBlock* chart = nullptr;
        for (const auto& block : s.result->blocks)
            if (const auto* x = std::get_if<AnalysisKit::ChartBlock>(&block.v)) chart = x;
        // The checks run from left to right and stop the test early, so a missing chart, series or
        // x data is reported with its yield and not dereferenced.
        ASSERT_TRUE(chart && chart->spec.series.size() == 1 && chart->spec.series[0].x) << c.yield;
        const auto* xs = chart->spec.series[0].x->asLiteral();
        // Over the full width of six points, 61 values give steps of 0.1 percentage point. The
        // axis is in percent, hence the factor 100 below.
        ASSERT_TRUE(xs && xs->values.size() == 61) << c.yield;
        EXPECT_NEAR(xs->values.front(), 100 * c.from, 1e-9) << c.yield;
        EXPECT_NEAR(xs->values.back(), 100 * (c.yield + 0.03), 1e-9) << c.yield;
        EXPECT_LE(xs->values.front(), 100 * c.yield) << c.yield;
    }
    auto v = defaults(BondTool::descriptor());
    v.setNumber("yield", -2.0);
    // −200 % a year over two coupons is −100 % per period, which makes the discount base 1 + y
    // zero. The expected text is split after the minus sign because the digits of 100 would
    // otherwise be read as part of the hex escape.
    EXPECT_EQ(b.run(BondTool::descriptor(), v).message,
              "Invalid input: yield per period must be greater than \xE2\x88\x92"
              "100 %");
}

TEST(CashFlowTool, RootsPaybackAndMessages) {
    Book b;
    // The first column has two rates by construction: at 10 % the end value is −121 + 253 − 132 =
    // 0, and at 20 % it is −144 + 276 − 132 = 0.
    b.columns({"Two roots", "Once", "Positive"}, {{-100, 230, -132}, {-100, 60, 60}, {10, 20, 30}});
    auto run = [&](std::int64_t column) {
        auto v = defaults(CashFlowTool::descriptor());
        v.setRange("data", "A1:C4", true);
        v.setColumn("flows", column);
        return b.run(CashFlowTool::descriptor(), v);
    };
    auto s = run(0);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    const auto* measures = s.result->table("Cash-flow measures");
    EXPECT_NEAR(num(cell(*measures, "IRR, root 1 of 2")), 0.10, 1e-9);
    EXPECT_NEAR(num(cell(*measures, "IRR, root 2 of 2")), 0.20, 1e-9);
    // With two roots the headline metric is text, not a number, so neither rate is presented as
    // the answer.
    EXPECT_EQ(metric(*s.result, "IRR")->value.textView(), "2 roots");
    s = run(1);
    // After the first inflow 40 of the 100 is still open, and the second brings in 60, so payback
    // falls at 1 + 40/60 = 1.67 periods.
    EXPECT_NEAR(number(*s.result, "Payback"), 1 + 40.0 / 60, 1e-9);
    EXPECT_TRUE(mentions(*s.result, "the internal rate of return is unique"));
    s = run(2);
    EXPECT_EQ(cell(*s.result->table("Cash-flow measures"), "Profitability index").textView(), "not defined (first flow is not negative)");
    EXPECT_TRUE(mentions(*s.result, "never change sign"));
    // Only F11 is filled, so the range F11:F12 yields a single flow and falls under the minimum of
    // two.
    b.fill({{n(-100)}}, 10, 5);
    auto v = defaults(CashFlowTool::descriptor());
    v.setRange("data", "F11:F12", false);
    v.setColumn("flows", 0);
    EXPECT_EQ(b.run(CashFlowTool::descriptor(), v).message, "At least two cash flows are needed.");
}

TEST(CapitalBudgetingTool, RanksProjectsAndCapsTheirNumber) {
    Book b;
    b.columns({"A", "B"}, {{-100, 60, 60}, {-100, 0, 130}});
    auto v = defaults(CapitalBudgetingTool::descriptor());
    v.setRange("data", "A1:B4", true);
    auto s = b.run(CapitalBudgetingTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    // NPV at 10 %: A 4.13, B 7.44; their difference −60, −70 ... crosses at (60 − 70/(1+r)...) one rate.
    EXPECT_EQ(metric(*s.result, "Highest NPV")->value.textView(), "B");
    // Subtracting A from B leaves 0, −60 and 70, so the two net present values meet at 70/60 − 1,
    // about 16.67 %.
    EXPECT_TRUE(s.result->table("Crossover (Fisher) rates"));
    Book wide;
    // 101 columns run from A to CW, one more than the limit. The project choice is cleared below
    // so that the whole range is taken.
    wide.columns(std::vector<std::string>(101, "P"), std::vector<std::vector<double>>(101, {-100, 60, 60}));
    v.setRange("data", "A1:CW4", true);
    v.put("projects", std::nullopt);
    EXPECT_EQ(wide.run(CapitalBudgetingTool::descriptor(), v).message, "At most 100 projects can be compared at once.");
}

// Fixed 150,000, price 48, variable 29: margin 19, break-even 7,894.74 units, operating leverage at
// 12,000 units 228,000 / 78,000.
TEST(BreakEvenTool, CostVolumeProfit) {
    Book b;
    auto v = defaults(BreakEvenTool::descriptor());
    auto s = b.run(BreakEvenTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done));
    const auto* t = s.result->table("Break-even analysis");
    EXPECT_NEAR(num(cell(*t, "Break-even volume (units)")), 150000.0 / 19, 1e-9);
    EXPECT_NEAR(num(cell(*t, "Degree of operating leverage")), 228000.0 / 78000, 1e-12);
    // Margin of safety is a fraction of the planned volume: (12,000 − 7,894.74) / 12,000 is about
    // 0.342.
    EXPECT_NEAR(num(cell(*t, "Margin of safety")), (12000 - 150000.0 / 19) / 12000, 1e-12);
    // A variable cost equal to the price leaves a margin of zero. The run must explain this in a
    // note and drop the subtitle, since there is no break-even volume to state.
    v.setNumber("variable", 48);
    s = b.run(BreakEvenTool::descriptor(), v);
    EXPECT_FALSE(s.result->subtitle);
    EXPECT_TRUE(mentions(*s.result, "no volume covers the fixed costs"));
}

TEST(PortfolioTool, LeavesDatesOutAndCapsAssets) {
    Book b;
    std::vector<double> dates, a, c;
    // The exponentials keep prices positive, and the sine and cosine terms make the returns vary,
    // without which a correlation would be undefined.
    for (int i = 0; i < 30; ++i) {
        dates.push_back(45000 + i);
        a.push_back(100 * std::exp(0.01 * i + 0.02 * std::sin(i)));
        c.push_back(50 * std::exp(0.005 * i + 0.03 * std::cos(i)));
    }
    b.columns({"Date", "A", "C"}, {dates, a, c});
    auto v = defaults(PortfolioTool::descriptor());
    v.setRange("data", "A1:C31", true);
    auto s = b.run(PortfolioTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    EXPECT_TRUE(mentions(*s.result, "Left out because it contains dates, not prices: Date."));
    EXPECT_TRUE(s.result->table("Correlation of returns"));
    EXPECT_TRUE(s.result->table("Frontier portfolios"));
    Book wide;
    // 201 columns reach from A to GS, one past the limit. The copy of the form keeps v pointing at
    // the three-column sheet for the last check.
    wide.columns(std::vector<std::string>(201, "P"), std::vector<std::vector<double>>(201, {1, 2, 3, 4}));
    auto all = v;
    all.setRange("data", "A1:GS5", true);
    all.put("assets", std::nullopt);
    EXPECT_EQ(wide.run(PortfolioTool::descriptor(), all).message, "At most 200 assets can be analysed at once.");
    // Overwrites the fifth price of asset A, in B6. The assets are then chosen by zero-based
    // column, and the message names the column by its heading, not its letter.
    b.fill({{n(-1)}}, 5, 1);
    v.setColumns("assets", {1, 2});
    EXPECT_EQ(b.run(PortfolioTool::descriptor(), v).message, "Prices must be positive (column “A”).");
}

TEST(ForecastTool, LinearTrendAndSeasonErrors) {
    Book b;
    b.columns({"y"}, {{3, 5, 7, 9, 11, 13}});
    auto v = defaults(ForecastTool::descriptor());
    v.setRange("data", "A1:A7", true);
    v.setInt("horizon", 3);
    auto s = b.run(ForecastTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    const auto* f = s.result->table("Forecasts");
    // One heading row and three forecasts. Row 3 is the third step beyond 13 on a line rising by
    // 2, so 13 + 3 × 2 = 19.
    ASSERT_EQ(f->rows.size(), 4u);
    EXPECT_NEAR(num(f->rows[3][1]), 19, 1e-9) << "an exact line continues exactly";
    // Six values span five growth steps, so the root is the fifth: (13/3)^(1/5) − 1, about 34.1 %
    // per period.
    EXPECT_NEAR(number(*s.result, "CAGR per period"), std::pow(13.0 / 3, 1.0 / 5) - 1, 1e-12);
    EXPECT_EQ(f->note.value_or(""), "Bounds of the 95% prediction interval.");
    v.setNumber("level", 0.999);  // the most the level field keeps of a typed 100 %
    s = b.run(ForecastTool::descriptor(), v);
    ASSERT_TRUE(s.is(Kind::done)) << s.message;
    // The level needs a decimal here, because rounding 99.9 to a whole number would claim a 100 %
    // interval. The table is fetched anew, since f belonged to the replaced result.
    EXPECT_EQ(s.result->table("Forecasts")->note.value_or(""), "Bounds of the 99.9% prediction interval.");
    // Six observations are too few for two full seasons at the default season length, so the
    // method must refuse with its reason.
    v.setChoice("method", "hw");
    s = b.run(ForecastTool::descriptor(), v);
    EXPECT_NE(s.message.find("Holt–Winters needs at least two full seasons"), std::string::npos) << s.message;
}
