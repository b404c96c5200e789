#pragma once

// The modified Bessel functions of integer order: I by its power series, K by the trapezoidal rule on its
// integral representation. Pure and stateless.

#include <cstdint>

namespace FunctionsNumeric::Bessel {

// I_n(x) for a whole order n >= 0.
double i(double x, std::int64_t n);

// K_n(x) for x > 0 and a whole order n >= 0.
double k(double x, std::int64_t n);

}  // namespace FunctionsNumeric::Bessel
