#pragma once

// Where ticks, gridlines and labels stand: linear ticks on nice 1-2-5 steps, logarithmic ticks on
// whole powers, and date ticks on calendar units. Pure functions; none throws, and degenerate
// input gives a defined, bounded result (linear lists hold at most 2001 values, date lists 5000).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DiduzCharts/Render/DateTickUnit.hpp"

namespace DiduzCharts {

// A nice step mantissa × 10^exponent (mantissa 1, 2 or 5). A negative exponent is applied as a
// division by 10^-exponent, so 0.1, 0.2 and 0.05 are the doubles nearest those decimals.
struct NiceStep {
    int mantissa = 1;
    int exponent = 0;
    double value() const;
    friend bool operator==(const NiceStep&, const NiceStep&) = default;
};

struct DateTicks {
    std::vector<double> values;  // date serials, ascending
    DateTickUnit unit = DateTickUnit::day;
    std::int64_t step = 1;  // units between two ticks
    friend bool operator==(const DateTicks&, const DateTicks&) = default;
    std::size_t hash() const;
};

struct LogTicks {
    std::vector<double> major;
    std::vector<double> minor;
};

namespace Ticks {

// The smallest of 1, 2, 5, 10 × 10^e not below range / maxIntervals (relative tolerance 1e-10);
// (1, 0) for a range that is not finite and positive. maxIntervals below 2 counts as 1.
NiceStep niceStep(double range, int maxIntervals);
// niceStep of max - min, refined (at most four times) until two multiples lie in [min, max].
NiceStep niceStep(double min, double max, int maxIntervals);

// Multiples of the step: inside [min, max], or with `extend` reaching out to whole steps at or
// beyond both ends. [min, max] unchanged when more than 2001 ticks or huge indexes would result.
std::vector<double> linear(double min, double max, NiceStep step, bool extend);
// Empty for non-finite bounds, [min] for equal bounds, otherwise nice ticks of the ordered range.
std::vector<double> linear(double min, double max, int maxIntervals, bool extend);
// A caller's explicit step: multiples of it in [min, max]; empty for a step that is not finite
// and positive, reversed bounds, or more than 2000 intervals.
std::vector<double> linear(double min, double max, double step);

// Whole powers of `base` in [min, max], thinned to about maxTicks; for base 10, 1-2-5 majors when
// the range holds fewer than two powers, and 2..9 minors per decade when no power is skipped.
// Both lists empty unless 0 < min < max, both finite, and base > 1.
LogTicks log(double min, double max, double base, int maxTicks);

// The finest calendar unit and step whose ticks over [min, max] number at most max(maxTicks, 2).
// (empty, day, 1) for bounds outside the date range or max <= min; (empty, year, 1000) when no
// unit fits.
DateTicks date(double min, double max, int maxTicks, bool date1904);
// The ticks of one unit and step over [min, max] (at most 5000). A step below 1 counts as 1.
std::vector<double> dateTicks(double min, double max, DateTickUnit unit, std::int64_t step, bool date1904);

}  // namespace Ticks

}  // namespace DiduzCharts
