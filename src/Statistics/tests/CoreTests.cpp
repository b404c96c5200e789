// Errors, report tables, the matrix type, its JSON form and the LAPACK-backed linear algebra.

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/Detail/Shims.hpp"
#include "Statistics/Core/LinearAlgebra.hpp"
#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/StatError.hpp"
#include "TestSupport/Thrown.hpp"

using namespace Statistics;
using DiduzCore::CellError;
using DiduzCore::Value;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

StatError noError() { return StatError::invalidInput("<none>"); }

template <class F>
StatError thrownBy(F&& f) {
    return TestSupport::thrown<StatError>(std::forward<F>(f), noError());
}

void expectNear(const Matrix& got, const Matrix& want, double tol) {
    ASSERT_EQ(got.rows(), want.rows());
    ASSERT_EQ(got.cols(), want.cols());
    for (std::int64_t i = 0; i < got.rows(); ++i)
        for (std::int64_t j = 0; j < got.cols(); ++j) EXPECT_NEAR(got(i, j), want(i, j), tol) << i << "," << j;
}

}  // namespace

TEST(StatError, DescriptionIsPrefixAndMessage) {
    struct Case {
        StatError error;
        const char* description;
    } cases[] = {
        {StatError::invalidInput("x"), "Invalid input: x"},
        {StatError::insufficientData("few"), "Insufficient data: few"},
        {StatError::singular("matrix is singular"), "Singular or ill-conditioned problem: matrix is singular"},
        {StatError::notConverged(""), "Did not converge: "},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.description);
    EXPECT_FALSE(StatError::singular("m") == StatError::notConverged("m"));
    EXPECT_TRUE(StatError::singular("m") == StatError::singular("m"));
}

TEST(Alternative, RawValuesLabelsAndJson) {
    EXPECT_EQ(label(Alternative::less), "one-sided (less)");
    EXPECT_EQ(alternativeFromString("greater"), Alternative::greater);
    EXPECT_FALSE(alternativeFromString("two-sided"));
    EXPECT_FALSE(alternativeFromString("TwoSided"));
    EXPECT_EQ(nlohmann::ordered_json(Alternative::twoSided).dump(), "\"twoSided\"");
    EXPECT_THROW(nlohmann::ordered_json("sideways").get<Alternative>(), Platform::JsonDecodeError);
}

TEST(Report, NumbersBecomeCellsWithoutNonFiniteValues) {
    EXPECT_EQ(Report::num(inf), Value::error(CellError::num));
    EXPECT_EQ(Report::num(-inf), Value::error(CellError::num));
    EXPECT_EQ(Report::num(NaN), Value::error(CellError::na));
    EXPECT_TRUE(std::signbit(Report::num(-0.0).asNumber()));
    EXPECT_TRUE(Report::num(std::optional<double>()).isBlank());
    EXPECT_EQ(Report::row("n", 3), (Row{Value::text("n"), Value::num(3.0)}));
}

