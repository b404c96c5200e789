#pragma once

// Contour geometry of a grid of optional numbers, in grid coordinates (x = column, y = row):
// iso-lines of one level joined into polylines, and filled polygons per band between levels.
// A missing value is a hole: the cells around it contribute nothing.

#include <optional>
#include <vector>

#include "DiduzCharts/Canvas/Geometry.hpp"

namespace DiduzCharts::MarchingSquares {

using Grid = std::vector<std::vector<std::optional<double>>>;

// Polylines where the surface crosses `level`; a closed one repeats its first point at the end.
// Empty unless the grid has at least 2 × 2 nodes in rows of equal length.
std::vector<std::vector<Point>> isolines(const Grid& grid, double level);
// Per band between edges[i] and edges[i + 1], its polygons; empty (no bands at all) for fewer than
// two edges or a grid of the wrong shape.
std::vector<std::vector<std::vector<Point>>> bands(const Grid& grid, const std::vector<double>& edges);

}  // namespace DiduzCharts::MarchingSquares
