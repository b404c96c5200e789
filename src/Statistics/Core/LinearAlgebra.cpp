#include "Statistics/Core/LinearAlgebra.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Statistics/Core/Detail/Shims.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics::LinearAlgebra {

namespace {

// Sizes handed to LAPACK are 32-bit; a larger matrix is refused instead of truncated.
std::int32_t size32(std::int64_t n) {
    if (n > std::numeric_limits<std::int32_t>::max())
        throw StatError::invalidInput("matrix too large for the linear algebra routines");
    return static_cast<std::int32_t>(n);
}

// The column-major layout of a is the row-major data of its transpose.
std::vector<double> columnMajor(const Matrix& a) {
    Matrix t = a.transposed();
    return std::move(t.data());
}

// A column-major rows x cols array back as a row-major matrix.
Matrix fromColumnMajor(std::int64_t rows, std::int64_t cols, std::vector<double> data) {
    return Matrix(cols, rows, std::move(data)).transposed();
}

// T of the compact WY form of n reflectors (column-major m x n at v with leading dimension ldv, unit lower
// trapezoidal with its zeros and ones written out): H1 ... Hn = I - V T Vᵀ with T upper triangular, formed
// column by column as dlarft does, T(i, i) = tau_i and T(0:i, i) = -tau_i T(0:i, 0:i) V(:, 0:i)ᵀ v_i.
Matrix triangularFactor(std::int64_t m, std::int64_t n, const double* v, std::int64_t ldv,
                        const double* tau) {
    const std::int32_t m32 = size32(m), n32 = size32(n);
    // G = VᵀV (column-major n x n): every inner product of two reflectors.
    std::vector<double> g(static_cast<std::size_t>(n * n), 0.0);
    if (Detail::zelk_dgemmGeneral(true, false, n32, n32, m32, 1.0, v, size32(ldv), v, size32(ldv), 0.0,
                                  g.data(), n32) != 0)
        throw StatError::singular("QR factorisation failed");
    Matrix t(n, n, 0.0);
    std::vector<double> w(static_cast<std::size_t>(n), 0.0);
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t j = 0; j < i; ++j)
            w[static_cast<std::size_t>(j)] = -tau[i] * g[static_cast<std::size_t>(i * n + j)];
        for (std::int64_t row = 0; row < i; ++row) {
            double s = 0;
            for (std::int64_t j = row; j < i; ++j) s += t(row, j) * w[static_cast<std::size_t>(j)];
            t(row, i) = s;
        }
        t(i, i) = tau[i];
    }
    return t;
}

// W = T V1ᵀ (column-major n x n) for the reflectors in v (column-major m x n, zeros and ones written out):
// the thin Q is then E - V W, E the first n columns of the identity and V1 the top n x n block of V.
std::vector<double> compactWY(std::int64_t m, std::int64_t n, const std::vector<double>& v,
                              const std::vector<double>& tau) {
    const Matrix t = triangularFactor(m, n, v.data(), m, tau.data());
    const auto at = [m](std::int64_t row, std::int64_t col) {
        return static_cast<std::size_t>(col * m + row);
    };
    std::vector<double> wt(static_cast<std::size_t>(n * n), 0.0);
    for (std::int64_t col = 0; col < n; ++col)
        for (std::int64_t row = 0; row < n; ++row) {
            double s = 0;
            for (std::int64_t j = row; j <= col; ++j) s += t(row, j) * v[at(col, j)];
            wt[static_cast<std::size_t>(col * n + row)] = s;
        }
    return wt;
}

