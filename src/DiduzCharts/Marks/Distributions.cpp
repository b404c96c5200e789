// Distribution charts: histograms on bins shared by all series, kernel density curves, box plots
// with whiskers, outliers and means, and violins with their inner boxes.

#include <algorithm>
#include <cmath>
#include <memory>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/Scales/AxisFormatter.hpp"
#include "DiduzCharts/Stats/Binning.hpp"
#include "DiduzCharts/Stats/ChartStats.hpp"

namespace DiduzCharts {

namespace {

// Drops missing entries, so positions in the result no longer match the indices of the input.
std::vector<double> present(const std::vector<std::optional<double>>& values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const auto& v : values)
        if (v) out.push_back(*v);
    return out;
}

bool finite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A point from a position across the category axis and one along the value axis.
Point at(const CartesianContext& c, double across, double along) {
    return c.flipped ? Point{along, across} : Point{across, along};
}

}  // namespace

// All series are pooled to choose one set of bin edges, then each is counted on those edges, so
// bars of different series can be compared bin by bin. Axis ranges and legend entries are settled
// now; bars are drawn later by the queued closures.
void SceneBuilder::addHistogram(PlotModel& plot) {
    const ChartOptions& o = spec_.options;
    std::vector<std::vector<double>> series;
    std::vector<double> joined;
    for (const SeriesData& s : data_.series) {
        // An empty series still gets an entry, which keeps index j in step with data_.series and
        // spec_.series.
        series.push_back(present(s.values));
        joined.insert(joined.end(), series.back().begin(), series.back().end());
    }
    // Stops before edges.front() is read for a chart that has no values.
    if (joined.empty()) return;
    plot.hasData = true;
    plot.isBand = false;
    plot.zeroBased[0] = true;
    const std::vector<double> edges = Binning::edges(joined, o.binRule, o.binCount, o.binWidth);
    plot.extendX(edges.front());
    plot.extendX(edges.back());
    const auto withValues = std::count_if(series.begin(), series.end(), [](const auto& v) { return !v.empty(); });
    // Series share the same bins and so lie on top of each other. From two non-empty series on,
    // the fills become translucent; a series' own fill opacity overrides this.
    const double defaultOpacity = withValues >= 2 ? 0.55 : 1.0;
    for (std::size_t j = 0; j < series.size(); ++j) {
        if (series[j].empty()) continue;
        const std::vector<double> heights = Binning::count(series[j], edges).heights(o.histogramNormalization);
        // The axis follows the normalized heights, not the raw counts, because those are what the
        // bars show.
        for (double h : heights) plot.extendY(h, SeriesAxis::primary);
        const RGBA color = seriesColor(static_cast<std::int64_t>(j));
        const double fillOpacity =
            j < spec_.series.size() && spec_.series[j].style.fillOpacity ? *spec_.series[j].style.fillOpacity : defaultOpacity;
        LegendEntry e;
        e.label = data_.series[j].name;
        e.color = color;
        e.swatch.kind = LegendSwatch::Box{};
        e.seriesIndex = static_cast<std::int64_t>(j);
        plot.legend.push_back(e);
        const bool labels = showsDataLabels(j);
        // Takes the larger request, so space already asked for elsewhere is not reduced.
        if (labels) plot.headroom = std::max(plot.headroom, 0.08);
        plot.draws.push_back([this, j, heights, edges, color, fillOpacity, labels](CartesianContext& ctx) {
            append(DrawOps::BeginGroup{"series-" + std::to_string(j)});
            ChartPath separators;
            const double z = ctx.yScale.position(0);
            for (std::size_t i = 0; i + 1 < edges.size() && i < heights.size(); ++i) {
                const double lo = edges[i], hi = edges[i + 1], h = heights[i];
                const double a = ctx.xScale.position(lo), b = ctx.xScale.position(hi), t = ctx.yScale.position(h);
                // Each bar spans from the zero line to its height. When the chart is flipped, the
                // bins run vertically and the two coordinates change places.
                const Rect r = ctx.flipped ? Rect::spanning({z, a}, {t, b}) : Rect::spanning({a, z}, {b, t});
                // A bar without a finite place gets neither paint nor a hit item. This happens
                // when zero has no position, as on a logarithmic axis.
                if (!finite(r)) continue;
                // An empty bin is not painted, but it still gets the hit item below with a height
                // of 0.
                if (h > 0) {
                    ChartPath p;
                    p.addRect(r);
                    fill(p, opacity(color, fillOpacity));
                    // Outlines are collected and stroked after the loop, so the fill of the next
                    // bar cannot cover half of a line.
                    separators.addRect(r);
                }
                layout.hitItems.push_back(ChartHitItem{
                    .seriesIndex = static_cast<std::int64_t>(j),
                    .pointIndex = static_cast<std::int64_t>(i),
                    .shape = ChartHitItem::RectShape{r},
                    .x = lo,
                    .y = h,
                    .label = AxisFormatter::automatic(lo) + " \u2013 " + AxisFormatter::automatic(hi),
                    .anchor = at(ctx, ctx.xScale.position((hi + lo) * 0.5), t)});
            }
            const RGBA separator = theme().plotBackground.value_or(theme().background);
            // The lines use the background colour and would swallow thin bars, so they are left
            // out unless the first bin measures more than 4 on the canvas. A bin 6 wide at 0.5 per
            // unit measures 3 and gets none.
            if (edges.size() >= 2 && ctx.xScale.unitLength() * (edges[1] - edges[0]) > 4)
                stroke(separators, separator, 0.6, {}, LineCap::butt, LineJoin::miter);
            append(DrawOps::EndGroup{});
            if (!labels) return;
            // Labels are queued from inside the draw step, so overlays have to run after the
            // draws. That also puts the text above the bars of every series.
            ctx.model.overlays.push_back([this, heights, edges](CartesianContext& c) {
                const ChartFont font = dataLabelFont();
                const TextAnchor anchor{TextAnchor::H::center, TextAnchor::V::bottom};
                for (std::size_t i = 0; i + 1 < edges.size() && i < heights.size(); ++i) {
                    if (!(heights[i] > 0)) continue;
                    const Point p = at(c, c.xScale.position((edges[i] + edges[i + 1]) * 0.5), c.yScale.position(heights[i]));
                    if (!finite(p)) continue;
                    const std::string label = dataLabel(heights[i]);
                    const Point where{p.x, p.y - 2};
                    // The order of the tests matters: an empty label must not claim space. A label
                    // whose rectangle is refused is left out, so earlier bins take precedence over
                    // later ones.
                    if (label.empty() || !claim(textBounds(measurer_.measure(label, font), where, anchor, 0))) continue;
                    text(label, where, font, theme().secondaryTextColor, anchor, 0, ChartTextRole::dataLabel);
                }
            });
        });
    }
}

