// Waterfall bars of a running balance with totals and connectors, and open-high-low-close candles.

#include <algorithm>
#include <array>
#include <cmath>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"

namespace DiduzCharts {

namespace {

// A rectangle may be drawn only if all four fields are finite. One value that a scale can't map
// yields a non-finite corner, and callers skip that mark and carry on with the rest.
bool finite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
// Takes the pixel position along the category axis first and along the value axis second, then
// swaps them for flipped charts. Drawing code can therefore be written once for both orientations,
// provided the arguments keep that order.
Point at(const CartesianContext& c, double across, double along) {
    return c.flipped ? Point{along, across} : Point{across, along};
}
// Turns the gap option into the share of a band that the bar fills. A gap of 0.28 gives 0.72, zero
// or less gives a full band, and anything above 0.9 is cropped so that a tenth of the band
// remains.
double groupFraction(double gap) {
    if (!std::isfinite(gap)) gap = 0.28;
    return gap <= 0 ? 1 : 1 - std::min(gap, 0.9);
}

}  // namespace

// Walks the values with a running balance and emits one step per total or present value. Values
// 100, 20, -30 and a missing one, with totals at 0 and 3, give the spans 0 to 100, 100 to 120, 120
// to 90, and 0 to 90.
std::vector<SceneBuilder::WaterfallStep> SceneBuilder::waterfallSteps(const std::vector<std::optional<double>>& values,
                                                                      const std::vector<std::int64_t>& totals) {
    std::vector<WaterfallStep> steps;
    double balance = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto idx = static_cast<std::int64_t>(i);
        // Totals are tested before the value, so a total works at an index whose value is missing.
        // After index 0, a value stored at a total's index is ignored and doesn't enter the
        // balance.
        if (std::find(totals.begin(), totals.end(), idx) != totals.end()) {
            // At index 0 nothing has accumulated yet, so an opening total takes its own value, or
            // 0 if that is missing.
            const double t = i == 0 ? values[0].value_or(0) : balance;
            steps.push_back({idx, 0, t, true, t});
            balance = t;
        } else if (values[i]) {
            // A missing value that isn't a total produces no step. The list can therefore be
            // shorter than the input, and the stored index, not the list position, ties a step to
            // its category.
            steps.push_back({idx, balance, balance + *values[i], false, *values[i]});
            balance += *values[i];
        }
    }
    return steps;
}

