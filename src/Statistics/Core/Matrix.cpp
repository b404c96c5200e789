/*
 * Builds, slices, transposes, multiplies, stores and hashes dense row-major matrices of doubles.
 * The code rests on one rule, that data_ holds exactly rows_ times cols_ values, so an entry's
 * offset follows from the shape alone. Constructors and element-wise operators check shapes by
 * assertion only, while the matrix product and JSON decoding check them in every build and throw.
 * BLAS takes column-major arrays, so the product uses the tiled transpose to convert both operands
 * on the way in and the result on the way out.
 */
#include "Statistics/Core/Matrix.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/Detail/HashDouble.hpp"
#include "Statistics/Core/Detail/Shims.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

namespace {

// Serves both as the number of entries of a shape and, as count(i, cols) + j, as the row-major
// offset of entry (i, j). Both factors are widened before multiplying, and neither may be
// negative, since the cast would turn it into a huge size.
std::size_t count(std::int64_t rows, std::int64_t cols) {
    assert(rows >= 0 && cols >= 0);
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

}  // namespace

Matrix::Matrix(std::int64_t rows, std::int64_t cols, double repeating)
    : rows_(rows), cols_(cols), data_(count(rows, cols), repeating) {}

Matrix::Matrix(std::int64_t rows, std::int64_t cols, std::vector<double> data)
    : rows_(rows), cols_(cols), data_(std::move(data)) {
    // Compares data_, not the parameter, which has already been moved from.
    assert(data_.size() == count(rows, cols));
}

// The first list fixes the column count. Two empty lists give a 2 x 0 matrix, not 0 x 0.
Matrix::Matrix(const std::vector<std::vector<double>>& rows) {
    if (rows.empty()) return;
    rows_ = static_cast<std::int64_t>(rows.size());
    cols_ = static_cast<std::int64_t>(rows.front().size());
    data_.reserve(count(rows_, cols_));
    for (const auto& r : rows) {
        assert(static_cast<std::int64_t>(r.size()) == cols_);
        data_.insert(data_.end(), r.begin(), r.end());
    }
}

Matrix Matrix::fromColumns(const std::vector<std::vector<double>>& columns) {
    if (columns.empty()) return {};
    const auto rows = static_cast<std::int64_t>(columns.front().size());
    const auto cols = static_cast<std::int64_t>(columns.size());
    Matrix m(rows, cols, 0.0);
    for (std::int64_t j = 0; j < cols; ++j) {
        assert(static_cast<std::int64_t>(columns[j].size()) == rows);
        // Writes with a stride of cols: columns {1, 2, 3} and {4, 5, 6} become the data 1, 4, 2,
        // 5, 3, 6, with the 4 at offset 0 * 2 + 1 = 1.
        for (std::int64_t i = 0; i < rows; ++i) m.data_[count(i, cols) + j] = columns[j][i];
    }
    return m;
}

Matrix Matrix::identity(std::int64_t n) {
    Matrix m(n, n, 0.0);
    for (std::int64_t i = 0; i < n; ++i) m(i, i) = 1.0;
    return m;
}

Matrix Matrix::diagonal(std::span<const double> values) {
    const auto n = static_cast<std::int64_t>(values.size());
    Matrix m(n, n, 0.0);
    for (std::int64_t i = 0; i < n; ++i) m(i, i) = values[i];
    return m;
}

std::vector<double> Matrix::row(std::int64_t i) const {
    assert(i >= 0 && i < rows_);
    // A row is contiguous, so it is copied as one range of cols_ values starting at i * cols_.
    auto first = data_.begin() + static_cast<std::ptrdiff_t>(count(i, cols_));
    return {first, first + cols_};
}

std::vector<double> Matrix::column(std::int64_t j) const {
    assert(j >= 0 && j < cols_);
    std::vector<double> out(static_cast<std::size_t>(rows_));
    for (std::int64_t i = 0; i < rows_; ++i) out[i] = (*this)(i, j);
    return out;
}

std::vector<std::vector<double>> Matrix::rowArrays() const {
    std::vector<std::vector<double>> out;
    out.reserve(static_cast<std::size_t>(rows_));
    for (std::int64_t i = 0; i < rows_; ++i) out.push_back(row(i));
    return out;
}

std::vector<std::vector<double>> Matrix::columnArrays() const {
    std::vector<std::vector<double>> out;
    out.reserve(static_cast<std::size_t>(cols_));
    for (std::int64_t j = 0; j < cols_; ++j) out.push_back(column(j));
    return out;
}

std::vector<double> Matrix::diagonalValues() const {
    std::vector<double> out;
    // A matrix that is not square has as many diagonal entries as its shorter side, so 2 x 3 gives
    // two.
    for (std::int64_t i = 0; i < std::min(rows_, cols_); ++i) out.push_back((*this)(i, i));
    return out;
}

Matrix Matrix::transposed() const {
    Matrix t(cols_, rows_, 0.0);
    // Square tiles, so that the strided side of the copy stays in cache: a tall design transposed entry by
    // entry touches a new cache line for every value it writes.
    constexpr std::int64_t tile = 32;
    const double* from = data_.data();
    double* to = t.data_.data();
    for (std::int64_t i0 = 0; i0 < rows_; i0 += tile) {
        // The last tile is cut at the edge: 70 rows are taken as 0 to 31, 32 to 63 and 64 to 69.
        const std::int64_t i1 = std::min(rows_, i0 + tile);
        for (std::int64_t j0 = 0; j0 < cols_; j0 += tile) {
            const std::int64_t j1 = std::min(cols_, j0 + tile);
            // The target has rows_ columns, hence its offset j * rows_ + i. In a 2 x 3 matrix,
            // entry (0, 2) moves from offset 2 to offset 2 * 2 + 0 = 4. Having i innermost makes
            // the writes consecutive and the reads strided.
            for (std::int64_t j = j0; j < j1; ++j)
                for (std::int64_t i = i0; i < i1; ++i) to[count(j, rows_) + i] = from[count(i, cols_) + j];
        }
    }
    return t;
}

Matrix Matrix::gram() const { return transposed() * *this; }

Matrix operator*(const Matrix& a, const Matrix& b) {
    constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    // a.cols() also bounds b.rows(), which equals it by the first test, so the three casts to 32
    // bits below cannot truncate.
    if (a.cols() != b.rows() || a.rows() > limit || b.cols() > limit || a.cols() > limit)
        throw StatError::invalidInput("matrix product: shape mismatch");
    // The column-major layout of a matrix is the row-major data of its transpose; the column-major result
    // read as row-major is the transposed product.
    const Matrix at = a.transposed(), bt = b.transposed();
    std::vector<double> c(static_cast<std::size_t>(a.rows()) * static_cast<std::size_t>(b.cols()), 0.0);
    if (Detail::zelk_dgemm(static_cast<std::int32_t>(a.rows()), static_cast<std::int32_t>(b.cols()),
                           static_cast<std::int32_t>(a.cols()), at.data().data(), bt.data().data(), c.data()) != 0)
        throw StatError::notConverged("the BLAS library could not be loaded");
    // For 2 x 3 times 3 x 4, c holds 8 values in column-major order; wrapped as 4 x 2 and
    // transposed, they become the 2 x 4 product.
    return Matrix(b.cols(), a.rows(), std::move(c)).transposed();
}

std::vector<double> operator*(const Matrix& a, std::span<const double> v) {
    assert(static_cast<std::int64_t>(v.size()) == a.cols());
    std::vector<double> out(static_cast<std::size_t>(a.rows()), 0.0);
    for (std::int64_t i = 0; i < a.rows(); ++i) {
        double s = 0;
        for (std::int64_t j = 0; j < a.cols(); ++j) s += a(i, j) * v[j];
        out[i] = s;
    }
    return out;
}

Matrix operator*(const Matrix& a, double s) {
    Matrix out = a;
    for (double& x : out.data()) x *= s;
    return out;
}

Matrix operator+(const Matrix& a, const Matrix& b) {
    assert(a.rows() == b.rows() && a.cols() == b.cols());
    Matrix out = a;
    // One flat index serves both operands, so equal shapes are required and not just equal counts:
    // 2 x 3 and 3 x 2 both hold six values but would pair the wrong entries.
    for (std::size_t i = 0; i < out.data().size(); ++i) out.data()[i] += b.data()[i];
    return out;
}

Matrix operator-(const Matrix& a, const Matrix& b) {
    assert(a.rows() == b.rows() && a.cols() == b.cols());
    Matrix out = a;
    for (std::size_t i = 0; i < out.data().size(); ++i) out.data()[i] -= b.data()[i];
    return out;
}

void to_json(nlohmann::ordered_json& j, const Matrix& m) {
    j = nlohmann::ordered_json::object();
    j["rows"] = m.rows();
    j["cols"] = m.cols();
    j["data"] = JsonNumber::encodeNumbers(m.data());
}

// The target is assigned only in the last statement, so a decode that fails leaves m as it was.
void from_json(const nlohmann::ordered_json& j, Matrix& m) {
    namespace J = Platform::Json;
    const std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    const std::int64_t rows = J::getInteger(J::member(j, "rows"), 0, limit);
    const std::int64_t cols = J::getInteger(J::member(j, "cols"), 0, limit);
    std::int64_t size = 0;
    // Without this test a wrapped product could agree with the data: 2^32 x 2^32 is 2^64, which
    // wraps to 0 and would match an empty array.
    if (__builtin_mul_overflow(rows, cols, &size))
        J::fail("A matrix of " + std::to_string(rows) + " x " + std::to_string(cols) + " entries is too large.");
    const nlohmann::ordered_json& data = J::member(j, "data");
    if (!data.is_array()) J::typeMismatch("Array", data);
    // Checked here because the constructor only asserts the count. A 0 x 5 matrix with an empty
    // array is accepted.
    if (static_cast<std::int64_t>(data.size()) != size)
        J::fail("A " + std::to_string(rows) + " x " + std::to_string(cols) + " matrix needs " + std::to_string(size) +
                " entries but its data holds " + std::to_string(data.size()) + ".");
    m = Matrix(rows, cols, JsonNumber::decodeNumbers(data));
}

}  // namespace Statistics

// The shape goes into the seed first, so 2 x 3 and 3 x 2 matrices with the same data feed
// different values to the hash, as they are unequal under ==.
std::size_t std::hash<Statistics::Matrix>::operator()(const Statistics::Matrix& m) const noexcept {
    std::size_t seed = Platform::hashMix(0, m.rows());
    seed = Platform::hashMix(seed, m.cols());
    return Statistics::Detail::hashDoubles(seed, m.data());
}
