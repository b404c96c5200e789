#pragma once

// Where a new chart goes on its sheet: at the place asked for when that is free, else past the objects
// that stand there, to the right and then in a new row below, so that no chart covers another.

#include <utility>
#include <vector>

#include "DiduzCore/Model/SheetObject.hpp"

namespace DiduzCharts {

// The first free origin from `origin` for an object of `size` (points), keeping a gap of 16 points to
// every object of `objects`.
std::pair<double, double> freeObjectOrigin(std::pair<double, double> origin, std::pair<double, double> size,
                                           const std::vector<DiduzCore::SheetObject>& objects);

}  // namespace DiduzCharts
