/*
 * Checks order statistics, percentiles and ranks by evaluating formulas over array constants and a
 * small seeded range. Expected numbers and expected errors sit in two tables run through the
 * fixture's helpers, and a list of positions passed to LARGE is checked apart because its result
 * is an array.
 */
#include <vector>

#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace {

using namespace FunctionsNumeric::Testing;
using DiduzCore::ArrayValue;
using DiduzCore::CellError;

class RankTests : public NumericFixture {
  protected:
    void SetUp() override {
        for (int i = 1; i <= 5; ++i) put("A" + std::to_string(i), Value::num(i * 10));
        // B holds a text and a boolean but no number, so B1:B2 acts as an empty data set, and
        // ranking within A1:B5 sees only the five numbers of A.
        put("B1", Value::text("x"));
        put("B2", Value::boolean(true));
    }
};

TEST_F(RankTests, Values) {
    // The inclusive forms interpolate at p * (n - 1) above the first item: quartile 1 of four is
    // 0.75 steps, so 1.75. The exclusive forms use position p * (n + 1): 0.25 * 5 = 1.25.
    // PERCENTRANK cuts digits instead of rounding, so 2/3 gives 0.666, or 0.6 with one digit.
    const std::vector<NumberCase> cases = {
        {"LARGE(A1:A5, 1)", 50},
        {"LARGE(A1:A5, 1.5)", 40},
        {"SMALL(A1:A5, 2)", 20},
        {"SMALL({3, 1, 2}, 3)", 3},
        {"PERCENTILE({1, 2, 3, 4}, 0.5)", 2.5},
        {"PERCENTILE.INC({1, 2, 3, 4}, 1)", 4},
        {"PERCENTILE.EXC({1, 2, 3, 4}, 0.2)", 1},
        {"QUARTILE({1, 2, 3, 4}, 1)", 1.75},
        {"QUARTILE.INC({1, 2, 3, 4}, 4.9)", 4},
        {"QUARTILE.EXC({1, 2, 3, 4}, 1)", 1.25},
        {"RANK(3, {1, 3, 3, 5})", 2},
        {"RANK.EQ(5, {1, 3, 3, 5})", 1},
        {"RANK.AVG(3, {1, 3, 3, 5})", 2.5},
        {"RANK(3, {1, 3, 3, 5}, 1)", 2},
        {"RANK(3, {1, 3, 3, 5}, -1)", 2},
        {"RANK(5, {1, 3, 3, 5}, 1)", 4},
        {"RANK(20, A1:B5)", 4},
        {"PERCENTRANK({1, 2, 3, 4}, 3)", 0.666},
        {"PERCENTRANK({1, 2, 3, 4}, 3, 1)", 0.6},
        {"PERCENTRANK.EXC({1, 2, 3, 4}, 3)", 0.6},
        {"PERCENTRANK({1, 2, 3, 4}, 2.5)", 0.5},
        {"PERCENTRANK.INC({7}, 7)", 1},
        {"PERCENTRANK.INC({1, 2, 2, 3}, 2)", 0.333},
        {"PERCENTRANK.EXC({1, 2, 3, 4}, 1.5, 2)", 0.3},
    };
    for (const auto& c : cases) expectNumber(c.formula, c.expected, c.rel);
    Value three = eval("LARGE(A1:A5, {1, 2, 3})");
    EXPECT_TRUE(three == Value::array(ArrayValue::fromRow({Value::num(50), Value::num(40), Value::num(30)})))
        << show(three);
}

TEST_F(RankTests, Errors) {
    // PERCENTILE.EXC needs a position from 1 to n: 0.1 * 5 = 0.5 falls below the first item and
    // quartile 4 lands on 5, past the last of four. RANK gives #N/A for a number that is not in
    // the list, and TRUE in B2 does not match 1.
    const std::vector<ErrorCase> cases = {
        {"LARGE(A1:A5, 0)", CellError::num},
        {"LARGE(A1:A5, 6)", CellError::num},
        {"SMALL(B1:B2, 1)", CellError::num},
        {"LARGE({1, #N/A}, \"x\")", CellError::na},  // the data's error before the bad k
        {"LARGE({1, 2}, \"x\")", CellError::value},
        {"PERCENTILE({1, 2, 3, 4}, 1.01)", CellError::num},
        {"PERCENTILE.EXC({1, 2, 3, 4}, 0.1)", CellError::num},
        {"QUARTILE.EXC({1, 2, 3, 4}, 4)", CellError::num},
        {"QUARTILE({1, 2, 3, 4}, -1)", CellError::num},
        {"RANK(4, {1, 3, 5})", CellError::na},
        {"RANK(1, B1:B2)", CellError::na},
        {"PERCENTRANK({1, 2, 3, 4}, 5)", CellError::na},
        {"PERCENTRANK({1, 2, 3, 4}, 0)", CellError::na},
        {"PERCENTRANK({1, 2, 3, 4}, 2, 0)", CellError::num},
        {"PERCENTRANK({1, 2, 3, 4}, 2, 1E16)", CellError::num},
        {"PERCENTRANK(B1:B2, 2)", CellError::num},
    };
    for (const auto& c : cases) expectError(c.formula, c.error);
}

}  // namespace
