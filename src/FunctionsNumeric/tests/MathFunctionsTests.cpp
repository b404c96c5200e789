/*
 * Checks the mathematical functions through formulas, from argument conversion and lifting over
 * ranges to factorials, aggregates, random numbers, trigonometry and numeral systems. Most tests
 * fill a few cells and run a table that pairs a formula with its expected value or error. Results
 * that are huge or rounded are compared with a tolerance, while random results are checked only
 * for type, shape and bounds. Many rows mark which of several errors is due, so a change in the
 * order of checks can break them.
 */
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace FunctionsNumeric::Testing {
namespace {

using E = CellError;

class MathFunctionsTest : public NumericFixture {};

TEST_F(MathFunctionsTest, WrapperConvertsArgumentsAndRefusesNonFiniteResults) {
    put("A1", boolean(true));
    put("A2", txt("abc"));
    put("A3", txt(" 4 "));
    // Text that holds a number is converted with its outer spaces ignored, while other text gives
    // the value error. A result too large for a double, such as EXP(1000), becomes the number
    // error instead of infinity.
    std::vector<Case> cases = {
        {"=PI()", num(3.141592653589793)},
        {"=EXP(A1)", num(std::exp(1.0))},  // TRUE computes as 1
        {"=EXP(B9)", num(1)},              // an empty cell as 0
        {"=SQRT(A2)", err(E::value)},
        {"=SQRT(A3)", num(2)},
        {"=EXP(1000)", err(E::num)},
        {"=SQRT(1/0)", err(E::div0)},  // an error argument is the result
    };
    EXPECT_CASES(cases);
}

TEST_F(MathFunctionsTest, WrappedFunctionIsLiftedOverRanges) {
    put("A1", num(4));
    put("A2", err(E::div0));
    put("A3", num(9));
    // The error in A2 stays in its own row of the result and does not replace the whole array.
    EXPECT_EVAL("=SQRT(A1:A3)", col({num(2), err(E::div0), num(3)}));
}

TEST_F(MathFunctionsTest, ArithmeticAndLogarithms) {
    // MOD takes the sign of the divisor: -1 - 3 * floor(-1/3) = 2, and with 1 and -3 it gives -2.
    // QUOTIENT cuts toward zero, so -3.5 becomes -3. A logarithm to base 1 divides by ln 1 = 0,
    // hence the division error, whereas a negative base is a number error.
    std::vector<Case> cases = {
        {"=MOD(-1,3)", num(2)},         {"=MOD(1,-3)", num(-2)},          {"=MOD(5,0)", err(E::div0)},
        {"=QUOTIENT(-7,2)", num(-3)},   {"=QUOTIENT(1,0)", err(E::div0)}, {"=POWER(0,0)", err(E::num)},
        {"=POWER(0,-1)", err(E::div0)}, {"=POWER(-8,1/3)", err(E::num)},  {"=POWER(2,10)", num(1024)},
        {"=SQRT(-1)", err(E::num)},     {"=LN(0)", err(E::num)},          {"=LOG(8,2)", num(3)},
        {"=LOG(100)", num(2)},          {"=LOG(5,1)", err(E::div0)},      {"=LOG(0)", err(E::num)},
        {"=LOG(8,-2)", err(E::num)},    {"=LOG10(1000)", num(3)},         {"=SIGN(-0.5)", num(-1)},
        {"=SIGN(0)", num(0)},           {"=SQRTPI(-1)", err(E::num)},
    };
    EXPECT_CASES(cases);
}

TEST_F(MathFunctionsTest, FactorialsCombinationsAndPermutations) {
    EXPECT_TRUE(near(eval("=FACT(170)"), 7.257415615307999e306));
    // the table holds the correctly rounded factorials, to the last bit
    for (const auto& [n, f] : std::vector<std::pair<int, double>>{{30, 2.6525285981219107e+32},
                                                                  {100, 9.332621544394415e+157},
                                                                  {150, 5.713383956445855e+262},
                                                                  {170, 7.257415615307999e+306}}) {
        const Value v = eval("=FACT(" + std::to_string(n) + ")");
        ASSERT_TRUE(v.isNumber());
        // Compared exactly, because a tolerance would hide an error in the last bit.
        EXPECT_EQ(v.asNumber(), f) << n;
    }
    EXPECT_TRUE(near(eval("=FACTDOUBLE(300)"), 8.154414069380594e307, 1e-10));
    // The result fits a double although 1000! does not, so it cannot be had by dividing full
    // factorials.
    EXPECT_TRUE(near(eval("=COMBIN(1000,500)"), 2.7028824094543655e299, 1e-9));
    // 170 and 300 are the last arguments whose factorial and double factorial fit a double. FACT
    // cuts 5.9 to 5 but refuses -0.5, so the sign is tested before the fraction is dropped.
    // COMBINA(4,3) is COMBIN(6,3) = 20. PERMUTATIONA(0,0) is 1, although POWER(0,0) is an error.
    std::vector<Case> cases = {
        {"=FACT(171)", err(E::num)},
        {"=FACT(5.9)", num(120)},
        {"=FACT(-0.5)", err(E::num)},
        {"=FACT(0)", num(1)},
        {"=FACTDOUBLE(0)", num(1)},
        {"=FACTDOUBLE(7)", num(105)},
        {"=FACTDOUBLE(301)", err(E::num)},
        {"=FACTDOUBLE(-1)", err(E::num)},
        {"=COMBIN(5,6)", err(E::num)},
        {"=COMBIN(10,3)", num(120)},
        {"=COMBIN(-1,0)", err(E::num)},
        {"=COMBINA(0,0)", num(1)},
        {"=COMBINA(0,1)", err(E::num)},
        {"=COMBINA(4,3)", num(20)},
        {"=PERMUT(0,0)", num(1)},
        {"=PERMUT(0,1)", err(E::num)},
        {"=PERMUT(3,2)", num(6)},
        {"=PERMUT(1000,500)", err(E::num)},
        {"=PERMUTATIONA(3,2)", num(9)},
        {"=PERMUTATIONA(0,0)", num(1)},
        {"=PERMUTATIONA(-1,2)", err(E::num)},
    };
    EXPECT_CASES(cases);
}

TEST_F(MathFunctionsTest, AggregatesWalkTheirArguments) {
    put("A1", txt("x"));
    put("A2", txt("y"));
    put("B1", num(2));
    put("B2", num(3));
    put("B3", boolean(true));
    // Logical values and text in a range are skipped, but direct arguments are converted: B1:B3
    // gives 2 * 3 = 6, while "3" and TRUE give 3. An argument left empty after the comma counts as
    // 0. A zero in LCM does not end the checks, so a later -1 is still an error. LCM(2^52,3) is
    // refused because 3 * 2^52 is beyond 2^53.
    std::vector<Case> cases = {
        {"=GCD(C1:C5)", num(0)},
        {"=GCD(12,18)", num(6)},
        {"=GCD(-4)", err(E::num)},
        {"=GCD(2^53)", err(E::num)},
        {"=GCD(12.7,18)", num(6)},
        {"=LCM(4,0,6)", num(0)},
        {"=LCM(4,6)", num(12)},
        {"=LCM(2^52,3)", err(E::num)},
        {"=LCM(4,0,-1)", err(E::num)},
        {"=MULTINOMIAL(2,3,4)", num(1260)},
        {"=MULTINOMIAL(-1)", err(E::num)},
        {"=PRODUCT(A1:A2)", num(0)},
        {"=PRODUCT(2,)", num(0)},
        {"=PRODUCT(B1:B3)", num(6)},
        {"=PRODUCT(\"x\")", err(E::value)},
        {"=PRODUCT(\"3\",TRUE)", num(3)},
        {"=SUMSQ(B1:B3,1)", num(14)},
        {"=SUMSQ(1E200,1E200)", err(E::num)},
    };
    EXPECT_CASES(cases);
}

TEST_F(MathFunctionsTest, SumProductAndPairedSums) {
    put("A1", num(1));
    put("A2", txt("t"));
    put("A3", num(3));
    put("B1", num(4));
    put("B2", num(5));
    put("B3", err(E::na));
    put("C1", err(E::div0));
    put("C2", num(1));
    // SUMPRODUCT needs equal shapes, whereas the paired sums need only equal counts. A pair counts
    // only if both sides are numbers: of the three pairs with "a" and TRUE just 1 and 4 remain,
    // giving (1 - 4)^2 = 9. The power series adds 2 + 4 + 8 = 14.
    std::vector<Case> cases = {
        {"=SUMPRODUCT({1,2;3,4},{1,2,3,4})", err(E::value)},
        {"=SUMPRODUCT({1,2;3,4},{1,2;3,4})", num(30)},
        {"=SUMPRODUCT(A1:A2,B1:B2)", num(4)},  // the text position contributes 0
        {"=SUMPRODUCT(A1:A3,B1:B3)", err(E::na)},
        {"=SUMPRODUCT({\"a\";1},C1:C2)", err(E::div0)},  // an error after a text is still raised
        {"=SUMXMY2({1,2},{1,2,3})", err(E::na)},
        {"=SUMX2PY2({\"a\",\"b\"},{\"c\",\"d\"})", num(0)},
        {"=SUMX2MY2({1,2},{3,4})", num(1 + 4 - 9 - 16)},
        {"=SUMXMY2({1,\"a\",3},{4,5,TRUE})", num(9)},
        {"=SUMX2PY2({1,2;3,4},{1,2,3,4})", num(60)},  // shapes may differ when counts agree
        {"=SERIESSUM(2,1,1,{1,1,1})", num(14)},
        {"=SERIESSUM(2,1,1,D1:D3)", err(E::value)},
        {"=SERIESSUM(\"a\",1,1,{1})", err(E::value)},
    };
    EXPECT_CASES(cases);
}

TEST_F(MathFunctionsTest, RandomFunctions) {
    // No whole number lies between 1.5 and 1.9, so that call fails. Whole-number mode also refuses
    // a fractional bound. An oversized array gives the calculation error, unlike a size of 0,
    // which gives the value error.
    std::vector<Case> cases = {
        {"=RANDBETWEEN(1.5,1.9)", err(E::num)},    {"=RANDBETWEEN(3,3)", num(3)},
        {"=RANDARRAY(0)", err(E::value)},          {"=RANDARRAY(2000000)", err(E::calc)},
        {"=RANDARRAY(10000,10000)", err(E::calc)}, {"=RANDARRAY(2,2,1,1.5,TRUE)", err(E::value)},
        {"=RANDARRAY(2,2,5,1)", err(E::value)},
    };
    EXPECT_CASES(cases);
    Value one = eval("=RANDARRAY()");
    ASSERT_TRUE(one.isNumber());
    EXPECT_GE(one.asNumber(), 0);
    // The upper bound is strict: 1 itself must not appear.
    EXPECT_LT(one.asNumber(), 1);
    Value arr = eval("=RANDARRAY(3,2,1,6,TRUE)");
    ASSERT_TRUE(arr.isArray());
    EXPECT_EQ(arr.asArray().rows(), 3);
    EXPECT_EQ(arr.asArray().cols(), 2);
    for (const Value& v : arr.asArray().items()) {
        ASSERT_TRUE(v.isNumber());
        // A value equal to its own floor is whole. The bounds below include both 1 and 6.
        EXPECT_EQ(v.asNumber(), std::floor(v.asNumber()));
        EXPECT_GE(v.asNumber(), 1);
        EXPECT_LE(v.asNumber(), 6);
    }
    auto spec = numericRegistry()->lookup("RANDBETWEEN");
    ASSERT_TRUE(spec);
    EXPECT_TRUE(spec->isVolatile);
}

TEST_F(MathFunctionsTest, TrigonometricDomainsAndPoles) {
    const double pi = 3.141592653589793;
    // ATAN2 takes x before y, so (-1,0) is the angle pi and (0,-1) is -pi/2. Reciprocal functions
    // give the division error at a pole, while arguments outside a domain give the number error.
    std::vector<Case> cases = {
        {"=ASIN(1)", num(pi / 2)},    {"=ASIN(1.0000001)", err(E::num)},
        {"=ACOSH(1)", num(0)},        {"=ACOSH(0.5)", err(E::num)},
        {"=ATANH(1)", err(E::num)},   {"=ACOTH(1)", err(E::num)},
        {"=CSC(0)", err(E::div0)},    {"=COT(0)", err(E::div0)},
        {"=CSCH(0)", err(E::div0)},   {"=COTH(0)", err(E::div0)},
        {"=SEC(0)", num(1)},          {"=SECH(0)", num(1)},
        {"=ACOT(0)", num(pi / 2)},    {"=ATAN2(0,0)", err(E::div0)},
        {"=ATAN2(-1,0)", num(pi)},    {"=ATAN2(0,-1)", num(-pi / 2)},
        {"=ATAN2(1,1)", num(pi / 4)}, {"=COSH(711)", err(E::num)},
        {"=DEGREES(PI())", num(180)}, {"=RADIANS(180)", num(pi)},
        {"=SIN(C1)", num(0)},         {"=SIN(\"x\")", err(E::value)},
    };
    EXPECT_CASES(cases);
    // The result lies between 0 and pi, so a negative argument gives 3 * pi / 4 and not -pi / 4.
    EXPECT_TRUE(near(eval("=ACOT(-1)"), 3 * pi / 4));
    // Large arguments keep their relative accuracy instead of cancelling against π/2.
    EXPECT_TRUE(near(eval("=ACOT(1E17)"), 1e-17));
    // Doubles near pi/2 are about 2.2e-16 apart, so a subtraction from pi/2 would leave a result
    // near 1e-8 with only about eight good digits.
    EXPECT_TRUE(near(eval("=ACOT(1E8)"), 9.999999999999999e-9));
    EXPECT_TRUE(near(eval("=ACOT(-1E8)"), pi - 1e-8));
    EXPECT_TRUE(near(eval("=ACOTH(-2)"), std::atanh(-0.5)));
    // The last whole argument before overflow; 711 is an error in the table above.
    EXPECT_TRUE(near(eval("=COSH(710)"), 1.1169973830808557e308));
}

TEST_F(MathFunctionsTest, RomanArabicBaseDecimal) {
    // Higher forms shorten the numeral by wider subtraction: 499 in form 1 is LD VL IV, or 450 +
    // 45 + 4, and in form 4 it is ID, or 500 - 1. TRUE selects form 0 and FALSE form 4, so logical
    // values are not converted to 1 and 0 here. ARABIC reads loose spellings such as IIII and
    // accepts a leading minus, which DECIMAL refuses.
    std::vector<Case> cases = {
        {"=ROMAN(0)", txt("")},
        {"=ROMAN(3999)", txt("MMMCMXCIX")},
        {"=ROMAN(4000)", err(E::value)},
        {"=ROMAN(-1)", err(E::value)},
        {"=ROMAN(12.9)", txt("XII")},
        {"=ROMAN(499,0)", txt("CDXCIX")},
        {"=ROMAN(499,1)", txt("LDVLIV")},
        {"=ROMAN(499,2)", txt("XDIX")},
        {"=ROMAN(499,3)", txt("VDIV")},
        {"=ROMAN(499,4)", txt("ID")},
        {"=ROMAN(499,TRUE)", txt("CDXCIX")},
        {"=ROMAN(499,FALSE)", txt("ID")},
        {"=ROMAN(499,5)", err(E::value)},
        {"=ROMAN(1999,1)", txt("MLMVLIV")},
        {"=ROMAN(1999,4)", txt("MIM")},
        {"=ROMAN(999,1)", txt("LMVLIV")},
        {"=ROMAN(45,1)", txt("VL")},
        {"=ARABIC(\"mcmxcix\")", num(1999)},
        {"=ARABIC(\" XIV \")", num(14)},
        {"=ARABIC(\"-XIV\")", num(-14)},
        {"=ARABIC(\"-\")", err(E::value)},
        {"=ARABIC(\"\")", num(0)},
        {"=ARABIC(\"ABC\")", err(E::value)},
        {"=ARABIC(\"IIII\")", num(4)},
        {"=ARABIC(\"MDCCCCX\")", num(1910)},
        {"=BASE(255,16)", txt("FF")},
        {"=BASE(7,2,8)", txt("00000111")},
        {"=BASE(5.9,2)", txt("101")},
        {"=BASE(-1,2)", err(E::num)},
        {"=BASE(10,37)", err(E::num)},
        {"=BASE(1,2,256)", err(E::num)},
        {"=BASE(0,2)", txt("0")},
        {"=DECIMAL(\"ff\",16)", num(255)},
        {"=DECIMAL(\" 101 \",2)", num(5)},
        {"=DECIMAL(\"2\",2)", err(E::num)},
        {"=DECIMAL(\"-1\",10)", err(E::num)},
        {"=DECIMAL(\"\",10)", num(0)},
        {"=DECIMAL(\"1\",1)", err(E::num)},
    };
    EXPECT_CASES(cases);
}

}  // namespace
}  // namespace FunctionsNumeric::Testing
