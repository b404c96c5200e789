/*
 * Tests the annuity, rate conversion and fractional price functions, mostly by evaluating formula
 * text and comparing the result with a table of expected numbers or errors. The cases with cells
 * first put values into the fixture's sheet. The last tests call the CashFlow kernel directly, for
 * edge cases such as zero or very negative rates and a starting guess that Newton cannot use.
 */
#include <gtest/gtest.h>

#include "FunctionsLookup/CashFlow.hpp"
#include "FunctionsLookup/tests/FinancialTestSupport.hpp"

namespace FunctionsLookup::Testing {
namespace {

class AnnuityTest : public FinancialFixture {};

TEST_F(AnnuityTest, TimeValueOfMoney) {
    // Several rows can be checked by hand. With a zero rate PMT is -1000 / 10 = -100. The first
    // IPMT is one month's interest, 8000 * 0.1 / 12 = 66.67, negative because it is paid.
    // DOLLARDE(1.02,16) reads the decimals as 2/16, hence 1.125. The rows with 4.9 and 16.9 expect
    // the same results as 4 and 16, since the fraction is dropped. No whole period lies between
    // 1.2 and 1.8, so that cumulative interest is 0.
    const NumberCase cases[] = {
        {"PMT(0.08/12,360,100000)", -733.7645738793761},
        {"PMT(0,10,1000)", -100},
        {"PMT(0.1,10,1000,0,1)", -147.95035898410137},
        {"FV(0.06/12,10,-200,-500,1)", 2581.403374060179},
        {"FV(0,10,-100,-1000)", 2000},
        {"PV(0.08/12,240,500)", -59777.14585118803},
        {"NPER(0.12/12,-100,-1000,10000,1)", 59.67386567429462},
        {"NPER(0.1,100,1000)", -7.2725408973417185},
        {"NPER(0,-100,1000)", 10},
        {"RATE(48,-200,8000)", 0.007701472488202044},
        {"RATE(10,-100,1000)", 0},
        {"RATE(48,-200,8000,0,0,-0.5)", 0.007701472488202044},
        {"IPMT(0.1/12,1,36,8000)", -66.66666666666667},
        {"IPMT(0.1,3,3,8000)", -292.4471299093655},
        {"IPMT(0.1,1,3,8000,0,1)", 0},
        {"PPMT(0.1/12,1,24,2000)", -75.62318600836635},
        {"ISPMT(0.1/12,1,36,8000000)", -64814.81481481482},
        {"CUMIPMT(0.09/12,360,125000,13,24,0)", -11135.23213075084},
        {"CUMPRINC(0.09/12,360,125000,13,24,0)", -934.107123420897},
        {"CUMIPMT(0.09/12,360,125000,1,1,0)", -937.5},
        {"CUMIPMT(0.09/12,360,125000,1.2,1.8,0)", 0},
        {"EFFECT(0.0525,4)", 0.05354266737075805},
        {"EFFECT(0.0525,4.9)", 0.05354266737075805},
        {"NOMINAL(0.053543,4)", 0.05250031986835587},
        {"PDURATION(0.025,2000,2200)", 3.8598661626226414},
        {"RRI(96,10000,11000)", 0.0009933073762913303},
        {"RRI(10,0,0)", 0},
        {"DOLLARDE(1.02,16)", 1.125},
        {"DOLLARFR(1.125,16)", 1.02},
        {"DOLLARDE(1.02,16.9)", 1.125},
        {"DOLLARDE(-1.02,16)", -1.125},
        {"DOLLARDE(1.5,10)", 1.5},
    };
    // Streaming the formula names the failing row, and EXPECT lets the remaining rows run.
    for (const auto& c : cases) EXPECT_TRUE(near(eval(c.formula), c.expected, c.tolerance)) << c.formula;
}

// For rates close to zero the ratio inside the logarithm rounds to 1; the count must still approach the
// zero-rate count -(pv + fv) / pmt instead of collapsing to 0.
TEST_F(AnnuityTest, NperKeepsItsPrecisionForTinyRates) {
    // These rows set their own tight tolerance, because the correction being tested is itself
    // tiny. In the first, the zero-rate count is 10 and the first-order term adds rate * 10 * 11 /
    // 2, which is 55e-12. Payment at the start of the period makes it 10 * 9 / 2 = 45 times the
    // rate in the second.
    const NumberCase cases[] = {
        {"NPER(1e-12,-100,1000)", 10.000000000055, 1e-13},
        {"NPER(1e-9,-100,1000,0,1)", 10.000000045000000263, 1e-13},
        {"NPER(1e-300,1,1)", -1, 1e-13},
        {"NPER(1e-15,-1,0,1000)", 999.9999999995005, 1e-12},
    };
    for (const auto& c : cases) EXPECT_TRUE(near(eval(c.formula), c.expected, c.tolerance)) << c.formula;
}

TEST_F(AnnuityTest, PaymentPartsAddUpToThePayment) {
    // Both payment types are covered, as the split between interest and principal depends on when
    // the payment falls.
    for (const char* type : {"0", "1"}) {
        const std::string args = std::string("(0.05,7,20,5000,100,") + type + ")";
        const Value pmt = eval("PMT(0.05,20,5000,100," + std::string(type) + ")");
        // IPMT and PPMT take the period, here 7 of 20, as an extra second argument, which is why
        // PMT needs its own argument string.
        const Value parts = eval("IPMT" + args + "+PPMT" + args);
        ASSERT_TRUE(pmt.isNumber());
        EXPECT_TRUE(near(parts, pmt.asNumber(), 1e-12)) << type;
    }
}

TEST_F(AnnuityTest, Errors) {
    // An argument left empty between commas behaves as 0, so PMT(0.1,,1000) fails just as an
    // explicit 0 does. The kind of error matters too: DOLLARDE gives #DIV/0! for 0.7, which
    // truncates to 0, but #NUM! for -1. Period limits are tested just outside the range, such as
    // 361 of 360.
    const ErrorCase cases[] = {
        {"PMT(0.1,,1000)", CellError::num},
        {"PMT(0.1,0,1000)", CellError::num},
        {"NPER(0,0,100)", CellError::num},
        {"NPER(0.1,-100,2000)", CellError::num},
        {"NPER(-1,-100,2000)", CellError::num},
        {"RATE(0,-100,1000)", CellError::num},
        {"RATE(10,100,1000)", CellError::num},  // no rate makes the flows balance
        {"IPMT(0.1,4,3,8000)", CellError::num},
        {"IPMT(0.1,0,3,8000)", CellError::num},
        {"PPMT(0.1,1,,8000)", CellError::num},
        {"ISPMT(0.1,1,0,1000)", CellError::div0},
        {"ISPMT(0.1,1,,1000)", CellError::div0},
        {"CUMIPMT(0.09/12,360,125000,13,24,2)", CellError::num},
        {"CUMIPMT(0.09/12,360,-125000,13,24,0)", CellError::num},
        {"CUMIPMT(0.09/12,360,125000,0,24,0)", CellError::num},
        {"CUMIPMT(0.09/12,360,125000,13,361,0)", CellError::num},
        {"CUMPRINC(0,360,125000,1,2,0)", CellError::num},
        {"EFFECT(0.0525,0.5)", CellError::num},
        {"EFFECT(0,4)", CellError::num},
        {"EFFECT(0.0525,)", CellError::num},
        {"NOMINAL(-0.1,4)", CellError::num},
        {"PDURATION(0,2000,2200)", CellError::num},
        {"PDURATION(0.025,-2000,2200)", CellError::num},
        {"PDURATION(0.025,2000,)", CellError::num},
        {"RRI(10,0,100)", CellError::num},
        {"RRI(10,100,-100)", CellError::num},
        {"RRI(0,100,200)", CellError::num},
        {"DOLLARDE(1.5,0)", CellError::div0},
        {"DOLLARDE(1.5,0.7)", CellError::div0},
        {"DOLLARDE(1.5,-1)", CellError::num},
        {"DOLLARFR(1.5,)", CellError::div0},
        {"PMT(\"x\",12,1000)", CellError::value},
        {"FV(1e300,1e10,1,1)", CellError::num},  // overflow is #NUM!, never a number
        {"PMT(#N/A,0,1000)", CellError::na},     // the evaluator returns the error before any check
    };
    for (const auto& c : cases) EXPECT_EVAL(c.formula, err(c.expected));
}

TEST_F(AnnuityTest, SuppliedEmptyCellsReadAsZeroAndTextWhenRead) {
    // A1 is empty: nper reads as 0, not as "not supplied".
    EXPECT_EVAL("PMT(0.1,A1,1000)", err(CellError::num));
    put("B1", txt("abc"));
    EXPECT_EVAL("PMT(0.1,0,B1)", err(CellError::num));  // nper is validated before pv is read
    EXPECT_EVAL("PMT(0.1,12,B1)", err(CellError::value));
    put("C1", txt("12"));
    put("D1", boolean(true));
    // Text that looks like a number and a TRUE, both read from cells, must act as 12 and 1.
    EXPECT_TRUE(near(eval("PMT(0.1,C1,1000,0,D1)"), eval("PMT(0.1,12,1000,0,1)").asNumber()));
    // An omitted guess is 0.1; one that refers to an empty cell is 0: both find the same root here.
    EXPECT_TRUE(near(eval("RATE(48,-200,8000,0,0,A1)"), 0.007701472488202044));
}

// Both calls expect the figure for type 1. The value -0.5 shows that the type is neither
// truncated, which would give 0, nor required to be positive.
TEST_F(AnnuityTest, TypeIsOneForAnyNonZeroNumber) {
    EXPECT_TRUE(near(eval("PMT(0.1,10,1000,0,7)"), -147.95035898410137));
    EXPECT_TRUE(near(eval("PMT(0.1,10,1000,0,-0.5)"), -147.95035898410137));
}

TEST_F(AnnuityTest, ArrayArgumentsCallElementWise) {
    const Value v = eval("PMT(0.1,{12,24},1000)");
    // The assertions on type and width stop the test before the elements are read from a result of
    // the wrong shape.
    ASSERT_TRUE(v.isArray()) << show(v);
    ASSERT_EQ(v.asArray().cols(), 2);
    EXPECT_TRUE(near(v.asArray()(0, 0), CashFlow::pmt(0.1, 12, 1000, 0, 0)));
    EXPECT_TRUE(near(v.asArray()(0, 1), CashFlow::pmt(0.1, 24, 1000, 0, 0)));
}

// Growth is (1 + rate)^n and the annuity factor is (growth - 1) / rate. At rate 0 that quotient is
// undefined, and its limit n is expected: 5 for five periods.
TEST(AnnuityKernel, GrowthAndAnnuityFactors) {
    EXPECT_EQ(CashFlow::growth(0, 5), 1);
    EXPECT_EQ(CashFlow::annuity(0, 5), 5);
    EXPECT_NEAR(CashFlow::annuity(1e-12, 10), 10, 1e-9);  // small rates keep their precision
    EXPECT_NEAR(CashFlow::growth(-2, 2), 1, 1e-15);       // below -1 through pow
    EXPECT_NEAR(CashFlow::annuity(-2, 3), 1, 1e-15);      // ((-1)^3 - 1) / -2
}

TEST(AnnuityKernel, RateFallsBackToTheGridSearch) {
    // A guess at or below -1 skips Newton; the grid still finds the rate.
    auto r = CashFlow::rate(48, -200, 8000, 0, 0, -3);
    // An empty result ends the test here, before the value is dereferenced.
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(*r, 0.007701472488202044, 1e-12);
    // Payments and present value have the same sign, so no rate can balance them and the result
    // must be empty even with an ordinary guess.
    EXPECT_FALSE(CashFlow::rate(10, 100, 1000, 0, 0, 0.1).has_value());
}

}  // namespace
}  // namespace FunctionsLookup::Testing
