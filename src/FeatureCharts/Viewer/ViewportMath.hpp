#pragma once

// Zoom and pan of the chart viewer as pure functions over the layout of the chart as drawn: a zoom by a
// factor about a view point, a drag that pans, a rubber band, and the bounds an export takes from a
// zoomed view. Each gesture moves the primary value axis and, when the chart has one, the secondary
// value axis by its own range, so marks on either axis stay under the pointer. An axis drawn on a
// logarithmic scale zooms and pans in log space (its ranges never reach 0 or below); one whose range
// starts at or below 0 falls back to linear arithmetic. A gesture whose result is not `valid` gives
// nothing, and the caller keeps the viewport it has: that is the only zoom limit.

#include <optional>

#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Render/ChartLayout.hpp"

namespace FeatureCharts::ViewportMath {

// Every present range has finite ends, a width below 1e300 and a width above 1e-11 of its larger end's
// size (at least 1e-300); absent ranges are always valid.
bool valid(const DiduzCharts::ChartViewport& v);
// Whether `a` contains `b` on x and on y (a range absent on either side counts as contained; y2 is not
// compared; NaN never contains).
bool covers(const DiduzCharts::ChartViewport& a, const DiduzCharts::ChartViewport& b);
// The layout's ranges narrowed by `factor` (above 1 zooms in, below 1 out) about the data under `at`.
// Nothing for a factor that is not finite and positive, a layout without axes, or an invalid result.
std::optional<DiduzCharts::ChartViewport> zoom(const DiduzCharts::ChartLayout& layout, double factor, DiduzCharts::Point at);
// The layout's ranges moved so that the data under `from` ends up under `to`.
std::optional<DiduzCharts::ChartViewport> pan(const DiduzCharts::ChartLayout& layout, DiduzCharts::Point from,
                                              DiduzCharts::Point to);
// The ranges under a rectangle (corners in any order) clipped to the plot; nothing when the clipped
// rectangle is narrower or lower than `minimumSide`. A range whose ends map to one value stays as it was.
std::optional<DiduzCharts::ChartViewport> zoom(const DiduzCharts::ChartLayout& layout, DiduzCharts::Rect rect,
                                              double minimumSide);
// Writes the viewport into the spec's axis bounds, so an exported file shows the zoomed view: x and y
// unless the layout draws that axis as categories; y2 when the layout has a secondary axis (the spec gets
// a default secondary axis when it had none).
void bake(const std::optional<DiduzCharts::ChartViewport>& v, DiduzCharts::ChartSpec& spec,
          const DiduzCharts::ChartLayout& layout);

}  // namespace FeatureCharts::ViewportMath
