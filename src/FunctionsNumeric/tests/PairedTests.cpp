/*
 * Checks the functions that take two lists of numbers, such as correlation, covariance and the
 * straight-line fit, by evaluating formulas against a few seeded cells. One table holds expected
 * numbers and another expected errors, each run through the fixture's helpers. The last test
 * builds PairMoments directly, to pin the count, means and centred sums on small lists.
 */
#include <cmath>
#include <vector>

#include "FunctionsNumeric/Paired.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace {

using namespace FunctionsNumeric::Testing;
using DiduzCore::CellError;

class PairedTests : public NumericFixture {
  protected:
    void SetUp() override {
        put("A1", Value::num(1));
        // The text makes the second pair unusable, and the 100 beside it in B2 would spoil a slope
        // of 2 if it were still counted.
        put("A2", Value::text("skip"));
        put("A3", Value::num(3));
        put("B1", Value::num(2));
        put("B2", Value::num(100));
        put("B3", Value::num(6));
        // Four numbers in C against three rows in A and B give the error cases lists of unequal
        // length.
        put("C1", Value::num(5));
        put("C2", Value::num(7));
        put("C3", Value::num(9));
        put("C4", Value::num(11));
    }
};

TEST_F(PairedTests, Values) {
    // RSQ by hand: the centred sums are 3 for the products, 2 and 14/3 for the squares, so r2 = 9
    // / (28/3) = 27/28. The same points leave a squared residual of 14/3 - 9/2 = 1/6 over 3 - 2 =
    // 1 degree of freedom, hence the STEYX value.
    const std::vector<NumberCase> cases = {
        {"CORREL({1, 2, 3}, {2, 4, 6})", 1},
        {"PEARSON({1, 2, 3}, {3, 2, 1})", -1},
        {"RSQ({1, 2, 4}, {1, 2, 3})", 27.0 / 28, 1e-14},
        {"COVAR({1, 2, 3}, {2, 4, 6})", 4.0 / 3},
        {"COVARIANCE.P({5}, {7})", 0},
        {"COVARIANCE.S({1, 2, 3}, {2, 4, 6})", 2},
        {"SLOPE({2, 4, 6}, {1, 2, 3})", 2},
        {"INTERCEPT({2, 4, 6}, {1, 2, 3})", 0},
        {"INTERCEPT({3, 5, 7}, {1, 2, 3})", 1},
        {"STEYX({2, 4, 6}, {1, 2, 3})", 0},
        {"STEYX({1, 2, 4}, {1, 2, 3})", std::sqrt(1.0 / 6), 1e-14},
        {"FORECAST(4, {2, 4, 6}, {1, 2, 3})", 8},
        {"FORECAST.LINEAR(0, {2, 4, 6}, {1, 2, 3})", 0},
        // The text in A2 drops the second pair from both sides: pairs (1, 2) and (3, 6).
        {"SLOPE(B1:B3, A1:A3)", 2},
        // Large offsets keep the moments accurate.
        {"SLOPE({1000000001, 1000000002, 1000000003}, {1, 2, 3})", 1},
    };
    // The tolerance is relative, so an expected 0 leaves only the helper's 1e-300 and the result
    // must be zero for practical purposes.
    for (const auto& c : cases) expectNumber(c.formula, c.expected, c.rel);
}

TEST_F(PairedTests, Errors) {
    // Inside arrays the earlier pair's error wins, even from the second list: #DIV/0! in pair one
    // beats #N/A in pair two. Too few pairs divide by zero, as with n - 1 for one pair in
    // COVARIANCE.S and n - 2 for two in STEYX.
    const std::vector<ErrorCase> cases = {
        {"CORREL({1, 2, 3}, {5, 5, 5})", CellError::div0},
        {"CORREL(A1:A3, C1:C4)", CellError::na},
        {"CORREL({1, #N/A}, {#DIV/0!, 2})", CellError::div0},
        {"COVARIANCE.S({1}, {2})", CellError::div0},
        {"COVAR(A2, B2)", CellError::div0},
        {"STEYX({2, 4}, {1, 2})", CellError::div0},
        {"SLOPE({1, 2}, {3, 3})", CellError::div0},
        {"FORECAST(4, {\"a\", \"b\"}, {\"c\", \"d\"})", CellError::na},
        {"FORECAST(4, {1, 2}, {3, 3})", CellError::div0},
        {"FORECAST(\"x\", {1, #N/A}, {1, 2})", CellError::value},
        // An argument that is an error wins over sizes that differ, as in the other programs: an unknown name
        // is #NAME?, not the #N/A of two lists of different lengths.
        {"SLOPE(C1:C4, col2_)", CellError::name},
        {"INTERCEPT(col1_, C1:C4)", CellError::name},
        {"RSQ(C1:C4, col2_)", CellError::name},
        {"PEARSON(C1:C4, col2_)", CellError::name},
        {"CORREL(col1_, A1:A3)", CellError::name},
        {"COVAR(C1:C4, 1/0)", CellError::div0},
        {"COVARIANCE.S(C1:C4, col2_)", CellError::name},
        {"STEYX(C1:C4, col2_)", CellError::name},
        {"FORECAST(1, C1:C4, col2_)", CellError::name},
        {"SLOPE(col1_, 1/0)", CellError::name},  // the first argument's error first
    };
    for (const auto& c : cases) expectError(c.formula, c.error);
}

TEST(PairMomentsTests, Fields) {
    const std::vector<double> x{1, 2, 3}, y{2, 4, 7};
    FunctionsNumeric::PairMoments m(x, y);
    EXPECT_EQ(m.n, 3);
    EXPECT_DOUBLE_EQ(m.meanX, 2);
    EXPECT_DOUBLE_EQ(m.meanY, 13.0 / 3);
    EXPECT_DOUBLE_EQ(m.sxx, 2);
    // The x deviations are -1, 0, 1 and the outer y deviations -7/3 and 8/3, so the products add
    // up to 7/3 + 8/3 = 5.
    EXPECT_DOUBLE_EQ(m.sxy, 5);
    FunctionsNumeric::PairMoments empty({}, {});
    EXPECT_EQ(empty.n, 0);
    EXPECT_EQ(empty.sxx, 0);
}

}  // namespace
