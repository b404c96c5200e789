#pragma once

// Builders that turn the arrays a tool computes into complete chart definitions with literal data, so
// every tool draws its histograms, lines with bands, scatter plots, columns, bars and tornado charts the
// same way. No state, no statistics of their own (histogram binning is left to the chart), never fail.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"

namespace AnalysisKit::ChartKit {

struct Line {
    std::string name;
    std::vector<double> values;
    std::optional<std::vector<double>> x, lower, upper;
    DiduzCharts::LineDash dash = DiduzCharts::LineDash::solid;
    DiduzCharts::MarkerShape marker = DiduzCharts::MarkerShape::none;
};

struct PointSet {
    std::string name;
    std::vector<double> x, y;
};

DiduzCharts::ChartSpec histogram(const std::vector<double>& values, const std::string& xTitle, const std::string& yTitle,
                                 DiduzCharts::BinRule rule, std::int64_t binCount);
DiduzCharts::ChartSpec binned(const std::vector<double>& edges, const std::vector<std::int64_t>& counts,
                              const std::string& xTitle, const std::string& yTitle, std::string_view locale);
DiduzCharts::ChartSpec lines(const std::vector<Line>& lines, const std::string& xTitle, const std::string& yTitle,
                             const std::string& yFormat, bool dateAxis);
DiduzCharts::ChartSpec scatter(const std::vector<PointSet>& sets, const std::string& xTitle, const std::string& yTitle,
                               const std::vector<double>& horizontal, const std::vector<double>& vertical, bool trend);
DiduzCharts::ChartSpec columns(const std::vector<std::string>& categories,
                               const std::vector<std::pair<std::string, std::vector<double>>>& series,
                               const std::string& xTitle, const std::string& yTitle, std::optional<double> bounds,
                               const std::string& yFormat);
DiduzCharts::ChartSpec bars(const std::vector<std::string>& categories, const std::vector<double>& values,
                            const std::string& xTitle, const std::string& name);
DiduzCharts::ChartSpec tornado(const std::vector<std::string>& inputs, const std::vector<double>& deltaLow,
                               const std::vector<double>& deltaHigh, const std::string& lowName,
                               const std::string& highName, const std::string& valueTitle);
DiduzCharts::ChartSpec boxPlot(const std::vector<std::pair<std::string, std::vector<double>>>& samples,
                               const std::string& yTitle);

struct QQ {
    std::vector<double> theoretical, ordered;
};
// Blom's plotting positions against the sorted finite values.
QQ normalQQ(const std::vector<double>& values);

}  // namespace AnalysisKit::ChartKit
