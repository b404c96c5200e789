#include <cmath>
#include <vector>

#include "FunctionsNumeric/Regression.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace {

using namespace FunctionsNumeric::Testing;
using DiduzCore::ArrayValue;
using DiduzCore::CellError;
using FunctionsNumeric::LinearFit;
using FunctionsNumeric::Matrix;

class RegressionTests : public NumericFixture {
  protected:
    // The array a formula gives, checked item by item: numbers to an absolute tolerance, errors exactly.
    void expectArray(std::string_view formula, std::int64_t rows, std::int64_t cols, std::vector<Value> want,
                     double tol = 1e-12) {
        Value v = eval(formula);
        ASSERT_TRUE(v.isArray()) << formula << " gave " << show(v);
        const ArrayValue& a = v.asArray();
        ASSERT_EQ(a.rows(), rows) << formula << " gave " << show(v);
        ASSERT_EQ(a.cols(), cols) << formula << " gave " << show(v);
        for (std::size_t i = 0; i < want.size(); ++i) {
            const Value& got = a.items()[i];
            if (want[i].isNumber()) {
                ASSERT_TRUE(got.isNumber()) << formula << " item " << i << " gave " << show(v);
                EXPECT_NEAR(got.asNumber(), want[i].asNumber(), tol) << formula << " item " << i;
            } else {
                EXPECT_TRUE(got == want[i]) << formula << " item " << i << " gave " << show(v);
            }
        }
    }
};

Value n(double x) {
    return Value::num(x);
}
Value e(CellError c) {
    return Value::error(c);
}

TEST_F(RegressionTests, Linest) {
    expectArray("LINEST({1;2;3}, {1;2;3})", 1, 2, {n(1), n(0)});
    expectArray("LINEST({2;4;6})", 1, 2, {n(2), n(0)});
    // y = 1 + 2x exactly: zero residuals, f not finite.
    expectArray("LINEST({3;5;7;9}, {1;2;3;4}, TRUE, TRUE)", 5, 2,
                {n(2), n(1), n(0), n(0), n(1), n(0), e(CellError::num), n(2), n(20), n(0)});
    // y = 2x: the residuals come out as rounding noise, which is no residual either.
    expectArray("LINEST({2;4;6}, {1;2;3}, TRUE, TRUE)", 5, 2,
                {n(2), n(0), n(0), n(0), n(1), n(0), e(CellError::num), n(1), n(8), n(0)});
    expectArray("LINEST({2e9;4e9;6e9}, {1;2;3}, TRUE, TRUE)", 5, 2,
                {n(2e9), n(0), n(0), n(0), n(1), n(0), e(CellError::num), n(1), n(8e18), n(0)}, 1e-3);
    // Two observations, one predictor: no residual degrees of freedom.
    expectArray("LINEST({1;3}, {1;2}, , TRUE)", 5, 2,
                {n(2), n(-1), n(0), n(0), n(1), n(0), e(CellError::num), n(0), n(2), n(0)});
    // Without a constant: intercept 0, its standard error #N/A, r2 against the uncentred sum of squares.
    // y = {1, 2, 2}, x = {1, 2, 3}: slope = 11/14, SSE = 9 - 121/14 = 5/14, r2 = (121/14) / 9.
    expectArray("LINEST({1;2;2}, {1;2;3}, FALSE, TRUE)", 5, 2,
                {n(11.0 / 14), n(0), n(std::sqrt(5.0 / 14 / 2 / 14)), e(CellError::na), n(121.0 / 14 / 9),
                 n(std::sqrt(5.0 / 28)), n((121.0 / 14) / (5.0 / 28)), n(2), n(121.0 / 14), n(5.0 / 14)});
    // Statistics of an ordinary fit: y = {1, 2, 4}, x = {1, 2, 3}.
    // slope 1.5, intercept -2/3, SSE 1/6, SST 14/3, seY sqrt(1/6), slope SE sqrt(1/6)/sqrt(2).
    const double seY = std::sqrt(1.0 / 6);
    expectArray("LINEST({1;2;4}, {1;2;3}, TRUE, TRUE)", 5, 2,
                {n(1.5), n(-2.0 / 3), n(seY / std::sqrt(2.0)), n(seY * std::sqrt(1.0 / 3 + 4.0 / 2)),
                 n((14.0 / 3 - 1.0 / 6) / (14.0 / 3)), n(seY), n((14.0 / 3 - 1.0 / 6) / (1.0 / 6)), n(1),
                 n(14.0 / 3 - 1.0 / 6), n(1.0 / 6)},
                1e-11);
    // Three x columns: the slope of the last column comes first.
    put("A1", n(1));
    put("B1", n(0));
    put("C1", n(0));
    put("D1", n(1 + 2));
    put("A2", n(0));
    put("B2", n(1));
    put("C2", n(0));
    put("D2", n(1 + 3));
    put("A3", n(0));
    put("B3", n(0));
    put("C3", n(1));
    put("D3", n(1 + 5));
    put("A4", n(1));
    put("B4", n(1));
    put("C4", n(1));
    put("D4", n(1 + 10));
    put("A5", n(2));
    put("B5", n(1));
    put("C5", n(0));
    put("D5", n(1 + 7));
    expectArray("LINEST(D1:D5, A1:C5)", 1, 4, {n(5), n(3), n(2), n(1)}, 1e-11);
    // Collinear predictors: finite minimum-norm slopes, standard errors 0.
    put("F1", n(1));
    put("G1", n(2));
    put("H1", n(3));
    put("F2", n(2));
    put("G2", n(4));
    put("H2", n(5));
    put("F3", n(3));
    put("G3", n(6));
    put("H3", n(7));
    put("F4", n(4));
    put("G4", n(8));
    put("H4", n(9));
    expectArray("LINEST(H1:H4, F1:G4, TRUE, TRUE)", 5, 3, {n(0.8), n(0.4), n(1), n(0), n(0)}, 1e-11);
}

