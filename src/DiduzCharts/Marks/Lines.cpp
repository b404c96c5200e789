// Line, area and time-series marks: runs broken at gaps, optional monotone smoothing, thinning of
// long lines, area fills down to the baseline or the stack below, confidence bands, markers, hit
// items and value labels.

#include <algorithm>
#include <cmath>
#include <memory>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/Stats/Decimation.hpp"

namespace DiduzCharts {

namespace {

using Values = std::vector<std::optional<double>>;

// Tells a column that holds at least one value from one that is empty or has only missing entries;
// the choice of x values below depends on it.
bool anyPresent(const Values& v) {
    return std::any_of(v.begin(), v.end(), [](const auto& x) { return x.has_value(); });
}

// Reading past the end counts as missing, so bounds shorter than the series need no separate
// length check.
std::optional<double> at(const Values& v, std::size_t i) { return i < v.size() ? v[i] : std::nullopt; }

// Keeps the source index beside the pixel position, because gaps make a point's place in its run
// differ from its place in the data.
struct RunPoint {
    std::size_t index;
    Point at;
};
using Runs = std::vector<std::vector<RunPoint>>;

// The confidence band of a series: one closed polygon per stretch where both bounds are present.
ChartPath bandPath(const CartesianContext& ctx, const XYSeries& s, std::size_t n, const Values& lower, const Values& upper) {
    ChartPath bandPath;
    std::vector<Point> up, low;
    // Ends a stretch by going forward along the upper bound and back along the lower one, which
    // gives a closed outline. A stretch of one point has no area and is dropped. Both lists are
    // cleared so that the next stretch starts fresh.
    auto close = [&] {
        if (up.size() >= 2) {
            std::vector<Point> poly = up;
            poly.insert(poly.end(), low.rbegin(), low.rend());
            bandPath.addPolyline(poly, true);
        }
        up.clear();
        low.clear();
    };
    for (std::size_t i = 0; i < n; ++i) {
        const auto lo = at(lower, i), hi = at(upper, i);
        // The x values are indexed directly, so n must not exceed their count; the bounds go
        // through the checked lookup.
        if (!s.xs[i] || !lo || !hi) {
            close();
            continue;
        }
        const Point pu = ctx.point(*s.xs[i], *hi, s.axis), pl = ctx.point(*s.xs[i], *lo, s.axis);
        if (!std::isfinite(pu.x) || !std::isfinite(pu.y) || !std::isfinite(pl.x) || !std::isfinite(pl.y)) {
            close();
            continue;
        }
        up.push_back(pu);
        low.push_back(pl);
    }
    // The last stretch has no gap after it and must be closed here.
    close();
    return bandPath;
}

}  // namespace

// Picks the x values in a fixed order: positions from 0 on a band axis, then the series' own x,
// its category values, the chart's category values, and finally 1, 2, 3 and so on.
Values SceneBuilder::independentValues(std::size_t series, bool band, std::size_t count) const {
    Values out;
    if (band) {
        for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<double>(i));
        return out;
    }
    const SeriesData& s = data_.series[series];
    // Stored columns are returned at their own length, which may differ from the count, so callers
    // must take the shorter of x and y.
    if (!s.x.empty()) return s.x;
    if (anyPresent(s.categoryValues)) return s.categoryValues;
    if (anyPresent(data_.categoryValues)) return data_.categoryValues;
    for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<double>(i + 1));
    return out;
}

XYSeries SceneBuilder::xySeries(std::size_t series, bool band, std::optional<std::size_t> count) const {
    const SeriesData& d = data_.series[series];
    XYSeries s;
    s.index = static_cast<std::int64_t>(series);
    s.name = d.name;
    s.ys = d.values;
    s.xs = independentValues(series, band, count.value_or(d.values.size()));
    s.axis = spec_.series[series].axis;
    s.style = spec_.series[series].style;
    s.color = seriesColor(s.index);
    return s;
}

// An explicit marker always wins. In automatic mode lines lose their markers above 24 points, and
// area and time-series charts have none.
MarkerShape SceneBuilder::resolvedMarker(const XYSeries& s, bool lineKind, std::size_t pointCount) const {
    if (s.style.marker != MarkerShape::automatic) return s.style.marker;
    if (!lineKind) return MarkerShape::circle;
    if (pointCount > 24 || spec_.kind == ChartKind::area || spec_.kind == ChartKind::timeSeries)
        return MarkerShape::none;
    return MarkerShape::circle;
}

