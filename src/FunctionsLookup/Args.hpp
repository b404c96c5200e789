#pragma once

// Positional access to a worksheet function's argument operands: as scalar values (errors raised) and as day
// serials. Built on the spot inside an implementation and discarded with it; it owns nothing.

#include <cstddef>
#include <span>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"
#include "DiduzCore/Model/Value.hpp"

namespace FunctionsLookup {

using DiduzCore::CellError;
using DiduzCore::Eval;
using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::Value;

struct Args {
    EvalContext& ctx;
    std::span<const Operand> ops;

    Args(EvalContext& context, std::span<const Operand> operands) : ctx(context), ops(operands) {}

    std::size_t count() const { return ops.size(); }
    // Whether argument i was supplied (it may still be written empty).
    bool has(std::size_t i) const { return i < ops.size(); }
    // Whether argument i was supplied and not written empty.
    bool given(std::size_t i) const { return i < ops.size() && !ops[i].isMissing(); }
    // Whether argument i was written empty (supplied as the missing marker).
    bool writtenEmpty(std::size_t i) const { return i < ops.size() && ops[i].isMissing(); }

    // The scalar of argument i: blank past the last argument; otherwise dereferenced and reduced to its first
    // item. An error value (directly or as that first item) is raised, so the result is never an error.
    Eval<Value> value(std::size_t i) const;

    // Argument i as a day serial: text raises #VALUE!; otherwise the number, rounded down, which must lie in
    // 0 ... 2958465 (#NUM! otherwise).
    Eval<double> date(std::size_t i) const;
};

}  // namespace FunctionsLookup
