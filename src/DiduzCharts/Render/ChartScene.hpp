#pragma once

// A built chart as a value: its layout and its drawing operations in painting order, replayable
// on any canvas any number of times.

#include <string>
#include <variant>
#include <vector>

#include "DiduzCharts/Canvas/ChartCanvas.hpp"
#include "DiduzCharts/Render/ChartLayout.hpp"

namespace DiduzCharts {

namespace DrawOps {
struct Fill {
    ChartPath path;
    DiduzCore::RGBA color;
    bool evenOdd = false;
};
struct Stroke {
    ChartPath path;
    DiduzCore::RGBA color;
    StrokeStyle style;
};
struct Text {
    std::string text;
    Point at;
    ChartFont font;
    DiduzCore::RGBA color;
    TextAnchor anchor;
    double rotation = 0;
};
struct Gradient {
    ChartPath path;
    std::vector<GradientStop> stops;
    Point start;
    Point end;
};
struct Image {
    ChartImage image;
    Rect rect;
    bool interpolate = true;
};
struct Clip {
    ChartPath path;
};
struct BeginGroup {
    std::string name;
};
struct Save {};
struct Restore {};
struct EndGroup {};
}  // namespace DrawOps

using DrawOp = std::variant<DrawOps::Fill, DrawOps::Stroke, DrawOps::Text, DrawOps::Gradient, DrawOps::Image,
                            DrawOps::Clip, DrawOps::BeginGroup, DrawOps::Save, DrawOps::Restore, DrawOps::EndGroup>;

struct ChartScene {
    ChartLayout layout;
    std::vector<DrawOp> ops;

    std::size_t operationCount() const { return ops.size(); }
    // One canvas call per operation, first to last; nothing is checked or added.
    void draw(ChartCanvas& canvas) const;
};

}  // namespace DiduzCharts
