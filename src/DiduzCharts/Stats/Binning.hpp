#pragma once

// Histogram bins and Gaussian kernel densities.
//
// Only finite values are binned: an infinite value would make an edge infinite. Spans are checked
// before they are divided (two values near ±1.8e308 are 3.6e308 apart, which is no double), and
// every quotient is clamped before it becomes an integer, so extreme input gives one wide bin
// rather than a division by infinity that silently leaves every value uncounted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "DiduzCharts/Model/ChartOptions.hpp"

namespace DiduzCharts {

struct HistogramBins {
    std::vector<double> edges;          // ascending; n bins have n + 1 edges
    std::vector<std::int64_t> counts;   // one per bin
    std::int64_t total = 0;             // values between the first and last edge

    std::size_t binCount() const { return counts.size(); }
    // One bar height per bin: the count, a density (areas sum to 1) or a share (heights sum to 1).
    std::vector<double> heights(HistogramNormalization normalization) const;
    friend bool operator==(const HistogramBins&, const HistogramBins&) = default;
};

namespace Binning {

inline constexpr std::int64_t maxBins = 2000;

// The bin width the rule suggests; 0 for fixedCount, fixedWidth and no (finite) values.
double width(const std::vector<double>& values, BinRule rule);
// Equal bins over the data range (fixedCount and the width rules) or bins on multiples of the
// width (fixedWidth, doubled until at most 2000 bins); [0, 1] without values; one bin for a range
// that is a single value (widened by 0.5 each side) or too wide to be a double.
std::vector<double> edges(const std::vector<double>& values, BinRule rule, std::int64_t count, double width);
// Bin i holds edges[i] <= v < edges[i + 1]; the last bin also holds the last edge.
HistogramBins count(const std::vector<double>& values, const std::vector<double>& edges);
HistogramBins histogram(const std::vector<double>& values, BinRule rule, std::int64_t count, double width);
// n + 1 evenly spaced values from lo to hi, the last exactly hi; [hi] for n = 0.
std::vector<double> linspace(double lo, double hi, std::int64_t n);

}  // namespace Binning

namespace KDE {

// Absent when the rule cannot give a positive, finite bandwidth.
std::optional<double> bandwidth(const std::vector<double>& values, BandwidthRule rule, double fixed);

struct Curve {
    std::vector<double> x;
    std::vector<double> y;
};
// `points` positions from cut bandwidths below the minimum to cut above the maximum.
Curve curve(const std::vector<double>& values, double bandwidth, std::int64_t points, double cut);
// The Gaussian kernel density at each position, truncated at 8.5 bandwidths.
std::vector<double> density(const std::vector<double>& values, const std::vector<double>& at, double bandwidth);

}  // namespace KDE

}  // namespace DiduzCharts
