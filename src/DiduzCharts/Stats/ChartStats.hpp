#pragma once

// The descriptive statistics chart marks need: a compensated mean, standard deviations, quantiles
// by four quartile conventions, and the five-number summary of a box plot.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "DiduzCharts/Model/ChartOptions.hpp"

namespace DiduzCharts {

namespace ChartStats {

// Neumaier-compensated; NaN for no values.
double mean(const std::vector<double>& values);
// Divisor n - ddof; NaN when there are not more than ddof values.
double standardDeviation(const std::vector<double>& values, std::int64_t ddof);
// The p quantile (p clamped to 0 ... 1; a NaN p counts as 0) of values sorted ascending; NaN for
// no values.
double quantile(const std::vector<double>& sorted, double p, QuartileMethod method);
double quantileUnsorted(std::vector<double> values, double p, QuartileMethod method);

}  // namespace ChartStats

struct BoxStats {
    std::int64_t count = 0;
    double min = 0, q1 = 0, median = 0, q3 = 0, max = 0, mean = 0;
    double whiskerLow = 0, whiskerHigh = 0;
    std::vector<double> outliers;  // ascending

    double iqr() const { return q3 - q1; }
    // Absent for no values.
    static std::optional<BoxStats> make(std::vector<double> values, QuartileMethod method, WhiskerRule whiskers);
    friend bool operator==(const BoxStats&, const BoxStats&) = default;
};

}  // namespace DiduzCharts
