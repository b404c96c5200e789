/*
 * Collects short statements about a chart and joins them into one text that can be read aloud. The
 * chart version takes one of three routes by kind: matrix kinds report their size and extremes,
 * kinds with one value per category name up to eight of them, and the rest report up to six
 * series. The figure version resolves its first panels against the source one at a time and passes
 * each to the chart version.
 */
#include "FeatureCharts/Render/ChartAccessibility.hpp"

#include <algorithm>
#include <vector>

#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"

namespace FeatureCharts::ChartAccessibility {

using DiduzCharts::ChartKind;

std::string describe(const DiduzCharts::ChartSpec& spec, const DiduzCharts::ChartData& data) {
    std::vector<std::string> parts;
    const std::string kind(ChartPayload::kindName(spec.kind));
    parts.push_back(spec.title.empty() ? kind + " chart" : kind + " chart \u201C" + spec.title + "\u201D");
    // Numbers are written in the y axis's format, whatever the kind, and with the data's own date
    // system.
    auto value = [&](double v) {
        return ChartFormat::display(v, spec.yAxis.numberFormat, DiduzFormat::FormatLocale::enUS(), data.date1904);
    };
    const auto count = [](std::size_t n) { return std::to_string(n); };
    if (DiduzCharts::isMatrix(spec.kind)) {
        std::vector<double> all;
        for (const auto& row : data.matrix)
            for (const auto& v : row)
                if (v) all.push_back(*v);
        // The test also protects the calls below: minmax_element gives nothing that may be read
        // from an empty list, and front() needs a row.
        if (all.empty()) {
            parts.push_back("No numeric data");
        } else {
            parts.push_back(count(data.matrix.size()) + " rows by " + count(data.matrix.front().size()) + " columns");
            const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
            parts.push_back("Minimum " + value(*lo) + ", maximum " + value(*hi));
        }
    } else if (data.series.empty()) {
        parts.push_back("No numeric data");
    } else if (spec.kind == ChartKind::waterfall || spec.kind == ChartKind::pie || spec.kind == ChartKind::donut ||
               spec.kind == ChartKind::treemap) {
        std::vector<std::pair<std::string, double>> pairs;
        const auto& values = data.series.front().values;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i]) {
                // A blank category is spoken by its position, as the tile or slice is named, never as ": 25".
                const std::string label = data.categoryLabel(i);
                // The position counts blank values too: for 5, blank, 7 without category names the
                // labels are 1 and 3.
                pairs.emplace_back(label.empty() ? std::to_string(i + 1) : label, *values[i]);
            }
        // Ten values give "10 values", eight pairs and then "and 2 more"; blank values are not
        // counted.
        parts.push_back(count(pairs.size()) + " values");
        for (std::size_t i = 0; i < pairs.size() && i < 8; ++i) parts.push_back(pairs[i].first + ": " + value(pairs[i].second));
        if (pairs.size() > 8) parts.push_back("and " + count(pairs.size() - 8) + " more");
    } else {
        parts.push_back(data.series.size() == 1 ? "1 series" : count(data.series.size()) + " series");
        if (data.categoryCount() > 0 && !data.categories.empty()) parts.push_back(count(data.categoryCount()) + " categories");
        for (std::size_t i = 0; i < data.series.size() && i < 6; ++i) {
            const auto& s = data.series[i];
            std::vector<double> numbers;
            if (spec.kind == ChartKind::candlestick) {
                // A candlestick is summed up by its closing values alone.
                for (const auto& c : s.close)
                    if (c) numbers.push_back(*c);
            } else {
                numbers = s.finiteValues();
            }
            if (numbers.empty()) {
                parts.push_back(s.name + ": no numeric data");
                continue;
            }
            const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
            // "last" is the final number in data order: 3, 9, 5 gives minimum 3, maximum 9, last
            // 5.
            parts.push_back(s.name + ": minimum " + value(*lo) + ", maximum " + value(*hi) + ", last " + value(numbers.back()));
        }
        if (data.series.size() > 6) parts.push_back("and " + count(data.series.size() - 6) + " more");
        if (data.skippedCells > 0) parts.push_back(std::to_string(data.skippedCells) + " non-numeric cells skipped");
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ". " : "") + parts[i];
    return out + ".";
}

std::string describe(const DiduzCharts::FigureSpec& figure, const DiduzCharts::ChartDataSource& source) {
    // Counts all the panels, although at most six are described.
    const std::string n = std::to_string(figure.panels.size());
    std::string out = figure.title.empty() ? "Figure with " + n + " panels"
                                           : "Figure \u201C" + figure.title + "\u201D with " + n + " panels";
    for (std::size_t i = 0; i < figure.panels.size() && i < 6; ++i) {
        const auto& p = figure.panels[i];
        // A panel's own label wins; only an empty one is replaced by the figure's label style
        // applied to its index.
        const std::string label =
            p.label.empty() ? DiduzCharts::panelLabel(figure.panelLabelStyle, static_cast<std::int64_t>(i)) : p.label;
        out += " " + (label.empty() ? "" : label + " ") + describe(p.chart, DiduzCharts::ChartData::resolve(p.chart, source));
    }
    return out;
}

}  // namespace FeatureCharts::ChartAccessibility