TEST(Report, RectangularPadsAndLabelledCallsRowByRow) {
    Table t = Report::rectangular({{Value::num(1)}, {}, {Value::num(1), Value::num(2), Value::num(3)}});
    for (const Row& r : t) EXPECT_EQ(r.size(), 3u);
    EXPECT_TRUE(t[0][2].isBlank());
    EXPECT_TRUE(Report::rectangular({}).empty());
    EXPECT_EQ(Report::rectangular({{}, {}}).size(), 2u);

    int calls = 0;
    Table none = Report::labelled("c", {}, {"a"}, [&](std::size_t, std::size_t) { return ++calls; });
    EXPECT_EQ(none.size(), 1u);
    EXPECT_EQ(calls, 0);
    std::vector<std::pair<std::size_t, std::size_t>> order;
    Table grid = Report::labelled("c", {"r0", "r1"}, {"a", "b"}, [&](std::size_t i, std::size_t j) {
        order.emplace_back(i, j);
        return i * 10.0 + j;
    });
    EXPECT_EQ(order, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(grid[2][2], Value::num(11));
    EXPECT_EQ(Report::formatG(99.9), "99.9");
}

TEST(Matrix, ConstructionAccessAndShapes) {
    EXPECT_EQ(Matrix::identity(0).data().size(), 0u);
    EXPECT_EQ(Matrix::diagonal(std::vector<double>{}).rows(), 0);
    const Matrix m = Matrix::fromColumns({{1, 2}, {3, 4}, {5, 6}});
    EXPECT_EQ(m, Matrix({{1, 3, 5}, {2, 4, 6}}));
    EXPECT_EQ(m.transposed().rows(), 3);
    EXPECT_EQ(m.transposed().transposed(), m);
    EXPECT_EQ(m.diagonalValues(), (std::vector<double>{1, 4}));
    EXPECT_EQ(m.column(2), (std::vector<double>{5, 6}));
    const Matrix g = m.gram();
    EXPECT_EQ(g.rows(), 3);
    EXPECT_EQ(g, g.transposed());
    EXPECT_EQ(g(0, 1), 1 * 3 + 2 * 4);
}

TEST(Matrix, TransposeOfShapesAcrossTiles) {
    // Shapes smaller than, equal to and straddling the copy's 32 x 32 tiles, and empty ones.
    const std::pair<std::int64_t, std::int64_t> shapes[] = {{0, 3},   {3, 0},   {1, 1},   {1, 70},
                                                            {32, 32}, {33, 70}, {100, 21}};
    for (const auto& [rows, cols] : shapes) {
        std::vector<double> data(static_cast<std::size_t>(rows * cols));
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<double>(i) + 0.5;
        const Matrix m(rows, cols, std::move(data));
        const Matrix t = m.transposed();
        ASSERT_EQ(t.rows(), cols);
        ASSERT_EQ(t.cols(), rows);
        for (std::int64_t i = 0; i < rows; ++i)
            for (std::int64_t j = 0; j < cols; ++j) ASSERT_EQ(t(j, i), m(i, j)) << rows << "x" << cols;
    }
}

TEST(Matrix, ProductsWithEmptyInnerSizes) {
    EXPECT_EQ(Matrix(2, 0, 0.0) * Matrix(0, 3, 0.0), Matrix(2, 3, 0.0));
    const Matrix e = Matrix(0, 2, 0.0) * Matrix(2, 3, 1.0);
    EXPECT_EQ(e.rows(), 0);
    EXPECT_EQ(e.cols(), 3);
    EXPECT_EQ(Matrix(2, 0, 0.0) * std::vector<double>{}, (std::vector<double>{0, 0}));
    EXPECT_EQ(Matrix({{1, 2}, {3, 4}}) * Matrix({{5}, {6}}), Matrix({{17}, {39}}));
    EXPECT_THROW(Matrix(2, 3, 0.0) * Matrix(2, 3, 0.0), StatError);
}

TEST(Matrix, JsonRoundTripAndValidatedDecoding) {
    const Matrix m(2, 2, std::vector<double>{1, 2, 3, NaN});
    const nlohmann::ordered_json j = m;
    EXPECT_EQ(j.dump(), R"({"rows":2,"cols":2,"data":[1.0,2.0,3.0,"nan"]})");
    const Matrix back = j.get<Matrix>();
    EXPECT_EQ(back.rows(), 2);
    EXPECT_TRUE(std::isnan(back(1, 1)));
    EXPECT_EQ(nlohmann::ordered_json::parse(R"({"rows":2,"cols":2,"data":[1,2,3,4]})").get<Matrix>(),
              Matrix(2, 2, std::vector<double>{1, 2, 3, 4}));
    // Each of these would read outside the data, or allocate without bound, if trusted.
    const char* bad[] = {
        R"({"rows":2,"cols":2,"data":[1,2,3]})",
        R"({"rows":3000000000,"cols":3000000000,"data":[]})",
        R"({"rows":4611686018427387904,"cols":4,"data":[]})",
        R"({"rows":-1,"cols":2,"data":[]})",
        R"({"rows":1,"cols":1})",
        R"({"rows":1,"cols":1,"data":["x"]})",
    };
    for (const char* text : bad)
        EXPECT_THROW(nlohmann::ordered_json::parse(text).get<Matrix>(), Platform::JsonDecodeError) << text;
}

TEST(LinearAlgebra, FactorisationsReproduceTheirInput) {
    const Matrix a({{2, -1}, {1, 3}, {0, 4}});
    const auto [q, r] = LinearAlgebra::qr(a);
    EXPECT_EQ(q.rows(), 3);
    EXPECT_EQ(r(1, 0), 0);
    expectNear(q * r, a, 1e-12);
    expectNear(q.gram(), Matrix::identity(2), 1e-12);

    const Matrix b({{1, 2, 3}, {4, 5, 6}});
    const auto s = LinearAlgebra::svd(b);
    EXPECT_EQ(s.u.rows(), 2);
    EXPECT_EQ(s.vt.cols(), 3);
    ASSERT_EQ(s.s.size(), 2u);
    EXPECT_GT(s.s[0], s.s[1]);
    expectNear(s.u * Matrix::diagonal(s.s) * s.vt, b, 1e-12);

    const auto e = LinearAlgebra::symmetricEigen(Matrix::diagonal(std::vector<double>{3, 1}));
    EXPECT_EQ(e.values, (std::vector<double>{1, 3}));
    EXPECT_NEAR(std::fabs(e.vectors(1, 0)), 1, 1e-15);

    const Matrix l = LinearAlgebra::cholesky(Matrix({{4, 2}, {2, 3}}));
    expectNear(l, Matrix({{2, 0}, {1, std::sqrt(2.0)}}), 1e-15);
    EXPECT_EQ(l(0, 1), 0);

    const Matrix m({{4, 7}, {2, 6}});
    expectNear(LinearAlgebra::inverse(m) * m, Matrix::identity(2), 1e-14);
    const std::vector<double> x = LinearAlgebra::solve(m, std::vector<double>{1, 2});
    EXPECT_NEAR(4 * x[0] + 7 * x[1], 1, 1e-14);
    EXPECT_NEAR(LinearAlgebra::logDeterminantSPD(Matrix::diagonal(std::vector<double>{4, 9})), std::log(36.0), 1e-14);
    EXPECT_EQ(LinearAlgebra::logDeterminantSPD(Matrix::identity(2)), 0);
    EXPECT_NEAR(LinearAlgebra::conditionNumber(Matrix::identity(3)), 1, 1e-15);
    EXPECT_EQ(LinearAlgebra::conditionNumber(Matrix({{1, 0}, {0, 0}})), inf);
    EXPECT_EQ(LinearAlgebra::backSubstitute(Matrix(0, 0, 0.0), std::vector<double>{}).size(), 0u);
    EXPECT_EQ(LinearAlgebra::backSubstitute(Matrix({{2, 1}, {0, 4}}), std::vector<double>{4, 8}),
              (std::vector<double>{1, 2}));
}

namespace {

// The thin Q and R of one dgeqrf call and dorgqr, for comparison with qr's.
LinearAlgebra::QR dorgqrFactors(const Matrix& a) {
    const auto m = static_cast<std::int32_t>(a.rows()), n = static_cast<std::int32_t>(a.cols());
    std::vector<double> f = a.transposed().data(), tau(static_cast<std::size_t>(n));
    EXPECT_EQ(Detail::zelk_dgeqrf(m, n, f.data(), tau.data()), 0);
    Matrix r(n, n, 0.0);
    for (std::int32_t c = 0; c < n; ++c)
        for (std::int32_t row = 0; row <= c; ++row) r(row, c) = f[static_cast<std::size_t>(c) * m + row];
    EXPECT_EQ(Detail::zelk_dorgqr(m, n, n, f.data(), tau.data()), 0);
    return {Matrix(n, m, std::move(f)).transposed(), std::move(r)};
}

}  // namespace

TEST(LinearAlgebra, ThinQIsTheQOfDorgqr) {
    std::uint64_t state = 7;
    const auto uniforms = [&state](std::size_t count) {
        std::vector<double> out(count);
        for (double& v : out) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            v = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
        }
        return out;
    };
    const std::vector<double> tall = uniforms(70 * 33);
    // Tall and wide enough for the factorisation to be split, with a zero column in the right half.
    Matrix split(3000, 20, uniforms(3000 * 20));
    for (std::int64_t i = 0; i < split.rows(); ++i) split(i, 13) = 0;
    const Matrix cases[] = {
        Matrix(1, 1, 3.0),
        Matrix({{2, -1}, {1, 3}, {0, 4}}),
        Matrix({{4, 1, 2},
                {0, 2, 1},
                {0, 0, 5},
                {0, 0, 0}}),  // already triangular: every reflector is the identity
        Matrix({{1, 0, 2}, {2, 0, 1}, {3, 0, 5}, {4, 0, 1}}),  // a zero column
        Matrix({{1, 1}, {1, 1 + 1e-9}, {1, 1 - 1e-9}}),        // nearly dependent columns
        Matrix(70, 33, tall),                                  // more rows and columns than a transpose tile
        split,
    };
    for (const Matrix& a : cases) {
        SCOPED_TRACE(std::to_string(a.rows()) + "x" + std::to_string(a.cols()));
        const auto [q, r] = LinearAlgebra::qr(a);
        const auto [lapackQ, lapackR] = dorgqrFactors(a);
        expectNear(q, lapackQ, 1e-13);
        expectNear(r, lapackR, 1e-13);
        expectNear(q * r, a, 1e-13);
        expectNear(q.gram(), Matrix::identity(a.cols()), 1e-13);
        for (std::int64_t i = 0; i < r.rows(); ++i)
            for (std::int64_t j = 0; j < i; ++j) EXPECT_EQ(r(i, j), 0);

        // Any block of rows of the compact factor is those rows of q, wherever it starts and ends.
        const LinearAlgebra::Householder h = LinearAlgebra::householder(a);
        EXPECT_EQ(h.r, r);
        const std::int64_t m = a.rows(), n = a.cols();
        const std::pair<std::int64_t, std::int64_t> blocks[] = {
            {0, 0}, {0, 1}, {0, m}, {m - 1, 1}, {std::min<std::int64_t>(1, m - 1), m / 2}};
        for (const auto& [first, count] : blocks) {
            std::vector<double> rows(static_cast<std::size_t>(count * n), NaN);
            h.qRows(first, count, rows.data());
            for (std::int64_t i = 0; i < count; ++i)
                for (std::int64_t j = 0; j < n; ++j)
                    EXPECT_NEAR(rows[static_cast<std::size_t>(i * n + j)], q(first + i, j), 1e-15)
                        << first + i;
        }
        std::vector<double> out(static_cast<std::size_t>(2 * n));
        EXPECT_EQ(thrownBy([&] { h.qRows(m - 1, 2, out.data()); }).message(), "qRows: rows out of range");
        EXPECT_EQ(thrownBy([&] { h.qRows(-1, 1, out.data()); }).message(), "qRows: rows out of range");
    }
}