// Each series gets its own bandwidth and its own x positions, unlike the shared bins of the
// histogram. hasData is set only once a curve exists, so a chart without usable values stays
// marked as empty.
void SceneBuilder::addDensity(PlotModel& plot) {
    const ChartOptions& o = spec_.options;
    plot.isBand = false;
    plot.zeroBased[0] = true;
    // The lower limit keeps the curve from becoming a few straight pieces, and the upper one
    // bounds the work and the number of hit items per series.
    const std::int64_t points = std::clamp<std::int64_t>(o.densityPoints, 16, 2000);
    for (std::size_t j = 0; j < data_.series.size(); ++j) {
        const std::vector<double> values = present(data_.series[j].values);
        const auto bw = KDE::bandwidth(values, o.bandwidthRule, o.bandwidth);
        // A series without a usable bandwidth is skipped entirely, including its legend entry.
        if (!bw) continue;
        KDE::Curve curve = KDE::curve(values, *bw, points, 3);
        if (curve.x.empty()) continue;
        plot.hasData = true;
        plot.extendX(curve.x.front());
        plot.extendX(curve.x.back());
        for (double y : curve.y) plot.extendY(y, SeriesAxis::primary);
        const SeriesStyle style = j < spec_.series.size() ? spec_.series[j].style : SeriesStyle{};
        const RGBA color = seriesColor(static_cast<std::int64_t>(j));
        const double lineWidth = style.lineWidth.value_or(theme().lineWidth);
        const double fillOpacity = style.fillOpacity.value_or(0.2);
        LegendEntry e;
        e.label = data_.series[j].name;
        e.color = color;
        e.swatch.kind = LegendSwatch::Line{style.dash, MarkerShape::none, lineWidth};
        e.seriesIndex = static_cast<std::int64_t>(j);
        plot.legend.push_back(e);
        // The curve is moved into the closure, so everything that reads its points for the axis
        // ranges has to come before this.
        plot.draws.push_back([this, j, curve = std::move(curve), color, lineWidth, fillOpacity,
                              dash = style.dash](CartesianContext& ctx) {
            std::vector<Point> kept;
            for (std::size_t k = 0; k < curve.x.size() && k < curve.y.size(); ++k) {
                const Point p = at(ctx, ctx.xScale.position(curve.x[k]), ctx.yScale.position(curve.y[k]));
                if (finite(p)) kept.push_back(p);
            }
            // Returning before BeginGroup means no group is left open when there is too little to
            // draw.
            if (kept.size() < 2) return;
            append(DrawOps::BeginGroup{"series-" + std::to_string(j)});
            const double base = ctx.vScale(SeriesAxis::primary).position(0);
            ChartPath area;
            area.addPolyline(kept, false);
            // On a logarithmic value axis zero has no place: the area then closes along the plot's edge.
            const double baseline = std::isfinite(base) ? base : (ctx.flipped ? ctx.plot.minX() : ctx.plot.maxY());
            // The area runs from the last point to the baseline, back along it to the first x, and
            // is then closed.
            area.lineTo(at(ctx, ctx.xScale.position(curve.x.back()), baseline));
            area.lineTo(at(ctx, ctx.xScale.position(curve.x.front()), baseline));
            area.close();
            fill(area, opacity(color, fillOpacity));
            // The curve is stroked as a separate path, so the sides and base of the area get no
            // line.
            ChartPath line;
            line.addPolyline(kept, false);
            stroke(line, color, lineWidth, pattern(dash, lineWidth), LineCap::round, LineJoin::round);
            append(DrawOps::EndGroup{});
            for (std::size_t k = 0; k < kept.size() && k < curve.x.size(); ++k)
                layout.hitItems.push_back(ChartHitItem{.seriesIndex = static_cast<std::int64_t>(j),
                                                       .pointIndex = static_cast<std::int64_t>(k),
                                                       .shape = ChartHitItem::PointShape{kept[k], 3},
                                                       .x = curve.x[k],
                                                       .y = curve.y[k],
                                                       .label = data_.series[j].name,
                                                       .anchor = kept[k]});
        });
    }
}