void SceneBuilder::addWaterfall(PlotModel& plot, std::size_t count) {
    if (data_.series.empty()) return;
    const ChartOptions& o = spec_.options;
    const auto& all = data_.series[0].values;
    // The smaller of the two lengths keeps the end iterator inside the series when fewer values
    // than categories exist.
    const std::vector<std::optional<double>> values(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), count)));
    const std::vector<WaterfallStep> steps = waterfallSteps(values, o.waterfallTotals);
    // Both ends are needed for the axis range: a step floats between two balances, and either may
    // be the extreme.
    for (const WaterfallStep& s : steps) {
        plot.extendY(s.from, SeriesAxis::primary);
        plot.extendY(s.to, SeriesAxis::primary);
    }
    plot.zeroBased[0] = true;
    plot.hasData = !steps.empty();
    const ChartTheme& t = theme();
    const RGBA up = o.increaseColor.value_or(t.positiveColor), down = o.decreaseColor.value_or(t.negativeColor),
               total = o.totalColor.value_or(t.neutralColor);
    auto entry = [&](std::string label, RGBA color) {
        LegendEntry e;
        e.label = std::move(label);
        e.color = color;
        e.swatch.kind = LegendSwatch::Box{};
        plot.legend.push_back(e);
    };
    // Legend entries appear just for the kinds of step present. A change of exactly zero counts as
    // an increase here and in the fill colour below, so the two tests must stay alike.
    if (std::any_of(steps.begin(), steps.end(), [](const auto& s) { return !s.isTotal && s.delta >= 0; })) entry("Increase", up);
    if (std::any_of(steps.begin(), steps.end(), [](const auto& s) { return !s.isTotal && s.delta < 0; })) entry("Decrease", down);
    if (std::any_of(steps.begin(), steps.end(), [](const auto& s) { return s.isTotal; })) entry("Total", total);
    // The setting on the series wins when present, even if it is false; otherwise the chart-wide
    // option decides.
    const bool labels = !spec_.series.empty() && spec_.series[0].showDataLabels ? *spec_.series[0].showDataLabels
                                                                               : o.dataLabels.show;
    if (labels) plot.headroom = std::max(plot.headroom, 0.08);

    // Pixel positions depend on scales that arrive with the context, so drawing is deferred. Steps
    // and colours are captured by copy because these locals are gone by then, while the builder is
    // captured by pointer and must still exist.
    plot.draws.push_back([this, steps, up, down, total, labels](CartesianContext& ctx) {
        const double f = groupFraction(spec_.options.barGap);
        auto cat = [&](double u) { return ctx.xScale.position(u); };
        auto val = [&](double w) { return ctx.yScale.position(w); };
        append(DrawOps::BeginGroup{"series-0"});
        if (spec_.options.waterfallConnectors) {
            ChartPath connectors;
            for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
                // Runs from the right edge of one bar to the left edge of the next, at the balance
                // the first one ends on. With a bar share of 0.72, the line between indices 0 and
                // 1 goes from 0.36 to 0.64.
                const Point a = at(ctx, cat(static_cast<double>(steps[k].index) + f / 2), val(steps[k].to));
                const Point b = at(ctx, cat(static_cast<double>(steps[k + 1].index) - f / 2), val(steps[k].to));
                if (!finite(a) || !finite(b)) continue;
                connectors.moveTo(a);
                connectors.lineTo(b);
            }
            // Stroked before the bars are filled, so the bars lie on top where they touch.
            stroke(connectors, theme().axisColor, 0.75, {}, LineCap::butt, LineJoin::round);
        }
        const std::vector<std::string>& bandLabels = ctx.model.bandLabels;
        for (const WaterfallStep& s : steps) {
            const double c = static_cast<double>(s.index);
            const Rect r = Rect::spanning(at(ctx, cat(c - f / 2), val(s.from)), at(ctx, cat(c + f / 2), val(s.to)));
            if (!finite(r)) continue;
            // A zero change has no extent and is not filled, but it still gets the hit item below.
            if (r.width > 0 && r.height > 0) fill(barPath(r), s.isTotal ? total : s.delta >= 0 ? up : down);
            const auto i = static_cast<std::size_t>(s.index);
            layout.hitItems.push_back(ChartHitItem{.seriesIndex = 0,
                                                   .pointIndex = s.index,
                                                   .shape = ChartHitItem::RectShape{r},
                                                   .x = c,
                                                   .y = s.isTotal ? s.to : s.delta,
                                                   .label = i < bandLabels.size() ? bandLabels[i] : "",
                                                   .anchor = at(ctx, cat(c), val(s.to))});
        }
        append(DrawOps::EndGroup{});
        if (!labels) return;
        // Labels go into an overlay instead of being drawn with the bars, and the steps are copied
        // again because this callback outlives the current one.
        ctx.model.overlays.push_back([this, steps](CartesianContext& c) {
            const ChartFont font = dataLabelFont();
            for (const WaterfallStep& s : steps) {
                const double x = c.xScale.position(static_cast<double>(s.index));
                const Point top = at(c, x, c.yScale.position(std::max(s.from, s.to)));
                const Point bottom = at(c, x, c.yScale.position(std::min(s.from, s.to)));
                if (!finite(top) || !finite(bottom)) continue;
                std::string label = dataLabel(s.isTotal ? s.to : s.delta);
                if (!s.isTotal && s.delta > 0) label = "+" + label;
                Point where;
                TextAnchor anchor;
                if (!c.flipped) {
                    // Pixel y grows downward, so a start larger than the end means that values
                    // rise on screen. An increase is then labelled above its bar and a decrease
                    // below it; a reversed axis swaps the sides.
                    const bool rising = c.yScale.pixelStart > c.yScale.pixelEnd;
                    const bool atBottom = !s.isTotal && s.delta < 0;
                    const bool above = atBottom != rising;  // rising: top labels above, bottom labels below
                    const Point p = atBottom ? bottom : top;
                    where = {p.x, above ? p.y - 2 : p.y + 2};
                    anchor = {TextAnchor::H::center, above ? TextAnchor::V::bottom : TextAnchor::V::top};
                } else {
                    const bool growsRight = c.yScale.pixelStart <= c.yScale.pixelEnd;
                    const bool atBottom = s.delta < 0;
                    const bool right = atBottom != growsRight;
                    const Point p = atBottom ? bottom : top;
                    where = {right ? p.x + 3 : p.x - 3, p.y};
                    anchor = {right ? TextAnchor::H::left : TextAnchor::H::right, TextAnchor::V::middle};
                }
                if (label.empty() || !finite(where)) continue;
                // Space is claimed only after the empty and non-finite checks, so a label that
                // can't be drawn takes no room from others.
                if (!claim(textBounds(measurer_.measure(label, font), where, anchor, 0))) continue;
                text(label, where, font, theme().secondaryTextColor, anchor, 0, ChartTextRole::dataLabel);
            }
        });
    });
}

