#pragma once

// Charts from a selected block: the block's layout (header row, category column, series in rows or
// columns) as the suggestion service analysed it, with the three flags the user may override, the kinds
// that fit it, and a complete definition of any kind whose references name the block's cells on its
// sheet. Reads the workbook only; main thread like its callers.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Suggest/ChartSuggest.hpp"

namespace DiduzCore {
class Workbook;
}

namespace FeatureCharts {

struct SeriesDetection {
    std::string sheetName;
    DiduzCore::RangeRef range;  // header row and category column included
    bool firstRowIsHeader = false;
    bool firstColumnIsCategories = false;
    bool seriesInRows = false;
    DiduzCharts::SelectionAnalysis detected;

    bool isAutomatic() const;
    DiduzCore::RangeRef dataRange() const;
    bool hasData() const;
    // The sheet column indexes of the data range's columns of numbers; a column of dates is none of them.
    std::vector<std::int64_t> numericColumns() const;
    std::int64_t seriesCount() const;
    std::string header(std::int64_t column) const;
    friend bool operator==(const SeriesDetection&, const SeriesDetection&) = default;
};

namespace ChartBuilder {

struct QuickKind {
    DiduzCharts::ChartKind kind;
    std::string_view key;
};
inline constexpr std::array<QuickKind, 5> quickKinds{{{DiduzCharts::ChartKind::column, "1"},
                                                     {DiduzCharts::ChartKind::line, "2"},
                                                     {DiduzCharts::ChartKind::scatter, "3"},
                                                     {DiduzCharts::ChartKind::pie, "4"},
                                                     {DiduzCharts::ChartKind::histogram, "5"}}};

std::optional<SeriesDetection> detect(const DiduzCore::AreaRef& area, const DiduzCore::Workbook& workbook);
std::vector<DiduzCharts::ChartSpec> suggestions(const SeriesDetection& detection, const DiduzCore::AreaRef& area,
                                                const DiduzCore::Workbook& workbook);
DiduzCharts::ChartSpec spec(DiduzCharts::ChartKind kind, const SeriesDetection& detection);
std::pair<double, double> defaultSize(DiduzCharts::ChartKind kind);

}  // namespace ChartBuilder

}  // namespace FeatureCharts