void SceneBuilder::drawPointLabels(const CartesianContext& ctx, const Values& ys, const std::vector<PointLabel>& points) {
    const ChartFont font = dataLabelFont();
    // The negative inset grows the plot area by one pixel per side, so points lying right on the
    // edge keep their label despite rounding.
    const Rect area = ctx.plot.insetBy(-1, -1);
    const TextAnchor anchor{TextAnchor::H::center, TextAnchor::V::bottom};
    for (const PointLabel& p : points) {
        const auto y = at(ys, p.index);
        if (!y) continue;
        // Written as a negated range test so that a NaN position fails it and is skipped as well.
        if (!(p.position.x >= area.minX() && p.position.x <= area.maxX() && p.position.y >= area.minY() &&
              p.position.y <= area.maxY()))
            continue;
        const std::string label = dataLabel(*y);
        const Point where{p.position.x, p.position.y - p.lift};
        if (label.empty() || !std::isfinite(where.x) || !std::isfinite(where.y)) continue;
        if (!claim(textBounds(measurer_.measure(label, font), where, anchor, 0))) continue;
        text(label, where, font, theme().secondaryTextColor, anchor, 0, ChartTextRole::dataLabel);
    }
}

// Holds what the deferred drawing needs. The values are the heights to plot, which for stacked
// series are the segment tops, while the series' own ys stay raw for labels and hit items. The
// bases are filled only when segmented, and the bounds only with a band.
struct SceneBuilder::LineDraw {
    std::size_t n;
    XYSeries s;
    Values values, bases, lower, upper;
    bool hasBand, area;
    double lineWidth, markerSize, fillOpacity;
    MarkerShape marker;
    bool labels, segmented;
};

