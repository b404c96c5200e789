/*
 * Converts between worksheet values and dense matrices of doubles. An operand is read into
 * row-major storage, calculations work on that, and the result goes back as a number or an array.
 * The column-major conversions are the bridge to routines that store matrices by columns.
 */
#include "FunctionsNumeric/Matrix.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace FunctionsNumeric {

using DiduzCore::ArrayValue;
using DiduzCore::CellError;

Matrix::Matrix(std::int64_t rows, std::int64_t cols, std::vector<double> elements)
    : rows(rows), cols(cols), a(std::move(elements)) {
    // For a zero or negative dimension size() gives 0, so only an empty element list is accepted
    // there.
    if (a.size() != size(rows, cols))
        throw std::invalid_argument("Matrix: element count differs from rows x cols");
}

// Scans in element order and stops at the first element that is not a number, so of several bad
// elements the earliest decides which error is returned.
Eval<Matrix> Matrix::from(EvalContext& ctx, const Operand& operand) {
    auto v = ctx.arrayValue(operand);
    if (!v) return std::unexpected(v.error());
    const ArrayValue& arr = v->asArray();
    std::vector<double> elements;
    elements.reserve(arr.items().size());
    for (const Value& item : arr.items()) {
        if (item.isNumber()) {
            elements.push_back(item.asNumber());
        } else if (item.isError()) {
            return std::unexpected(item.asError());
        } else {
            return std::unexpected(CellError::value);
        }
    }
    Matrix m;
    m.rows = arr.rows();
    m.cols = arr.cols();
    m.a = std::move(elements);
    return m;
}

Matrix Matrix::fromColumnMajor(std::int64_t rows, std::int64_t cols, std::span<const double> columnMajor) {
    Matrix m(rows, cols);
    // In a 2 x 3 matrix, element (1, 2) is read from position 2 * 2 + 1 = 5, while the row-major
    // target is 1 * 3 + 2 = 5; element (1, 0) moves from 1 to 3.
    for (std::int64_t j = 0; j < cols; ++j)
        for (std::int64_t i = 0; i < rows; ++i) m(i, j) = columnMajor[static_cast<std::size_t>(j * rows + i)];
    return m;
}

std::vector<double> Matrix::columnMajor() const {
    std::vector<double> out(a.size());
    for (std::int64_t i = 0; i < rows; ++i)
        for (std::int64_t j = 0; j < cols; ++j) out[static_cast<std::size_t>(j * rows + i)] = (*this)(i, j);
    return out;
}

Value Matrix::value() const {
    if (rows == 1 && cols == 1) return std::isfinite(a[0]) ? Value::num(a[0]) : Value::error(CellError::num);
    std::vector<Value> items;
    items.reserve(a.size());
    // Each element is judged separately, so one overflowed entry does not spoil the rest of the
    // array.
    for (double x : a) items.push_back(std::isfinite(x) ? Value::num(x) : Value::error(CellError::num));
    return Value::array(ArrayValue(rows, cols, std::move(items)));
}

namespace Array {

Value val(std::span<const Operand> args, std::size_t index) {
    // Tested first, so callers may ask for optional arguments that were not supplied.
    if (index >= args.size()) return Value();
    if (const Value* v = args[index].valueIf()) return *v;
    return Value();
}

}  // namespace Array

}  // namespace FunctionsNumeric
