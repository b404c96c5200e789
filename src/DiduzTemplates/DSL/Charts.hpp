#pragma once

// The charts templates place: a spec of one kind and title with the default axes, legend, theme and
// options, and series over chart ranges of a pad.

#include <string>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCore/Model/RGBA.hpp"

namespace DiduzTemplates {

// A new chart with a fresh id, no series, the "Light" theme and, when given, that palette.
DiduzCharts::ChartSpec chartSpec(DiduzCharts::ChartKind kind, std::string title,
                                 std::vector<DiduzCore::RGBA> palette = {});
// The six series colours of every template chart: the accent, then five fixed companions.
std::vector<DiduzCore::RGBA> palette(DiduzCore::RGBA accent);
// A series with a fresh id, the default style, on the primary axis.
DiduzCharts::SeriesSpec series(std::string name, DiduzCharts::DataRef values);

}  // namespace DiduzTemplates
