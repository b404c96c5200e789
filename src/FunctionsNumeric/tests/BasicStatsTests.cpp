/*
 * Checks the statistical worksheet functions by evaluating formulas against a small sheet and
 * comparing the number, error or array that comes back. SetUp fills the cells before each test,
 * and most tests then run a table of formulas through expectNumber or expectError. Cells left
 * unfilled, such as B5:B9, serve as empty input, so filling them would change what several cases
 * mean. Separate tests cover extreme magnitudes, error codes and results that are arrays.
 */
#include <cmath>
#include <vector>

#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace {

using namespace FunctionsNumeric::Testing;
using DiduzCore::ArrayValue;
using DiduzCore::CellError;

class BasicStatsTests : public NumericFixture {
  protected:
    void SetUp() override {
        // A1:A4 = 1, 2, "text", TRUE; B1:B3 only text; C1:C10 = 1..10.
        put("A1", Value::num(1));
        put("A2", Value::num(2));
        put("A3", Value::text("text"));
        put("A4", Value::boolean(true));
        put("B1", Value::text("a"));
        put("B2", Value::text("b"));
        // The squared deviations of 1 to 10 sum to 82.5, and 82.5 / 9 is the 55 / 6 under the root
        // expected for STDEV.S.
        for (int i = 1; i <= 10; ++i) put("C" + std::to_string(i), Value::num(i));
        put("D1", Value::num(4));
        // Lets a reference carry an error into a formula; the D1:D2 case in Errors depends on it.
        put("D2", Value::error(CellError::div0));
    }
};

// The middle pair's mean must not pass through their sum, which overflows near the largest double.
TEST_F(BasicStatsTests, MedianOfValuesNearTheLargestDouble) {
    for (int i = 1; i <= 6; ++i) put("E" + std::to_string(i), Value::num(1e308));
    // In the second case the sorted middle pair is 1.6e308 and 1.7e308: their sum, 3.3e308, is
    // beyond the largest double (about 1.8e308), yet their mean is 1.65e308. The third case has a
    // middle pair of opposite signs that cancels to 0.
    const std::vector<NumberCase> cases = {
        {"MEDIAN(E1:E6)", 1e308},
        {"MEDIAN(1.6E308, 1.7E308, 1.79E308, -1)", 1.65e308},
        {"MEDIAN(-1.7E308, -1.6E308, 1.6E308, 1.7E308)", 0},
        {"MEDIAN(-1.79E308, -1.6E308)", -1.695e308},
    };
    for (const auto& c : cases) expectNumber(c.formula, c.expected, c.rel);
}

TEST_F(BasicStatsTests, Values) {
    // Text and booleans in references are skipped by the plain functions, so MEDIAN(A1:A4, 7) sees
    // 1, 2 and 7, while the A forms count text as 0 and TRUE as 1. Typed arguments do convert: "2"
    // and TRUE are numbers in STDEV and VAR.P. TRIMMEAN of four values at 0.5 drops two, the 1 and
    // the 100, leaving a mean of 2.5. PROB with its limits reversed is 0, not an error.
    const std::vector<NumberCase> cases = {
        {"MEDIAN(1, 2, 3, 4)", 2.5},
        {"MEDIAN(A1:A4, 7)", 2},
        {"MODE(2, 1, 1, 2)", 2},
        {"MODE.SNGL(3, 1, 1)", 1},
        {"STDEV(1, \"2\", 3)", 1},
        {"STDEV.S(C1:C10)", std::sqrt(55.0 / 6)},
        {"STDEVP(5)", 0},
        {"STDEV.P(1, 3)", 1},
        {"VAR(1, 2, 3, 4)", 5.0 / 3},
        {"VAR.S(1, , 3)", 7.0 / 3},  // an omitted argument counts as 0
        {"VARP(1, 2, 3, 4)", 1.25},
        {"VAR.P(TRUE, 3)", 1},
        {"STDEVA(A1:A4)", std::sqrt(2.0 / 3)},  // 1, 2, 0, 1
        {"STDEVPA(A1:A4)", std::sqrt(0.5)},
        {"VARA(A1:A4)", 2.0 / 3},
        {"VARPA(A1:A4)", 0.5},
        {"AVERAGEA(A1:A4)", 1},
        {"MAXA(B1:B2)", 0},
        {"MAXA(B5:B9)", 0},
        {"MINA(A1:A4, 5)", 0},
        {"AVEDEV(1, 2, 3, 6)", 1.5},
        {"DEVSQ(1, 2, 3, 4)", 5},
        {"GEOMEAN(2, 8)", 4},
        {"HARMEAN(1, 2, 4)", 12.0 / 7},
        {"SKEW(1, 2, 3)", 0},
        {"KURT(1, 2, 3, 4)", -1.2, 1e-13},
        {"TRIMMEAN(C1:C10, 0.2)", 5.5},
        {"TRIMMEAN({1, 2, 3, 100}, 0.5)", 2.5},
        {"TRIMMEAN(C1:C10, 0)", 5.5},
        {"STANDARDIZE(5, 3, 2)", 1},
        {"FISHER(0.5)", std::atanh(0.5)},
        {"FISHERINV(FISHER(0.3))", 0.3},
        {"PROB({1, 2, 3}, {0.2, 0.3, 0.5}, 2)", 0.3},
        {"PROB({1, 2, 3}, {0.2, 0.3, 0.5}, 2, 3)", 0.8},
        {"PROB({1, 2, 3}, {0.2, 0.3, 0.5}, 3, 2)", 0},
    };
    for (const auto& c : cases) expectNumber(c.formula, c.expected, c.rel);
}

