#pragma once

// The working record of one cartesian axis while a chart is laid out: the settings and range the
// assembly puts in, and the bounds, ticks, labels, rotation and room that planning works out
// (SceneBuilder::planTicks).

#include <optional>
#include <string>
#include <vector>

#include "DiduzCharts/Canvas/Geometry.hpp"
#include "DiduzCharts/Model/AxisSpec.hpp"
#include "DiduzCharts/Render/ChartLayout.hpp"
#include "DiduzCharts/Render/DateTickUnit.hpp"
#include "DiduzCharts/Scales/AxisScaleMap.hpp"

namespace DiduzCharts {

struct AxisPlan {
    struct Tick {
        double value = 0;
        std::string label;
        bool show = true;  // false: the tick and gridline stay, the label is not drawn
        friend bool operator==(const Tick&, const Tick&) = default;
    };

    AxisSpec spec;
    AxisEdge edge = AxisEdge::bottom;
    AxisScale scaleKind = AxisScale::linear;
    bool isBand = false;  // category i centred at value i
    std::vector<std::string> bandLabels;
    bool bandIsNumeric = false;
    double dataLo = 0, dataHi = 1;  // the range to show
    bool autoLo = true, autoHi = true;  // the bound comes from the data and may move
    bool niceExtend = true;
    std::string suffix;  // appended to every label of a linear value axis

    // Outputs.
    double lo = 0, hi = 1;
    std::vector<Tick> ticks;
    std::vector<double> minor;
    double rotation = 0;
    double thickness = 0;
    std::optional<DateTickUnit> dateUnit;

    bool isHorizontal() const { return edge == AxisEdge::bottom || edge == AxisEdge::top; }
    // The data-to-position map of the plan on a plot rectangle.
    AxisScaleMap scale(const Rect& in) const;
};

}  // namespace DiduzCharts
