#pragma once

// A dense matrix of numbers in row-major order, built from a worksheet argument and turned back into a
// worksheet value; and the positional argument accessor of raw-registered functions.

#include <cstdint>
#include <span>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"

namespace FunctionsNumeric {

using DiduzCore::Eval;
using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::Value;

class Matrix {
  public:
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    // Element (i, j) at i * cols + j; always rows * cols elements.
    std::vector<double> a;

    Matrix() = default;
    // rows x cols zeros.
    Matrix(std::int64_t rows, std::int64_t cols) : rows(rows), cols(cols), a(size(rows, cols), 0.0) {}
    // The elements in row-major order; requires a.size() == rows * cols.
    Matrix(std::int64_t rows, std::int64_t cols, std::vector<double> elements);

    // The matrix of an argument: materialised with EvalContext::array; the first error element raises that
    // error, the first other non-number (text, logical, blank, lambda) #VALUE!.
    static Eval<Matrix> from(EvalContext& ctx, const Operand& operand);
    // From a column-major element list (element (i, j) at j * rows + i).
    static Matrix fromColumnMajor(std::int64_t rows, std::int64_t cols, std::span<const double> columnMajor);

    double operator()(std::int64_t i, std::int64_t j) const {
        return a[static_cast<std::size_t>(i * cols + j)];
    }
    double& operator()(std::int64_t i, std::int64_t j) { return a[static_cast<std::size_t>(i * cols + j)]; }

    // The elements in column-major order.
    std::vector<double> columnMajor() const;
    // A 1 x 1 matrix: its number (#NUM! when not finite); otherwise an array value with #NUM! error elements
    // in place of non-finite elements.
    Value value() const;

  private:
    static std::size_t size(std::int64_t rows, std::int64_t cols) {
        return rows > 0 && cols > 0 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) : 0;
    }
};

namespace Array {

// The value of argument `index` (0-based): blank when the index is past the end or the operand is not a
// plain value (a reference or an omitted argument).
Value val(std::span<const Operand> args, std::size_t index);

}  // namespace Array

}  // namespace FunctionsNumeric
