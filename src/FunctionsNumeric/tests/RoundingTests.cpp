/*
 * Checks rounding on two levels. The first two tests send tables of formulas through the
 * NumericFixture evaluator and compare each result with a number or a cell error, while the last
 * one calls the Rounding kernel directly for digit handling and modes. No test depends on another
 * or on cell contents, so a row can be added to either table alone.
 */
#include <vector>

#include "FunctionsNumeric/Rounding.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace FunctionsNumeric::Testing {
namespace {

using E = CellError;

class RoundingTest : public NumericFixture {};

TEST_F(RoundingTest, RoundToDigitsFollowsTheDecimalForm) {
    // The double nearest 2.675 lies just below it, yet 2.68 is expected, so ties are judged on the
    // decimal digits and not on the binary value. Likewise 0.1+0.2 is 0.30000000000000004, and
    // ROUNDUP must give 0.3 rather than 0.4.
    std::vector<Case> cases = {
        {"=ROUND(2.675,2)", num(2.68)},
        {"=ROUND(1.005,2)", num(1.01)},
        {"=ROUND(-1.005,2)", num(-1.01)},
        {"=ROUND(0.285,2)", num(0.29)},
        {"=ROUND(0.5,0)", num(1)},
        {"=ROUND(-2.5,0)", num(-3)},
        {"=ROUND(99.5,0)", num(100)},
        {"=ROUND(5,-1)", num(10)},
        {"=ROUND(1234.5678,-2)", num(1200)},
        {"=ROUND(12345.6789,-5)", num(0)},
        {"=ROUNDUP(0.1+0.2,1)", num(0.3)},
        {"=ROUNDUP(0.0001,2)", num(0.01)},
        {"=ROUNDUP(12345.6789,-10)", num(10000000000.0)},
        {"=ROUNDDOWN(12345.6789,-10)", num(0)},
        {"=ROUNDDOWN(2.9999999999999996,0)", num(3)},
        {"=ROUND(1E300,2)", num(1e300)},
        {"=ROUND(123,-400)", num(0)},
        {"=ROUND(999999999999999.5,0)", num(999999999999999.5)},
        {"=ROUND(1,1E308)", num(1)},
        {"=ROUND(1,\"x\")", err(E::value)},
        {"=TRUNC(-2.5)", num(-2)},
        {"=INT(-2.5)", num(-3)},
        {"=TRUNC(1.99,1)", num(1.9)},
        {"=ROUND(-0.0000001,3)", num(0)},
    };
    EXPECT_CASES(cases);
}

TEST_F(RoundingTest, MultiplesCeilingsAndFloors) {
    // The sign rules differ by function: CEILING refuses 2.5 with -1, whereas CEILING.MATH ignores
    // the sign of the multiple and takes 6.7 with -2 to 8. A third argument of 1 turns negative
    // numbers the other way, so -5.5 goes to -6 instead of -4.
    std::vector<Case> cases = {
        {"=MROUND(10,3)", num(9)},
        {"=MROUND(-10,3)", err(E::num)},
        {"=MROUND(5,0)", num(0)},
        {"=CEILING(5,0)", num(0)},
        {"=FLOOR(5,0)", err(E::div0)},
        {"=FLOOR(0,0)", num(0)},
        {"=CEILING(2.5,-1)", err(E::num)},
        {"=CEILING(-2.5,1)", num(-2)},
        {"=CEILING(-2.5,-1)", num(-3)},
        {"=FLOOR(-2.5,1)", num(-3)},
        {"=CEILING(0.3,0.1)", num(3 * 0.1)},
        {"=CEILING.MATH(-5.5,2)", num(-4)},
        {"=CEILING.MATH(-5.5,2,1)", num(-6)},
        {"=FLOOR.MATH(-5.5,2)", num(-6)},
        {"=FLOOR.MATH(-5.5,2,1)", num(-4)},
        {"=CEILING.MATH(6.7,-2)", num(8)},
        {"=CEILING.MATH(6.7)", num(7)},
        {"=CEILING.PRECISE(-4.3)", num(-4)},
        {"=FLOOR.PRECISE(-4.3)", num(-5)},
        {"=ISO.CEILING(4.3,-2)", num(6)},
        {"=EVEN(1)", num(2)},
        {"=EVEN(2)", num(2)},
        {"=EVEN(-1)", num(-2)},
        {"=EVEN(0)", num(0)},
        {"=ODD(0)", num(1)},
        {"=ODD(2)", num(3)},
        {"=ODD(1.5)", num(3)},
        {"=ODD(-2)", num(-3)},
    };
    EXPECT_CASES(cases);
    // 1.3 is 6.5 steps of 0.2, and the tie goes up to 7 steps. In doubles 7 * 0.2 is not exactly
    // 1.4, hence the tolerance.
    EXPECT_TRUE(near(eval("=MROUND(1.3,0.2)"), 1.4));
}

TEST(RoundingKernel, DigitsAreClampedAndNonFiniteRefused) {
    EXPECT_EQ(Rounding::digits(1e308).value(), 400);
    // The fraction is cut toward zero; a floor would give -3.
    EXPECT_EQ(Rounding::digits(-2.9).value(), -2);
    EXPECT_FALSE(Rounding::digits(std::numeric_limits<double>::infinity()).has_value());
    // 0.125 is exact in binary, so this is a true tie.
    EXPECT_EQ(Rounding::round(0.125, 2, Rounding::Mode::nearest), 0.13);
    EXPECT_EQ(Rounding::round(-0.125, 2, Rounding::Mode::up), -0.13);
    EXPECT_EQ(Rounding::round(1.23456789e-30, 32, Rounding::Mode::nearest), 1.23e-30);  // the decimal path
}

}  // namespace
}  // namespace FunctionsNumeric::Testing
