#pragma once

// The names under which the inspector's menus list the values of the chart options, and the names of the
// series palettes. A menu's items are these names in the enumeration's order, so an item's index is the
// value it stands for.

#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Model/Annotation.hpp"
#include "DiduzCharts/Model/AxisSpec.hpp"
#include "DiduzCharts/Model/ChartOptions.hpp"
#include "DiduzCharts/Model/SeriesStyle.hpp"

namespace FeatureCharts::OptionNames {

std::string stack(DiduzCharts::StackMode mode);
std::string whisker(DiduzCharts::WhiskerRule rule);
std::string quartile(DiduzCharts::QuartileMethod method);
std::string colorMap(DiduzCharts::ColorMapName map);
std::string pieLabel(DiduzCharts::PieLabelMode mode);
std::string legend(DiduzCharts::LegendPosition position);
std::string marker(DiduzCharts::MarkerShape shape);
std::string trend(DiduzCharts::TrendlineKind kind);
std::string errorDirection(DiduzCharts::ErrorBarDirection direction);
std::string annotation(const DiduzCharts::Annotation& annotation);
// The display name of a palette id; an id that is not one of the product's palettes is shown as it is.
std::string palette(std::string_view id);

// Every value's name, in the enumeration's order: the items of a menu over that option.
template <typename Enum>
std::vector<std::string> all(std::string (*name)(Enum), Enum last) {
    std::vector<std::string> names;
    for (int i = 0; i <= static_cast<int>(last); ++i) names.push_back(name(static_cast<Enum>(i)));
    return names;
}

}  // namespace FeatureCharts::OptionNames
