#include "FunctionsNumeric/LinearAlgebra.hpp"

#include <climits>
#include <cmath>

#include "FunctionsNumeric/NumericLAPACK.hpp"

namespace FunctionsNumeric::LinearAlgebra {

namespace {
// A matrix function that could not run because LAPACK is not installed gives #CALC! (the engine could not
// calculate), not an error that blames the data; the program names the missing library to its user.
constexpr CellError missingLibrary = CellError::calc;

// Dimensions that cross into the C layer are 32-bit; the worksheet limits keep them far below that.
bool fits32(std::int64_t n) {
    return n >= 0 && n <= INT32_MAX;
}
}  // namespace

namespace {
// Row i of C accumulates A(i, k) x row k of B for k = 0, 1, ...: every element is summed in k order. The rows
// never overlap, which lets the compiler vectorise the inner loop.
__attribute__((optimize("tree-vectorize"))) void accumulateRow(double* __restrict ci,
                                                               const double* __restrict ai,
                                                               const double* __restrict b, std::int64_t n,
                                                               std::int64_t m) {
    for (std::int64_t k = 0; k < n; ++k) {
        const double aik = ai[k];
        const double* __restrict bk = b + k * m;
        for (std::int64_t j = 0; j < m; ++j) ci[j] += aik * bk[j];
    }
}
}  // namespace

std::expected<Matrix, CellError> multiply(const Matrix& a, const Matrix& b,
                                          const std::function<void()>& poll) {
    if (a.cols != b.rows) return std::unexpected(CellError::value);
    Matrix c(a.rows, b.cols);
    const std::int64_t n = a.cols, m = b.cols;
    for (std::int64_t i = 0; i < a.rows; ++i) {
        if (poll) poll();
        accumulateRow(c.a.data() + i * m, a.a.data() + i * n, b.a.data(), n, m);
    }
    return c;
}

std::expected<double, CellError> determinant(const Matrix& a) {
    if (a.rows != a.cols || a.rows < 1 || !fits32(a.rows)) return std::unexpected(CellError::value);
    const auto n = static_cast<std::int32_t>(a.rows);
    std::vector<double> cm = a.columnMajor();
    std::vector<std::int32_t> pivots(static_cast<std::size_t>(n));
    std::int32_t status = fn_lapack_lu(n, cm.data(), pivots.data());
    if (status == fn_lapack_missing) return std::unexpected(missingLibrary);
    if (status < 0) return std::unexpected(CellError::value);
    if (status > 0) return 0.0;
    double d = 1;
    for (std::int32_t i = 0; i < n; ++i) {
        d *= cm[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)];
        if (pivots[static_cast<std::size_t>(i)] != i + 1) d = -d;
    }
    return d;
}

std::expected<Matrix, CellError> inverse(const Matrix& a) {
    if (a.rows != a.cols || a.rows < 1 || !fits32(a.rows)) return std::unexpected(CellError::value);
    const auto n = static_cast<std::int32_t>(a.rows);
    std::vector<double> cm = a.columnMajor();
    std::int32_t status = fn_lapack_inverse(n, cm.data());
    if (status == fn_lapack_missing) return std::unexpected(missingLibrary);
    if (status < 0) return std::unexpected(CellError::value);
    if (status > 0) return std::unexpected(CellError::num);
    for (double x : cm)
        if (!std::isfinite(x)) return std::unexpected(CellError::num);
    return Matrix::fromColumnMajor(a.rows, a.cols, cm);
}

std::expected<SVD, CellError> svd(const Matrix& a) {
    const std::int64_t k = std::min(a.rows, a.cols);
    if (k < 1) return std::unexpected(CellError::value);
    if (!fits32(a.rows) || !fits32(a.cols)) return std::unexpected(CellError::num);
    std::vector<double> cm = a.columnMajor();
    std::vector<double> s(static_cast<std::size_t>(k)), u(static_cast<std::size_t>(a.rows * k)),
        vt(static_cast<std::size_t>(k * a.cols));
    std::int32_t status = fn_lapack_svd(static_cast<std::int32_t>(a.rows), static_cast<std::int32_t>(a.cols),
                                        cm.data(), s.data(), u.data(), vt.data());
    if (status == fn_lapack_missing) return std::unexpected(missingLibrary);
    if (status != 0) return std::unexpected(CellError::num);
    return SVD{std::move(s), Matrix::fromColumnMajor(a.rows, k, u), Matrix::fromColumnMajor(k, a.cols, vt)};
}

}  // namespace FunctionsNumeric::LinearAlgebra
