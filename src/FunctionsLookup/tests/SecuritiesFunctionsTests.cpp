/*
 * Builds worksheet formulas as text, evaluates them through the fixture and compares the outcome
 * with a number, within a tolerance where it is not exact, or with an error value. Dates go into
 * the formulas as serial numbers, so no date text has to be parsed on the way. The early tests pin
 * down results, many of which can be worked out by hand from day counts; the last two cover which
 * error wins when several arguments are bad, and extreme input.
 */
#include <gtest/gtest.h>

#include <string>

#include "DiduzCore/Model/DateSerial.hpp"
#include "FunctionsLookup/tests/FinancialTestSupport.hpp"

namespace FunctionsLookup::Testing {
namespace {

// The 1900-system serial of a date, as formula text.
std::string ds(std::int64_t y, std::int64_t m, std::int64_t d) {
    // The integer type matters for the text: 15 Jan 2020 becomes 43845, while to_string of a
    // double would add six decimals.
    return std::to_string(static_cast<std::int64_t>(DiduzCore::DateSerial::serial(y, m, d, false)));
}

// Maturity on the last day of a month puts the half-yearly coupons on 30 Jun and 31 Dec, so
// settlement falls 15 days into a period on 30/360.
class SecuritiesTest : public FinancialFixture {
  protected:
    // settlement 15 Jan 2020, maturity 31 Dec 2025
    const std::string sm = ds(2020, 1, 15) + "," + ds(2025, 12, 31);
};

TEST_F(SecuritiesTest, CouponScheduleQueries) {
    // Two coupons in each of the six years 2020 to 2025, the one at maturity included.
    EXPECT_EVAL("COUPNUM(" + sm + ",2)", num(12));
    EXPECT_EVAL("COUPPCD(" + sm + ",2)", num(std::stod(ds(2019, 12, 31))));
    EXPECT_EVAL("COUPNCD(" + sm + ",2)", num(std::stod(ds(2020, 6, 30))));
    // 31 Dec counts as day 30 on 30/360, which leaves 15 days to 15 Jan; the other 165 of the 180
    // are COUPDAYSNC.
    EXPECT_EVAL("COUPDAYBS(" + sm + ",2,0)", num(15));
    EXPECT_EVAL("COUPDAYS(" + sm + ",2)", num(180));
    EXPECT_EVAL("COUPDAYSNC(" + sm + ",2)", num(165));
    // Actual days from 31 Dec 2019 to 30 Jun 2020, with 29 Feb among them. Basis 3 below takes 365
    // / 2 instead.
    EXPECT_EVAL("COUPDAYS(" + sm + ",2,1)", num(182));
    EXPECT_EVAL("COUPDAYS(" + sm + ",2,3)", num(182.5));
    EXPECT_EVAL("COUPNUM(" + sm + ",2.7)", num(12));   // frequency truncated
    EXPECT_EVAL("COUPDAYS(" + sm + ",2,)", num(180));  // basis left empty is 0
    EXPECT_EVAL("COUPDAYS(" + sm + ",2,4.9)", num(180));
    // Truncation goes toward zero, so -0.5 is basis 0; rounding down would give -1.
    EXPECT_EVAL("COUPDAYS(" + sm + ",2,-0.5)", num(180));
}

TEST_F(SecuritiesTest, CouponDatesFollowTheWorkbookDateSystem) {
    wb->date1904 = true;
    // The 1904 system numbers the same day 1462 lower. Both the arguments and the expected coupon
    // date are shifted, so a result left in the 1900 system would be off by 1462.
    const std::string s = std::to_string(std::stoi(ds(2020, 1, 15)) - 1462);
    const std::string m = std::to_string(std::stoi(ds(2025, 12, 31)) - 1462);
    EXPECT_EVAL("COUPNCD(" + s + "," + m + ",2)", num(std::stod(ds(2020, 6, 30)) - 1462));
}

TEST_F(SecuritiesTest, BondPricesYieldsAndDurations) {
    EXPECT_TRUE(near(eval("PRICE(" + ds(2008, 2, 15) + "," + ds(2017, 11, 15) + ",0.0575,0.065,100,2,0)"),
                     94.634361621, 1e-10));
    EXPECT_TRUE(near(eval("YIELD(" + ds(2008, 2, 15) + "," + ds(2016, 11, 15) + ",0.0575,95.04287,100,2,0)"),
                     0.0650000, 5e-8));
    EXPECT_TRUE(
        near(eval("DURATION(" + ds(2008, 1, 1) + "," + ds(2016, 1, 1) + ",0.08,0.09,2,1)"), 5.993775, 1e-7));
    EXPECT_TRUE(
        near(eval("MDURATION(" + ds(2008, 1, 1) + "," + ds(2016, 1, 1) + ",0.08,0.09,2,1)"), 5.735670, 1e-7));
    EXPECT_TRUE(
        near(eval("PRICE(" + sm + ",0,0.05,100,2)"), eval("PRICE(" + sm + ",0,0.05,100,2,0)").asNumber()));
    // Twelve coupons of 1.5 and the redemption of 100 pay back 118, less than the price of 120, so
    // the yield has to be below zero.
    const Value negative = eval("YIELD(" + sm + ",0.03,120,100,2)");
    ASSERT_TRUE(negative.isNumber()) << show(negative);
    EXPECT_LT(negative.asNumber(), 0);
}

TEST_F(SecuritiesTest, AccruedInterest) {
    const std::string dates = ds(2008, 3, 1) + "," + ds(2008, 8, 31) + "," + ds(2008, 10, 1);
    // A half-yearly coupon is 1000 * 0.1 / 2 = 50. One whole period runs up to the first interest
    // date, and 31 days follow on 30/360, from 31 Aug taken as the 30th to 1 Oct. With FALSE the
    // whole period drops out and about 8.61 remains.
    EXPECT_TRUE(near(eval("ACCRINT(" + dates + ",0.1,1000,2,0)"), 50 * (1 + 31.0 / 180), 1e-12));
    EXPECT_TRUE(near(eval("ACCRINT(" + dates + ",0.1,1000,2,0,FALSE)"), 50 * 31.0 / 180, 1e-12));
    EXPECT_TRUE(near(eval("ACCRINT(" + dates + ",0.1,,2,0,\"false\")"), 50 * 31.0 / 180,
                     1e-12));  // par left empty: 1000
    EXPECT_TRUE(
        near(eval("ACCRINT(" + dates + ",0.1,1000,2,0,A1)"), 50 * 31.0 / 180, 1e-12));  // empty cell: FALSE
    // An argument left empty takes the default par of 1000, but a reference to an empty cell reads
    // as 0, which is refused.
    EXPECT_EVAL("ACCRINT(" + dates + ",0.1,A1,2,0)", err(CellError::num));              // empty par cell: 0
    EXPECT_EVAL("ACCRINT(" + dates + ",0.1,1000,2,0,\"perhaps\")", err(CellError::value));
    // Settlement on the issue date itself is refused.
    EXPECT_EVAL("ACCRINT(" + ds(2008, 3, 1) + "," + ds(2008, 8, 31) + "," + ds(2008, 3, 1) + ",0.1,1000,2)",
                err(CellError::num));
    // 1 Apr to 15 Jun is 75 actual days, and basis 3 divides by 365.
    EXPECT_TRUE(near(eval("ACCRINTM(" + ds(2008, 4, 1) + "," + ds(2008, 6, 15) + ",0.1,1000,3)"),
                     100 * 75.0 / 365, 1e-12));
    EXPECT_TRUE(near(eval("ACCRINTM(" + ds(2008, 4, 1) + "," + ds(2008, 6, 15) + ",0.1,,3)"),
                     100 * 75.0 / 365, 1e-12));
    EXPECT_EVAL("ACCRINTM(" + ds(2008, 4, 1) + "," + ds(2008, 6, 15) + ",0,1000,3)", err(CellError::num));
    // Validation comes before the basis is read.
    EXPECT_EVAL("ACCRINTM(" + ds(2008, 4, 1) + "," + ds(2008, 6, 15) + ",0,1000,9)", err(CellError::num));
    EXPECT_EVAL("ACCRINTM(" + ds(2008, 4, 1) + "," + ds(2008, 6, 15) + ",0.1,1000,\"x\")",
                err(CellError::value));
}

TEST_F(SecuritiesTest, DiscountedAndAtMaturitySecurities) {
    // 15 Feb 2008 to 15 Aug 2008 is half a year on 30/360.
    const std::string half = ds(2008, 2, 15) + "," + ds(2008, 8, 15);
    // The % stands for the two dates. With half a year, DISC is 3 / 100 / 0.5 = 0.06, and RECEIVED
    // is 97 / (1 - 0.06 * 0.5) = 100. The last case uses basis 2, which counts 182 actual days
    // over 360.
    const NumberCase cases[] = {
        {"DISC(%,97,100)", 0.06},
        {"INTRATE(%,97,100)", 3.0 / 97 / 0.5},
        {"RECEIVED(%,97,0.06)", 97 / 0.97},
        {"PRICEDISC(%,0.06,100)", 97},
        {"YIELDDISC(%,97,100)", (100.0 / 97 - 1) / 0.5},
        {"DISC(%,97,100,2)", 0.03 / (182.0 / 360)},
    };
    for (const auto& c : cases) {
        std::string f = c.formula;
        // Each formula needs its %: without one, find returns npos and replace throws
        // out_of_range.
        f.replace(f.find('%'), 1, half);
        EXPECT_TRUE(near(eval(f), c.expected, 1e-12)) << f;
    }
    EXPECT_TRUE(near(eval("PRICEMAT(" + ds(2008, 2, 15) + "," + ds(2008, 4, 13) + "," + ds(2007, 11, 11) +
                          ",0.061,0.061,0)"),
                     99.984499, 1e-8));
    EXPECT_TRUE(near(eval("YIELDMAT(" + ds(2008, 3, 15) + "," + ds(2008, 11, 3) + "," + ds(2007, 11, 8) +
                          ",0.0625,100.0123,0)"),
                     0.060954, 5e-7));
    // Issue equal to settlement is accepted; one day later is not; a zero rate is accepted.
    const Value same = eval("PRICEMAT(" + half + "," + ds(2008, 2, 15) + ",0,0.05)");
    EXPECT_TRUE(same.isNumber()) << show(same);
    EXPECT_EVAL("PRICEMAT(" + half + "," + ds(2008, 2, 16) + ",0.05,0.05)", err(CellError::num));
    EXPECT_EVAL("YIELDMAT(" + half + "," + ds(2008, 1, 1) + ",0.05,0)", err(CellError::num));
    EXPECT_EVAL("RECEIVED(" + half + ",97,2)", err(CellError::num));  // discount times the year reaches 1
}

TEST_F(SecuritiesTest, TreasuryBills) {
    const std::string bill = ds(2008, 3, 31) + "," + ds(2008, 6, 1);
    // The bill runs 62 days, so the price is 100 * (1 - 0.09 * 62 / 360) = 98.45, which the next
    // line turns back into a yield on the price paid.
    EXPECT_TRUE(near(eval("TBILLPRICE(" + bill + ",0.09)"), 98.45, 1e-12));
    EXPECT_TRUE(near(eval("TBILLYIELD(" + bill + ",98.45)"), 0.0914170, 5e-8));
    EXPECT_TRUE(near(eval("TBILLEQ(" + bill + ",0.0914)"), 0.0941515, 5e-8));
    // Exactly twelve months is accepted, one day more is not.
    const Value year = eval("TBILLPRICE(" + ds(2008, 2, 29) + "," + ds(2009, 2, 28) + ",0.05)");
    EXPECT_TRUE(year.isNumber()) << show(year);
    // The limit goes by the calendar: twelve months after 29 Feb 2008 is 28 Feb 2009, as 2009 has
    // no 29 Feb.
    EXPECT_EVAL("TBILLPRICE(" + ds(2008, 2, 29) + "," + ds(2009, 3, 1) + ",0.05)", err(CellError::num));
    EXPECT_EVAL("TBILLPRICE(" + bill + ",)", err(CellError::num));
    EXPECT_EVAL("TBILLPRICE(" + bill + ",0)", err(CellError::num));
    EXPECT_EVAL("TBILLYIELD(" + bill + ",0)", err(CellError::num));
    // 365 days over 360 at a discount of 1 take off more than the full 100, so the price would be
    // negative.
    EXPECT_EVAL("TBILLPRICE(" + ds(2008, 1, 1) + "," + ds(2008, 12, 31) + ",1)", err(CellError::num));
}

TEST_F(SecuritiesTest, ArgumentErrors) {
    const std::string same = ds(2020, 1, 15) + "," + ds(2020, 1, 15);
    // The formula is held by value because the texts are temporaries joined at run time; a pointer
    // into them would dangle.
    struct Case {
        std::string formula;
        CellError expected;
    };
    // Where two arguments are bad the case fixes which one wins: a date given as text yields the
    // value error although frequency 3 is bad too. 2958466 is the day after 31 Dec 9999. The YIELD
    // case from 30 to 31 Jul spans zero days on 30/360.
    const Case cases[] = {
        {"COUPNUM(" + same + ",3)", CellError::num},  // settlement equal to maturity beats the bad frequency
        {"COUPNUM(" + sm + ",3)", CellError::num},
        {"COUPNUM(" + sm + ",0)", CellError::num},
        {"COUPNUM(" + sm + ",)", CellError::num},
        {"COUPNUM(" + sm + ",2,5)", CellError::num},
        {"COUPNUM(\"2020-01-15\"," + ds(2025, 12, 31) + ",3)", CellError::value},
        {"COUPNUM(-1," + ds(2025, 12, 31) + ",2)", CellError::num},
        {"COUPNUM(0,2958466,2)", CellError::num},
        {"PRICE(" + sm + ",-0.01,0.05,100,2)", CellError::num},
        {"PRICE(" + sm + ",0.05,-0.01,100,2)", CellError::num},
        {"PRICE(" + sm + ",0.05,0.05,0,2)", CellError::num},
        {"YIELD(" + sm + ",0.05,0,100,2)", CellError::num},
        {"YIELD(" + ds(2025, 7, 30) + "," + ds(2025, 7, 31) + ",0.05,99,100,2,0)", CellError::num},
        {"DURATION(" + sm + ",-0.05,0.05,2)", CellError::num},
        {"DISC(" + sm + ",0,100)", CellError::num},
        {"PRICE(" + sm + ",0.05,\"x\",100,2)", CellError::value},
        {"PRICE(" + sm + ",0.05,0.05,100,2,#N/A)", CellError::na},
    };
    for (const auto& c : cases) EXPECT_EVAL(c.formula, err(c.expected));
}

TEST_F(SecuritiesTest, ExtremeDatesAndNumbersGiveAValueOrAnError) {
    // Whole date range, tiny and huge numbers: every call ends with a finite number or an error value.
    const char* formulas[] = {
        "COUPNUM(0,2958465,4)",
        "COUPPCD(0,2958465,4,1)",
        "COUPDAYSNC(1,2958465,1,4)",
        "PRICE(0,2958465,0.05,0.05,100,4,1)",
        "PRICE(0,2958465,1e300,1e300,1e300,4)",
        "YIELD(0,2958465,0.05,1e-300,100,4)",
        "YIELD(0,2958465,0.05,1e300,100,4)",
        "YIELD(1,2958465,1e300,50,1e-300,2,3)",
        "DURATION(0,2958465,0.05,1e300,4)",
        "MDURATION(0,2958465,0,0,1,2)",
        "ACCRINT(0,2958465,2958465,0.05,1000,4,1,FALSE)",
        "ACCRINT(0,1,2958465,0.05,1000,4,2,TRUE)",
        "ACCRINT(2958464,0,2958465,1e300,1e300,1,0)",
        "ACCRINTM(0,2958465,1e300,1e300,1)",
        "PRICEMAT(1,2958465,0,1e300,1e300,1)",
        "YIELDMAT(1,2958465,0,0,1e-300,1)",
        "DISC(0,1,1e-300,1e300,2)",
        "RECEIVED(0,2958465,1e300,1e-300)",
        "TBILLEQ(0,366,1e300)",
        "TBILLEQ(0,200,0.9)",
        "VDB(1e300,0,1e-300,0,1e-300,1e300)",
        "DB(1e300,1e-300,1e-300,1,1)",
        "DDB(1e300,0,1e300,1e300,1e300)",
        "RATE(1e300,-1e300,1e300,1e300,1,1e300)",
        "NPER(-0.999999999,1e-300,1e300)",
        "CUMIPMT(1e-300,1e15,1e300,1,1e15,1)",
        "EFFECT(1e300,1e300)",
        "DOLLARFR(1e300,1e300)",
        "IRR({-1e300,1e300,-1e300,1e300},1e300)",
        "XIRR({-1e300,1e300},{0,2958465},-0.999999999)",
    };
    // No exact result is expected. Products such as 1e300 * 1e300 overflow to infinity, and
    // differences of infinities give NaN; either one reaching the cell as a number fails here. The
    // calls also have to end: quarterly coupons from serial 0 to 2958465 are about 32400 periods.
    for (const char* f : formulas) {
        const Value v = eval(f);
        EXPECT_TRUE(v.isError() || (v.isNumber() && std::isfinite(v.asNumber()))) << f << " gave " << show(v);
    }
}

}  // namespace
}  // namespace FunctionsLookup::Testing