// The drawing of one line or area series once the axes are known: runs, band, fill, stroke,
// markers, hit items and the label overlay.
void SceneBuilder::drawLineSeries(CartesianContext& ctx, const LineDraw& line) {
    // These names bind by position, so their order must match the fields of the struct.
    const auto& [n, s, values, bases, lower, upper, hasBand, area, lineWidth, markerSize, fillOpacity, marker, labels,
                 segmented] = line;
    const ChartOptions& o = spec_.options;
    const AxisScaleMap& v = ctx.vScale(s.axis);
    Runs runs(1);
    // Opens a new run only if the current one has points, so several gaps in a row don't leave
    // empty runs behind.
    auto endRun = [&runs] {
        if (!runs.back().empty()) runs.emplace_back();
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (!s.xs[i] || !values[i]) {
            // Connecting gaps bridges missing values only; a point without a finite pixel position
            // breaks the run regardless.
            if (!o.connectGaps) endRun();
            continue;
        }
        const Point p = ctx.point(*s.xs[i], *values[i], s.axis);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            endRun();
            continue;
        }
        runs.back().push_back({i, p});
    }
    // A trailing gap, or a series with no points, leaves one empty run at the end, which is
    // removed.
    if (runs.back().empty()) runs.pop_back();

    append(DrawOps::BeginGroup{"series-" + std::to_string(s.index)});
    if (hasBand) fill(bandPath(ctx, s, n, lower, upper), opacity(s.color, o.bandOpacity));
    // The baseline an unstacked area closes to.
    double baseline = 0;
    const double dlo = std::min(v.domainMin, v.domainMax), dhi = std::max(v.domainMin, v.domainMax);
    // A log axis has no zero, so the area closes at the lower limit. Elsewhere it closes at zero,
    // or at the nearest limit when zero is out of range: 20 for a domain of 20 to 50, and -20 for
    // -50 to -20.
    if (isLog(v.scale)) baseline = dlo;
    else if (dlo > 0) baseline = dlo;
    else if (dhi < 0) baseline = dhi;

    ChartPath linePath, areaPath, dots;
    for (const auto& run : runs) {
        std::vector<Point> pts;
        pts.reserve(run.size());
        for (const RunPoint& rp : run) pts.push_back(rp.at);
        // A single point has no line to show, so it becomes a dot twice as wide as the line. The
        // dots are painted only when there are no markers.
        if (run.size() == 1) {
            const double r = lineWidth;
            dots.addEllipse({pts[0].x - r, pts[0].y - r, 2 * r, 2 * r});
        }
        const bool curve = o.smoothing && pts.size() >= 3;
        auto addEdge = [&](ChartPath& path, const std::vector<Point>& p, bool moveFirst) {
            if (curve) {
                Interpolation::addMonotoneCurve(p, path, moveFirst);
            } else {
                for (std::size_t k = 0; k < p.size(); ++k) {
                    if (k == 0 && moveFirst) path.moveTo(p[k]);
                    else path.lineTo(p[k]);
                }
            }
        };
        std::vector<Point> linePts = pts;
        // Thinning is limited to straight lines without a fill. A smoothed curve would change
        // shape with fewer points, and an area's line has to match its fill edge.
        if (!area && !o.smoothing && o.decimation) {
            // The thinning expects the independent axis in x, so flipped points and the visible
            // rectangle are swapped first. It returns indices, which then select from the
            // unswapped points.
            std::vector<Point> along = pts;
            if (ctx.flipped)
                for (Point& q : along) std::swap(q.x, q.y);
            const Rect visible = ctx.flipped ? Rect{ctx.plot.y, ctx.plot.x, ctx.plot.height, ctx.plot.width} : ctx.plot;
            const auto keep = Decimation::minMaxIndices(along, 0.5, 2000, visible);
            if (keep.size() < pts.size()) {
                linePts.clear();
                for (std::size_t k : keep) linePts.push_back(pts[k]);
            }
        }
        addEdge(linePath, linePts, true);
        if (area) {
            addEdge(areaPath, pts, true);
            std::vector<Point> basePts;
            // Walks the run backwards, so the outline goes out along the top and returns along the
            // base without crossing itself.
            for (auto it = run.rbegin(); it != run.rend(); ++it) {
                const std::size_t i = it->index;
                const double b = segmented && bases[i] ? *bases[i] : baseline;
                basePts.push_back(ctx.point(*s.xs[i], b, s.axis));
            }
            // A stacked base is smoothed like the tops, so that it can follow the curved edge of
            // the layer beneath. A flat baseline needs no curve.
            if (curve && segmented && basePts.size() >= 3) Interpolation::addMonotoneCurve(basePts, areaPath, false);
            else
                for (const Point& q : basePts) areaPath.lineTo(q);
            areaPath.close();
        }
    }
    if (area) fill(areaPath, opacity(s.color, fillOpacity));
    stroke(linePath, s.color, lineWidth, pattern(s.style.dash, lineWidth), LineCap::round, LineJoin::round);
    if (marker == MarkerShape::none) {
        fill(dots, s.color);
    } else {
        ChartPath marks;
        bool stroked = false;
        for (const auto& run : runs)
            for (const RunPoint& rp : run) {
                // Every point uses the same shape and size, so the flag from the last one serves
                // for the whole combined path.
                auto [p, isStroked] = markerPath(marker, rp.at, markerSize);
                stroked = isStroked;
                marks.append(p);
            }
        if (stroked) stroke(marks, s.color, std::max(1.2, 0.2 * markerSize), {}, LineCap::round, LineJoin::round);
        else fill(marks, s.color);
    }
    append(DrawOps::EndGroup{});

    const bool band = ctx.model.isBand;
    const std::vector<std::string>& bandLabels = ctx.model.bandLabels;
    const bool several = data_.series.size() > 1;
    // The overlay runs after this function has returned, so the points are held by a shared
    // pointer instead of a local list.
    auto points = std::make_shared<std::vector<PointLabel>>();
    for (const auto& run : runs)
        for (const RunPoint& rp : run) {
            // Hit items come from the full runs, so points thinned out of the line still respond.
            // The radius is at least 4 pixels: a marker of size 6 gives 4, one of size 10 gives 6.
            // The y reported is the raw value, not the stacked height.
            ChartHitItem hit{.seriesIndex = s.index,
                             .pointIndex = static_cast<std::int64_t>(rp.index),
                             .shape = ChartHitItem::PointShape{rp.at, std::max(4.0, markerSize / 2 + 1)},
                             .x = at(s.xs, rp.index),
                             .y = at(s.ys, rp.index),
                             .label = band && rp.index < bandLabels.size() ? bandLabels[rp.index] : several ? s.name : "",
                             .anchor = rp.at};
            layout.hitItems.push_back(std::move(hit));
            if (labels) points->push_back({rp.index, rp.at, markerSize / 2 + 3});
        }
    if (labels) ctx.model.overlays.push_back([this, points, ys = s.ys](CartesianContext& c) {
        drawPointLabels(c, ys, *points);
    });
}

