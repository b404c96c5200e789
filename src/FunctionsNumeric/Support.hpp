#pragma once

// Small helpers shared by the implementation files of the numeric library (not part of its interface).

#include <cmath>
#include <expected>
#include <span>
#include <vector>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "DiduzCore/Engine/Registry.hpp"

namespace FunctionsNumeric::Support {

using Args = std::span<const DiduzCore::Operand>;
using Result = std::expected<DiduzCore::Operand, DiduzCore::CellError>;
using ValueResult = std::expected<DiduzCore::Value, DiduzCore::CellError>;

// A number operand; #NUM! when it is not finite.
inline Result number(double x) {
    if (!std::isfinite(x)) return std::unexpected(DiduzCore::CellError::num);
    return DiduzCore::Operand::value(DiduzCore::Value::num(x));
}
inline Result fail(DiduzCore::CellError e) {
    return std::unexpected(e);
}

inline std::vector<DiduzCore::ParamKind> kinds(std::initializer_list<DiduzCore::ParamKind> k) {
    return k;
}

// True when x is finite with magnitude below 9e15, the range in which a double converts to an integer.
inline bool fitsInteger(double x) {
    return std::isfinite(x) && std::fabs(x) < 9e15;
}

}  // namespace FunctionsNumeric::Support
