#pragma once

// Which series the viewer lets the user hide, and the chart drawn without the hidden ones: the series
// that stay keep the colour they had among all series, and the legend stays even for one series.

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"

namespace FeatureCharts::SeriesVisibility {

// False for the kinds whose series are not drawn one per colour: heatmap, waterfall, candlestick, pie,
// donut, treemap, surface and contour.
bool canToggle(DiduzCharts::ChartKind kind);
// The spec without the hidden series, and for each series it keeps its index among all series. Unchanged
// (with every index) for a kind that cannot toggle, an empty set, or a set that hides all or none.
std::pair<DiduzCharts::ChartSpec, std::vector<std::int64_t>> apply(const DiduzCharts::ChartSpec& spec,
                                                                   const std::set<std::int64_t>& hidden);
// The colour series `index` is drawn in: its own, else the theme's palette colour of its position (also
// for an index outside the series).
DiduzCore::RGBA color(const DiduzCharts::ChartSpec& spec, std::int64_t index);

}  // namespace FeatureCharts::SeriesVisibility
