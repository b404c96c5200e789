/*
 * Evaluates the binary operators of formulas. applyBinary settles errors and single values
 * directly and sends arrays through lift2, which calls binary for each pair of elements that are
 * not errors.
 */
#include "DiduzCore/Engine/Operators.hpp"

#include <cmath>
#include <string>

namespace DiduzCore::Operators {

const Value& naValue() {
    // A function-local static, so the returned reference stays valid after the call and no
    // initialisation order matters.
    static const Value na = Value::error(CellError::na);
    return na;
}

Eval<Value> binary(BinOp op, const Value& l, const Value& r) {
    switch (op) {
        case BinOp::add:
        case BinOp::sub:
        case BinOp::mul:
        case BinOp::div:
        case BinOp::pow: {
            // The left operand is converted first, so its failure wins.
            auto x = l.num();
            if (!x) return std::unexpected(x.error());
            auto y = r.num();
            if (!y) return std::unexpected(y.error());
            return arithmetic(op, *x, *y);
        }
        case BinOp::concat: {
            auto x = l.str();
            if (!x) return std::unexpected(x.error());
            auto y = r.str();
            if (!y) return std::unexpected(y.error());
            std::string s = std::move(*x);
            s += *y;
            return Value::text(s);
        }
        case BinOp::eq:
        case BinOp::ne:
        case BinOp::lt:
        case BinOp::le:
        case BinOp::gt:
        case BinOp::ge:
            return comparison(op, compareValues(l, r));
        // Two plain values cannot form a reference, so the range operator gives #REF! here.
        case BinOp::range:
            return std::unexpected(CellError::ref);
    }
    return std::unexpected(CellError::value);
}

Value applyBinary(BinOp op, const Value& l, const Value& r) {
    // Fast path for the common scalar case.
    if (!l.isArray() && !r.isArray()) {
        // binary expects operands that are not errors, so they are returned here first; with two
        // errors the left one wins, as in lift2.
        if (l.isError()) return l;
        if (r.isError()) return r;
        auto v = binary(op, l, r);
        return v ? std::move(*v) : Value::error(v.error());
    }
    return lift2(l, r, [op](const Value& a, const Value& b) { return binary(op, a, b); });
}

}  // namespace DiduzCore::Operators
