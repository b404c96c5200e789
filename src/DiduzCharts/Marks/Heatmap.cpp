// Heatmaps: matrix cells coloured through a colour map, as cell rectangles with hit items and
// optional value labels, or, for large matrices, as one image with one pixel per cell.

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"

namespace DiduzCharts {

namespace {

// Up to this many cells, such as 64 by 64, each cell is its own rectangle; beyond it the matrix
// becomes a single image.
constexpr std::size_t cellLimit = 4096;
// Larger matrices, beyond for example 256 by 256, get no hit items at all, which bounds the size
// of the layout.
constexpr std::size_t hitLimit = 65536;

using Matrix = std::vector<std::vector<std::optional<double>>>;

// Rows may be shorter than the first one, and cells past their end read as missing. The row index
// is not checked, so callers must keep it below the row count.
std::optional<double> cell(const Matrix& m, std::size_t r, std::size_t c) {
    return c < m[r].size() ? m[r][c] : std::nullopt;
}

}  // namespace

// Finds the smallest and largest present value, then lets the options replace either end. Without
// any finite range it returns nothing, and the heatmap is then not added.
std::optional<std::pair<double, double>> SceneBuilder::colorBounds(const Matrix& matrix) const {
    double lo = INFINITY, hi = -INFINITY;
    bool any = false;
    for (const auto& row : matrix)
        for (const auto& v : row) {
            if (!v) continue;
            any = true;
            // With this argument order a NaN compares false and leaves the running bound alone. An
            // infinite value does get through and is caught by the check after the loop.
            lo = std::min(lo, *v);
            hi = std::max(hi, *v);
        }
    if (!any || !std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
    const ChartOptions& o = spec_.options;
    if (isDiverging(o.colorMap)) {
        if (o.colorMin) {
            lo = *o.colorMin;
        } else if (!o.colorMax) {
            // With neither limit set, a diverging map is made symmetric so that zero falls on its
            // middle colour. Data from -2 to 5 gives -5 to 5.
            const double m = std::max(std::fabs(lo), std::fabs(hi));
            lo = -m;
            hi = m;
        }
    } else if (o.colorMin) {
        lo = *o.colorMin;
    }
    // Applied last, so an explicit maximum holds for every kind of map.
    if (o.colorMax) hi = *o.colorMax;
    return std::pair{lo, hi};
}

void SceneBuilder::addHeatmap(PlotModel& plot) {
    const Matrix& m = data_.matrix;
    // The first row sets the column count: longer rows are cut to it and shorter ones leave cells
    // missing.
    if (m.empty() || m[0].empty()) return;
    const auto bounds = colorBounds(m);
    if (!bounds) return;
    const std::size_t rows = m.size(), columns = m[0].size();
    plot.hasData = true;
    plot.bandLabels.clear();
    for (std::size_t c = 0; c < columns; ++c) plot.bandLabels.push_back(data_.categoryLabel(c));
    const auto& cv = data_.categoryValues;
    plot.bandIsNumeric = data_.categories.empty() || std::any_of(cv.begin(), cv.end(), [](const auto& v) { return v.has_value(); });
    std::vector<std::string> rowLabels;
    // A row label that is absent or empty falls back to the row number, counted from 1.
    for (std::size_t r = 0; r < rows; ++r)
        rowLabels.push_back(r < data_.rowLabels.size() && !data_.rowLabels[r].empty() ? data_.rowLabels[r]
                                                                                       : std::to_string(r + 1));
    plot.yBandLabels = rowLabels;
    const ColorMap map{spec_.options.colorMap, spec_.options.colorMapReversed};
    plot.colorBar = ColorBarModel{map, bounds->first, bounds->second, {}, ""};
    const auto [lo, hi] = *bounds;
    // The sizes and colour limits are copied, but the matrix itself is read again from the builder
    // when drawing. It must not shrink between the two stages.
    plot.draws.push_back([this, rows, columns, map, lo, hi, rowLabels](CartesianContext& ctx) {
        const Matrix& m = data_.matrix;
        const double px = ctx.xScale.unitLength(), py = ctx.yScale.unitLength();
        append(DrawOps::BeginGroup{"series-0"});
        auto hit = [&](std::size_t r, std::size_t c, const Rect& rect, double v, std::string label) {
            layout.hitItems.push_back(ChartHitItem{.seriesIndex = 0,
                                                   .pointIndex = static_cast<std::int64_t>(r * columns + c),
                                                   .shape = ChartHitItem::RectShape{rect},
                                                   .x = static_cast<double>(c),
                                                   .y = v,
                                                   .label = std::move(label),
                                                   .anchor = {rect.midX(), rect.midY()}});
        };
        if (rows * columns <= cellLimit) {
            // Cells larger than 14 pixels both ways lose half a pixel per side, which leaves a
            // one-pixel gap between neighbours. Smaller cells touch, since gaps would take too
            // much of their area.
            const double inset = std::min(px, py) > 14 ? 0.5 : 0;
            const ChartFont font = dataLabelFont();
            const std::vector<std::string>& columnLabels = ctx.model.bandLabels;
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t c = 0; c < columns; ++c) {
                    const auto v = cell(m, r, c);
                    if (!v) continue;
                    const double x = static_cast<double>(c), y = static_cast<double>(r);
                    // Each cell is centred on its integer index and reaches half a unit both ways,
                    // so column 0 spans -0.5 to 0.5.
                    const Rect rect = Rect::spanning({ctx.xScale.position(x - 0.5), ctx.yScale.position(y - 0.5)},
                                                     {ctx.xScale.position(x + 0.5), ctx.yScale.position(y + 0.5)});
                    const RGBA color = map.color(*v, lo, hi);
                    ChartPath p;
                    p.addRect(rect.insetBy(inset, inset));
                    fill(p, color);
                    // The hit area is the full rectangle without the inset, so the gaps between
                    // cells respond too.
                    hit(r, c, rect, *v, rowLabels[r] + " \u00B7 " + (c < columnLabels.size() ? columnLabels[c] : ""));
                    if (!spec_.options.heatmapCellLabels) continue;
                    const std::string label = dataLabel(*v);
                    const TextMetrics tm = measurer_.measure(label, font);
                    // A label is left out unless it fits with 4 pixels to spare in width and 2 in
                    // height.
                    if (label.empty() || rect.width < tm.width + 4 || rect.height < tm.ascent + tm.descent + 2) continue;
                    text(label, {rect.midX(), rect.midY()}, font, contrastingText(color),
                         {TextAnchor::H::center, TextAnchor::V::middle}, 0, ChartTextRole::dataLabel);
                }
        } else {
            // All bytes start at zero, so cells that are skipped below stay transparent.
            ChartImage image{static_cast<std::int64_t>(columns), static_cast<std::int64_t>(rows),
                             std::vector<std::uint8_t>(rows * columns * 4, 0)};
            // Image pixels are stored in screen order, from the top left. An axis that runs the
            // other way needs its index mirrored: with 5 columns, column 0 is written to pixel
            // column 4.
            const bool flipX = ctx.xScale.pixelEnd < ctx.xScale.pixelStart;
            const bool flipY = !(ctx.yScale.pixelStart <= ctx.yScale.pixelEnd);
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t c = 0; c < columns; ++c) {
                    const auto v = cell(m, r, c);
                    if (!v || !std::isfinite(*v)) continue;
                    const RGBA color = map.color(*v, lo, hi);
                    const std::size_t pc = flipX ? columns - 1 - c : c, pr = flipY ? rows - 1 - r : r;
                    std::uint8_t* px4 = &image.pixels[(pr * columns + pc) * 4];
                    px4[0] = color.r();
                    px4[1] = color.g();
                    px4[2] = color.b();
                    px4[3] = 255;
                }
            // The image spans the outer edges of the first and last cells, not their centres, so
            // that each pixel covers exactly its cell.
            const Rect whole = Rect::spanning({ctx.xScale.position(-0.5), ctx.yScale.position(-0.5)},
                                              {ctx.xScale.position(static_cast<double>(columns) - 0.5),
                                               ctx.yScale.position(static_cast<double>(rows) - 0.5)});
            append(DrawOps::Image{std::move(image), whole, false});
            if (rows * columns <= hitLimit)
                for (std::size_t r = 0; r < rows; ++r)
                    for (std::size_t c = 0; c < columns; ++c) {
                        const auto v = cell(m, r, c);
                        if (!v) continue;
                        const Point centre{ctx.xScale.position(static_cast<double>(c)),
                                           ctx.yScale.position(static_cast<double>(r))};
                        // The rectangle is rebuilt around the cell's centre from the unit lengths,
                        // and the label stays empty so that no text is built for thousands of
                        // cells.
                        hit(r, c, {centre.x - px / 2, centre.y - py / 2, px, py}, *v, "");
                    }
        }
        append(DrawOps::EndGroup{});
    });
}

}  // namespace DiduzCharts
