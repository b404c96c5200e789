#pragma once

// The geometry a chart build leaves beside its drawing operations: plot area, titles, axes,
// legend, colour bar, placed texts, notes and one hit item per data mark.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "DiduzCharts/Canvas/Geometry.hpp"
#include "DiduzCharts/Model/EnumNames.hpp"
#include "DiduzCharts/Model/SeriesStyle.hpp"
#include "DiduzCharts/Render/DateTickUnit.hpp"
#include "DiduzCharts/Scales/AxisScaleMap.hpp"
#include "DiduzCore/Model/RGBA.hpp"

namespace DiduzCharts {

enum class AxisEdge { bottom, left, right, top };
template <>
struct EnumNames<AxisEdge> {
    static constexpr std::array<std::string_view, 4> names{"bottom", "left", "right", "top"};
    static constexpr std::string_view typeName = "AxisEdge";
};

enum class ChartTextRole { title, subtitle, axisTitle, tickLabel, legend, dataLabel, annotation, panelLabel, markLabel };
template <>
struct EnumNames<ChartTextRole> {
    static constexpr std::array<std::string_view, 9> names{"title",    "subtitle",   "axisTitle",
                                                           "tickLabel", "legend",    "dataLabel",
                                                           "annotation", "panelLabel", "markLabel"};
    static constexpr std::string_view typeName = "ChartTextRole";
};

struct AxisTick {
    double value = 0;
    double position = 0;  // along the axis, in chart points
    std::string label;
    std::optional<Rect> labelFrame;  // absent when the label was not drawn
    friend bool operator==(const AxisTick&, const AxisTick&) = default;
};

struct AxisLayout {
    AxisEdge edge = AxisEdge::bottom;
    AxisScaleMap scale;
    std::vector<AxisTick> ticks;
    std::vector<double> minorTicks;  // positions
    std::string title;
    std::optional<Rect> titleFrame;
    double labelRotation = 0;  // degrees
    std::optional<DateTickUnit> dateUnit;
    friend bool operator==(const AxisLayout&, const AxisLayout&) = default;
};

struct LegendSwatch {
    struct Line {
        LineDash dash = LineDash::solid;
        MarkerShape marker = MarkerShape::none;
        double width = 1;
        friend bool operator==(const Line&, const Line&) = default;
    };
    struct Marker {
        MarkerShape shape = MarkerShape::circle;
        friend bool operator==(const Marker&, const Marker&) = default;
    };
    struct Box {
        friend bool operator==(const Box&, const Box&) = default;
    };
    std::variant<Line, Marker, Box> kind = Box{};
    friend bool operator==(const LegendSwatch&, const LegendSwatch&) = default;
};

struct LegendEntry {
    std::string label;
    DiduzCore::RGBA color;
    LegendSwatch swatch;
    std::optional<std::int64_t> seriesIndex;
    std::optional<std::int64_t> pointIndex;  // entries standing for one point, such as a pie slice
    Rect frame;                              // zero until the legend is laid out
    friend bool operator==(const LegendEntry&, const LegendEntry&) = default;
};

// Stable sort by series index; entries without one follow all entries that have one.
void orderLegendEntries(std::vector<LegendEntry>& entries);

struct ChartHitItem {
    struct PointShape {
        Point center;
        double radius = 0;
        friend bool operator==(const PointShape&, const PointShape&) = default;
    };
    struct RectShape {
        Rect rect;
        friend bool operator==(const RectShape&, const RectShape&) = default;
    };
    // Angles in radians from +x towards +y (clockwise on screen).
    struct WedgeShape {
        Point center;
        double innerRadius = 0, outerRadius = 0, startAngle = 0, endAngle = 0;
        friend bool operator==(const WedgeShape&, const WedgeShape&) = default;
    };
    struct PolygonShape {
        std::vector<Point> vertices;
        friend bool operator==(const PolygonShape&, const PolygonShape&) = default;
    };
    using Shape = std::variant<PointShape, RectShape, WedgeShape, PolygonShape>;

    std::int64_t seriesIndex = 0;
    std::int64_t pointIndex = 0;
    Shape shape;
    std::optional<double> x;
    std::optional<double> y;
    std::string label;
    Point anchor;  // where a tooltip attaches

    // The rectangle around the shape (a wedge: around its whole outer circle).
    Rect bounds() const;
    // Whether the shape holds the point, points and rectangles widened by `slop` (wedge angles
    // and polygons take none).
    bool contains(Point p, double slop) const;
    friend bool operator==(const ChartHitItem&, const ChartHitItem&) = default;
};

struct ChartTextFrame {
    std::string text;
    Rect frame;  // axis-aligned, rotation included
    ChartTextRole role = ChartTextRole::title;
    friend bool operator==(const ChartTextFrame&, const ChartTextFrame&) = default;
};

// Visible data ranges chosen by zooming and panning; absent leaves an axis automatic.
struct ChartViewport {
    std::optional<std::pair<double, double>> x;
    std::optional<std::pair<double, double>> y;
    std::optional<std::pair<double, double>> y2;

    // Narrowed by a factor above 1 (widened below 1) around the centres, which keep their
    // relative place; logarithmically for a flagged axis with a positive lower end. y2 unchanged.
    ChartViewport zoomed(double factor, std::optional<double> aroundX, std::optional<double> aroundY, bool logX,
                         bool logY) const;
    // Moved by data units; y2 unchanged.
    ChartViewport panned(double dx, double dy) const;
    friend bool operator==(const ChartViewport&, const ChartViewport&) = default;
};

struct ChartLayout {
    Size size;
    Rect plotRect;
    std::optional<Rect> titleFrame;
    std::optional<Rect> subtitleFrame;
    std::optional<AxisLayout> xAxis;
    std::optional<AxisLayout> yAxis;
    std::optional<AxisLayout> y2Axis;
    std::vector<LegendEntry> legend;
    std::optional<Rect> legendFrame;
    std::optional<Rect> colorBarFrame;
    bool isFlipped = false;  // categories run vertically
    std::vector<ChartHitItem> hitItems;
    std::vector<ChartTextFrame> textFrames;
    std::vector<std::string> notes;

    ChartLayout() = default;
    explicit ChartLayout(Size size) : size(size) {}

    // The smallest mark holding the point, else the one whose anchor is nearest within maxDistance
    // (the later of equally near ones).
    const ChartHitItem* hitTest(Point p, double maxDistance) const;
    const ChartHitItem* item(std::int64_t series, std::int64_t point) const;
    // The marks of every series at the point's category (its x, or its y when flipped).
    std::vector<ChartHitItem> items(Point alignedWith) const;
    // The data values at a view point; NaN where a scale is undefined. Nothing without axes.
    std::optional<std::pair<double, double>> dataPoint(Point at, SeriesAxis axis) const;
    std::optional<Point> position(double x, double y, SeriesAxis axis) const;
    // The visible ranges of the axes; nothing without x and y axes.
    std::optional<ChartViewport> viewport() const;
};

}  // namespace DiduzCharts