TEST(LinearAlgebra, ShapeAndNumericalFailures) {
    using K = StatError::Kind;
    struct Case {
        std::function<void()> call;
        K kind;
        const char* message;
    } cases[] = {
        {[] { LinearAlgebra::qr(Matrix(2, 3, 1.0)); }, K::invalidInput, "QR needs rows ≥ columns ≥ 1"},
        {[] { LinearAlgebra::svd(Matrix(0, 3, 0.0)); }, K::invalidInput, "SVD of an empty matrix"},
        {[] { LinearAlgebra::symmetricEigen(Matrix(2, 3, 0.0)); }, K::invalidInput,
         "Eigen-decomposition needs a square matrix"},
        {[] { LinearAlgebra::cholesky(Matrix({{1, 2}, {2, 1}})); }, K::singular, "matrix is not positive definite"},
        {[] { LinearAlgebra::solve(Matrix({{1, 2}, {2, 4}}), std::vector<double>{1, 1}); }, K::singular,
         "matrix is singular"},
        {[] { LinearAlgebra::solve(Matrix::identity(2), std::vector<double>{1, 2, 3}); }, K::invalidInput,
         "solve: shape mismatch"},
        {[] { LinearAlgebra::inverse(Matrix(0, 0, 0.0)); }, K::invalidInput, "inverse needs a square matrix"},
        {[] { LinearAlgebra::inverse(Matrix({{1, 2}, {2, 4}})); }, K::singular, "matrix is singular"},
        {[] { LinearAlgebra::backSubstitute(Matrix({{1, 1}, {0, 0}}), std::vector<double>{1, 1}); }, K::singular,
         "zero pivot in triangular solve"},
        {[] { LinearAlgebra::backSubstitute(Matrix::identity(2), std::vector<double>{1}); }, K::invalidInput,
         "backSubstitute: shape mismatch"},
    };
    for (const auto& c : cases) {
        const StatError e = thrownBy(c.call);
        EXPECT_EQ(e.kind(), c.kind) << c.message;
        EXPECT_EQ(e.message(), c.message);
    }
}

TEST(Hashing, EqualValuesHashAlike) {
    const Matrix a(1, 2, std::vector<double>{0.0, 1.5}), b(1, 2, std::vector<double>{-0.0, 1.5});
    ASSERT_EQ(a, b);
    EXPECT_EQ(std::hash<Matrix>{}(a), std::hash<Matrix>{}(b));
    EXPECT_NE(std::hash<Matrix>{}(Matrix(1, 2, 0.0)), std::hash<Matrix>{}(Matrix(2, 1, 0.0)));
    EXPECT_EQ(std::hash<StatError>{}(StatError::singular("m")), std::hash<StatError>{}(StatError::singular("m")));
    EXPECT_NE(std::hash<StatError>{}(StatError::singular("m")), std::hash<StatError>{}(StatError::notConverged("m")));
}
