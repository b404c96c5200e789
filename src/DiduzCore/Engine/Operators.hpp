#pragma once

// Array lifting and the value operators of formulas.
//
// Operators and most functions are defined on single values and extended to arrays element by element. Two
// operands of different shapes are paired by the stretching rule: a 1 by 1 array gives its item everywhere,
// a one-row array repeats down, a one-column array repeats across, and a position outside an operand gives
// #N/A. The lifting operations never fail: when the element function fails, a cell error becomes that error
// value and any other failure (an exception) becomes #VALUE!, and the lifting goes on. A paired result of
// more than EvalContext::maxMaterializedCells positions is the error value #CALC!.

#include <cmath>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace DiduzCore::Operators {

// The shared #N/A value given for positions outside an operand.
const Value& naValue();

// A comparison operator's result for `c`, the three-way comparison of its operands; #VALUE! for any other
// operator.
inline Value comparison(BinOp op, int c) {
    switch (op) {
        case BinOp::eq:
            return Value::boolean(c == 0);
        case BinOp::ne:
            return Value::boolean(c != 0);
        case BinOp::lt:
            return Value::boolean(c < 0);
        case BinOp::le:
            return Value::boolean(c <= 0);
        case BinOp::gt:
            return Value::boolean(c > 0);
        case BinOp::ge:
            return Value::boolean(c >= 0);
        default:
            return Value::error(CellError::value);
    }
}

// Two numbers through an arithmetic operator (+ - * / ^). A result that is not finite is #NUM! (Value::num
// makes it so); #VALUE! for any other operator.
inline Eval<Value> arithmetic(BinOp op, double a, double b) {
    switch (op) {
        case BinOp::add:
            return Value::num(a + b);
        case BinOp::sub:
            return Value::num(a - b);
        case BinOp::mul:
            return Value::num(a * b);
        case BinOp::div:
            if (b == 0) return std::unexpected(CellError::div0);
            return Value::num(a / b);
        case BinOp::pow:
            if (a == 0) {
                if (b == 0) return std::unexpected(CellError::num);
                if (b < 0) return std::unexpected(CellError::div0);
                return Value::num(0);
            }
            return Value::num(std::pow(a, b));
        default:
            return std::unexpected(CellError::value);
    }
}

// Element (i, j) of an array by the stretching rule; null for a position outside it.
inline const Value* stretchedElement(const ArrayValue& a, std::int64_t i, std::int64_t j) {
    const std::int64_t rows = a.rows(), cols = a.cols();
    const auto& items = a.items();
    if (rows == 1 && cols == 1) return &items[0];
    if (rows == 1) return j < cols ? &items[static_cast<std::size_t>(j)] : nullptr;
    if (cols == 1) return i < rows ? &items[static_cast<std::size_t>(i)] : nullptr;
    if (i < rows && j < cols) return &items[static_cast<std::size_t>(i * cols + j)];
    return nullptr;
}

// Element (i, j) by the stretching rule, #N/A outside.
inline const Value& stretched(const ArrayValue& a, std::int64_t i, std::int64_t j) {
    const Value* v = stretchedElement(a, i, j);
    return v ? *v : naValue();
}

namespace Detail {
// Calls an element function under the catching rule.
template <class F, class... Args>
Value catching(F& f, const Args&... args) {
    try {
        using R = std::invoke_result_t<F&, const Args&...>;
        if constexpr (std::is_same_v<R, Value>) {
            return f(args...);
        } else {
            auto r = f(args...);
            if (!r) return Value::error(r.error());
            return std::move(*r);
        }
    } catch (...) {
        return Value::error(CellError::value);
    }
}
}  // namespace Detail

// An error value unchanged (f not called); an array item by item (error items kept, f not called on them);
// any other value f(v). Element failures become error values.
template <class F>
Value lift1(const Value& v, F&& f) {
    if (v.isError()) return v;
    if (v.isArray()) {
        const ArrayValue& a = v.asArray();
        std::vector<Value> out;
        out.reserve(a.items().size());
        for (const Value& item : a.items()) out.push_back(item.isError() ? item : Detail::catching(f, item));
        return Value::array(ArrayValue(a.rows(), a.cols(), std::move(out)));
    }
    return Detail::catching(f, v);
}

// Two operands paired by the stretching rule; f is called for every position, error elements included.
template <class F>
Value liftKeepingErrors(const Value& a, const Value& b, F&& f) {
    if (a.isArray() && b.isArray()) {
        const ArrayValue& x = a.asArray();
        const ArrayValue& y = b.asArray();
        const std::int64_t rows = std::max(x.rows(), y.rows());
        const std::int64_t cols = std::max(x.cols(), y.cols());
        // Stretching a tall column against a wide row can ask for more cells than any reference may
        // hold; such a result is refused like an oversized reference rather than exhausting memory.
        if (rows * cols > EvalContext::maxMaterializedCells) return Value::error(CellError::calc);
        std::vector<Value> out(static_cast<std::size_t>(rows * cols));
        std::size_t k = 0;
        for (std::int64_t i = 0; i < rows; ++i)
            for (std::int64_t j = 0; j < cols; ++j)
                out[k++] = Detail::catching(f, stretched(x, i, j), stretched(y, i, j));
        return Value::array(ArrayValue(rows, cols, std::move(out)));
    }
    if (a.isArray()) {
        const ArrayValue& x = a.asArray();
        std::vector<Value> out;
        out.reserve(x.items().size());
        for (const Value& item : x.items()) out.push_back(Detail::catching(f, item, b));
        return Value::array(ArrayValue(x.rows(), x.cols(), std::move(out)));
    }
    if (b.isArray()) {
        const ArrayValue& y = b.asArray();
        std::vector<Value> out;
        out.reserve(y.items().size());
        for (const Value& item : y.items()) out.push_back(Detail::catching(f, a, item));
        return Value::array(ArrayValue(y.rows(), y.cols(), std::move(out)));
    }
    return Detail::catching(f, a, b);
}

// As liftKeepingErrors, with errors short-circuited per position: the left error wins, then the right one,
// and only otherwise f is called.
template <class F>
Value lift2(const Value& a, const Value& b, F&& f) {
    auto element = [&f](const Value& l, const Value& r) -> Eval<Value> {
        if (l.isError()) return l;
        if (r.isError()) return r;
        using R = std::invoke_result_t<F&, const Value&, const Value&>;
        if constexpr (std::is_same_v<R, Value>) {
            return f(l, r);
        } else {
            return f(l, r);
        }
    };
    return liftKeepingErrors(a, b, element);
}

// One operator on two values that are not errors. Arithmetic results that are not finite become #NUM!.
Eval<Value> binary(BinOp op, const Value& l, const Value& r);

// The binary operator node's element-wise form: lift2 with `binary` for the operator.
Value applyBinary(BinOp op, const Value& l, const Value& r);

}  // namespace DiduzCore::Operators
