// Scatter and bubble marks: markers batched into few drawing operations, dense opaque scatters
// thinned to what can be seen, bubbles sized by area and drawn largest first.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/Stats/Decimation.hpp"

namespace DiduzCharts {

namespace {

using Values = std::vector<std::optional<double>>;

// Columns may differ in length, so an index past the end reads as a missing value instead of
// running off the vector.
std::optional<double> at(const Values& v, std::size_t i) { return i < v.size() ? v[i] : std::nullopt; }

// Rejects missing, NaN, infinite, zero and negative sizes alike, so a bubble needs a finite size
// above zero.
bool positive(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; }

// A point that passed the checks, in canvas coordinates. `index` is its row in the source columns,
// which differs from its place in the list once an earlier row has been skipped.
struct Placed {
    std::size_t index;
    Point at;
    double diameter;
};

}  // namespace

// Works in two stages. The ranges and the legend entry are settled at once, while the drawing is
// queued as a closure, because canvas positions need the scales that a CartesianContext supplies.
// With `sizes` present the series is drawn as bubbles, otherwise as markers of one size.
void SceneBuilder::addScatter(PlotModel& plot, const XYSeries& s, const std::optional<Values>& sizes, double maxSize) {
    const std::size_t n = std::min(s.xs.size(), s.ys.size());
    std::size_t counted = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!s.xs[i] || !s.ys[i]) continue;
        // A bubble without a usable size is not drawn either, so it must not stretch the axes.
        if (sizes && !positive(at(*sizes, i))) continue;
        plot.extendX(s.xs[i]);
        plot.extendY(s.ys[i], s.axis);
        ++counted;
    }
    // The flag is only ever raised here, so an empty series cannot undo what another one has set.
    if (counted > 0) plot.hasData = true;
    const MarkerShape marker = s.style.marker == MarkerShape::automatic ? MarkerShape::circle : s.style.marker;
    const double markerSize = s.style.markerSize.value_or(theme().markerSize);
    const double fillOpacity = s.style.fillOpacity.value_or(sizes ? 0.62 : 1.0);
    LegendEntry e;
    e.label = s.name;
    e.color = s.color;
    e.swatch.kind = LegendSwatch::Marker{marker};
    e.seriesIndex = s.index;
    plot.legend.push_back(e);
    const bool labels = showsDataLabels(static_cast<std::size_t>(s.index));

    // The series and sizes are captured by value since the closure is kept in the plot after this
    // call returns. `this` is captured as a pointer, so the builder has to outlive the queue.
    plot.draws.push_back([this, n, s, sizes, maxSize, marker, markerSize, fillOpacity, labels](CartesianContext& ctx) {
        const ChartOptions& o = spec_.options;
        std::vector<Placed> placed;
        placed.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!s.xs[i] || !s.ys[i]) continue;
            double d = markerSize;
            if (sizes) {
                const auto size = at(*sizes, i);
                // The negated comparison also turns away a NaN maximum, and a zero one never
                // reaches the division below.
                if (!positive(size) || !(maxSize > 0)) continue;
                // The square root makes area, not diameter, follow the value: with a maximum of
                // 100 and a largest diameter of 40, a size of 25 gives sqrt(0.25) * 40 = 20. Very
                // small bubbles are raised to the minimum diameter.
                d = std::max(o.bubbleMinDiameter, std::sqrt(*size / maxSize) * o.bubbleMaxDiameter);
                if (!std::isfinite(d)) continue;
            }
            const Point p = ctx.point(*s.xs[i], *s.ys[i], s.axis);
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            placed.push_back({i, p, d});
        }
        append(DrawOps::BeginGroup{"series-" + std::to_string(s.index)});
        const RGBA faded = opacity(s.color, fillOpacity);
        if (sizes) {
            // Sorting a copy leaves `placed` in row order for the hit items and labels below.
            std::vector<Placed> order = placed;
            // Larger bubbles go down first so that smaller ones stay visible on top; equal
            // diameters keep their row order.
            std::stable_sort(order.begin(), order.end(),
                             [](const Placed& a, const Placed& b) { return a.diameter > b.diameter; });
            // Bubbles are drawn even when the style asks for no marker, as circles.
            const MarkerShape shape = marker == MarkerShape::none ? MarkerShape::circle : marker;
            for (const Placed& p : order) {
                const ChartPath path = markerPath(shape, p.at, p.diameter).first;
                fill(path, faded);
                stroke(path, s.color, 1, {}, LineCap::butt, LineJoin::round);
            }
        } else if (marker != MarkerShape::none) {
            std::vector<Point> positions;
            positions.reserve(placed.size());
            for (const Placed& p : placed) positions.push_back(p.at);
            // Translucent markers are never thinned: overdraw is part of their look.
            std::vector<std::size_t> keep;
            // The kept indices refer to `positions`, not to rows of the series.
            if (fillOpacity >= 1) {
                keep = Decimation::occupancyIndices(positions, 0.5, 20000, ctx.plot);
            } else {
                keep.resize(positions.size());
                std::iota(keep.begin(), keep.end(), std::size_t{0});
            }
            // Whether a shape is stroked or filled is the same for the whole series, so one probe
            // at the origin decides it.
            const bool stroked = markerPath(marker, {0, 0}, markerSize).second;
            // Up to 64 markers share one path: 150 kept points give batches of 64, 64 and 22.
            for (std::size_t start = 0; start < keep.size(); start += 64) {
                ChartPath batch;
                for (std::size_t k = start; k < std::min(keep.size(), start + 64); ++k)
                    batch.append(markerPath(marker, positions[keep[k]], markerSize).first);
                if (stroked)
                    stroke(batch, faded, std::max(1.2, 0.2 * markerSize), {}, LineCap::round, LineJoin::round);
                else
                    fill(batch, faded);
            }
        }
        append(DrawOps::EndGroup{});

        const bool several = data_.series.size() > 1;
        auto points = std::make_shared<std::vector<PointLabel>>();
        // Hit items come from every placed point, so markers thinned out of the drawing can still
        // be found.
        for (const Placed& p : placed) {
            // The hit radius is at least 4, so a marker of diameter 6 gets 4 instead of 3.
            ChartHitItem hit{.seriesIndex = s.index,
                             .pointIndex = static_cast<std::int64_t>(p.index),
                             .shape = ChartHitItem::PointShape{p.at, std::max(4.0, p.diameter / 2)},
                             .x = at(s.xs, p.index),
                             .y = at(s.ys, p.index),
                             .label = several ? s.name : "",
                             .anchor = p.at};
            layout.hitItems.push_back(std::move(hit));
            if (labels) points->push_back({p.index, p.at, p.diameter / 2 + 2});
        }
        if (labels)
            ctx.model.overlays.push_back(
                [this, points, ys = s.ys](CartesianContext& c) { drawPointLabels(c, ys, *points); });
    });

    // Error bars are left out for bubbles, while the trendline is requested for both kinds.
    if (!sizes) addErrorBars(plot, s.index, s.xs, s.ys, s.axis, s.color);
    addTrendline(plot, s.index, s.xs, s.xs, s.ys, s.axis, s.color);
}

}  // namespace DiduzCharts
