#pragma once

// Thinning of very long series before they are drawn, on points already in chart coordinates, so
// drawing stays cheap without changing what the eye sees; and monotone curves through points.
//
// Buckets and cells are keyed on doubles (floor of the coordinate over the bucket), never on
// integers: a finite point far off the plot (x = 1e20) would not fit an integer, and cutting a key
// to 32 bits would let a visible point be dropped as the duplicate of an invisible one. When the
// caller passes the plot rectangle, only what lies within it (widened by `visibleMargin`) is
// thinned by position; see each function for what happens outside.

#include <cstddef>
#include <optional>
#include <vector>

#include "DiduzCharts/Canvas/ChartPath.hpp"
#include "DiduzCharts/Canvas/Geometry.hpp"

namespace DiduzCharts {

namespace Decimation {

inline constexpr double visibleMargin = 5;

// For more than `threshold` points (in ascending x) and a positive bucket: for every run of
// consecutive points in one bucket of x, its first, lowest, highest and last point, ascending.
// With `plot`, points left or right of it (beyond the margin) are never merged into a bucket of
// visible points: each stretch of them off one side is one run, so the segments that enter the
// plot keep their outside ends.
std::vector<std::size_t> minMaxIndices(const std::vector<Point>& points, double bucket, std::size_t threshold,
                                       std::optional<Rect> plot = std::nullopt);

// For more than `threshold` points and a positive cell: the first point of every occupied square
// cell, ascending; points with a non-finite coordinate, and with `plot` the points outside it
// (beyond the margin), are dropped, since they draw nothing.
std::vector<std::size_t> occupancyIndices(const std::vector<Point>& points, double cell, std::size_t threshold,
                                          std::optional<Rect> plot = std::nullopt);

}  // namespace Decimation

namespace Interpolation {

// Appends a curve through the points that never overshoots between two of them (Fritsch–Carlson
// tangents); straight lines when the x values are not strictly monotone. The first point is a
// move when moveFirst, else a line.
void addMonotoneCurve(const std::vector<Point>& points, ChartPath& path, bool moveFirst);

}  // namespace Interpolation

}  // namespace DiduzCharts
