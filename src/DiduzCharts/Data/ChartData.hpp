#pragma once

// The resolved data of a chart: numbers and labels read for its data references.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DiduzCharts {

struct SeriesData {
    std::string name;
    std::vector<std::optional<double>> values;  // absent where the cell is empty or not a number
    std::vector<std::optional<double>> x;
    std::vector<std::optional<double>> size;
    std::vector<std::optional<double>> open, high, low, close;
    std::vector<std::optional<double>> lower, upper;
    std::vector<std::optional<double>> errorPlus, errorMinus;  // non-negative amounts
    std::vector<std::optional<double>> categoryValues;
};

struct ChartData {
    std::vector<SeriesData> series;
    std::vector<std::string> categories;
    std::vector<std::optional<double>> categoryValues;
    std::vector<std::string> rowLabels;
    std::vector<std::optional<double>> rowValues;
    std::vector<std::vector<std::optional<double>>> matrix;
    bool date1904 = false;

    // The most of the labels and, over all series, of the values and close values.
    std::size_t categoryCount() const {
        std::size_t n = categories.size();
        for (const SeriesData& s : series) n = std::max({n, s.values.size(), s.close.size()});
        return n;
    }
    // The label of category i, or its 1-based number when it has none.
    std::string categoryLabel(std::size_t i) const {
        if (i < categories.size() && !categories[i].empty()) return categories[i];
        return std::to_string(i + 1);
    }
};

}  // namespace DiduzCharts
