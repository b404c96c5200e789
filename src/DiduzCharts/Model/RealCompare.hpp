#pragma once

// How chart values compare when they are used as keys or put in order.
//
// Charts are compared before and after an edit or a re-mapping, and resolved data is kept in hash
// maps keyed by data references. Ordinary floating-point equality makes a NaN unequal to itself, so
// a chart holding one would look changed on every comparison and its cached data would never be
// found again. Reals are therefore compared by their bits, with +0 and -0 taken as equal (they
// also hash alike, see DiduzCore::RecordHasher). Where values are put in order, NaN sorts after
// every number, which keeps the order strict and weak (std::sort needs that; a raw `<` with NaN
// is undefined behaviour there).

#include <cmath>
#include <cstdint>
#include <cstring>

namespace DiduzCharts {

constexpr bool realEqual(double a, double b) {
    if (a == b) return true;  // covers +0 == -0
    return __builtin_bit_cast(std::uint64_t, a) == __builtin_bit_cast(std::uint64_t, b);
}

// A strict weak order over all doubles: numbers ascending (-0 and +0 equivalent), every NaN after
// every number and equivalent to every other NaN.
constexpr bool realLess(double a, double b) {
    const bool an = a != a, bn = b != b;
    if (an || bn) return !an && bn;
    return a < b;
}

}  // namespace DiduzCharts