void SceneBuilder::addCandlesticks(PlotModel& plot, std::size_t count) {
    if (data_.series.empty()) return;
    const SeriesData& s = data_.series[0];
    struct Candle {
        std::size_t index;
        double open, high, low, close;
    };
    std::vector<Candle> candles;
    for (std::size_t i = 0; i < count; ++i) {
        // The four columns may differ in length, and a candle needs all of them, so an index past
        // the end of one is skipped.
        if (i >= s.open.size() || i >= s.high.size() || i >= s.low.size() || i >= s.close.size()) continue;
        if (!s.open[i] || !s.high[i] || !s.low[i] || !s.close[i]) continue;
        const double o = *s.open[i], h = *s.high[i], l = *s.low[i], c = *s.close[i];
        // High and low are widened to cover all four prices. Open 10, high 9, low 8 and close 12
        // give a high of 12, so the wick always reaches both ends of the body.
        const Candle candle{i, o, std::max({h, l, o, c}), std::min({l, h, o, c}), c};
        candles.push_back(candle);
        plot.extendY(candle.high, SeriesAxis::primary);
        plot.extendY(candle.low, SeriesAxis::primary);
    }
    plot.hasData = plot.hasData || !candles.empty();
    const RGBA rising = spec_.options.candleUpColor.value_or(theme().positiveColor);
    const RGBA falling = spec_.options.candleDownColor.value_or(theme().negativeColor);
    plot.draws.push_back([this, candles, rising, falling](CartesianContext& ctx) {
        const double unit = ctx.xScale.unitLength();
        const double p = std::max(unit > 0 ? unit : 2.5, 2.5);
        // Leaves about two pixels between candles, within limits on the body's share of the band.
        // A 4-pixel band gives 0.5, a 10-pixel band would give 0.8 and is held to 0.64, and 2.5
        // pixels or less gives 0.2.
        const double w = std::min(0.64, std::max(0.2, 1 - 2 / p));
        auto cat = [&](double u) { return ctx.xScale.position(u); };
        auto val = [&](double v) { return ctx.yScale.position(v); };
        append(DrawOps::BeginGroup{"series-0"});
        // Slot 0 collects rising candles and slot 1 falling ones, so each direction is painted
        // with a few path operations instead of several per candle.
        std::array<ChartPath, 2> wicks, bodies, flats;
        const std::vector<std::string>& bandLabels = ctx.model.bandLabels;
        for (const Candle& k : candles) {
            const double c = static_cast<double>(k.index);
            // Skips candles whose whole band lies outside the visible range. Half a band of
            // tolerance keeps those cut by the edge.
            if (!(ctx.xLo <= c + 0.5 && c - 0.5 <= ctx.xHi)) continue;
            const Point lo = at(ctx, cat(c), val(k.low)), hi = at(ctx, cat(c), val(k.high));
            if (!finite(lo) || !finite(hi)) continue;
            const std::size_t dir = k.close < k.open ? 1 : 0;
            wicks[dir].moveTo(lo);
            wicks[dir].lineTo(hi);
            const Rect body = Rect::spanning(at(ctx, cat(c - w / 2), val(k.open)), at(ctx, cat(c + w / 2), val(k.close)));
            // The body's length runs along the value axis, which is its width when flipped. Under
            // 0.75 pixels a filled box would hardly show, so a line at the close replaces it.
            if ((ctx.flipped ? body.width : body.height) >= 0.75) {
                bodies[dir].addRect(body);
            } else {
                flats[dir].moveTo(at(ctx, cat(c - w / 2), val(k.close)));
                flats[dir].lineTo(at(ctx, cat(c + w / 2), val(k.close)));
            }
            layout.hitItems.push_back(ChartHitItem{
                .seriesIndex = 0,
                .pointIndex = static_cast<std::int64_t>(k.index),
                .shape = ChartHitItem::RectShape{Rect::spanning(at(ctx, cat(c - w / 2), val(k.low)),
                                                                at(ctx, cat(c + w / 2), val(k.high)))},
                .x = c,
                .y = k.close,
                .label = k.index < bandLabels.size() ? bandLabels[k.index] : "",
                .anchor = at(ctx, cat(c), val(k.close))});
        }
        const RGBA inner = theme().plotBackground.value_or(theme().background);
        for (std::size_t dir : {0u, 1u}) {
            const RGBA color = dir == 0 ? rising : falling;
            // A fully transparent colour hides that direction, though its hit items were already
            // added above.
            if (color.a() == 0) continue;
            stroke(wicks[dir], color, 1, {}, LineCap::butt, LineJoin::round);
            if (dir == 0 && spec_.options.candleHollowUp) {
                // The wick runs through the whole body, so a hollow body is first filled with the
                // background to cover it and then outlined.
                fill(bodies[dir], inner);
                stroke(bodies[dir], color, 1, {}, LineCap::butt, LineJoin::round);
            } else {
                fill(bodies[dir], color);
            }
            stroke(flats[dir], color, 1.2, {}, LineCap::butt, LineJoin::round);
        }
        append(DrawOps::EndGroup{});
    });
}

}  // namespace DiduzCharts
