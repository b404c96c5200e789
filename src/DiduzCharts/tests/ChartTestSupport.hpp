#pragma once

// Small helpers shared by the chart builder tests: a measurer with fixed metrics and quick
// constructors of specs and data.

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "Platform/Text/Unicode.hpp"

namespace ChartTesting {

using namespace DiduzCharts;

// Every character is 5 points wide, 8 up and 2 down.
class FixedMeasurer : public TextMeasurer {
  public:
    TextMetrics measure(std::string_view text, const ChartFont&) const override {
        return {5.0 * static_cast<double>(Platform::graphemeCount(text)), 8, 2};
    }
};

using Values = std::vector<std::optional<double>>;

inline SeriesData seriesData(std::string name, Values values) {
    SeriesData s;
    s.name = std::move(name);
    s.values = std::move(values);
    return s;
}

// Data with series "S0", "S1", … holding `series` in turn, over `categories`.
inline ChartData numberedSeries(std::vector<Values> series, std::vector<std::string> categories = {"A", "B", "C"}) {
    ChartData d;
    d.categories = std::move(categories);
    for (std::size_t i = 0; i < series.size(); ++i) d.series.push_back(seriesData("S" + std::to_string(i), series[i]));
    return d;
}

// A spec of the kind with one series per data series and no padding.
inline ChartSpec specFor(ChartKind kind, std::size_t series) {
    ChartSpec spec;
    spec.kind = kind;
    for (std::size_t i = 0; i < series; ++i) spec.series.emplace_back();
    return spec;
}

template <class T>
std::size_t countOps(const std::vector<DrawOp>& ops) {
    return static_cast<std::size_t>(
        std::count_if(ops.begin(), ops.end(), [](const DrawOp& op) { return std::holds_alternative<T>(op); }));
}

// The operations between the group named `name` and its end.
inline std::vector<DrawOp> group(const std::vector<DrawOp>& ops, const std::string& name) {
    std::vector<DrawOp> out;
    int depth = -1;
    for (const DrawOp& op : ops) {
        if (depth < 0) {
            if (auto* g = std::get_if<DrawOps::BeginGroup>(&op); g && g->name == name) depth = 0;
            continue;
        }
        if (std::holds_alternative<DrawOps::BeginGroup>(op)) ++depth;
        if (std::holds_alternative<DrawOps::EndGroup>(op) && depth-- == 0) break;
        out.push_back(op);
    }
    return out;
}

inline bool hasGroup(const std::vector<DrawOp>& ops, const std::string& name) {
    return std::any_of(ops.begin(), ops.end(), [&](const DrawOp& op) {
        auto* g = std::get_if<DrawOps::BeginGroup>(&op);
        return g && g->name == name;
    });
}

}  // namespace ChartTesting
