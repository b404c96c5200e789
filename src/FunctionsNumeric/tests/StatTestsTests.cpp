/*
 * Runs the confidence, z, t, F and chi-squared formulas through the evaluator, on array literals
 * and on small ranges that SetUp fills before each test. Many expected values are worked out by
 * hand as a statistic and then passed to the Special kernel, so those rows check the statistic,
 * the degrees of freedom and the tails rather than the distribution itself. A second table fixes
 * which cell error wins when input is unusable.
 */
#include <cmath>
#include <vector>

#include "FunctionsNumeric/Special.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace {

using namespace FunctionsNumeric::Testing;
using DiduzCore::CellError;
namespace Special = FunctionsNumeric::Special;

class StatTestsTests : public NumericFixture {
  protected:
    // Column A varies, B is constant to give zero variance, and C holds a text in C2 plus a fourth
    // row that makes C1:C4 longer than A1:A3. Column D stays empty for the no-data case, so
    // filling it would break that row.
    void SetUp() override {
        put("A1", Value::num(1));
        put("A2", Value::num(2));
        put("A3", Value::num(3));
        put("B1", Value::num(2));
        put("B2", Value::num(2));
        put("B3", Value::num(2));
        put("C1", Value::num(1));
        put("C2", Value::text("x"));
        put("C3", Value::num(5));
        put("C4", Value::num(2));
    }
};

TEST_F(StatTestsTests, Values) {
    // The paired differences are -1, 0, -1, -2: mean -1, variance 2/3, standard error sqrt(1/6),
    // so |t| is sqrt(6) with 3 degrees of freedom.
    const double t6 = Special::tTwoTail(std::sqrt(6.0), 3);
    // The means differ by 3 and both variances are 1, giving a standard error of sqrt(1/3 + 1/3).
    // With equal sizes and variances the unequal-variance formula also yields 4 degrees of
    // freedom, so types 2 and 3 share this value.
    const double t2 = Special::tTwoTail(3 / std::sqrt(2.0 / 3), 4);
    // Fractional sizes, tails and types are truncated: a size of 1.9 counts as 1. For FTEST the
    // variances 1 and 4 give F = 0.25, whose lower tail with (2, 2) degrees is 0.2, doubled to
    // 0.4.
    const std::vector<NumberCase> cases = {
        {"CONFIDENCE(0.05, 1, 1.9)", 1.959963984540054},
        {"CONFIDENCE.NORM(0.05, 2, 4)", 1.959963984540054},
        {"CONFIDENCE.T(0.05, 1, 11)", 2.228138851986274 / std::sqrt(11.0), 1e-12},
        {"Z.TEST(A1:A3, 2)", 0.5},
        {"ZTEST({1, 2, 3}, 1, 1)", 0.5 * std::erfc(std::sqrt(1.5))},
        {"Z.TEST({1, 2, 3}, 2, )", 0.5},  // an empty sigma slot uses the sample deviation
        {"T.TEST({1, 2, 3, 4}, {2, 2, 4, 6}, 2, 1)", t6},
        {"T.TEST({1, 2, 3, 4}, {2, 2, 4, 6}, 1, 1)", t6 / 2},
        {"TTEST({1, 2, 3, 4}, {2, 2, 4, 6}, 2.5, 1.9)", t6},
        {"T.TEST({1, 2, 3}, {4, 5, 6}, 2, 2)", t2, 1e-13},
        {"T.TEST({1, 2, 3}, {4, 5, 6}, 2, 3)", t2, 1e-13},
        // Paired: the text in C2 drops its position; pairs (1, 1), (3, 5), (2, 2)... here A1:A3 vs C1:C3.
        {"T.TEST(A1:A3, C1:C3, 2, 1)", Special::tTwoTail(1, 1)},
        {"F.TEST({1, 2, 3}, {4, 5, 6})", 1},
        {"FTEST({1, 2, 3}, {2, 4, 6})", 0.4, 1e-13},
        {"CHISQ.TEST({10, 20, 30, 40}, {25, 25, 25, 25})", Special::gammaQ(1.5, 10)},
        {"CHITEST({1, 2; 3, 4}, {1, 2; 3, 4})", 1},
        {"CHISQ.TEST({1, 2, 3; 4, 5, 6}, {2, 2, 2; 5, 5, 5})",
         Special::gammaQ(1, 0.5 * (0.5 + 0.5 + 0.2 + 0.2))},
        // Paired differences near 1e8 whose rounding (7e-9) would be comparable to their spread (0.4) times
        // 1e-8; reference from the exact differences at 50 digits.
        {"T.TEST({100000000.5, 100000001.25, 100000000.75, 100000002}, {0.1, 0.3, 0.2, 0.7}, 2, 1)",
         1.8475945176544982e-26, 1e-14},
    };
    for (const auto& c : cases) expectNumber(c.formula, c.expected, c.rel);
}

TEST_F(StatTestsTests, Errors) {
    // Order matters in several rows. An error inside the z-test data beats a bad second argument,
    // and a size of 0.5 truncates to 0 and gives #NUM!, while a size of 1 reaches the division by
    // zero. CHISQ.TEST compares shapes, not just counts, so 2x2 against 4x1 is #N/A.
    const std::vector<ErrorCase> cases = {
        {"CONFIDENCE(0, 1, 1)", CellError::num},
        {"CONFIDENCE(0.05, 1, 0.5)", CellError::num},
        {"CONFIDENCE.T(0.05, 1, 1)", CellError::div0},
        {"CONFIDENCE.T(0.05, 1, 0.5)", CellError::num},
        {"CONFIDENCE.T(0.05, -1, 5)", CellError::num},
        {"Z.TEST(B1:B3, 2)", CellError::num},
        {"Z.TEST(D1:D5, 2)", CellError::na},
        {"Z.TEST({4}, 2)", CellError::div0},
        {"Z.TEST({4}, 2, 0)", CellError::num},
        {"Z.TEST({1, #N/A}, \"x\")", CellError::na},
        {"Z.TEST({1, 2}, \"x\")", CellError::value},
        {"T.TEST(A1:A3, B1:B3, 3, 1)", CellError::num},
        {"T.TEST(A1:A3, B1:B3, 2, 4)", CellError::num},
        {"T.TEST({#N/A}, B1:B3, 2, 0)", CellError::num},  // the flags are checked before the data is read
        {"T.TEST(A1:A3, C1:C4, 2, 1)", CellError::na},
        {"T.TEST({1, 2}, {2, 3}, 2, 1)", CellError::div0},  // constant differences
        {"T.TEST({1}, {2, 3}, 2, 2)", CellError::div0},
        {"T.TEST(B1:B3, B1:B3, 2, 2)", CellError::div0},
        {"T.TEST(B1:B3, B1:B3, 2, 3)", CellError::div0},
        {"F.TEST({1}, {1, 2})", CellError::div0},
        {"F.TEST(B1:B3, A1:A3)", CellError::div0},
        {"CHISQ.TEST({1, 2; 3, 4}, {1; 2; 3; 4})", CellError::na},
        {"CHISQ.TEST(5, 5)", CellError::na},
        {"CHISQ.TEST({1, 2}, {0, 2})", CellError::div0},
        {"CHISQ.TEST({1, 2}, {-1, 2})", CellError::num},
        {"CHISQ.TEST({1, #DIV/0!}, {#N/A, 2})", CellError::na},
    };
    for (const auto& c : cases) expectError(c.formula, c.error);
}

}  // namespace
