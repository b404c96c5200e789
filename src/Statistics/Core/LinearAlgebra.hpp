#pragma once

// Factorisations and solvers over Matrix, each delegated to LAPACK through the shims of
// Statistics/Core/Detail/Shims.hpp. Arguments are never modified. Shapes are checked first and reported as
// StatError::invalidInput; a non-zero LAPACK code (or a failed allocation) is reported with the case and
// message of each function. A matrix with more than 2^31 - 1 rows or columns is refused with invalidInput
// rather than handed to LAPACK with a truncated size.

#include <span>
#include <vector>

#include "Statistics/Core/Matrix.hpp"

namespace Statistics::LinearAlgebra {

struct QR {
    Matrix q;  // rows x cols, orthonormal columns
    Matrix r;  // cols x cols, upper triangular (diagonal signs as LAPACK leaves them)
};
// A Householder factorisation kept in compact form, for callers that read the thin Q a block of rows at a
// time instead of holding all of it: the reflectors V (column-major rows x cols, unit lower trapezoidal),
// W = T V1ᵀ of their compact WY form (column-major cols x cols; Q = E - V W, E the first cols columns of
// the identity) and R as qr gives it.
struct Householder {
    std::int64_t rows = 0, cols = 0;
    std::vector<double> v;
    std::vector<double> w;
    Matrix r;
    // Rows first … first + count - 1 of the thin Q, row-major into out (count x cols values), equal to the
    // same rows of qr's q. invalidInput "qRows: rows out of range".
    void qRows(std::int64_t first, std::int64_t count, double* out) const;
};
struct SVD {
    Matrix u;               // rows x k, k = min(rows, cols)
    std::vector<double> s;  // k singular values, descending
    Matrix vt;              // k x cols
};
struct SymmetricEigen {
    std::vector<double> values;  // ascending
    Matrix vectors;              // column k is the unit eigenvector of values[k]
};

// Thin QR: dgeqrf (a matrix of 2048 rows and 8 columns or more in halves, the right one updated by two
// matrix products), then Q formed from the compact WY form of the reflectors; R and Q are those of dgeqrf
// and dorgqr up to rounding. invalidInput "QR needs rows ≥ columns ≥ 1"; singular "QR factorisation
// failed".
QR qr(const Matrix& a);
// The factorisation of qr without forming Q; throws as qr.
Householder householder(const Matrix& a);
// Thin SVD. invalidInput "SVD of an empty matrix"; notConverged "SVD".
SVD svd(const Matrix& a);
// Reads the upper triangle only. invalidInput "Eigen-decomposition needs a square matrix"; notConverged
// "symmetric eigen-decomposition".
SymmetricEigen symmetricEigen(const Matrix& a);
// Reads the lower triangle only; L has exact zeros above the diagonal. invalidInput "Cholesky needs a square
// matrix"; singular "matrix is not positive definite".
Matrix cholesky(const Matrix& a);
// a X = b by LU with partial pivoting. invalidInput "solve: shape mismatch"; singular "matrix is singular".
Matrix solve(const Matrix& a, const Matrix& b);
std::vector<double> solve(const Matrix& a, std::span<const double> b);
// invalidInput "inverse needs a square matrix"; singular "matrix is singular".
Matrix inverse(const Matrix& a);
// Largest over smallest singular value; +infinity when the smallest is not positive. Throws as svd.
double conditionNumber(const Matrix& a);
// r x = b for upper-triangular r (the strict lower triangle is never read). invalidInput
// "backSubstitute: shape mismatch"; singular "zero pivot in triangular solve".
std::vector<double> backSubstitute(const Matrix& r, std::span<const double> b);
// 2 * sum(log L[i][i]) of the Cholesky factor. Throws as cholesky.
double logDeterminantSPD(const Matrix& a);

}  // namespace Statistics::LinearAlgebra
