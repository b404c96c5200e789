// Radar charts: one spoke per category, polygonal rings at nice values, a closed (or, with gaps,
// broken) outline per series, markers, category labels beyond the spokes and ring labels.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/Scales/Ticks.hpp"

namespace DiduzCharts {

namespace {

// Draws each series as an outline round a common centre, where the category picks the spoke and
// the value the distance. The builder collects the legend, gets the frame, derives one value range
// from the series and the axis limits, and then fits the radius to what the category names leave
// free. Data or space that cannot make a chart ends in a note instead. The web goes down first,
// then outlines and markers with their hit areas, and the names and ring values last, on top. The
// label code gets the finished geometry as a small view object and must place points exactly as
// the builder does.
struct RadarView {
    Point c;
    double R, lo, hi;
    // Number of spokes. It divides in theta(), so it must not be 0; the builder turns away fewer
    // than three categories before making a view.
    std::size_t V;
    // Spoke 0 points straight up and the others follow clockwise, as y grows downwards. With four
    // spokes, k = 1 gives angle 0, which is to the right.
    double theta(std::size_t k) const {
        return static_cast<double>(k) * 2 * std::numbers::pi / static_cast<double>(V) - std::numbers::pi / 2;
    }
    // Maps lo to the centre and hi to the rim: with lo 0, hi 50 and R 100, the value 20 lies at
    // 40. lo and hi must differ.
    double r(double v) const { return (v - lo) / (hi - lo) * R; }
    Point pointAt(std::size_t k, double dist) const { return {c.x + dist * std::cos(theta(k)), c.y + dist * std::sin(theta(k))}; }
};

// A thumbnail labels every stride-th spoke: the least stride at which no two labels drawn, the last and
// the first included, come within two points of each other.
template <class AnchorAt>
std::size_t thumbnailStride(const SceneBuilder& b, const RadarView& view, const std::vector<std::string>& names,
                            const ChartFont& font, const AnchorAt& anchorAt) {
    const std::size_t V = view.V;
    // The boxes use the same distance and anchors as the drawing code. Each is grown by 1 on its
    // four sides, so two grown boxes meet when the labels are less than 2 apart.
    std::vector<Rect> boxes;
    for (std::size_t k = 0; k < V; ++k)
        boxes.push_back(textBounds(b.measurer().measure(names[k], font), view.pointAt(k, view.R + 7), anchorAt(k), 0).insetBy(-1, -1));
    for (std::size_t stride = 1; stride < V; ++stride) {
        bool apart = true;
        std::size_t last = 0;
        for (std::size_t k = stride; k < V && apart; k += stride) {
            // A label less than a full stride before the first spoke is left out. With 10 spokes
            // and stride 3 the labels are 0, 3 and 6; spoke 9 would crowd spoke 0. This condition
            // and the one in the drawing loop must change together.
            if (k + stride > V) break;  // as the drawing loop: the last label drawn is the one before
            apart = !boxes[last].intersects(boxes[k]);
            last = k;
        }
        // Neighbours along the circle were compared in the loop; this closes the circle from the
        // last label to the first. A last of 0 means that only the first spoke is labelled, so
        // nothing can collide.
        if (apart && (last == 0 || !boxes[last].intersects(boxes[0]))) return stride;
    }
    return V;
}

// Category labels beyond the spokes and value labels on the rings, right of the first spoke.
void drawRadarLabels(SceneBuilder& b, const RadarView& view, const std::vector<std::string>& names,
                     const std::vector<double>& ticks, std::optional<double> step, const ChartFont& font) {
    const ChartTheme& t = b.theme();
    const AxisSpec& axis = b.spec().yAxis;
    const std::size_t V = view.V;
    const double R = view.R, lo = view.lo, hi = view.hi;
    const Point c = view.c;
    auto theta = [&](std::size_t k) { return view.theta(k); };
    auto r = [&](double v) { return view.r(v); };
    auto pointAt = [&](std::size_t k, double dist) { return view.pointAt(k, dist); };
    b.append(DrawOps::BeginGroup{"axes"});
    // The label grows away from the centre: on the right it starts at its point, on the left it
    // ends there, and near the vertical it is centred. Of eight spokes, spoke 1 has cosine 0.71
    // and sine -0.71, so its text is anchored at the left and the bottom.
    auto anchorAt = [&](std::size_t k) {
        const double s = std::sin(theta(k)), co = std::cos(theta(k));
        return TextAnchor{std::fabs(co) < 0.15 ? TextAnchor::H::center : co > 0 ? TextAnchor::H::left : TextAnchor::H::right,
                          std::fabs(s) < 0.3 ? TextAnchor::V::middle : s > 0 ? TextAnchor::V::top : TextAnchor::V::bottom};
    };
    // Outside thumbnails the stride is 1 and the loop below labels each spoke.
    const std::size_t stride = b.thumbnail() ? thumbnailStride(b, view, names, font, anchorAt) : 1;
    for (std::size_t k = 0; k < V && (k == 0 || k + stride <= V); k += stride)
        b.text(names[k], pointAt(k, R + 7), font, t.textColor, anchorAt(k), 0, ChartTextRole::tickLabel);
    if (!ticks.empty()) {
        ChartFont ring = font;
        ring.size *= 0.9;
        const double maxAbs = std::max(std::fabs(lo), std::fabs(hi));
        const TextAnchor anchor{TextAnchor::H::left, TextAnchor::V::middle};
        for (double tick : ticks) {
            // The tick at lo would sit on the centre point, where no ring is drawn either.
            if (!(tick > lo)) continue;
            const std::string label = b.format(tick, axis.numberFormat, step, maxAbs);
            const Point p{c.x + r(tick) * std::cos(theta(0)) + 4, c.y + r(tick) * std::sin(theta(0))};
            // The box is measured with the smaller ring font and widened by 1.5 on both sides. Its
            // translucent fill is drawn before the text, to keep the number readable over grid and
            // outlines.
            const Rect box = textBounds(b.measurer().measure(label, ring), p, anchor, 0).insetBy(-1.5, 0);
            ChartPath bg;
            bg.addRoundedRect(box, 2);
            b.fill(bg, opacity(t.background, 0.78));
            b.text(label, p, ring, t.secondaryTextColor, anchor, 0, ChartTextRole::markLabel);
        }
    }
    b.append(DrawOps::EndGroup{});
}

}  // namespace

void SceneBuilder::buildRadar() {
    const ChartTheme& t = theme();
    const std::size_t V = data_.categoryCount();
    auto hasValue = [](const SeriesData& s) {
        return std::any_of(s.values.begin(), s.values.end(), [](const auto& v) { return v.has_value(); });
    };
    // The data may hold more series than the spec has styles for; those get a default style.
    auto styleOf = [this](std::size_t i) { return i < spec_.series.size() ? spec_.series[i].style : SeriesStyle{}; };
    std::vector<LegendEntry> legend;
    for (std::size_t i = 0; i < data_.series.size(); ++i) {
        // A series without values gets no legend entry, but i still counts it, so the colours here
        // and in the drawing loop agree.
        if (!hasValue(data_.series[i])) continue;
        const SeriesStyle st = styleOf(i);
        LegendEntry e;
        e.label = data_.series[i].name;
        e.color = seriesColor(static_cast<std::int64_t>(i));
        e.swatch.kind = LegendSwatch::Line{st.dash, st.marker == MarkerShape::automatic ? MarkerShape::circle : st.marker,
                                           st.lineWidth.value_or(t.lineWidth)};
        e.seriesIndex = static_cast<std::int64_t>(i);
        legend.push_back(e);
    }
    const Rect plot = prepareFrame(std::move(legend));
    layout.plotRect = plot;
    if (!(plot.width > 30) || !(plot.height > 30)) return;

    // The infinities mark that nothing was found: if no value turns up they remain, and the check
    // below ends with a note. An infinite value in the data ends there too. Values beyond the last
    // category are ignored.
    double dataMin = INFINITY, dataMax = -INFINITY;
    for (const SeriesData& s : data_.series)
        for (std::size_t k = 0; k < std::min(s.values.size(), V); ++k)
            if (s.values[k]) {
                dataMin = std::min(dataMin, *s.values[k]);
                dataMax = std::max(dataMax, *s.values[k]);
            }
    if (!std::isfinite(dataMin) || !std::isfinite(dataMax)) {
        drawEmptyNote(spec_.series.empty() ? "No data series" : "No numeric data", plot);
        return;
    }
    if (V < 3) {
        drawEmptyNote("A radar chart needs at least three categories", plot);
        return;
    }
    const AxisSpec& axis = spec_.yAxis;
    // Without a set minimum the range starts at 0, or lower if the data do, so that distances from
    // the centre compare fairly.
    double a = axis.min.value_or(std::min(0.0, dataMin)), b = axis.max.value_or(dataMax);
    // An empty range would make r() divide by zero. A range of 0 to 0 becomes 0 to 1, and 20 to 20
    // becomes 20 to 22.
    if (a == b) b = a == 0 ? a + 1 : a + std::fabs(a) * 0.1;
    // Limits given the wrong way round are put in order here.
    double lo = std::min(a, b), hi = std::max(a, b);
    std::vector<double> ticks;
    if (std::isfinite(lo) && std::isfinite(hi)) ticks = Ticks::linear(lo, hi, Ticks::niceStep(lo, hi, 4), true);
    if (!ticks.empty()) {
        // Only an end the axis leaves open moves to the outermost tick; a limit that was set stays
        // exact, and ticks beyond it are removed below. The small tolerance keeps a tick that
        // misses the limit by rounding alone.
        if (!axis.min) lo = ticks.front();
        if (!axis.max) hi = ticks.back();
    }
    std::erase_if(ticks, [&](double v) { return !(v >= lo - 1e-12 && v <= hi + 1e-12); });
    const std::optional<double> step = ticks.size() >= 2 ? std::optional(ticks[1] - ticks[0]) : std::nullopt;

    const ChartFont font = tickFont();
    const TextMetrics zero = measurer_.measure("0", font);
    const double lineHeight = zero.ascent + zero.descent;
    std::vector<std::string> names;
    double maxLabel = 0;
    for (std::size_t k = 0; k < V; ++k) {
        // Names are cut to 24 % of the width, so that long ones on both sides cannot use up the
        // room for the web.
        names.push_back(truncate(data_.categoryLabel(k), font, 0.24 * plot.width));
        maxLabel = std::max(maxLabel, measurer_.measure(names.back(), font).width);
    }
    // A line height plus 8 is kept free above and below, and the widest name plus 10 on both
    // sides. For a plot of 300 by 200, a line height of 12 and names up to 50 wide, the limits are
    // 80 and 90, so R is 80.
    const double R = std::min((plot.height - (lineHeight + 8) * 2) * 0.5, (plot.width - (maxLabel + 10) * 2) * 0.5);
    if (!(R > 12)) {
        drawEmptyNote("Not enough room", plot);
        return;
    }
    const Point c{plot.midX(), plot.midY()};
    // From here the layout reports the square round the web instead of the whole plot area.
    layout.plotRect = {c.x - R, c.y - R, 2 * R, 2 * R};
    // These three repeat the formulas of RadarView, which the labels use; a change to one set
    // alone would shift labels off their spokes and rings.
    auto theta = [V](std::size_t k) { return static_cast<double>(k) * 2 * std::numbers::pi / static_cast<double>(V) - std::numbers::pi / 2; };
    auto r = [&](double v) { return (v - lo) / (hi - lo) * R; };
    auto pointAt = [&](std::size_t k, double dist) { return Point{c.x + dist * std::cos(theta(k)), c.y + dist * std::sin(theta(k))}; };

    append(DrawOps::BeginGroup{"grid"});
    ChartPath spokes, rings;
    for (std::size_t k = 0; k < V; ++k) {
        spokes.moveTo(c);
        spokes.lineTo(pointAt(k, R));
    }
    for (double tick : ticks) {
        // At lo the radius is 0, and the ring would shrink to a point.
        if (!(tick > lo)) continue;
        for (std::size_t k = 0; k < V; ++k) {
            if (k == 0) rings.moveTo(pointAt(k, r(tick)));
            else rings.lineTo(pointAt(k, r(tick)));
        }
        rings.close();
    }
    // The web stays visible even when the theme turns grid lines off, in a faint axis colour,
    // since the chart has no other axis lines.
    const RGBA web = t.gridStyle == GridStyle::none ? opacity(t.axisColor, 0.35) : t.gridColor;
    stroke(spokes, web, t.gridWidth, {}, LineCap::butt, LineJoin::round);
    stroke(rings, web, t.gridWidth, {}, LineCap::butt, LineJoin::round);
    append(DrawOps::EndGroup{});

    append(DrawOps::BeginGroup{"marks"});
    for (std::size_t i = 0; i < data_.series.size(); ++i) {
        const SeriesData& s = data_.series[i];
        const SeriesStyle st = styleOf(i);
        const RGBA color = seriesColor(static_cast<std::int64_t>(i));
        std::vector<std::optional<Point>> points(V);
        bool any = false, all = true;
        for (std::size_t k = 0; k < V; ++k) {
            if (k < s.values.size() && s.values[k]) {
                // Values outside a fixed axis range are drawn at the centre or on the outermost
                // edge; the hit item further down still carries the true value.
                points[k] = pointAt(k, r(std::clamp(*s.values[k], lo, hi)));
                any = true;
            } else {
                all = false;
            }
        }
        // Leaves before the group is opened, so that each opened group is also closed.
        if (!any) continue;
        append(DrawOps::BeginGroup{"series-" + std::to_string(i)});
        const double width = st.lineWidth.value_or(t.lineWidth);
        ChartPath outline;
        // Only a series with a value on each spoke forms a closed shape, and only that can be
        // filled.
        if (all) {
            std::vector<Point> poly;
            for (const auto& p : points) poly.push_back(*p);
            outline.addPolyline(poly, true);
            if (spec_.options.radarFilled) fill(outline, opacity(color, st.fillOpacity.value_or(0.14)));
            stroke(outline, color, width, pattern(st.dash, width), st.dash == LineDash::dot ? LineCap::round : LineCap::butt,
                   LineJoin::round);
        } else {
            // With gaps, a segment is drawn only between neighbouring spokes that both have a
            // value, and the modulo joins the last to the first. With five spokes and spoke 2
            // missing, the segments are 0-1, 3-4 and 4-0. A value between two gaps shows as its
            // marker alone.
            for (std::size_t k = 0; k < V; ++k) {
                const auto& p = points[k];
                const auto& q = points[(k + 1) % V];
                if (!p || !q) continue;
                outline.moveTo(*p);
                outline.lineTo(*q);
            }
            stroke(outline, color, width, pattern(st.dash, width), LineCap::round, LineJoin::round);
        }
        const double size = st.markerSize.value_or(t.markerSize * 0.85);
        // An explicitly chosen marker is kept; only the automatic one disappears in a thumbnail
        // with more than 24 spokes.
        const MarkerShape shape = st.marker != MarkerShape::automatic ? st.marker
                                  : thumbnail() && V > 24           ? MarkerShape::none
                                                                    : MarkerShape::circle;
        for (std::size_t k = 0; k < V; ++k) {
            if (!points[k]) continue;
            if (shape != MarkerShape::none) {
                auto [path, stroked] = markerPath(shape, *points[k], size);
                if (stroked) stroke(path, color, std::max(0.2 * size, 1.2), {}, LineCap::round, LineJoin::round);
                else fill(path, color);
            }
            // Added even when no marker is drawn, so points stay reachable. The radius is at least
            // 4: a marker size of 5 gives 4 rather than 3.5, and a size of 8 gives 5.
            layout.hitItems.push_back(ChartHitItem{.seriesIndex = static_cast<std::int64_t>(i),
                                                   .pointIndex = static_cast<std::int64_t>(k),
                                                   .shape = ChartHitItem::PointShape{*points[k], std::max(0.5 * size + 1, 4.0)},
                                                   .x = static_cast<double>(k),
                                                   .y = s.values[k],
                                                   .label = data_.categoryLabel(k),
                                                   .anchor = *points[k]});
        }
        append(DrawOps::EndGroup{});
    }
    append(DrawOps::EndGroup{});

    drawRadarLabels(*this, {c, R, lo, hi, V}, names, ticks, step, font);
}

}  // namespace DiduzCharts
