#pragma once

// The tooltip of a data point in the chart viewer: a title and rows (an optional colour swatch, a name, a
// formatted value, and whether the row is the hovered one), with the hit items it speaks for. Each chart
// kind lists its own rows: a category chart every series at the hovered category, a scatter its x and y
// (and a bubble its size), a histogram its bin and count, a box plot its median or outlier, a density its
// value and density, a pie its value and share, a candle its four prices, a heatmap, surface or contour
// cell its value under "Row · Column". Numbers are shown with the axis's number format in the given
// locale. The spec, data and layout describe one drawn chart (hidden series already removed). Pure.

#include <optional>
#include <string>
#include <vector>

#include "DiduzCharts/Data/ChartData.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Render/ChartLayout.hpp"
#include "DiduzFormat/FormatLocale.hpp"

namespace FeatureCharts {

struct ChartTooltip {
    struct Row {
        std::optional<DiduzCore::RGBA> color;  // absent for rows that stand for no series
        std::string name;
        std::string value;  // formatted
        bool emphasized = false;
        friend bool operator==(const Row&, const Row&) = default;
    };
    std::string title;
    std::vector<Row> rows;
    DiduzCharts::ChartHitItem primary;         // the point the tooltip is about
    std::vector<DiduzCharts::ChartHitItem> items;  // the points it lists, in row order

    // The tooltip of `primary`. `aligned`: the items at its category when the caller has them (absent:
    // found in the layout).
    static ChartTooltip make(const DiduzCharts::ChartSpec& spec, const DiduzCharts::ChartData& data,
                             const DiduzCharts::ChartLayout& layout, const DiduzCharts::ChartHitItem& primary,
                             const std::optional<std::vector<DiduzCharts::ChartHitItem>>& aligned,
                             const DiduzFormat::FormatLocale& locale);
    // The tooltip at a view point: on a category chart the nearest category within the plot (grown by 4
    // points) even between marks; on other kinds the mark within `maxDistance`. Nothing when there is none.
    static std::optional<ChartTooltip> make(const DiduzCharts::ChartSpec& spec, const DiduzCharts::ChartData& data,
                                            const DiduzCharts::ChartLayout& layout, DiduzCharts::Point at,
                                            double maxDistance, const DiduzFormat::FormatLocale& locale);
    // The title and the rows ("name: value", or the value alone), empty lines left out, one per line.
    std::string text() const;
    friend bool operator==(const ChartTooltip&, const ChartTooltip&) = default;
};

}  // namespace FeatureCharts