// dgeqrf's factorisation of the column-major m x n block at a (leading dimension lda), with its reflectors
// and R stored as dgeqrf stores them. A tall block with many columns is split in two: the left half is
// factorised, its reflectors are applied to the right half in two matrix products (A2 - V1 T1ᵀ V1ᵀ A2), and
// the right half's lower rows are factorised in turn. The reflectors and R are those of one dgeqrf call up
// to rounding, but the matrix is read about a third fewer times than by dgeqrf's column-by-column updates,
// which go through all the trailing columns for every reflector.
void factorise(std::int64_t m, std::int64_t n, double* a, std::int64_t lda, double* tau, int splits) {
    constexpr std::int64_t tallRows = 2048, wideColumns = 8;
    if (splits == 0 || m < tallRows || n < wideColumns) {
        if (Detail::zelk_dgeqrf(size32(m), size32(n), a, tau, size32(lda)) != 0)
            throw StatError::singular("QR factorisation failed");
        return;
    }
    const std::int64_t n1 = n / 2, n2 = n - n1;
    factorise(m, n1, a, lda, tau, splits - 1);
    // V1 with its unit diagonal and zeros written out over R1, which is put back afterwards.
    std::vector<double> r1(static_cast<std::size_t>(n1 * n1));
    for (std::int64_t c = 0; c < n1; ++c)
        for (std::int64_t row = 0; row <= c; ++row) {
            r1[static_cast<std::size_t>(c * n1 + row)] = a[c * lda + row];
            a[c * lda + row] = row == c ? 1.0 : 0.0;
        }
    const Matrix t = triangularFactor(m, n1, a, lda, tau);
    double* a2 = a + n1 * lda;
    const std::int32_t m32 = size32(m), n1_32 = size32(n1), n2_32 = size32(n2), ld = size32(lda);
    std::vector<double> y(static_cast<std::size_t>(n1 * n2)), z(static_cast<std::size_t>(n1 * n2));
    if (Detail::zelk_dgemmGeneral(true, false, n1_32, n2_32, m32, 1.0, a, ld, a2, ld, 0.0, y.data(), n1_32) !=
        0)
        throw StatError::singular("QR factorisation failed");
    for (std::int64_t c = 0; c < n2; ++c)  // Z = T1ᵀ Y
        for (std::int64_t row = 0; row < n1; ++row) {
            double s = 0;
            for (std::int64_t k = 0; k <= row; ++k) s += t(k, row) * y[static_cast<std::size_t>(c * n1 + k)];
            z[static_cast<std::size_t>(c * n1 + row)] = s;
        }
    if (Detail::zelk_dgemmGeneral(false, false, m32, n2_32, n1_32, -1.0, a, ld, z.data(), n1_32, 1.0, a2,
                                  ld) != 0)
        throw StatError::singular("QR factorisation failed");
    for (std::int64_t c = 0; c < n1; ++c)
        for (std::int64_t row = 0; row <= c; ++row)
            a[c * lda + row] = r1[static_cast<std::size_t>(c * n1 + row)];
    factorise(m - n1, n2, a2 + n1, lda, tau + n1, splits - 1);
}

}  // namespace

Householder householder(const Matrix& a) {
    const std::int64_t m = a.rows(), n = a.cols();
    if (m < n || n < 1) throw StatError::invalidInput("QR needs rows ≥ columns ≥ 1");
    Householder h;
    h.rows = m;
    h.cols = n;
    h.v = columnMajor(a);
    std::vector<double> tau(static_cast<std::size_t>(n), 0.0);
    factorise(m, n, h.v.data(), m, tau.data(), 2);
    h.r = Matrix(n, n, 0.0);
    const auto at = [m](std::int64_t row, std::int64_t col) {
        return static_cast<std::size_t>(col * m + row);
    };
    for (std::int64_t c = 0; c < n; ++c) {
        for (std::int64_t row = 0; row < c; ++row) h.r(row, c) = h.v[at(row, c)], h.v[at(row, c)] = 0;
        h.r(c, c) = h.v[at(c, c)];
        h.v[at(c, c)] = 1;
    }
    h.w = compactWY(m, n, h.v, tau);
    return h;
}

void Householder::qRows(std::int64_t first, std::int64_t count, double* out) const {
    const std::int64_t m = rows, n = cols;
    if (first < 0 || count < 0 || first + count > m)
        throw StatError::invalidInput("qRows: rows out of range");
    std::fill(out, out + count * n, 0.0);
    for (std::int64_t i = first; i < std::min(n, first + count); ++i) out[(i - first) * n + i] = 1;
    // Row-major rows of Q are column-major columns of Qᵀ = Eᵀ - Wᵀ Vᵀ.
    const std::int32_t n32 = static_cast<std::int32_t>(n);
    if (Detail::zelk_dgemmGeneral(true, true, n32, size32(count), n32, -1.0, w.data(), n32, v.data() + first,
                                  static_cast<std::int32_t>(m), 1.0, out, n32) != 0)
        throw StatError::singular("QR factorisation failed");
}

QR qr(const Matrix& a) {
    Householder h = householder(a);
    Matrix q(h.rows, h.cols, 0.0);
    h.qRows(0, h.rows, q.data().data());
    return {std::move(q), std::move(h.r)};
}

