/*
 * Reads one operand as a scalar or a day serial, handing failures on as unexpected errors. Dates
 * go through value(), so error values are already raised there.
 */
#include "FunctionsLookup/Args.hpp"

#include <cmath>

namespace FunctionsLookup {

Eval<Value> Args::value(std::size_t i) const {
    if (i >= ops.size()) return Value();
    auto v = ctx.deref(ops[i]);
    if (!v) return std::unexpected(v.error());
    Value s = v->scalar();
    if (s.isError()) return std::unexpected(s.asError());
    return s;
}

Eval<double> Args::date(std::size_t i) const {
    auto v = value(i);
    if (!v) return std::unexpected(v.error());
    if (v->isText()) return std::unexpected(CellError::value);
    auto x = v->num();
    if (!x) return std::unexpected(x.error());
    const double d = std::floor(*x);
    // The negated form also refuses NaN; 2958465.9 was floored and passes.
    if (!(d >= 0 && d < 2958466)) return std::unexpected(CellError::num);
    return d;
}

}  // namespace FunctionsLookup
