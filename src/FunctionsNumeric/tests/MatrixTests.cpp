/*
 * Runs matrix formulas through the workbook fixture, and calls Matrix and LinearAlgebra::svd
 * directly for what a formula result does not show, such as storage order and the factors of a
 * decomposition. A table pairs formulas with expected values or errors, while determinants and an
 * inverse that may round are compared with a tolerance. Another test counts interruption polls to
 * show that an evaluation can be cancelled part way.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "FunctionsNumeric/LinearAlgebra.hpp"
#include "FunctionsNumeric/tests/NumericTestSupport.hpp"

namespace FunctionsNumeric::Testing {
namespace {

using E = CellError;

class MatrixTest : public NumericFixture {};

TEST_F(MatrixTest, ProductsAndArgumentData) {
    put("A1", num(1));
    put("A2", num(2));
    put("B2", num(3));  // B1 empty
    put("C1", err(E::na));
    // A shape mismatch outranks overflow: 1E200 times 1E200 is #NUM! as a 1x1 product, but two 1x2
    // operands give #VALUE!. MUNIT drops the fraction of its size, so 2.9 gives a 2x2 identity.
    std::vector<Case> cases = {
        {"=MMULT({1,2;3,4},{5;6})", col({num(17), num(39)})},
        {"=MMULT({1,2},{3;4})", num(11)},
        {"=MMULT({1,2,3;4,5,6},{1,2,3;4,5,6})", err(E::value)},
        {"=MMULT(A1:B2,{1;1})", err(E::value)},  // an empty cell
        {"=MMULT({1,\"2\"},{1;1})", err(E::value)},
        {"=MMULT({1,TRUE},{1;1})", err(E::value)},
        {"=MMULT(A1:C1,{1;1;1})", err(E::value)},  // B1 empty comes first
        {"=MMULT(C1,{1})", err(E::na)},
        {"=MMULT({1E200},{1E200})", err(E::num)},
        {"=MMULT({1E200,1},{1E200,1})", err(E::value)},
        {"=MINVERSE({2})", num(0.5)},
        {"=MINVERSE({1,2;2,4})", err(E::num)},
        {"=MINVERSE({1,2,3;4,5,6})", err(E::value)},
        {"=MDETERM({1,2;2,4})", num(0)},
        {"=MDETERM({1,2,3})", err(E::value)},
        {"=MDETERM({5})", num(5)},
        {"=MUNIT(1)", num(1)},
        {"=MUNIT(2.9)", grid({{num(1), num(0)}, {num(0), num(1)}})},
        {"=MUNIT(0)", err(E::value)},
        {"=MUNIT(4097)", err(E::calc)},
    };
    EXPECT_CASES(cases);
    EXPECT_TRUE(near(eval("=MDETERM({1,2;3,4})"), -2, 1e-12));
    EXPECT_TRUE(near(eval("=MDETERM({0,1;1,0})"), -1, 1e-15));
    Value inv = eval("=MINVERSE({4,7;2,6})");
    ASSERT_TRUE(inv.isArray()) << show(inv);
    // The determinant is 4*6 - 7*2 = 10, so the inverse is {6,-7;-2,4} / 10, listed row by row as
    // items() holds it.
    const double want[] = {0.6, -0.7, -0.2, 0.4};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(inv.asArray().items()[static_cast<std::size_t>(i)], want[i], 1e-12));
}

TEST_F(MatrixTest, LongLoopsPollTheInterruption) {
    for (int i = 0; i < 70000; ++i) wb->sheets[0]->cells().set(i, 0, DiduzCore::Cell(num(i)));
    int polls = 0;
    // The first poll passes and the second throws, so the formula must poll at least twice to be
    // cancelled.
    ctx->interruption() = [&polls] {
        if (++polls > 1) throw DiduzCore::EvalCancelled();
    };
    // The walk that materialises the column polls once; the product loop polls again.
    EXPECT_THROW(eval("=SUMPRODUCT(A1:A70000,A1:A70000)"), DiduzCore::EvalCancelled);
    // The counter is not reset, so once the first formula has been cancelled a single further poll
    // throws, even for a 2x2 product.
    EXPECT_THROW(eval("=MMULT({1,2;3,4},{1,0;0,1})"), DiduzCore::EvalCancelled);
}

TEST(MatrixType, ConversionsAndValues) {
    Matrix m(2, 3, {1, 2, 3, 4, 5, 6});
    // The constructor takes rows, {1,2,3} then {4,5,6}; reading down the columns gives 1,4, then
    // 2,5, then 3,6.
    EXPECT_EQ(m.columnMajor(), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    Matrix back = Matrix::fromColumnMajor(2, 3, m.columnMajor());
    EXPECT_EQ(back.a, m.a);
    EXPECT_TRUE(Matrix(1, 1, {std::nan("")}).value() == err(E::num));
    // A non-finite element becomes #NUM! in its own place and its neighbours keep their numbers;
    // the 1x1 case above gives a bare error instead of an array.
    Value v = Matrix(2, 2, {1, std::numeric_limits<double>::infinity(), 3, 4}).value();
    EXPECT_TRUE(v == grid({{num(1), err(E::num)}, {num(3), num(4)}})) << show(v);
}

TEST(LinearAlgebraTest, SingularValueDecomposition) {
    Matrix a(3, 2, {3, 0, 0, 4, 0, 0});
    auto d = LinearAlgebra::svd(a);
    ASSERT_TRUE(d.has_value());
    ASSERT_EQ(d->s.size(), 2u);
    // Singular values come largest first, so the 4 of the second column precedes the 3 of the
    // first.
    EXPECT_NEAR(d->s[0], 4, 1e-12);
    EXPECT_NEAR(d->s[1], 3, 1e-12);
    EXPECT_EQ(d->u.rows, 3);
    EXPECT_EQ(d->u.cols, 2);
    EXPECT_EQ(d->vt.rows, 2);
    EXPECT_EQ(d->vt.cols, 2);
    // U diag(s) Vt reproduces A.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            double x = 0;
            // Checking the product instead of the factors matters because a singular vector pair
            // may change sign together and still be a valid answer.
            for (int k = 0; k < 2; ++k) x += d->u(i, k) * d->s[static_cast<std::size_t>(k)] * d->vt(k, j);
            EXPECT_NEAR(x, a(i, j), 1e-12);
        }
    EXPECT_EQ(LinearAlgebra::svd(Matrix()).error(), E::value);
}

}  // namespace
}  // namespace FunctionsNumeric::Testing
