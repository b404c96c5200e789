#pragma once

// Factorials and binomial coefficients shared by the math and statistical functions.

#include <cstdint>
#include <expected>

#include "DiduzCore/Model/Value.hpp"

namespace FunctionsNumeric::MathKit {

// k! for k = 0 ... 170, built once on first use.
const double* factorials();

// The factorial of x rounded down; #NUM! below 0 or above 170.
std::expected<double, DiduzCore::CellError> fact(double x);

// The binomial coefficient of whole numbers n and k (0 when k < 0 or k > n); never fails.
double combin(double n, double k);

// x truncated to an unsigned integer when 0 <= x < 2^53; #NUM! otherwise (negative, too large, NaN).
std::expected<std::uint64_t, DiduzCore::CellError> natural(double x);

// x rounded half away from zero (adds 0.49999999999999994 with x's sign, then truncates).
double roundHalfAway(double x);

}  // namespace FunctionsNumeric::MathKit
