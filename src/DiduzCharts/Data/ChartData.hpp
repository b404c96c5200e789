#pragma once

// The resolved data of a chart: numbers and labels read for its data references.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzCharts {

struct ChartSpec;
class ChartDataSource;

// A caller's text for a value under a number-format code, or nothing to use the built-in formats.
// Called from any thread.
using LabelFormatter = std::function<std::optional<std::string>(double value, std::string_view code)>;

struct SeriesData {
    std::string name;
    std::vector<std::optional<double>> values;  // absent where the cell is empty or not a number
    std::vector<std::optional<double>> x;
    std::vector<std::optional<double>> size;
    std::vector<std::optional<double>> open, high, low, close;
    std::vector<std::optional<double>> lower, upper;
    std::vector<std::optional<double>> errorPlus, errorMinus;  // non-negative amounts
    std::vector<std::optional<double>> categoryValues;
    std::vector<std::string> categories;  // the series' own category texts

    // The present values, in order.
    std::vector<double> finiteValues() const {
        std::vector<double> out;
        for (const auto& v : values)
            if (v) out.push_back(*v);
        return out;
    }
    friend bool operator==(const SeriesData&, const SeriesData&) = default;
};

struct ChartData {
    std::vector<SeriesData> series;
    std::vector<std::string> categories;
    std::vector<std::optional<double>> categoryValues;
    std::vector<std::string> rowLabels;
    std::vector<std::optional<double>> rowValues;
    std::vector<std::vector<std::optional<double>>> matrix;
    bool date1904 = false;
    std::int64_t skippedCells = 0;  // entries read as numbers that were neither blank nor finite numbers

    // Reads every data reference of the spec once through the source. Never fails: references
    // without data give empty lists, and cells that are not numbers where numbers are wanted
    // become gaps, counted in skippedCells.
    static ChartData resolve(const ChartSpec& spec, const ChartDataSource& source, const LabelFormatter& formatter = {});
    // The name of each series of the spec as resolve gives it (legend and tooltips show these), reading
    // only the name cells.
    static std::vector<std::string> seriesNames(const ChartSpec& spec, const ChartDataSource& source);
    friend bool operator==(const ChartData&, const ChartData&) = default;

    // The most of the labels and, over all series, of the values and close values.
    std::size_t categoryCount() const {
        std::size_t n = categories.size();
        for (const SeriesData& s : series) n = std::max({n, s.values.size(), s.close.size()});
        return n;
    }
    // The label of category i, or its 1-based number past the end of the labels (or without labels). A
    // blank label cell stays blank: a number there would read as the cell's value.
    std::string categoryLabel(std::size_t i) const {
        if (i < categories.size()) return categories[i];
        return std::to_string(i + 1);
    }
};

}  // namespace DiduzCharts
