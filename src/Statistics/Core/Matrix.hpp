#pragma once

// The dense matrix of the statistics library: a value type holding rows x cols doubles in row-major order
// (entry (i, j) at data[i * cols + j]). Copies are independent. Shapes and indices are the caller's
// contract (checked by debug assertions only); the library's public entry points check user-supplied
// shapes and throw StatError before calling here.

#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Statistics {

class Matrix {
  public:
    Matrix() = default;
    Matrix(std::int64_t rows, std::int64_t cols, double repeating);
    // data must hold exactly rows * cols values.
    Matrix(std::int64_t rows, std::int64_t cols, std::vector<double> data);
    // One matrix row per inner list (all of one length); no lists give 0 x 0.
    explicit Matrix(const std::vector<std::vector<double>>& rows);
    // One matrix column per inner list (all of one length); no lists give 0 x 0.
    static Matrix fromColumns(const std::vector<std::vector<double>>& columns);
    static Matrix identity(std::int64_t n);
    static Matrix diagonal(std::span<const double> values);

    std::int64_t rows() const noexcept { return rows_; }
    std::int64_t cols() const noexcept { return cols_; }
    const std::vector<double>& data() const noexcept { return data_; }
    std::vector<double>& data() noexcept { return data_; }

    // Inline: the kernels index entries in their innermost loops.
    double operator()(std::int64_t i, std::int64_t j) const {
        assert(i >= 0 && i < rows_ && j >= 0 && j < cols_);
        return data_[static_cast<std::size_t>(i * cols_ + j)];
    }
    double& operator()(std::int64_t i, std::int64_t j) {
        assert(i >= 0 && i < rows_ && j >= 0 && j < cols_);
        return data_[static_cast<std::size_t>(i * cols_ + j)];
    }

    std::vector<double> row(std::int64_t i) const;
    std::vector<double> column(std::int64_t j) const;
    std::vector<std::vector<double>> rowArrays() const;
    std::vector<std::vector<double>> columnArrays() const;
    std::vector<double> diagonalValues() const;
    Matrix transposed() const;
    // AᵀA through the BLAS product.
    Matrix gram() const;

    friend bool operator==(const Matrix& a, const Matrix& b) {
        return a.rows_ == b.rows_ && a.cols_ == b.cols_ && a.data_ == b.data_;
    }

  private:
    std::int64_t rows_ = 0;
    std::int64_t cols_ = 0;
    std::vector<double> data_;
};

// The product through cblas_dgemm. Throws StatError::invalidInput "matrix product: shape mismatch" unless
// left cols = right rows and every size is at most 2^31 - 1 (a truncated size must never reach BLAS), and
// notConverged when BLAS cannot be loaded.
Matrix operator*(const Matrix& a, const Matrix& b);
// Entry i is the plain running sum over j of a(i, j) * v[j]; v holds cols values.
std::vector<double> operator*(const Matrix& a, std::span<const double> v);
inline std::vector<double> operator*(const Matrix& a, const std::vector<double>& v) {
    return a * std::span<const double>(v);
}
Matrix operator*(const Matrix& a, double s);
Matrix operator+(const Matrix& a, const Matrix& b);
Matrix operator-(const Matrix& a, const Matrix& b);

// {"rows": r, "cols": c, "data": [...]} in that order; non-finite entries as "nan", "inf", "-inf".
void to_json(nlohmann::ordered_json& j, const Matrix& m);
// Fails with Platform::JsonDecodeError when a key is missing or mistyped, a size is negative, rows * cols
// overflows, or data does not hold exactly rows * cols numbers: a decoded matrix always keeps the
// invariant that every other operation relies on.
void from_json(const nlohmann::ordered_json& j, Matrix& m);

}  // namespace Statistics

// rows, then cols, then the data (its count, then each entry); consistent with ==.
template <>
struct std::hash<Statistics::Matrix> {
    std::size_t operator()(const Statistics::Matrix& m) const noexcept;
};
