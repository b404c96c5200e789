#pragma once

// The one ordering of doubles used by every sort in the library: ascending, with every NaN after all
// numbers (infinities included). Plain `<` is not a strict weak ordering once a NaN is present, which is
// undefined behaviour for std::sort and in practice leaves numbers unsorted around the NaN; resampled
// statistics produce NaNs routinely (the skewness of a constant resample), so every sort must use this.

#include <cmath>

namespace Statistics {

struct NaNLast {
    bool operator()(double a, double b) const noexcept {
        if (std::isnan(a)) return false;
        return std::isnan(b) || a < b;
    }
};

inline constexpr NaNLast nanLast{};

}  // namespace Statistics