SVD svd(const Matrix& a) {
    const std::int64_t m = a.rows(), n = a.cols(), k = std::min(m, n);
    if (k < 1) throw StatError::invalidInput("SVD of an empty matrix");
    const std::int32_t m32 = size32(m), n32 = size32(n);
    std::vector<double> f = columnMajor(a);
    std::vector<double> s(static_cast<std::size_t>(k), 0.0), u(static_cast<std::size_t>(m * k), 0.0),
        vt(static_cast<std::size_t>(k * n), 0.0);
    if (Detail::zelk_dgesdd(m32, n32, f.data(), s.data(), u.data(), vt.data()) != 0)
        throw StatError::notConverged("SVD");
    return {fromColumnMajor(m, k, std::move(u)), std::move(s), fromColumnMajor(k, n, std::move(vt))};
}

SymmetricEigen symmetricEigen(const Matrix& a) {
    const std::int64_t n = a.rows();
    if (n < 1 || n != a.cols()) throw StatError::invalidInput("Eigen-decomposition needs a square matrix");
    std::vector<double> f = columnMajor(a);
    std::vector<double> w(static_cast<std::size_t>(n), 0.0);
    if (Detail::zelk_dsyev(size32(n), f.data(), w.data()) != 0)
        throw StatError::notConverged("symmetric eigen-decomposition");
    return {std::move(w), fromColumnMajor(n, n, std::move(f))};
}

Matrix cholesky(const Matrix& a) {
    const std::int64_t n = a.rows();
    if (n < 1 || n != a.cols()) throw StatError::invalidInput("Cholesky needs a square matrix");
    std::vector<double> f = columnMajor(a);
    if (Detail::zelk_dpotrf(size32(n), f.data()) != 0) throw StatError::singular("matrix is not positive definite");
    Matrix l(n, n, 0.0);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = j; i < n; ++i) l(i, j) = f[static_cast<std::size_t>(j * n + i)];
    return l;
}

Matrix solve(const Matrix& a, const Matrix& b) {
    const std::int64_t n = a.rows();
    if (n < 1 || n != a.cols() || b.rows() != n) throw StatError::invalidInput("solve: shape mismatch");
    std::vector<double> fa = columnMajor(a), fb = columnMajor(b);
    if (Detail::zelk_dgesv(size32(n), size32(b.cols()), fa.data(), fb.data()) != 0)
        throw StatError::singular("matrix is singular");
    return fromColumnMajor(n, b.cols(), std::move(fb));
}

std::vector<double> solve(const Matrix& a, std::span<const double> b) {
    if (a.rows() < 1 || a.rows() != a.cols() || static_cast<std::int64_t>(b.size()) != a.rows())
        throw StatError::invalidInput("solve: shape mismatch");
    return solve(a, Matrix(a.rows(), 1, std::vector<double>(b.begin(), b.end()))).data();
}

Matrix inverse(const Matrix& a) {
    const std::int64_t n = a.rows();
    if (n < 1 || n != a.cols()) throw StatError::invalidInput("inverse needs a square matrix");
    std::vector<double> f = columnMajor(a);
    if (Detail::zelk_dgetri(size32(n), f.data()) != 0) throw StatError::singular("matrix is singular");
    return fromColumnMajor(n, n, std::move(f));
}

double conditionNumber(const Matrix& a) {
    const std::vector<double> s = svd(a).s;
    const double smax = s.front(), smin = s.back();
    return smin > 0 ? smax / smin : std::numeric_limits<double>::infinity();
}

std::vector<double> backSubstitute(const Matrix& r, std::span<const double> b) {
    const std::int64_t n = r.cols();
    if (r.rows() != n || static_cast<std::int64_t>(b.size()) != n)
        throw StatError::invalidInput("backSubstitute: shape mismatch");
    std::vector<double> x(b.begin(), b.end());
    for (std::int64_t i = n - 1; i >= 0; --i) {
        double f = x[i];
        for (std::int64_t j = i + 1; j < n; ++j) f -= r(i, j) * x[j];
        if (r(i, i) == 0) throw StatError::singular("zero pivot in triangular solve");
        x[i] = f / r(i, i);
    }
    return x;
}

double logDeterminantSPD(const Matrix& a) {
    const Matrix l = cholesky(a);
    double s = 0;
    for (std::int64_t i = 0; i < l.rows(); ++i) s += std::log(l(i, i));
    return 2 * s;
}

}  // namespace Statistics::LinearAlgebra
