#pragma once

// Squarified treemaps: one rectangle per positive value, its area proportional to the value,
// rows chosen so that the rectangles stay close to squares. Larger values lie towards the
// top-left corner.

#include <optional>
#include <vector>

#include "DiduzCharts/Canvas/Geometry.hpp"

namespace DiduzCharts::Treemap {

// One entry per value, in input order: a rectangle for every present, finite, positive value the
// layout reached; absent for any other value, and all absent for a rectangle without area.
std::vector<std::optional<Rect>> squarify(const std::vector<std::optional<double>>& values, const Rect& in);

}  // namespace DiduzCharts::Treemap