void SceneBuilder::addBoxPlots(PlotModel& plot) { addDistributionBoxes(plot, false); }

void SceneBuilder::addViolins(PlotModel& plot) { addDistributionBoxes(plot, true); }

// Box plots and violins share this setup: each series takes one band, named after it, at the
// position of its index. Statistics are computed now and copied into the queued closure.
void SceneBuilder::addDistributionBoxes(PlotModel& plot, bool violins) {
    // The bands stand for series here, so any category labels set before are replaced.
    plot.bandLabels.clear();
    for (const SeriesData& s : data_.series) plot.bandLabels.push_back(s.name);
    plot.bandIsNumeric = false;
    const ChartOptions& o = spec_.options;
    for (std::size_t i = 0; i < data_.series.size(); ++i) {
        const std::vector<double> values = present(data_.series[i].values);
        const auto stats = BoxStats::make(values, o.quartileMethod, o.whiskerRule);
        // A series without statistics is skipped, but its band and label remain, so the others
        // keep their places.
        if (!stats) continue;
        plot.hasData = true;
        // The full data range is used and not the whiskers, so that outliers fit on the axis too.
        plot.extendY(stats->min, SeriesAxis::primary);
        plot.extendY(stats->max, SeriesAxis::primary);
        const RGBA color = seriesColor(static_cast<std::int64_t>(i));
        const std::optional<double> ownOpacity =
            i < spec_.series.size() ? spec_.series[i].style.fillOpacity : std::nullopt;
        if (!violins) {
            plot.draws.push_back([this, i, st = *stats, color, ownOpacity](CartesianContext& ctx) {
                drawBox(ctx, i, st, color, ownOpacity.value_or(0.28));
            });
            continue;
        }
        std::vector<double> grid, density;
        const auto bw = KDE::bandwidth(values, o.bandwidthRule, o.bandwidth);
        // When all values are equal there is no range to sample. The grid then stays empty, the
        // peak stays 0, and drawViolin shows only its inner box.
        if (bw && stats->max > stats->min) {
            const std::int64_t n = std::clamp<std::int64_t>(o.densityPoints, 16, 1000);
            // Samples run evenly from the minimum to the maximum, both included, so the violin
            // ends at the data's extremes. From 10 to 40 with 16 points the step is 2. n is at
            // least 16, so n - 1 is never 0.
            for (std::int64_t k = 0; k < n; ++k)
                grid.push_back(static_cast<double>(k) * (stats->max - stats->min) / static_cast<double>(n - 1) + stats->min);
            density = KDE::density(values, grid, *bw);
        }
        // The peak belongs to this series alone, so violins are scaled one by one and their widths
        // cannot be compared as densities between series. Non-finite densities are ignored.
        double peak = 0;
        for (double d : density)
            if (std::isfinite(d)) peak = std::max(peak, d);
        plot.draws.push_back([this, i, st = *stats, color, ownOpacity, grid, density, peak](CartesianContext& ctx) {
            drawViolin(ctx, i, st, color, ownOpacity.value_or(0.3), grid, density, peak);
        });
    }
}

