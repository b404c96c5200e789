// Drawing of planned cartesian axes: gridlines, axis lines, tick marks, tick labels and titles.

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Render/SceneBuilder.hpp"

namespace DiduzCharts {

using DiduzCore::RGBA;

namespace {

// The cap belongs to the pattern: round caps lengthen each drawn piece by half the line width at
// both ends, which turns the short pieces of a dotted line into dots.
struct GridDash {
    std::vector<double> dash;
    LineCap cap;
};

// Styles other than dashed and dotted get an unbroken line. GridStyle::none does not get this far,
// as drawGrid returns before asking.
GridDash gridDash(GridStyle s) {
    switch (s) {
        case GridStyle::dashed:
            return {{3, 3}, LineCap::butt};
        case GridStyle::dotted:
            return {{0.6, 2.4}, LineCap::round};
        default:
            return {{}, LineCap::butt};
    }
}

// Alpha sits in the lowest byte of rgba, so the mask keeps the other three channels. An alpha of
// 255 with factor 0.55 becomes 140; the clamp means a factor can only lower it.
RGBA withOpacity(RGBA c, double factor) {
    const auto a = static_cast<std::uint32_t>(std::round(c.a() * std::clamp(factor, 0.0, 1.0)));
    return RGBA((c.rgba & 0xFFFFFF00u) | a);
}

// A length from the theme: NaN or negative counts as 0, so no geometry turns non-finite.
double length(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

// Half a unit of slack at both ends keeps a tick on the border when rounding puts it slightly
// outside: a plot from 50 to 350 accepts 49.5 to 350.5.
bool inside(const AxisPlan& plan, const Rect& plot, double p) {
    if (!std::isfinite(p)) return false;
    const double a = plan.isHorizontal() ? plot.minX() : plot.minY();
    const double b = plan.isHorizontal() ? plot.maxX() : plot.maxY();
    return p >= a - 0.5 && p <= b + 0.5;
}

// The segment across the plot at p: vertical for a horizontal axis, horizontal otherwise.
void addAcross(ChartPath& path, const AxisPlan& plan, const Rect& plot, double p) {
    if (plan.isHorizontal()) {
        path.moveTo({p, plot.minY()});
        path.lineTo({p, plot.maxY()});
    } else {
        path.moveTo({plot.minX(), p});
        path.lineTo({plot.maxX(), p});
    }
}

// The tick mark at p, pointing away from the plot.
void addOutward(ChartPath& path, AxisEdge edge, const Rect& plot, double p, double tl) {
    // Vertical coordinates grow downwards, so the bottom edge lies at maxY and its marks run
    // towards larger values.
    switch (edge) {
        case AxisEdge::bottom:
            path.moveTo({p, plot.maxY()});
            path.lineTo({p, plot.maxY() + tl});
            break;
        case AxisEdge::top:
            path.moveTo({p, plot.minY()});
            path.lineTo({p, plot.minY() - tl});
            break;
        case AxisEdge::left:
            path.moveTo({plot.minX(), p});
            path.lineTo({plot.minX() - tl, p});
            break;
        case AxisEdge::right:
            path.moveTo({plot.maxX(), p});
            path.lineTo({plot.maxX() + tl, p});
            break;
    }
}

}  // namespace

// Returns the point a label is attached to and the part of the text that sits on it. A rotated
// label on the bottom edge ends at its tick, one on the top edge starts there, and unrotated ones
// are centred.
std::pair<Point, TextAnchor> SceneBuilder::tickLabelPlacement(const AxisPlan& plan, double p, const Rect& plot) const {
    using H = TextAnchor::H;
    using V = TextAnchor::V;
    const double tl = length(theme().tickLength);
    const double sideGap = tl + 5;
    const TextMetrics zero = measurer_.measure("0", tickFont());
    // The height of a "0" stands for that of any label, so the gap above and below the plot grows
    // with the font. With a tick length of 4 and a text height of 12, sideGap is 9 and edgeGap is
    // max(9, 6 + 4 + 2) = 12.
    const double edgeGap = std::max(sideGap, (zero.ascent + zero.descent) / 2 + tl + 2);
    const bool rotated = plan.rotation != 0 && std::isfinite(plan.rotation);
    switch (plan.edge) {
        case AxisEdge::bottom:
            if (rotated) return {{p + 3, plot.maxY() + edgeGap}, {H::right, V::top}};
            return {{p, plot.maxY() + edgeGap}, {H::center, V::top}};
        case AxisEdge::top:
            return {{p, plot.minY() - edgeGap}, {rotated ? H::left : H::center, V::bottom}};
        case AxisEdge::left:
            return {{plot.minX() - sideGap, p}, {H::right, V::middle}};
        case AxisEdge::right:
            return {{plot.maxX() + sideGap, p}, {H::left, V::middle}};
    }
    // Only a value outside the enumeration gets here.
    return {{p, plot.maxY()}, {}};
}

void SceneBuilder::drawGrid(const AxisPlan& plan, const AxisScaleMap& scale, const Rect& plot) {
    const ChartTheme& t = theme();
    // Band axes have no gridlines, whatever their settings say.
    if (t.gridStyle == GridStyle::none || plan.isBand) return;
    const GridDash d = gridDash(t.gridStyle);
    const double width = length(t.gridWidth);
    // Minor lines are stroked first, so the major ones follow them in the scene. They use 0.8 of
    // the width and 0.55 of the opacity.
    if (plan.spec.minorGridlines && !plan.minor.empty()) {
        ChartPath path;
        for (double v : plan.minor)
            if (const double p = scale.position(v); inside(plan, plot, p)) addAcross(path, plan, plot, p);
        stroke(path, withOpacity(t.gridColor, 0.55), width * 0.8, d.dash, d.cap, LineJoin::round);
    }
    if (plan.spec.gridlines) {
        ChartPath path;
        for (const AxisPlan::Tick& tick : plan.ticks)
            if (const double p = scale.position(tick.value); inside(plan, plot, p)) addAcross(path, plan, plot, p);
        stroke(path, t.gridColor, width, d.dash, d.cap, LineJoin::round);
    }
}

// Draws the axis and records what was placed. An invisible axis still returns its tick positions,
// scale and title, but draws nothing and leaves the label frames empty.
AxisLayout SceneBuilder::drawAxis(const AxisPlan& plan, const AxisScaleMap& scale, const Rect& plot, bool line) {
    const ChartTheme& t = theme();
    const std::string title = plan.spec.displayTitle();
    const bool visible = plan.spec.visible;
    const double tl = length(t.tickLength);
    AxisLayout out;
    out.edge = plan.edge;
    out.scale = scale;
    out.title = title;
    out.labelRotation = plan.rotation;
    out.dateUnit = plan.dateUnit;

    // A theme with a plot frame gets no separate axis line.
    if (line && visible && !t.plotFrame) {
        ChartPath edge;
        switch (plan.edge) {
            case AxisEdge::bottom:
                edge = ChartPath::line({plot.minX(), plot.maxY()}, {plot.maxX(), plot.maxY()});
                break;
            case AxisEdge::top:
                edge = ChartPath::line({plot.minX(), plot.minY()}, {plot.maxX(), plot.minY()});
                break;
            case AxisEdge::left:
                edge = ChartPath::line({plot.minX(), plot.minY()}, {plot.minX(), plot.maxY()});
                break;
            case AxisEdge::right:
                edge = ChartPath::line({plot.maxX(), plot.minY()}, {plot.maxX(), plot.maxY()});
                break;
        }
        // Square caps extend the line by half its width at both ends, so two axis lines that meet
        // fill their shared corner.
        stroke(edge, t.axisColor, length(t.axisWidth), {}, LineCap::square, LineJoin::round);
    }

    const ChartFont font = tickFont();
    // Grows to enclose every drawn label; the title is placed beyond it. It stays null if no label
    // is drawn.
    Rect labels = Rect::null();
    ChartPath marks;
    out.ticks.reserve(plan.ticks.size());
    for (const AxisPlan::Tick& tick : plan.ticks) {
        const double p = scale.position(tick.value);
        // A tick outside the plot is left out of the returned layout too, so out.ticks can be
        // shorter than plan.ticks.
        if (!inside(plan, plot, p)) continue;
        AxisTick at{tick.value, p, tick.label, std::nullopt};
        if (visible) {
            if (tl > 0 && !plan.isBand) addOutward(marks, plan.edge, plot, p, tl);
            if (tick.show) {
                auto [point, anchor] = tickLabelPlacement(plan, p, plot);
                if (plan.rotation == 0) {
                    // Keep an unrotated label inside the chart's left and right edges.
                    const Rect f = textBounds(measurer_.measure(tick.label, font), point, anchor, 0);
                    // A frame starting at -4 moves the label 5 to the right, to 1. A label too
                    // wide for the chart is aligned at the left, since only one of the two
                    // corrections applies.
                    if (f.minX() < 1)
                        point.x += 1 - f.minX();
                    else if (f.maxX() > size_.width - 1)
                        point.x -= f.maxX() - (size_.width - 1);
                }
                // The frame comes from the final call, after any shift, so the layout and the
                // title see where the label really is.
                const Rect frame = text(tick.label, point, font, t.secondaryTextColor, anchor, plan.rotation,
                                        ChartTextRole::tickLabel);
                at.labelFrame = frame;
                labels = labels.united(frame);
            }
        }
        out.ticks.push_back(std::move(at));
    }
    // Minor marks have 0.55 of the tick length, 2.2 for a length of 4. Their positions are
    // recorded even when nothing is drawn.
    for (double v : plan.minor) {
        const double p = scale.position(v);
        if (!inside(plan, plot, p)) continue;
        if (visible && tl > 0) addOutward(marks, plan.edge, plot, p, 0.55 * tl);
        out.minorTicks.push_back(p);
    }
    // Major and minor marks share one path and one stroke. Butt caps keep each mark at its exact
    // length.
    stroke(marks, t.axisColor, length(t.axisWidth), {}, LineCap::butt, LineJoin::round);

    if (visible && !title.empty()) {
        const ChartFont titleFont{t.fonts.family, t.fonts.axisTitle, FontWeight::medium, false};
        const TextMetrics m = measurer_.measure(title, titleFont);
        // A title turned by 90 degrees takes up half its text height on either side of its centre,
        // so the side edges offset the point by this much.
        const double half = (m.ascent + m.descent) / 2;
        const bool none = labels.isNull();
        using H = TextAnchor::H;
        using V = TextAnchor::V;
        Point point;
        TextAnchor anchor{H::center, V::middle};
        // These values suit the left and right edges, where the title runs along the plot's
        // height; the bottom and top cases replace them.
        double rotation = 90, limit = plot.height;
        switch (plan.edge) {
            case AxisEdge::bottom:
                // Without labels the title keeps clear of the tick marks instead: with the plot
                // ending at 300 and a tick length of 4, it starts at 300 + 9 + 6 = 315.
                point = {plot.midX(), (none ? plot.maxY() + tl + 5 : labels.maxY()) + 6};
                anchor = {H::center, V::top};
                rotation = 0;
                limit = plot.width;
                break;
            case AxisEdge::top:
                point = {plot.midX(), (none ? plot.minY() - tl - 5 : labels.minY()) - 6};
                anchor = {H::center, V::bottom};
                rotation = 0;
                limit = plot.width;
                break;
            case AxisEdge::left:
                // The lower bound keeps the title one unit inside the chart, even if it then comes
                // closer to the labels. With labels starting at 20 and half = 7, 20 - 6 - 7 = 7 is
                // raised to 8.
                point = {std::max((none ? plot.minX() - tl - 5 : labels.minX()) - 6 - half, half + 1), plot.midY()};
                break;
            case AxisEdge::right:
                // The mirror image of the left edge, bounded by the chart's width.
                point = {std::min((none ? plot.maxX() + tl + 5 : labels.maxX()) + 6 + half, size_.width - half - 1),
                         plot.midY()};
                break;
        }
        // Only the drawn text is shortened to the plot's side; out.title keeps the full title.
        out.titleFrame = text(truncate(title, titleFont, limit), point, titleFont, t.textColor, anchor, rotation,
                              ChartTextRole::axisTitle);
    }
    return out;
}

}  // namespace DiduzCharts
