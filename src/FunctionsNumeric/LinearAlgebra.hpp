#pragma once

// Matrix arithmetic of the worksheet matrix functions and the regression functions: products computed
// directly, determinants, inverses and singular value decompositions through LAPACK.

#include <expected>
#include <functional>
#include <vector>

#include "FunctionsNumeric/Matrix.hpp"

namespace FunctionsNumeric::LinearAlgebra {

using DiduzCore::CellError;

// The singular value decomposition of an m x n matrix, k = min(m, n).
struct SVD {
    std::vector<double> s;  // k singular values, non-increasing
    Matrix u;               // m x k, the left singular vectors as columns
    Matrix vt;              // k x n, the right singular vectors as rows
};

// A x B by the plain triple loop (each element summed from k = 0 upward); #VALUE! when A's columns differ
// from B's rows. `poll` (when given) is called once per row of the result, so a long product can be
// interrupted.
std::expected<Matrix, CellError> multiply(const Matrix& a, const Matrix& b,
                                          const std::function<void()>& poll = {});

// The determinant from an LU factorisation; 0 for an exactly singular matrix; #VALUE! unless square and
// non-empty.
std::expected<double, CellError> determinant(const Matrix& a);

// The inverse; #VALUE! unless square and non-empty; #NUM! for a singular matrix or a non-finite element.
std::expected<Matrix, CellError> inverse(const Matrix& a);

// The singular value decomposition; #VALUE! for an empty matrix, #NUM! when LAPACK fails.
std::expected<SVD, CellError> svd(const Matrix& a);

}  // namespace FunctionsNumeric::LinearAlgebra