// Draws in layers from back to front: whiskers, body, median, mean, outliers. Positions across the
// axis are in band units around the series index, so the box of series 2 reaches from 1.74 to
// 2.26.
void SceneBuilder::drawBox(CartesianContext& ctx, std::size_t i, const BoxStats& st, RGBA color, double fillOpacity) {
    const double c = static_cast<double>(i);
    auto x = [&](double u) { return ctx.xScale.position(u); };
    auto v = [&](double w) { return ctx.yScale.position(w); };
    const Rect box = Rect::spanning(at(ctx, x(c - 0.26), v(st.q1)), at(ctx, x(c + 0.26), v(st.q3)));
    // Checked before the group opens, so a box that cannot be placed leaves no trace, not even its
    // outliers.
    if (!finite(box)) return;
    append(DrawOps::BeginGroup{"series-" + std::to_string(i)});
    ChartPath whiskers;
    // Each whisker starts at its quartile and not at the median, because a line inside the box
    // would show through the translucent fill. Its cap is half as wide as the box.
    for (auto [from, to] : {std::pair{st.q1, st.whiskerLow}, std::pair{st.q3, st.whiskerHigh}}) {
        whiskers.moveTo(at(ctx, x(c), v(from)));
        whiskers.lineTo(at(ctx, x(c), v(to)));
        whiskers.moveTo(at(ctx, x(c - 0.13), v(to)));
        whiskers.lineTo(at(ctx, x(c + 0.13), v(to)));
    }
    stroke(whiskers, color, 1.1, {}, LineCap::butt, LineJoin::round);
    ChartPath body;
    body.addRoundedRect(box, 1.5);
    fill(body, opacity(color, fillOpacity));
    stroke(body, color, 1.1, {}, LineCap::butt, LineJoin::round);
    // Stroked after the body so that the fill does not dim it.
    stroke(ChartPath::line(at(ctx, x(c - 0.26), v(st.median)), at(ctx, x(c + 0.26), v(st.median))), color, 2, {},
           LineCap::butt, LineJoin::round);
    const RGBA inner = theme().plotBackground.value_or(theme().background);
    // The diamond is filled with the background colour first, which hides the median line behind
    // it when mean and median lie close together.
    if (spec_.options.showMean && std::isfinite(st.mean)) {
        const ChartPath diamond = markerPath(MarkerShape::diamond, at(ctx, x(c), v(st.mean)), 6).first;
        fill(diamond, inner);
        stroke(diamond, color, 1.1, {}, LineCap::butt, LineJoin::round);
    }
    ChartPath outliers;
    std::vector<Point> outlierPoints;
    for (double o : st.outliers) {
        const Point p = at(ctx, x(c), v(o));
        // Points without a finite place are stored as well. This keeps index k aligned with
        // st.outliers for the second loop below.
        outlierPoints.push_back(p);
        if (finite(p)) outliers.addEllipse({p.x - 2.2, p.y - 2.2, 4.4, 4.4});
    }
    stroke(outliers, color, 0.9, {}, LineCap::butt, LineJoin::round);
    append(DrawOps::EndGroup{});
    const std::string& name = data_.series[i].name;
    // The box takes point index 0 and reports the median as its value.
    layout.hitItems.push_back(ChartHitItem{.seriesIndex = static_cast<std::int64_t>(i),
                                           .pointIndex = 0,
                                           .shape = ChartHitItem::RectShape{box},
                                           .x = c,
                                           .y = st.median,
                                           .label = name,
                                           .anchor = at(ctx, x(c), v(st.median))});
    for (std::size_t k = 0; k < st.outliers.size(); ++k) {
        if (!finite(outlierPoints[k])) continue;
        // Outliers are numbered from 1, after the box: the outlier at k = 0 gets point index 1.
        // Their radius of 4 is larger than the drawn 2.2, which makes them easier to hit.
        layout.hitItems.push_back(ChartHitItem{.seriesIndex = static_cast<std::int64_t>(i),
                                               .pointIndex = static_cast<std::int64_t>(k + 1),
                                               .shape = ChartHitItem::PointShape{outlierPoints[k], 4},
                                               .x = c,
                                               .y = st.outliers[k],
                                               .label = name,
                                               .anchor = outlierPoints[k]});
    }
}

