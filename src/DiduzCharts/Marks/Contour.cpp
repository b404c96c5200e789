// Contour charts: filled bands between levels and iso-lines at them, on the grid's own x and y
// coordinates, with a stepped colour bar.

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/Scales/Ticks.hpp"
#include "DiduzCharts/Stats/MarchingSquares.hpp"

namespace DiduzCharts {

// Returns one position for each of the count grid lines. The supplied values are used only when
// there are exactly count of them, at least two, all present, finite and strictly rising or
// falling. Otherwise the whole axis falls back to indices, so {0, 5, 5} becomes {0, 1, 2}.
std::vector<double> SceneBuilder::gridCoordinates(const std::vector<std::optional<double>>& values,
                                                  std::size_t count) const {
    bool usable = count > 1 && values.size() == count &&
                  std::all_of(values.begin(), values.end(), [](const auto& v) { return v && std::isfinite(*v); });
    if (usable) {
        // Both flags start true and one bad step clears them for good. An equal pair clears both,
        // which keeps zero-width cells out of the grid.
        bool up = true, down = true;
        for (std::size_t i = 1; i < count; ++i) {
            up = up && *values[i] > *values[i - 1];
            down = down && *values[i] < *values[i - 1];
        }
        usable = up || down;
    }
    std::vector<double> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = usable ? *values[i] : static_cast<double>(i);
    return out;
}

// Levels listed in the options win and come back sorted, without being trimmed to min and max.
// Without a list, tick positions strictly inside the range are used, and a flat or non-finite
// range gives no levels.
std::vector<double> SceneBuilder::contourLevels(double min, double max) const {
    std::vector<double> out;
    if (!spec_.options.contourLevels.empty()) {
        // Non-finite entries must go before the sort, because NaN breaks the ordering std::sort
        // requires.
        for (double v : spec_.options.contourLevels)
            if (std::isfinite(v)) out.push_back(v);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Written as a negation so that a NaN limit also ends here.
    if (!(max > min) || !std::isfinite(min) || !std::isfinite(max)) return out;
    const int k = static_cast<int>(std::clamp<std::int64_t>(spec_.options.contourLevelCount, 2, 40));
    for (double v : Ticks::linear(min, max, Ticks::niceStep(min, max, k), false))
        if (v > min && v < max) out.push_back(v);
    return out;
}

// Works in two steps: it measures the grid and extends the axes now, then queues a closure that
// draws once the scales exist.
void SceneBuilder::addContour(PlotModel& plot) {
    const auto& m = data_.matrix;
    // One cell needs two rows and two columns. The unsigned columns - 2 and rows - 2 in the
    // closure would wrap around on a smaller grid.
    if (m.size() < 2 || m[0].size() < 2) return;
    const auto bounds = colorBounds(m);
    if (!bounds) return;
    const std::size_t rows = m.size(), columns = m[0].size();
    double dmin = INFINITY, dmax = -INFINITY;
    // Band edges follow the data's own extent, while colours are scaled with the limits from
    // colorBounds. A NaN cell changes neither extreme, because its comparisons are false.
    for (const auto& row : m)
        for (const auto& v : row)
            if (v) {
                dmin = std::min(dmin, *v);
                dmax = std::max(dmax, *v);
            }
    plot.hasData = true;
    plot.plainValueAxis = true;
    plot.isBand = false;
    plot.yNice = false;
    const std::vector<double> xs = gridCoordinates(data_.categoryValues, columns);
    const std::vector<double> ys = gridCoordinates(data_.rowValues, rows);
    // The two end positions cover the whole axis because gridCoordinates returns a monotone list.
    plot.extendX(xs.front());
    plot.extendX(xs.back());
    plot.extendY(ys.front(), SeriesAxis::primary);
    plot.extendY(ys.back(), SeriesAxis::primary);
    const std::vector<double> levels = contourLevels(dmin, dmax);
    // Edges must rise strictly from dmin to dmax. With data from 0 to 10 and levels 2, 5 and 12
    // they are 0, 2, 5, 10, which makes three bands.
    std::vector<double> edges{dmin};
    for (double l : levels)
        if (l > dmin && l < dmax) edges.push_back(l);
    edges.push_back(dmax);
    // A constant matrix has no range to split into bands, so it takes the line branch.
    const bool filled = spec_.options.contourFilled && dmin < dmax;
    const ColorMap map{spec_.options.colorMap, spec_.options.colorMapReversed};
    plot.colorBar = ColorBarModel{map, bounds->first, bounds->second, filled ? edges : std::vector<double>{}, ""};
    const auto [lo, hi] = *bounds;
    // The lists are copied because the closure outlives this call. The matrix is read again
    // through this, so the builder and its data must stay in place until drawing.
    plot.draws.push_back([this, xs, ys, filled, edges, map, lo, hi, levels, rows, columns](CartesianContext& ctx) {
        const auto& m = data_.matrix;
        // Turns a fractional column and row into a canvas point by interpolating inside the cell.
        // With xs {0, 10, 30}, g.x = 1.5 gives 10 + 0.5 * 20 = 20.
        auto view = [&](Point g) {
            // The cell index stops at columns - 2 so that xs[i + 1] exists. On three columns, g.x
            // = 2 uses cell 1 with fraction 1 and lands on xs[2].
            const auto i = static_cast<std::size_t>(std::clamp(std::floor(g.x), 0.0, static_cast<double>(columns - 2)));
            const auto j = static_cast<std::size_t>(std::clamp(std::floor(g.y), 0.0, static_cast<double>(rows - 2)));
            const double x = xs[i] + (g.x - static_cast<double>(i)) * (xs[i + 1] - xs[i]);
            const double y = ys[j] + (g.y - static_cast<double>(j)) * (ys[j + 1] - ys[j]);
            const double px = ctx.xScale.position(x), py = ctx.yScale.position(y);
            return ctx.flipped ? Point{py, px} : Point{px, py};
        };
        auto polyline = [&](ChartPath& path, const std::vector<Point>& pts, bool closed) {
            std::vector<Point> mapped;
            mapped.reserve(pts.size());
            for (Point p : pts) mapped.push_back(view(p));
            path.addPolyline(mapped, closed);
        };
        append(DrawOps::BeginGroup{"series-0"});
        if (filled) {
            const auto bands = MarchingSquares::bands(m, edges);
            for (std::size_t i = 0; i < bands.size(); ++i) {
                if (bands[i].empty()) continue;
                ChartPath path;
                for (const auto& poly : bands[i]) polyline(path, poly, true);
                // The middle of the two edges picks the band's colour.
                const RGBA color = map.color((edges[i] + edges[i + 1]) / 2, lo, hi);
                fill(path, color);
                // An outline in the band's own colour covers hairline gaps between touching
                // shapes.
                stroke(path, color, 0.35, {}, LineCap::butt, LineJoin::bevel);
            }
        }
        // Without fills the lines are drawn whatever contourLines says, or the plot would be
        // empty.
        if (!filled || spec_.options.contourLines) {
            const RGBA over = theme().isDark ? RGBA(0xFFFFFF73u) : RGBA(0x00000066u);
            for (double level : levels) {
                ChartPath path;
                for (const auto& line : MarchingSquares::isolines(m, level)) polyline(path, line, false);
                if (filled) stroke(path, over, 0.6, {}, LineCap::butt, LineJoin::round);
                else stroke(path, map.color(level, lo, hi), 1.3, {}, LineCap::butt, LineJoin::round);
            }
        }
        append(DrawOps::EndGroup{});
        // Grids above 40,000 cells get no hit items: 200 by 200 still does, 201 by 200 does not.
        // The group is already closed here.
        if (rows * columns > 40'000) return;
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < columns; ++c) {
                // columns comes from the first row, so a shorter row counts as having missing
                // cells.
                const auto v = c < m[r].size() ? m[r][c] : std::nullopt;
                if (!v) continue;
                const double px = ctx.xScale.position(xs[c]), py = ctx.yScale.position(ys[r]);
                const Point p = ctx.flipped ? Point{py, px} : Point{px, py};
                // Point indices run row by row: with 5 columns, row 2 and column 3 give 13.
                layout.hitItems.push_back(ChartHitItem{.seriesIndex = 0,
                                                       .pointIndex = static_cast<std::int64_t>(r * columns + c),
                                                       .shape = ChartHitItem::PointShape{p, 3},
                                                       .x = xs[c],
                                                       .y = *v,
                                                       .label = "",
                                                       .anchor = p});
            }
    });
}

}  // namespace DiduzCharts
