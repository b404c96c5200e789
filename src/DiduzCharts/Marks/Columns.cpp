// Columns and bars: one rectangle per category and series, grouped side by side or stacked, with
// value labels inside or beyond the bars.

#include <algorithm>
#include <cmath>
#include <memory>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"

namespace DiduzCharts {

// What a drawn bar leaves for the later label pass. The sign is kept because the screen rectangle
// alone does not tell which way the bar grows.
struct SceneBuilder::BarLabel {
    std::string text;
    Rect rect;
    bool negative = false;
};

namespace {


// Closed rectangles meet, so that the flat bar of a zero value counts as inside.
bool touches(const Rect& a, const Rect& b) {
    return a.minX() <= b.maxX() && a.maxX() >= b.minX() && a.minY() <= b.maxY() && a.maxY() >= b.minY();
}

}  // namespace

ChartPath SceneBuilder::barPath(const Rect& rect) const {
    const double radius = std::isfinite(spec_.options.barCornerRadius) ? spec_.options.barCornerRadius : 0;
    // The radius is held to half the shorter side: a bar 10 by 4 with radius 5 gets 2. At 0.3 or
    // less, negative values included, the corners stay square.
    const double r = std::min({radius, rect.width / 2, rect.height / 2});
    ChartPath p;
    if (r > 0.3) p.addRoundedRect(rect, r);
    else p.addRect(rect);
    return p;
}

// Value labels of one series' bars: inside stacked bars (when they fit), else beyond the value end.
void SceneBuilder::drawBarLabels(const CartesianContext& c, const std::vector<BarLabel>& records, StackMode mode,
                                 RGBA color) {
    const ChartFont font = dataLabelFont();
    const DataLabelPosition pos = spec_.options.dataLabels.position;
    // Outside grouped mode the labels go inside whatever position is set, because the space beyond
    // a segment can belong to the next one.
    const bool insideLabels = mode != StackMode::grouped || pos == DataLabelPosition::center ||
                              pos == DataLabelPosition::insideEnd;
    // Screen y grows downwards, so an upright axis with rising values ends at a smaller pixel than
    // it starts.
    const bool rising = c.yScale.pixelEnd < c.yScale.pixelStart;
    for (const BarLabel& r : records) {
        if (!touches(r.rect, c.plot.insetBy(-1, -1))) continue;
        const TextMetrics m = measurer_.measure(r.text, font);
        Point at;
        TextAnchor anchor;
        RGBA textColor = theme().secondaryTextColor;
        if (insideLabels) {
            // Asks for 2 units to spare at each side and 1 above and below; a label that does not
            // fit is left out, not moved outside.
            if (r.rect.width < m.width + 4 || r.rect.height < m.ascent + m.descent + 2) continue;
            at = {r.rect.midX(), r.rect.midY()};
            anchor = {TextAnchor::H::center, TextAnchor::V::middle};
            textColor = contrastingText(color);
        } else {
            // far means towards smaller coordinates: up on an upright chart, left on a flipped
            // one. With a rising axis a positive bar gives true != false, so its label sits above;
            // a negative one gives false and goes below.
            const bool far = rising != r.negative;
            if (!c.flipped) {
                at = far ? Point{r.rect.midX(), r.rect.minY() - 2} : Point{r.rect.midX(), r.rect.maxY() + 2};
                anchor = {TextAnchor::H::center, far ? TextAnchor::V::bottom : TextAnchor::V::top};
            } else {
                at = far ? Point{r.rect.minX() - 3, r.rect.midY()} : Point{r.rect.maxX() + 3, r.rect.midY()};
                anchor = {far ? TextAnchor::H::right : TextAnchor::H::left, TextAnchor::V::middle};
            }
        }
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || r.text.empty()) continue;
        if (!claim(textBounds(m, at, anchor, 0))) continue;
        text(r.text, at, font, textColor, anchor, 0, ChartTextRole::dataLabel);
    }
}

