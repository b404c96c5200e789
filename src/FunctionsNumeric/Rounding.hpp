#pragma once

// Rounding to a number of decimal digits that follows the value's 15-significant-digit decimal form near a
// rounding boundary, and the snapping steps of rounding to a multiple.

#include <cstdint>
#include <expected>

#include "DiduzCore/Model/Value.hpp"

namespace FunctionsNumeric::Rounding {

// The direction of a digit rounding.
enum class Mode : std::uint8_t {
    nearest,  // half away from zero
    up,       // away from zero
    down,     // toward zero
};

// A digit count: #NUM! when not finite; otherwise truncated and clamped to -400 ... 400.
std::expected<int, DiduzCore::CellError> digits(double v);

// x rounded to d decimal digits (negative d: to tens, hundreds, ...). Never fails.
double round(double x, int d, Mode mode);

// The snapped ceiling / floor of a quotient: a quotient within a relative 1e-14 of a whole number counts as
// that whole number.
double snappedCeil(double q);
double snappedFloor(double q);

}  // namespace FunctionsNumeric::Rounding
