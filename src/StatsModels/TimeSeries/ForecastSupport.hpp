#pragma once

// The forecast table of the forecasting tools and the action that writes the point forecasts under the
// series.

#include <optional>
#include <string_view>
#include <vector>

#include "StatsModels/Support.hpp"

namespace StatsModels::ForecastSupport {

struct Forecast {
    std::vector<double> mean;
    std::optional<std::vector<double>> lower, upper, standardErrors;
};

AnalysisKit::ReportTable table(const Sup::Axis& axis, const Forecast& forecast, double level, std::string_view locale);
// Writes the finite point forecasts under the data range, in the series' column, as one undo step; refuses
// when the data changed since the run, the sheet is gone, or a forecast would fall past the last row.
AnalysisKit::ResultAction writeAction(const Sup::Series& series, const AnalysisKit::DataColumn& column,
                                      const Forecast& forecast);

}  // namespace StatsModels::ForecastSupport
