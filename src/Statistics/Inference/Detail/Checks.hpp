#pragma once

// Checks shared by the tests and intervals.

#include <cmath>
#include <string>

#include "Platform/Text/NumberText.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics::Inference::Detail {

inline void checkLevel(double level) {
    if (!(level > 0 && level < 1))
        throw StatError::invalidInput("confidence level must be strictly between 0 and 1");
}

// A statistic that finite data still leave NaN (an overflow in the sums) would read as p = 1 through the
// two-sided p-value; it is reported as an error instead.
inline void checkDefined(double statistic) {
    if (std::isnan(statistic))
        throw StatError::invalidInput("the test statistic is undefined for these data (the values overflow)");
}

// A count of degrees of freedom as a decimal integer (truncated); a value no integer can hold is written as a
// double rather than converted.
inline std::string integerText(double x) {
    if (!(std::fabs(x) < 9.2e18)) return Platform::formatDouble(x, 'g', 6);
    return Platform::formatInt(static_cast<std::int64_t>(x));
}

}  // namespace Statistics::Inference::Detail
