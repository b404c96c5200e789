#pragma once

// Small text helpers of fitted-line equations, shared with the axis label formatter.

#include <cstdint>
#include <string>
#include <string_view>

namespace DiduzCharts {

struct TrendFit {
    // Trailing zeros of a decimal fraction removed, then a trailing "." (2.500 -> 2.5, 3.000 -> 3);
    // a text without "." is returned unchanged.
    static std::string trimZeros(std::string_view text);
    // The decimal digits of n as superscripts, "-" as "⁻" (-12 -> ⁻¹²).
    static std::string superscript(std::int64_t n);
};

}  // namespace DiduzCharts