// Data far from 1 in magnitude (squares below the double range) and data with a large common offset (where
// the rounding of the mean is comparable to the spread): the deviations keep their precision.
TEST_F(BasicStatsTests, TinyAndOffsetData) {
    // Squaring 1e-300 directly would give 0. In the offset data the quarters are exact in double
    // but the mean, 1e9 + 2/3, is not. The deviations in twelfths have squares summing to 78/144,
    // and halving that gives the variance 13/48; their absolute values sum to 14/12, and a third
    // of that is 7/18.
    const std::vector<NumberCase> cases = {
        {"STDEV.S(1E-300, 2E-300, 3E-300, 5E-300)", 1.7078251276599331e-300, 2e-15},
        {"STDEV.P(1E-300, 2E-300, 3E-300, 5E-300)", 1.4790199457749040e-300, 2e-15},
        {"SKEW(1E-300, 2E-300, 3E-300, 5E-300)", 0.75283719913172535, 1e-14},
        {"KURT(1E-300, 2E-300, 3E-300, 5E-300)", 0.34285714285714200, 1e-14},
        {"GEOMEAN(1E-300, 2E-300, 3E-300, 5E-300)", 2.340347319320716e-300, 2e-15},
        {"GEOMEAN(1E150, 2E150, 4E150)", 2e150, 2e-15},
        // 1e9 + {1/4, 1/2, 5/4}: deviations {-5, -2, 7} / 12
        {"VAR.S(1000000000.25, 1000000000.5, 1000000001.25)", 13.0 / 48, 1e-15},
        {"AVEDEV(1000000000.25, 1000000000.5, 1000000001.25)", 7.0 / 18, 1e-15},
        {"SKEW(1000000000.25, 1000000000.5, 1000000001.25)", 1.2933427807333961, 1e-14},
    };
    for (const auto& c : cases) expectNumber(c.formula, c.expected, c.rel);
}

TEST_F(BasicStatsTests, Errors) {
    // The same mistake can give different codes. Referenced text is skipped, so VAR(B1:B2) runs
    // out of values and is #DIV/0!, while typed "two" is #VALUE!. PROB gives #NUM! when the
    // probabilities sum to 0.99, and also for 1.5 and -0.5, which sum to 1 but lie outside 0 to 1;
    // lists of unequal length are #N/A.
    const std::vector<ErrorCase> cases = {
        {"STDEV(5)", CellError::div0},
        {"VAR(B1:B2)", CellError::div0},
        {"STDEV(1, \"two\", 3)", CellError::value},
        {"STDEV(C1:C3, D1:D2)", CellError::div0},  // the referenced error comes first
        {"MEDIAN(B1:B2)", CellError::num},
        {"MODE(1, 2, 3)", CellError::na},
        {"MODE.MULT(1, 2, 3)", CellError::na},
        {"AVERAGEA(B5:B9)", CellError::div0},
        {"STDEVP(B1:B2)", CellError::div0},
        {"AVEDEV(B1:B2)", CellError::num},
        {"DEVSQ(B1:B2)", CellError::num},
        {"GEOMEAN(4, 0)", CellError::num},
        {"HARMEAN(1, -2)", CellError::num},
        {"SKEW(2, 2, 2)", CellError::div0},
        {"SKEW.P(5)", CellError::div0},
        {"KURT(1, 2, 3)", CellError::div0},
        {"TRIMMEAN(C1:C10, 1)", CellError::num},
        {"TRIMMEAN(C1:C10, -0.1)", CellError::num},
        {"TRIMMEAN(B1:B2, 0.1)", CellError::num},
        {"TRIMMEAN(C1:C10, \"x\")", CellError::value},
        {"STANDARDIZE(1, 0, 0)", CellError::num},
        {"FISHER(1)", CellError::num},
        {"PROB({1, 2, 3}, {0.2, 0.3, 0.49}, 2)", CellError::num},
        {"PROB({1, 2, 3}, {0.2, 0.3}, 2)", CellError::na},
        {"PROB({1, 2}, {1.5, -0.5}, 2)", CellError::num},
        {"MEDIAN(Sheet9!A1:A3)", CellError::ref},
    };
    for (const auto& c : cases) expectError(c.formula, c.error);
}

TEST_F(BasicStatsTests, ArrayResults) {
    // Both values occur twice, so the column follows first appearance, 2 before 1, rather than
    // size.
    Value modes = eval("MODE.MULT(2, 1, 1, 2)");
    EXPECT_TRUE(modes == Value::array(ArrayValue::fromColumn({Value::num(2), Value::num(1)}))) << show(modes);
    expectNumber("MODE.MULT(1, 2, 2)", 2);  // a single mode is a plain number
    // The result has one more row than there are bins: 1 and 2 fall in the first, 3 and 4 in the
    // second, and 5 goes to the extra row for values above the last bin.
    Value f = eval("FREQUENCY({1, 2, 3, 4, 5}, {2, 4})");
    EXPECT_TRUE(f == Value::array(ArrayValue::fromColumn({Value::num(2), Value::num(2), Value::num(1)})))
        << show(f);
    // Bins in given order; equal bins: only the first receives counts.
    Value g = eval("FREQUENCY({1, 3, 3, 9}, {4, 2, 2})");
    // The 1 goes to the first bin of 2, both 3s should be read against the bin of 4, and 9 lands
    // in the extra row; the second bin of 2 stays 0.
    EXPECT_TRUE(g == Value::array(ArrayValue::fromColumn(
                         {Value::num(2), Value::num(1), Value::num(0), Value::num(1)})))
        << show(g);
    // B1:B2 holds only text, so there are no bins and all three values land in the extra row.
    Value none = eval("FREQUENCY({1, 2, 3}, B1:B2)");
    EXPECT_TRUE(none == Value::array(ArrayValue::fromColumn({Value::num(3)}))) << show(none);
}

}  // namespace