// Builds a mirrored outline from the density samples and puts a slim box with a median dot on it.
// A peak of 0 means there is no density, and then the box and dot stand in for the outline.
void SceneBuilder::drawViolin(CartesianContext& ctx, std::size_t i, const BoxStats& st, RGBA color, double fillOpacity,
                              const std::vector<double>& grid, const std::vector<double>& density, double peak) {
    const double c = static_cast<double>(i);
    auto x = [&](double u) { return ctx.xScale.position(u); };
    auto v = [&](double w) { return ctx.yScale.position(w); };
    const std::string& name = data_.series[i].name;
    append(DrawOps::BeginGroup{"series-" + std::to_string(i)});
    if (peak > 0) {
        // The widest place reaches 0.42 of a band to each side, so neighbouring violins do not
        // touch. With a peak of 0.2 the factor is 2.1, and a density of 0.1 reaches 0.21.
        const double scale = 0.42 / peak;
        const std::size_t n = std::min(grid.size(), density.size());
        std::vector<Point> outline;
        // The first pass follows one side from the lowest value to the highest.
        for (std::size_t k = 0; k < n; ++k) {
            const Point p = at(ctx, x(c + density[k] * scale), v(grid[k]));
            if (finite(p)) outline.push_back(p);
        }
        // The second pass returns along the other side in reverse, so that the polygon does not
        // cross itself. The test decrements an unsigned k after comparing it, which visits n - 1
        // down to 0 and does nothing when n is 0.
        for (std::size_t k = n; k-- > 0;) {
            const Point p = at(ctx, x(c - density[k] * scale), v(grid[k]));
            if (finite(p)) outline.push_back(p);
        }
        ChartPath shape;
        shape.addPolyline(outline, true);
        fill(shape, opacity(color, fillOpacity));
        stroke(shape, color, 1.1, {}, LineCap::butt, LineJoin::round);
        // The whole outline is the hit area, while the anchor sits at the median on the centre
        // line.
        layout.hitItems.push_back(ChartHitItem{.seriesIndex = static_cast<std::int64_t>(i),
                                               .pointIndex = 0,
                                               .shape = ChartHitItem::PolygonShape{outline},
                                               .x = c,
                                               .y = st.median,
                                               .label = name,
                                               .anchor = at(ctx, x(c), v(st.median))});
    }
    // The box is drawn even when the option is off if there is no outline, since the series would
    // otherwise be invisible.
    if (spec_.options.violinInnerBox || !(peak > 0)) {
        stroke(ChartPath::line(at(ctx, x(c), v(st.whiskerLow)), at(ctx, x(c), v(st.whiskerHigh))), color, 1, {},
               LineCap::butt, LineJoin::round);
        Rect box = Rect::spanning(at(ctx, x(c - 0.035), v(st.q1)), at(ctx, x(c + 0.035), v(st.q3)));
        if (finite(box)) {
            // Thickness is measured across the value axis, which is the height of the rectangle
            // when the chart is flipped.
            const double across = ctx.flipped ? box.height : box.width;
            // Widens a box thinner than 5 to that size and leaves wider ones alone. A thickness of
            // 3 gives an inset of -1, which adds 1 on each side.
            const double inset = std::min((across - 5) * 0.5, 0.0);
            box = ctx.flipped ? box.insetBy(0, inset) : box.insetBy(inset, 0);
            ChartPath p;
            p.addRect(box);
            fill(p, color);
        }
        // The dot is tested separately from the box, so it can appear even where a quartile has no
        // finite position.
        const Point m = at(ctx, x(c), v(st.median));
        if (finite(m)) {
            ChartPath dot;
            dot.addEllipse({m.x - 2.6, m.y - 2.6, 5.2, 5.2});
            fill(dot, theme().plotBackground.value_or(theme().background));
            stroke(dot, color, 1, {}, LineCap::butt, LineJoin::round);
            // With an outline present, point index 0 is already taken by the polygon. Only a
            // violin without one needs the dot as its target.
            if (!(peak > 0))
                layout.hitItems.push_back(ChartHitItem{.seriesIndex = static_cast<std::int64_t>(i),
                                                       .pointIndex = 0,
                                                       .shape = ChartHitItem::PointShape{m, 5},
                                                       .x = c,
                                                       .y = st.median,
                                                       .label = name,
                                                       .anchor = m});
        }
    }
    append(DrawOps::EndGroup{});
}

}  // namespace DiduzCharts