// Works in two stages: it first widens the axes, adds the legend entry and settles the styles,
// then queues the drawing for when the scales are known. Passing segments makes the series
// stacked.
void SceneBuilder::addLine(PlotModel& plot, const XYSeries& s, bool area,
                           const std::optional<std::vector<std::optional<StackSegment>>>& segments, bool legend) {
    const std::size_t n = std::min(s.xs.size(), s.ys.size());
    Values values(n), bases;
    if (segments) bases.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (segments) {
            if (i < segments->size() && (*segments)[i]) {
                // A stacked value of 20 resting on 30 is plotted at 50 with its base at 30. An
                // index without a segment stays missing and becomes a gap.
                values[i] = (*segments)[i]->top;
                bases[i] = (*segments)[i]->base;
            }
        } else {
            values[i] = s.ys[i];
        }
    }
    // Counts the points that have both coordinates, which decides the automatic marker and whether
    // the plot has data.
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!s.xs[i] || !values[i]) continue;
        plot.extendX(s.xs[i]);
        plot.extendY(values[i], s.axis);
        if (segments) plot.extendY(bases[i], s.axis);
        ++drawn;
    }
    const SeriesData& d = data_.series[static_cast<std::size_t>(s.index)];
    const bool hasBand = !d.lower.empty() && !d.upper.empty();
    if (hasBand)
        for (std::size_t i = 0; i < n; ++i) {
            // The bounds widen the axis even where the value itself is missing, because the band
            // is drawn there too.
            if (!s.xs[i]) continue;
            plot.extendY(at(d.lower, i), s.axis);
            plot.extendY(at(d.upper, i), s.axis);
        }
    if (drawn > 0) plot.hasData = true;
    if (area) plot.zeroBased[PlotModel::slot(s.axis)] = true;

    const ChartTheme& t = theme();
    const double lineWidth = s.style.lineWidth.value_or(t.lineWidth);
    const double markerSize = s.style.markerSize.value_or(t.markerSize);
    // Stacked areas lie side by side and can be nearly opaque, while unstacked ones overlap and
    // must let each other show through.
    const double fillOpacity = s.style.fillOpacity.value_or(segments ? 0.78 : 0.22);
    const MarkerShape marker = resolvedMarker(s, true, drawn);
    if (legend) {
        LegendEntry e;
        e.label = s.name;
        e.color = s.color;
        if (area) e.swatch.kind = LegendSwatch::Box{};
        else e.swatch.kind = LegendSwatch::Line{s.style.dash, marker, lineWidth};
        e.seriesIndex = s.index;
        plot.legend.push_back(e);
    }
    const bool labels = showsDataLabels(static_cast<std::size_t>(s.index));
    if (labels) plot.headroom = std::max(plot.headroom, 0.08);

    // The initialisers follow the field order of the struct. Series data is copied in, so the
    // callback doesn't rely on the local reference.
    plot.draws.push_back([this, line = LineDraw{n, s, values, bases, hasBand ? d.lower : Values{}, hasBand ? d.upper : Values{},
                                                hasBand, area, lineWidth, markerSize, fillOpacity, marker, labels,
                                                segments.has_value()}](CartesianContext& ctx) { drawLineSeries(ctx, line); });

    const bool bandX = plot.isBand;
    // Band positions start at 0, but the trendline is fitted on categories counted from 1, so the
    // first one moves from 0 to 1. The unshifted positions are passed along as well.
    Values fitXs = s.xs;
    if (bandX)
        for (auto& x : fitXs)
            if (x) *x += 1;
    // Error bars get the plotted heights, so they sit on the stacked tops, whereas the trendline
    // gets the raw values.
    addErrorBars(plot, s.index, s.xs, values, s.axis, s.color);
    addTrendline(plot, s.index, fitXs, s.xs, s.ys, s.axis, s.color);
}

}  // namespace DiduzCharts
