#pragma once

// The statistics kernel: routines over a list of doubles shared by the statistical worksheet functions
// (compensated sum, squared deviations, median, modes, k-th values, percentiles, quartiles, skewness and
// kurtosis). Routines that can fail give a CellError; nothing else fails, and non-finite inputs pass through
// the arithmetic for the callers to turn into #NUM!.

#include <expected>
#include <span>
#include <vector>

#include "DiduzCore/Model/Value.hpp"

namespace FunctionsNumeric::Stats {

using DiduzCore::CellError;
using Result = std::expected<double, CellError>;

// Neumaier-compensated sum; 0 for no values.
double sum(std::span<const double> values);

// The deviations from the mean, x[i] - mean = dev[i] * scale. The mean is carried in two parts (the
// compensated mean and the mean of the residuals from it), so that the deviations of data with a large
// common offset are not shifted by the rounding of the mean. The scale is a power of two bringing the
// largest finite deviation into [1, 2), so that their squares and cubes neither underflow nor overflow; it
// is 1 when every deviation is 0 or some value is not finite. Empty for no values.
struct Deviations {
    std::vector<double> dev;
    double scale = 1;
    // The (compensated) sum of dev[i]^2.
    double sumSquares() const;
};
Deviations deviations(std::span<const double> values);

// Sum of squared deviations from the mean; 0 for no values.
double devsq(std::span<const double> values);

// sqrt(devsq / divisor), computed on the scaled deviations (the square root of a sum of squares that would
// underflow or overflow is still found).
double rootDevsq(std::span<const double> values, double divisor);

// Median; #NUM! when empty.
Result median(std::span<const double> values);

// Every most frequent value (occurring at least twice), in order of first appearance; empty otherwise.
std::vector<double> modes(std::span<const double> values);

// k-th largest / smallest; k is replaced by its ceiling; #NUM! for no values or k outside 1...n.
Result large(std::span<const double> values, double k);
Result small(std::span<const double> values, double k);

// Inclusive (0 <= p <= 1) and exclusive (0 < p < 1) percentiles of an ascending list; #NUM! out of range.
Result percentileInc(std::span<const double> sorted, double p);
Result percentileExc(std::span<const double> sorted, double p);

// Quartiles; quart is truncated toward zero (0...4 inclusive, 1...3 exclusive); #NUM! out of range.
Result quartileInc(std::span<const double> values, double quart);
Result quartileExc(std::span<const double> values, double quart);

// Sample (population false) or population skewness; #DIV/0! for too few values or zero variance.
Result skew(std::span<const double> values, bool population);

// Sample excess kurtosis; #DIV/0! for fewer than 4 values or zero variance.
Result kurt(std::span<const double> values);

// A stably sorted ascending copy.
std::vector<double> sortedAscending(std::span<const double> values);

}  // namespace FunctionsNumeric::Stats
