#pragma once

// The spoken description of a chart or figure: its kind and title, how much data it holds and, per
// series, the range of its values. Pure functions.

#include <string>

#include "DiduzCharts/Data/ChartData.hpp"
#include "DiduzCharts/Figure/FigureSpec.hpp"

namespace FeatureCharts::ChartAccessibility {

std::string describe(const DiduzCharts::ChartSpec& spec, const DiduzCharts::ChartData& data);
std::string describe(const DiduzCharts::FigureSpec& figure, const DiduzCharts::ChartDataSource& source);

}  // namespace FeatureCharts::ChartAccessibility
