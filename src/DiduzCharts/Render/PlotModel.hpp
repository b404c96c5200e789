#pragma once

// The model of one cartesian chart between its two phases. First the mark builders record into a
// PlotModel what the frame must know before anything is drawn (band or numeric x, value ranges,
// zero-baseline and headroom wishes, legend entries, a colour bar) together with deferred drawing
// steps; then the assembly plans the axes, settles the plot rectangle and runs the steps with one
// CartesianContext. Both belong to one scene builder on one thread.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCharts/Canvas/Geometry.hpp"
#include "DiduzCharts/Model/SeriesStyle.hpp"
#include "DiduzCharts/Render/ChartLayout.hpp"
#include "DiduzCharts/Scales/AxisScaleMap.hpp"
#include "DiduzCharts/Stats/ColorMap.hpp"

namespace DiduzCharts {

class SceneBuilder;
struct PlotModel;

// A colour scale shown beside the plot: a gradient, or stepped bands between `levels`.
struct ColorBarModel {
    ColorMap map;
    double min = 0, max = 1;
    std::vector<double> levels;  // ascending; fewer than two: a continuous gradient
    std::string title;
    friend bool operator==(const ColorBarModel&, const ColorBarModel&) = default;
};

// What the deferred steps of one chart receive once the layout is settled.
struct CartesianContext {
    SceneBuilder& b;
    PlotModel& model;  // overlays are appended here while the draws run
    Rect plot;
    bool flipped = false;  // x runs vertically, values horizontally
    AxisScaleMap xScale;
    AxisScaleMap yScale;
    std::optional<AxisScaleMap> y2Scale;
    double xLo = 0, xHi = 1;

    // The secondary scale for a secondary series when the chart has one, else the primary.
    const AxisScaleMap& vScale(SeriesAxis axis) const {
        return axis == SeriesAxis::secondary && y2Scale ? *y2Scale : yScale;
    }
    // A data point (x, value) in chart points, the two exchanged on a flipped chart.
    Point point(double x, double value, SeriesAxis axis) const {
        const double px = xScale.position(x), py = vScale(axis).position(value);
        return flipped ? Point{py, px} : Point{px, py};
    }
};

using DrawStep = std::function<void(CartesianContext&)>;
using Range = std::pair<double, double>;

struct PlotModel {
    bool isBand = true;
    std::vector<std::string> bandLabels;
    bool bandIsNumeric = false;
    std::optional<std::vector<std::string>> yBandLabels;  // the value axis is itself a band axis
    std::optional<Range> xRange;
    std::array<std::optional<Range>, 2> yRange;
    std::array<bool, 2> zeroBased{false, false};
    bool xLog = false;
    std::array<bool, 2> yLog{false, false};
    bool xNice = false;
    bool yNice = true;
    double headroom = 0;  // fraction of the value range added beyond the data
    bool usesSecondary = false;
    bool percent = false;
    bool xGrid = false;
    std::vector<LegendEntry> legend;
    std::optional<ColorBarModel> colorBar;
    std::vector<DrawStep> draws;     // run in order, clipped, inside the "marks" group
    std::vector<DrawStep> overlays;  // run after the axes, unclipped
    bool hasData = false;
    bool plainValueAxis = false;  // a measurement axis: no zero line, its axis line drawn

    static std::size_t slot(SeriesAxis axis) { return axis == SeriesAxis::secondary ? 1 : 0; }
    // Widens the axis's range by a finite value (a positive one on a logarithmic axis); the
    // secondary axis then counts as used.
    void extendY(std::optional<double> value, SeriesAxis axis);
    // Widens the x range by a finite value, a positive one when x is logarithmic.
    void extendX(std::optional<double> value);
};

}  // namespace DiduzCharts
