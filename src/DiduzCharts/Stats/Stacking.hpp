#pragma once

// Base and top of each piece of stacked and percent-stacked charts, positive and negative values
// in separate stacks per category.

#include <optional>
#include <vector>

#include "DiduzCharts/Model/ChartOptions.hpp"

namespace DiduzCharts {

struct StackSegment {
    double base = 0;
    double top = 0;  // below base for a negative value
    friend bool operator==(const StackSegment&, const StackSegment&) = default;
};

namespace Stacking {

// The same shape as the input: a segment per present value, absent where the value is absent.
// grouped: (0, v). stacked: on the running total of its sign. percent: as stacked, in percent of
// the category's total magnitude (zero-height segments at 0 when that total is 0).
std::vector<std::vector<std::optional<StackSegment>>> stack(const std::vector<std::vector<std::optional<double>>>& series,
                                                            StackMode mode);

}  // namespace Stacking

}  // namespace DiduzCharts