TEST_F(RegressionTests, LogestTrendGrowth) {
    expectArray("LOGEST({1;2;4}, {0;1;2})", 1, 2, {n(2), n(1)});
    expectArray("TREND({1;2;3}, {1;2;3}, {4;5})", 2, 1, {n(4), n(5)});
    expectArray("TREND({2;4;6})", 3, 1, {n(2), n(4), n(6)});
    expectArray("GROWTH({1;2;4}, {0;1;2}, 3)", 1, 1, {n(8)}, 1e-11);
    expectArray("TREND({1,2,3}, {1,2,3}, {4,5;6,7})", 2, 2, {n(4), n(5), n(6), n(7)});
    // y in a row, x as two rows of three (observations in columns): new x's of two rows give one row.
    expectArray("TREND({6,7,11}, {1,2,3;0,0,1}, {1,2,3,4;0,0,0,1})", 1, 4, {n(6), n(7), n(8), n(12)}, 1e-11);
    // y in a column, x in two columns: new x's rows are vectors.
    expectArray("TREND({1;2;4;5}, {1,0;2,0;3,1;4,1}, {5,1;6,0})", 2, 1, {n(6), n(6)}, 1e-11);
}

TEST_F(RegressionTests, Errors) {
    put("K1", n(1));
    put("K3", n(3));
    const std::vector<ErrorCase> cases = {
        {"LINEST({1;2}, {1,2;3,4;5,6})", CellError::ref},
        {"LINEST({1,2}, {1,2,3;4,5,6;7,8,9})", CellError::ref},
        {"LINEST({1;2}, {1,2,3})", CellError::ref},
        {"LINEST({1;2}, {1,0,0;0,1,0})", CellError::num},  // three predictors, two observations
        {"LINEST(K1:K3)", CellError::value},               // a blank cell inside known_y's
        {"LINEST({1;\"a\"})", CellError::value},
        {"LINEST({1;#N/A})", CellError::na},
        {"LOGEST({1;0;4}, {0;1;2})", CellError::num},
        {"GROWTH({1;-2;4})", CellError::num},
        {"LINEST({1;2;3}, , \"maybe\")", CellError::value},
        {"TREND({6,7,11}, {1,2,3;0,0,1}, {1,2,3;0,0,1;1,1,1})", CellError::ref},
        {"TREND({1;2;4;5}, {1,0;2,0;3,1;4,1}, {5,1,0})", CellError::ref},
    };
    for (const auto& c : cases) expectError(c.formula, c.error);
}

TEST(LinearFitTests, MeansAreCompensated) {
    // Large offsets: the centred fit keeps the exact answer.
    Matrix x(4, 1, {1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4});
    std::vector<double> y{3e9 + 1, 3e9 + 4, 3e9 + 7, 3e9 + 10};
    auto f = LinearFit::fit(y, x, true);
    ASSERT_TRUE(f.has_value());
    EXPECT_NEAR(f->slopes[0], 3, 1e-6);
    EXPECT_EQ(LinearFit::fit(std::vector<double>{1, 2}, Matrix(3, 1), true).error(), CellError::ref);
}

}  // namespace
