// The second phase of a cartesian chart: axes planned from the plot model, the plot rectangle
// settled in up to three passes so that labels and titles fit, then everything drawn in order.

#include <algorithm>
#include <array>
#include <cmath>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"

namespace DiduzCharts {

namespace {

// A bound that is missing, not finite or, on a log axis, not positive is ignored, and the data's
// own end stays automatic.
bool usableBound(std::optional<double> v, AxisScale scale) {
    return v && std::isfinite(*v) && (!isLog(scale) || *v > 0);
}

// A viewport range replaces the data range and freezes the ends; otherwise the spec's bounds
// replace the data's, and inverted ends are repaired.
void applyBounds(AxisPlan& p, const std::optional<std::pair<double, double>>& viewport) {
    if (viewport) {
        p.dataLo = viewport->first;
        p.dataHi = viewport->second;
        // Clearing all three flags keeps the planner from rounding the range outwards, so the axis
        // shows exactly the viewport.
        p.autoLo = p.autoHi = p.niceExtend = false;
        return;
    }
    if (usableBound(p.spec.min, p.scaleKind)) {
        p.dataLo = *p.spec.min;
        p.autoLo = false;
    }
    if (usableBound(p.spec.max, p.scaleKind)) {
        p.dataHi = *p.spec.max;
        p.autoHi = false;
    }
    if (p.dataLo > p.dataHi) {
        // A minimum of 50 over data that ends at 20 moves the free high end to 50 + max(1, 5) =
        // 55. If both ends were given in the wrong order, they are swapped.
        if (p.autoHi) p.dataHi = p.dataLo + std::max(1.0, 0.1 * std::fabs(p.dataLo));
        else if (p.autoLo) p.dataLo = p.dataHi - std::max(1.0, 0.1 * std::fabs(p.dataHi));
        else std::swap(p.dataLo, p.dataHi);
    }
}

// Widens the data range of a value axis by zero and headroom. It must run before applyBounds, so
// that a viewport or explicit bounds replace these additions instead of being stretched by them.
void applyValueRules(AxisPlan& p, const PlotModel& m, std::size_t slot) {
    const bool log = isLog(p.scaleKind);
    // An explicit includeZero in the spec wins; otherwise the flag that the model holds for this
    // axis slot decides.
    const bool zero = p.spec.includeZero.value_or(m.zeroBased[slot]);
    const bool zeroApplied = zero && !log;
    if (zeroApplied) {
        p.dataLo = std::min(p.dataLo, 0.0);
        p.dataHi = std::max(p.dataHi, 0.0);
    }
    const double h = std::isfinite(m.headroom) ? m.headroom : 0;
    if (h > 0 && !log) {
        const double r = p.dataHi - p.dataLo;
        // With headroom 0.05, -20 to 80 becomes -25 to 85; r is taken before either end moves. An
        // upper end at zero stays there when zero is included and no value is above it, and a low
        // end at or above zero is not pushed below it.
        if (!(zeroApplied && p.dataHi <= 0)) p.dataHi += r * h;
        if (p.dataLo < 0) p.dataLo -= r * h;
    }
    // A custom number format is trusted to write its own sign, so the suffix is added only without
    // one.
    if (m.percent && p.spec.numberFormat.empty()) p.suffix = std::string(1, '%');
    p.niceExtend = m.yNice;
}

// Without a recorded range, for instance when no value could be used, the axis falls back to 0 to
// 1.
AxisPlan valuePlan(const AxisSpec& spec, AxisEdge edge, const std::optional<Range>& range) {
    AxisPlan p;
    p.spec = spec;
    p.edge = edge;
    p.scaleKind = spec.scale;
    p.dataLo = range ? range->first : 0;
    p.dataHi = range ? range->second : 1;
    return p;
}

AxisPlan bandPlan(const AxisSpec& spec, AxisEdge edge, std::vector<std::string> labels, bool numeric) {
    AxisPlan p;
    p.spec = spec;
    p.edge = edge;
    p.scaleKind = AxisScale::linear;
    p.isBand = true;
    // Each band reaches half a unit to either side of its index, so four labels span -0.5 to 3.5.
    // No labels still give one empty band, -0.5 to 0.5, and thus a range that is not zero.
    p.dataLo = -0.5;
    p.dataHi = static_cast<double>(std::max<std::size_t>(labels.size(), 1)) - 0.5;
    // The move comes after the size has been read above, as the parameter is not usable
    // afterwards.
    p.bandLabels = std::move(labels);
    p.bandIsNumeric = numeric;
    return p;
}

struct Plans {
    AxisPlan x, y;
    std::optional<AxisPlan> y2;
};

// Plans the axes for the plot rectangle left inside `outer` (minus the colour bar's width C) in up
// to three passes, so that tick labels and titles fit; returns the rectangle and the right margin,
// with the axes planned for it.
std::pair<Rect, double> settlePlot(const SceneBuilder& b, Plans& p, const PlotModel& m, const Rect& outer, double C) {
    const double x0 = outer.x, y0 = outer.y, W = outer.width, H = outer.height;
    AxisPlan& xPlan = p.x;
    AxisPlan& yPlan = p.y;
    std::optional<AxisPlan>& y2Plan = p.y2;
    // Starting guesses for the left, top, bottom and right margins. Label sizes depend on the plot
    // size and the plot size on the labels, so the passes below correct the guesses step by step.
    double L = 34, T = 4, B = 24, R = 8;
    auto inner = [&] {
        // The lower limit of 10 keeps the plot from shrinking to nothing or turning negative in a
        // small frame.
        return Rect{x0 + L, y0 + T, std::max(10.0, W - L - R - C), std::max(10.0, H - T - B)};
    };
    auto planAll = [&](const Rect& r) {
        for (AxisPlan* p : {&xPlan, &yPlan, y2Plan ? &*y2Plan : nullptr}) {
            if (!p) continue;
            b.planTicks(*p, p->isHorizontal() ? r.width : r.height);
        }
        // Alignment copies the tick count of the y axis, so it has to follow the planning of both.
        // It is skipped when y shows bands, which have no evenly stepped values to match.
        if (y2Plan && !m.yBandLabels) b.alignSecondary(*y2Plan, yPlan);
    };
    const ChartFont font = b.tickFont();
    // Half a tick label's height plus 1: a label at the very end of a vertical axis reaches this
    // far past the plot's top or bottom.
    const double zeroHalf = [&] {
        const TextMetrics z = b.measurer().measure("0", font);
        return (z.ascent + z.descent) / 2 + 1;
    }();
    for (int pass = 0; pass < 3; ++pass) {
        const Rect r = inner();
        planAll(r);
        std::array<double, 4> need{2, 2, 6, 5};  // bottom, left, right, top (the AxisEdge order)
        for (const AxisPlan* p : {&xPlan, &yPlan, y2Plan ? &*y2Plan : nullptr}) {
            if (!p) continue;
            double& n = need[static_cast<std::size_t>(p->edge)];
            n = std::max(n, p->thickness);
        }
        for (const AxisPlan* p : {&xPlan, &yPlan, y2Plan ? &*y2Plan : nullptr}) {
            if (!p) continue;
            if (p->isHorizontal()) {
                if (!p->spec.visible) continue;
                const AxisScaleMap map = p->scale(r);
                for (const AxisPlan::Tick& t : p->ticks) {
                    if (!t.show || t.label.empty()) continue;
                    const auto [at, anchor] = b.tickLabelPlacement(*p, map.position(t.value), r);
                    const Rect box = textBounds(b.measurer().measure(t.label, font), at, anchor, p->rotation);
                    if (box.isNull() || !std::isfinite(box.x)) continue;
                    // If a label sticks out 6 units past the left of the outer frame while L is
                    // 34, the margin must become 40. The right side works the same way, measured
                    // from the frame's edge less the colour bar.
                    need[1] = std::max(need[1], L + (x0 - box.minX()));
                    need[2] = std::max(need[2], (box.maxX() - (x0 + W - C)) + R);
                }
            } else {
                need[0] = std::max(need[0], zeroHalf);
                need[3] = std::max(need[3], zeroHalf);
            }
        }
        // The caps leave room for the plot when labels or titles are very long: left and right
        // together take at most 75 percent of the width, bottom and top at most 75 percent of the
        // height.
        const double nb = std::min(need[0], 0.45 * H), nl = std::min(need[1], 0.45 * W),
                     nr = std::min(need[2], 0.3 * W), nt = std::min(need[3], 0.3 * H);
        const bool settled = std::fabs(nb - B) < 0.5 && std::fabs(nl - L) < 0.5 && std::fabs(nr - R) < 0.5 &&
                             std::fabs(nt - T) < 0.5;
        B = nb;
        L = nl;
        R = nr;
        T = nt;
        if (settled) break;
    }
    // The margins were changed after the last planning, so the axes are planned once more for the
    // final rectangle. Without this, ticks and thickness would belong to a slightly different
    // length.
    const Rect plot = inner();
    planAll(plot);
    return {plot, R};
}

}  // namespace

// Turns the model into drawing operations: plans the axes, settles the plot rectangle, then draws
// grid, marks, axes and annotations in that order, so later groups cover earlier ones. Scales are
// made only after settlePlot, as they depend on the final rectangle.
void SceneBuilder::buildCartesian(PlotModel& m, bool flipped) {
    const Rect outer = prepareFrame(m.legend);
    const double W = outer.width, H = outer.height;
    // A frame this small is left without plot or axes.
    if (W <= 30 || H <= 30) return;
    if (!m.hasData) {
        layout.plotRect = outer;
        drawEmptyNote(spec_.series.empty() ? "No data series" : "No numeric data", outer);
        return;
    }
    const ChartSpec& s = spec_;
    const std::optional<ChartViewport>& vp = viewport_;

    // The x axis.
    AxisPlan xPlan;
    if (m.isBand) {
        xPlan = bandPlan(s.xAxis, flipped ? AxisEdge::left : AxisEdge::bottom, m.bandLabels, m.bandIsNumeric);
        // Bands skip applyBounds because the planner takes their range as it stands; a viewport
        // just selects which bands are in view.
        if (vp && vp->x) {
            xPlan.dataLo = vp->x->first;
            xPlan.dataHi = vp->x->second;
        }
    } else {
        xPlan = valuePlan(s.xAxis, flipped ? AxisEdge::left : AxisEdge::bottom, m.xRange);
        // The same switch from linear to date is made in cartesianModel when it decides whether x
        // is logarithmic, so the two must be kept in step.
        if (s.kind == ChartKind::timeSeries && xPlan.scaleKind == AxisScale::linear) xPlan.scaleKind = AxisScale::date;
        xPlan.niceExtend = m.xNice;
        applyBounds(xPlan, vp ? vp->x : std::nullopt);
    }

    // The value axes.
    AxisPlan yPlan;
    if (m.yBandLabels) {
        yPlan = bandPlan(s.yAxis, AxisEdge::left, *m.yBandLabels, false);
        if (vp && vp->y) {
            yPlan.dataLo = vp->y->first;
            yPlan.dataHi = vp->y->second;
        }
    } else {
        yPlan = valuePlan(s.yAxis, flipped ? AxisEdge::bottom : AxisEdge::left, m.yRange[0]);
        applyValueRules(yPlan, m, 0);
        applyBounds(yPlan, vp ? vp->y : std::nullopt);
    }
    std::optional<AxisPlan> y2Plan;
    if (m.usesSecondary) {
        // Used when series need a second axis that the spec does not describe; its gridlines are
        // off so that they do not add to those of the first axis.
        AxisSpec spec2;
        spec2.gridlines = false;
        y2Plan = valuePlan(s.y2Axis.value_or(spec2), flipped ? AxisEdge::top : AxisEdge::right, m.yRange[1]);
        applyValueRules(*y2Plan, m, 1);
        applyBounds(*y2Plan, vp ? vp->y2 : std::nullopt);
    }

    const double C = m.colorBar && s.options.showColorBar ? colorBarSpace(*m.colorBar) : 0;
    // The plans are moved into one object for settlePlot and moved back below, so the three local
    // plans must not be read in between.
    Plans plans{std::move(xPlan), std::move(yPlan), std::move(y2Plan)};
    const auto [plot, R] = settlePlot(*this, plans, m, outer, C);
    xPlan = std::move(plans.x);
    yPlan = std::move(plans.y);
    y2Plan = std::move(plans.y2);
    layout.plotRect = plot;
    layout.isFlipped = flipped;

    CartesianContext ctx{*this, m, plot, flipped, xPlan.scale(plot), yPlan.scale(plot), std::nullopt, 0, 1};
    if (y2Plan) ctx.y2Scale = y2Plan->scale(plot);
    ctx.xLo = std::min(ctx.xScale.domainMin, ctx.xScale.domainMax);
    ctx.xHi = std::max(ctx.xScale.domainMin, ctx.xScale.domainMax);

    const ChartTheme& t = theme();
    if (t.plotBackground) {
        ChartPath bg;
        bg.addRect(plot);
        fill(bg, *t.plotBackground);
    }
    append(DrawOps::BeginGroup{"grid"});
    drawGrid(yPlan, ctx.yScale, plot);
    if (y2Plan && s.y2Axis && s.y2Axis->gridlines) drawGrid(*y2Plan, *ctx.y2Scale, plot);
    if (!xPlan.isBand && m.xGrid) drawGrid(xPlan, ctx.xScale, plot);
    drawAnnotations(ctx, true);
    append(DrawOps::EndGroup{});

    const bool fixed = s.xAxis.min || s.xAxis.max || s.yAxis.min || s.yAxis.max ||
                       (s.y2Axis && (s.y2Axis->min || s.y2Axis->max));
    // With purely automatic ranges the clip is 5 units wider than the plot, so markers and line
    // ends on the border are not cut in half. A fixed bound or a viewport clips at the plot edge,
    // since data beyond it must stay hidden.
    const double e = !fixed && !vp && !m.yBandLabels ? 5 : 0;
    append(DrawOps::Save{});
    clip(plot.insetBy(-e, -e));
    append(DrawOps::BeginGroup{"marks"});
    // Steps may append overlays but never draws while these run.
    for (std::size_t i = 0; i < m.draws.size(); ++i) m.draws[i](ctx);
    append(DrawOps::EndGroup{});
    append(DrawOps::Restore{});

    append(DrawOps::BeginGroup{"axes"});
    const double axisWidth = std::isfinite(t.axisWidth) ? t.axisWidth : 0;
    const AxisScaleMap& ys = ctx.yScale;
    // The zero line is drawn only where values go below zero. If the domain starts at 0, zero
    // already lies on the plot's edge.
    if (!m.yBandLabels && !m.plainValueAxis && !isLog(ys.scale) && ys.contains(0) &&
        std::min(ys.domainMin, ys.domainMax) < 0) {
        const double p = ys.position(0);
        const ChartPath zero = flipped ? ChartPath::line({p, plot.minY()}, {p, plot.maxY()})
                                       : ChartPath::line({plot.minX(), p}, {plot.maxX(), p});
        stroke(zero, t.plotFrame ? opacity(t.axisColor, 0.45) : t.axisColor, axisWidth, {}, LineCap::butt,
               LineJoin::round);
    }
    if (t.plotFrame) {
        ChartPath frame;
        frame.addRect(plot);
        stroke(frame, t.axisColor, axisWidth, {}, LineCap::butt, LineJoin::round);
    }
    layout.xAxis = drawAxis(xPlan, ctx.xScale, plot, true);
    const bool yLine = t.valueAxisLine || m.yBandLabels || m.plainValueAxis || (!m.isBand && m.xGrid);
    layout.yAxis = drawAxis(yPlan, ctx.yScale, plot, yLine);
    if (y2Plan) layout.y2Axis = drawAxis(*y2Plan, *ctx.y2Scale, plot, t.valueAxisLine);
    append(DrawOps::EndGroup{});

    // The bar starts beyond the right margin R, which holds the right axis and label overhang;
    // settlePlot has kept the width C free for it.
    if (m.colorBar && C > 0) drawColorBar(*m.colorBar, {plot.maxX() + R, plot.minY(), C, plot.height});

    append(DrawOps::BeginGroup{"annotations"});
    // The overlays run after the marks because the drawing steps may still add to this list, and
    // after the axes so that they lie on top of them.
    for (std::size_t i = 0; i < m.overlays.size(); ++i) m.overlays[i](ctx);
    drawAnnotations(ctx, false);
    append(DrawOps::EndGroup{});
    finishFrame(plot);
}

}  // namespace DiduzCharts