// Works in stages. It first stacks the values, widens the axis ranges and adds the legend entries;
// drawing is queued as one closure per series, because it needs the scales of a finished context,
// and each closure queues its labels in turn. indices point into the spec's series, and count is
// the number of categories: longer series are cut to it, shorter ones leave no bar.
void SceneBuilder::addColumns(PlotModel& plot, const std::vector<std::size_t>& indices, std::size_t count) {
    if (indices.empty()) return;
    const ChartOptions& o = spec_.options;
    const StackMode mode = o.stacking;
    auto cut = [count](const std::vector<std::optional<double>>& v) {
        return std::vector<std::optional<double>>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), count)));
    };
    // Indexed by place in indices, not by series number, and stacked one axis at a time so that
    // values on different scales do not pile up.
    std::vector<std::vector<std::optional<StackSegment>>> segments(indices.size());
    for (SeriesAxis axis : {SeriesAxis::primary, SeriesAxis::secondary}) {
        std::vector<std::size_t> on;
        for (std::size_t k = 0; k < indices.size(); ++k)
            if (spec_.series[indices[k]].axis == axis) on.push_back(k);
        if (on.empty()) continue;
        std::vector<std::vector<std::optional<double>>> values;
        for (std::size_t k : on) values.push_back(cut(data_.series[indices[k]].values));
        auto stacked = Stacking::stack(values, mode);
        // Puts each result back at its place in indices: if the second of three series is on the
        // other axis, on holds 0 and 2, and stacked[1] goes to segments[2].
        for (std::size_t j = 0; j < on.size(); ++j) segments[on[j]] = std::move(stacked[j]);
        plot.zeroBased[PlotModel::slot(axis)] = true;
    }
    if (mode == StackMode::percent) plot.percent = true;

    // Slots: one per series when grouped, one per value axis when stacked.
    std::vector<SeriesAxis> axesSeen;
    for (std::size_t i : indices)
        if (std::find(axesSeen.begin(), axesSeen.end(), spec_.series[i].axis) == axesSeen.end())
            axesSeen.push_back(spec_.series[i].axis);
    const bool grouped = mode == StackMode::grouped;
    const std::size_t n = grouped ? indices.size() : axesSeen.size();
    const double gap = std::isfinite(o.barGap) ? o.barGap : 0.28;
    // The share of a category's width that the bars fill, from 0.1 to 1. A gap of 0.28 leaves
    // 0.72, so two grouped series get 0.36 each. n is at least 1 because empty indices returned
    // earlier.
    const double f = gap <= 0 ? 1 : 1 - std::min(gap, 0.9);
    const double w = f / static_cast<double>(n);

    for (std::size_t k = 0; k < indices.size(); ++k) {
        const std::size_t index = indices[k];
        const SeriesSpec& ss = spec_.series[index];
        const SeriesAxis axis = ss.axis;
        const std::size_t slot =
            grouped ? k : static_cast<std::size_t>(std::find(axesSeen.begin(), axesSeen.end(), axis) - axesSeen.begin());
        const RGBA color = seriesColor(static_cast<std::int64_t>(index));
        const auto& segs = segments[k];
        bool any = false;
        for (const auto& seg : segs) {
            if (!seg) continue;
            any = true;
            plot.extendY(seg->base, axis);
            plot.extendY(seg->top, axis);
        }
        // A series with only missing values still gets its legend entry below but does not count
        // as data.
        if (any) plot.hasData = true;
        LegendEntry entry;
        entry.label = data_.series[index].name;
        entry.color = color;
        entry.swatch.kind = LegendSwatch::Box{};
        entry.seriesIndex = static_cast<std::int64_t>(index);
        plot.legend.push_back(entry);
        const bool labels = showsDataLabels(index);
        if (labels && grouped) plot.headroom = std::max(plot.headroom, 0.08);
        const double fillOpacity = ss.style.fillOpacity.value_or(1);
        const std::vector<std::optional<double>> raw = cut(data_.series[index].values);

        // Runs after this function has returned, so the locals are captured by value; the builder
        // behind this has to outlive the queued draws.
        plot.draws.push_back([this, n, w, f, index, count, segs, slot, axis, color, fillOpacity, raw, labels,
                              mode](CartesianContext& ctx) {
            double g = 0;
            const double p = ctx.xScale.unitLength();
            // A thin gap between neighbours, used when a bar is wider than 5 on screen. With a
            // category 100 long and w 0.36, 8% would be 0.0288, so the limit 1 / p = 0.01 applies,
            // one unit on screen.
            if (n > 1 && p > 0 && w * p > 5) g = std::min(0.08 * w, 1 / p);
            auto records = std::make_shared<std::vector<BarLabel>>();
            append(DrawOps::BeginGroup{"series-" + std::to_string(index)});
            const AxisScaleMap& v = ctx.vScale(axis);
            const std::vector<std::string>& bandLabels = ctx.model.bandLabels;
            for (std::size_t i = 0; i < std::min(segs.size(), count); ++i) {
                if (!segs[i]) continue;
                const double c = static_cast<double>(i);
                // Category i covers i - 0.5 to i + 0.5, so a bar is kept while any part of its
                // category is in view.
                if (!(ctx.xLo <= c + 0.5 && ctx.xHi >= c - 0.5)) continue;
                double start = segs[i]->base;
                // A log axis has no position for zero or less, so the bar starts at the low end of
                // the domain; min finds it on a reversed axis too.
                if (isLog(v.scale) && start <= 0) start = std::min(v.domainMin, v.domainMax);
                const double end = segs[i]->top;
                // With f 0.72, w 0.36 and no gap, slot 1 of category 2 runs from 2.0 to 2.36. Half
                // the gap comes off each side.
                const double x0 = c - f / 2 + static_cast<double>(slot) * w + g / 2, x1 = x0 + w - g;
                const double a = ctx.xScale.position(x0), b = ctx.xScale.position(x1);
                const double s = v.position(start), e = v.position(end);
                const Rect rect = ctx.flipped ? Rect::spanning({s, a}, {e, b}) : Rect::spanning({a, s}, {b, e});
                if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
                    !std::isfinite(rect.height))
                    continue;
                // A zero value gives a flat rectangle with nothing to fill, but its hit item is
                // still added.
                if (rect.width > 0 && rect.height > 0) fill(barPath(rect), opacity(color, fillOpacity));
                const double centre = ctx.xScale.position(x0 + (w - g) / 2);
                // Reports the category and the raw value, not the stacked top, and anchors at the
                // bar's value end.
                ChartHitItem hit{.seriesIndex = static_cast<std::int64_t>(index),
                                 .pointIndex = static_cast<std::int64_t>(i),
                                 .shape = ChartHitItem::RectShape{rect},
                                 .x = c,
                                 .y = i < raw.size() ? raw[i] : std::nullopt,
                                 .label = i < bandLabels.size() ? bandLabels[i] : "",
                                 .anchor = ctx.flipped ? Point{e, centre} : Point{centre, e}};
                layout.hitItems.push_back(std::move(hit));
                if (labels && i < raw.size() && raw[i]) {
                    std::string text;
                    if (mode == StackMode::percent) {
                        // The label shows the segment's own share: from 40 to 65 it is 25. The
                        // sign is added only without a number format, which may bring its own.
                        text = dataLabel(segs[i]->top - segs[i]->base);
                        if (spec_.options.dataLabels.numberFormat.empty()) text += "%";
                    } else {
                        text = dataLabel(*raw[i]);
                    }
                    records->push_back({std::move(text), rect, *raw[i] < 0});
                }
            }
            append(DrawOps::EndGroup{});
            if (!labels) return;
            // The shared pointer keeps the records alive in the queued closure after this one has
            // ended.
            ctx.model.overlays.push_back(
                [this, records, mode, color](CartesianContext& c) { drawBarLabels(c, *records, mode, color); });
        });

        // Error bars and trendlines use raw values, which match the bar ends only when bars are
        // not stacked.
        if (grouped) {
            // The middle of the slot, matching the bars above: slot 1 of 2 with f 0.72 gives 0.18,
            // so category 2 has its error bar at 2.18.
            const double offset = (static_cast<double>(slot) + 0.5) * f / static_cast<double>(n) - f / 2;
            std::vector<std::optional<double>> xs, fitXs, plotXs;
            for (std::size_t i = 0; i < count; ++i) {
                xs.push_back(static_cast<double>(i) + offset);
                // The fit numbers categories from 1 while the plot places them from 0; the lists
                // must stay the same length.
                fitXs.push_back(static_cast<double>(i + 1));
                plotXs.push_back(static_cast<double>(i));
            }
            addErrorBars(plot, static_cast<std::int64_t>(index), xs, raw, axis, color);
            addTrendline(plot, static_cast<std::int64_t>(index), fitXs, plotXs, raw, axis, color);
        }
    }
}

}  // namespace DiduzCharts
