#pragma once

// The 21 chart kinds, in their fixed order.

#include <array>
#include <string_view>

#include "DiduzCharts/Model/EnumNames.hpp"

namespace DiduzCharts {

enum class ChartKind {
    line,
    bar,
    column,
    area,
    scatter,
    bubble,
    histogram,
    boxPlot,
    violin,
    heatmap,
    waterfall,
    candlestick,
    pie,
    donut,
    radar,
    treemap,
    surface3D,
    contour,
    density,
    timeSeries,
    combo,
};

template <>
struct EnumNames<ChartKind> {
    static constexpr std::array<std::string_view, 21> names{
        "line",    "bar",       "column",      "area",   "scatter", "bubble",    "histogram",
        "boxPlot", "violin",    "heatmap",     "waterfall", "candlestick", "pie", "donut",
        "radar",   "treemap",   "surface3D",   "contour", "density", "timeSeries", "combo"};
    static constexpr std::string_view typeName = "ChartKind";
};

// The English user name ("Line", "Box plot", "3D surface", "Combination", ...).
constexpr std::string_view displayName(ChartKind k) {
    constexpr std::array<std::string_view, 21> names{
        "Line",    "Bar",     "Column",  "Area",      "Scatter",     "Bubble",     "Histogram",
        "Box plot", "Violin", "Heatmap", "Waterfall", "Candlestick", "Pie",        "Donut",
        "Radar",   "Treemap", "3D surface", "Contour", "Density",    "Time series", "Combination"};
    return names[static_cast<std::size_t>(k)];
}

// The kinds whose data is a grid of numbers: heatmap, surface3D, contour.
constexpr bool isMatrix(ChartKind k) {
    return k == ChartKind::heatmap || k == ChartKind::surface3D || k == ChartKind::contour;
}

// The kinds drawn without cartesian axes: pie, donut, radar, treemap, surface3D.
constexpr bool isAxisFree(ChartKind k) { return k >= ChartKind::pie && k <= ChartKind::surface3D; }

}  // namespace DiduzCharts
