/*
 * Pins the calculator twice over: as a tool called with JSON arguments, and directly through
 * Calculator::evaluate and Calculator::format. The calc helper builds the arguments and returns
 * the tool's text, in which a failure begins with "error: ". The tables fix operator precedence,
 * the point where exact integers give way to reals, and the wording of failures. Each calc call
 * makes its own tool, so cases cannot affect one another.
 */
#include <gtest/gtest.h>

#include <string>

#include "HalyxAgents/Builtin/Calculator.hpp"
#include "HalyxAgents/tests/support/ToolCall.hpp"

using namespace HalyxAgents;

namespace {

// The expression goes through JSONValue so that its quotes and non-ASCII signs are escaped. The
// unit is pasted in as it is and must hold no quote or backslash.
std::string calc(const std::string& expression, const std::string& unit = "radians") {
    const CalculatorTool tool;
    return HalyxTest::call(tool, R"({"expression":)" + HalyxCore::JSONValue(expression).serialized() +
                                     R"(,"angle_unit":")" + unit + "\"}");
}

}  // namespace

TEST(Calculator, EvaluatesExactlyAndFallsBackToReals) {
    // Powers group from the right and bind tighter than a leading minus: 2^3^2 is 2^9 = 512, and
    // -2^2 is -4. Factorial binds tighter still, so 2^3! is 2^6 = 64. 2^63 is one past the largest
    // signed 64-bit integer, so it turns into a real printed with 15 significant digits. The %
    // operator takes the sign of the dividend, while mod follows the divisor.
    const std::pair<const char*, const char*> cases[] = {
        {"(3 + 4) * 2 ^ 3", "56"},
        {"nCr(52, 5)", "2598960"},
        {"7/2", "3.5"},
        {"10/5", "2"},
        {"2^62", "4611686018427387904"},
        {"2^63", "9.22337203685478e+18"},
        {"9223372036854775807 + 1", "9.22337203685478e+18"},
        {"-2^2", "-4"},
        {"2^-1", "0.5"},
        {"2^3^2", "512"},
        {"2^3!", "64"},
        {"20!", "2432902008176640000"},
        {"sqrt(16)", "4"},
        {"sqrt(2)", "1.4142135623731"},
        {"cbrt(-8)", "-2"},
        {"sin(pi)", "0"},
        {"log(8, 2)", "3"},
        {"-7 % 3", "-1"},
        {"mod(-7, 3)", "2"},
        {"0^0", "1"},
        {"round(2.5)", "3"},
        {"round(-2.5)", "-3"},
        {"round(3.14159, 2)", "3.14"},
        {"round(1234, -2)", "1200"},
        {"max(2, 2.0)", "2"},
        {"2 \u00D7 3", "6"},
        {"6 \u00F7 2", "3"},
        {"2 ** 3", "8"},
        {"\u03C0", "3.14159265358979"},
        {"NCR(5,2)", "10"},
        {"gcd(12, 18, -30)", "6"},
        {"lcm(4, 6)", "12"},
        {"99999999999999999999", "1e+20"},
        {"0.1+0.2", "0.3"},
        {"1e300*1e300-1e300*1e300", "error: Math error: the result is undefined."},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(calc(expression), expected) << expression;
    EXPECT_EQ(calc("sin(30)", "degrees"), "0.5");
    // The unit is matched by exact case: "Degrees" is not recognised and gives the same answer as
    // radians.
    EXPECT_EQ(calc("sin(30)", "Degrees"), calc("sin(30)"));
}

TEST(Calculator, ExplainsEveryFailure) {
    // The unknown-name message lists the functions in this order, so adding or moving one means
    // changing this string too.
    const std::string functions =
        "sqrt, cbrt, abs, ln, log10, log2, log, exp, sin, cos, tan, asin, acos, atan, atan2, sinh, cosh, tanh, "
        "floor, ceil, round, trunc, min, max, factorial, nCr, nPr, mod, gcd, lcm";
    // Positions in syntax errors count from 1, so the second number of "1 2" is at 3. A wrong
    // argument count echoes the name as typed, hence ncr and not nCr. A constant followed by a
    // parenthesis is looked up as a function, which is why pi(2) is an unknown name.
    const std::pair<std::string, std::string> cases[] = {
        {"171!", "Math error: the result is too large to represent."},
        {"(-3)!", "Math error: the factorial of a negative number is undefined."},
        {"2.5!", "Math error: factorial needs whole numbers."},
        {"sqrt(-1)", "Math error: the square root of a negative number is not a real number."},
        {"asin(2)", "Math error: asin is only defined between -1 and 1."},
        {"ln(0)", "Math error: the logarithm of a number that is not positive is undefined."},
        {"log(8, 1)", "Math error: a logarithm base must be positive and different from 1."},
        {"5 % 0", "Math error: division by zero."},
        {"mod(5, 0)", "Math error: division by zero."},
        {"0^-1", "Math error: division by zero."},
        {"(-8)^(1/3)", "Math error: a negative number cannot be raised to a fractional power."},
        {"round(1, 16)", "Math error: round accepts between -15 and 15 decimal places."},
        {"min()", "min needs at least 1 argument, got 0."},
        {"sqrt(1, 2)", "sqrt takes exactly 1 argument, got 2."},
        {"log(1, 2, 3)", "log takes 1 or 2 arguments, got 3."},
        {"ncr(1)", "ncr takes exactly 2 arguments, got 1."},
        {"", "Syntax error: the expression is empty."},
        {"   ", "Syntax error: the expression is empty."},
        {"1 +", "Syntax error: the expression ends too early."},
        {"(1 + 2", "Syntax error: a closing parenthesis is missing."},
        {"1 2", "Syntax error: unexpected \u201C2\u201D at position 3."},
        {"2pi", "Syntax error: unexpected \u201Cp\u201D at position 2."},
        {"1e999", "Syntax error: \u201C1e999\u201D is not a valid number."},
        {"foo", "Unknown name \u201Cfoo\u201D. Constants: pi, e, tau. Functions: " + functions + "."},
        {"pi(2)", "Unknown name \u201Cpi\u201D. Constants: pi, e, tau. Functions: " + functions + "."},
        {"1e300*1e300", "Math error: the result is too large to represent."},
        {std::string(1001, '1'), "The expression is too long (the limit is 1000 characters)."},
        {std::string(32, '(') + "1" + std::string(32, ')'), "The expression is nested too deeply (the limit is 64 levels)."},
    };
    for (const auto& [expression, expected] : cases) EXPECT_EQ(calc(expression), "error: " + expected) << expression;
    // The limits fit a cost of two levels per parenthesis and one per minus sign, plus two for the
    // number: 31 * 2 + 2 and 62 + 2 both give 64. One more of either is refused.
    EXPECT_EQ(calc(std::string(31, '(') + "1" + std::string(31, ')')), "1");
    EXPECT_EQ(calc("tan(90)", "degrees"), "error: Math error: the tangent is undefined at this angle.");
    EXPECT_EQ(calc(std::string(62, '-') + "1"), "1");
    EXPECT_EQ(calc(std::string(63, '-') + "1"), "error: The expression is nested too deeply (the limit is 64 levels).");
}

TEST(Calculator, KeepsIntegerKindsWherePossible) {
    EXPECT_TRUE(Calculator::evaluate("21!").isInteger() == false);
    EXPECT_EQ(Calculator::evaluate("max(2, 2.0)"), CalcValue::integer(2));
    // The lowest 64-bit integer has no positive counterpart in that type, so abs must switch to a
    // real instead of overflowing.
    EXPECT_EQ(Calculator::evaluate("abs(-9223372036854775807 - 1)"), CalcValue::real(9223372036854775808.0));
    EXPECT_EQ(Calculator::evaluate("floor(2.7)"), CalcValue::integer(2));
    EXPECT_EQ(Calculator::format(CalcValue::real(-0.0)), "0");
    EXPECT_EQ(Calculator::format(CalcValue::real(3.0)), "3");
}
