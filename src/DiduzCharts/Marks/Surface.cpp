// 3-D surface charts: the matrix as shaded quadrilaterals in a parallel projection, painted back
// to front inside a box with floor, back edges and wall gridlines, with three axes and a colour bar.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/Scales/Ticks.hpp"

namespace DiduzCharts {

namespace {

// Half the height of the box. The floor spans -0.5 to 0.5 both ways, so the box measures 1 by 1 by
// 0.62.
constexpr double zHalf = 0.31;

// Turns box coordinates about the vertical by the azimuth, then tilts them by the elevation. There
// is no perspective division, so parallel edges stay parallel and one scale serves the whole box.
struct Projection {
    double cA = 1, sA = 0, cE = 1, sE = 0;
    double pcx = 0, pcy = 0, s = 1, ox = 0, oy = 0;
    // At elevation 0 the vertical result is z alone; at 90 degrees z drops out and the floor is
    // seen from above.
    Point plane(double x, double y, double z) const { return {x * cA - y * sA, (x * sA + y * cA) * sE + z * cE}; }
    // Larger means farther from the viewer. Seen from straight above this comes to -z, so higher
    // points are nearer.
    double depth(double x, double y, double z) const { return (x * sA + y * cA) * cE - z * sE; }
    // Centres the projected box on (ox, oy) and flips the vertical, because canvas y grows
    // downwards.
    Point screen(double x, double y, double z) const {
        const Point p = plane(x, y, z);
        return {ox + (p.x - pcx) * s, oy - (p.y - pcy) * s};
    }
};

// One grid cell ready to paint. `value` is the mean of the four corners and picks the colour,
// whereas `node` is the reading at the cell's first corner and is what the hit item reports.
struct Quad {
    std::array<Point, 4> pts;
    double depth = 0, value = 0;
    std::size_t index = 0;
    double node = 0;
};

// The corners go round the square in order, so (k + 2) % 4 is opposite k and the other two are its
// neighbours. buildSurface relies on this to name the near and back corners.
constexpr std::array<Point, 4> floorCorners{{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}};


// What the axes need of the surface's view.
struct SurfaceGeometry {
    Projection pr;
    // These are indices into floorCorners; the two back corners are the neighbours of the farthest
    // one.
    std::size_t nearCorner, back1, back2;
    double zLo, zHi;
    std::vector<double> zTicks;
    std::vector<double> xs, ys;
    Point corner(std::size_t k, double z) const { return pr.screen(floorCorners[k].x, floorCorners[k].y, z); }
    // Maps zLo to -zHalf and zHi to zHalf, so with a range of 0 to 10 the value 5 lands at 0 and
    // 10 at 0.31. The two limits must differ, which buildSurface ensures for a flat matrix by
    // widening the range.
    double nz(double v) const { return ((v - zLo) / (zHi - zLo) - 0.5) * 2 * zHalf; }
};


// The floor axes along the two front edges and the height axis on a back corner.
void drawSurfaceAxes(SceneBuilder& b, const SurfaceGeometry& g) {
    const ChartTheme& t = b.theme();
    const ChartFont font = b.tickFont();
    b.append(DrawOps::BeginGroup{"axes"});
    const Point floorCentre = g.pr.screen(0, 0, -zHalf);
    const Point nearPt = floorCorners[g.nearCorner];
    // Coordinates running 0, 1, 2 and so on are taken as plain positions, and the axis then shows
    // labels or ordinals. Any other sequence is treated as numeric and gets round tick values.
    auto isIndex = [](const std::vector<double>& v) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i] != static_cast<double>(i)) return false;
        return true;
    };
    auto floorAxis = [&](const std::vector<double>& coords, const std::vector<std::string>& labels, const AxisSpec& spec,
                         bool xAxis) {
        const auto [values, texts] = b.surfaceAxisValues(coords, labels, !isIndex(coords), spec.numberFormat);
        // The callback turns a position from -0.5 to 0.5 into a point on the front edge, holding
        // the other floor coordinate at the near corner. edgeAxis needs no knowledge of the
        // projection.
        b.edgeAxis(values, coords, texts, spec.displayTitle(), floorCentre, [&](double position) {
            return xAxis ? g.pr.screen(position, nearPt.y, -zHalf) : g.pr.screen(nearPt.x, position, -zHalf);
        });
    };
    floorAxis(g.xs, b.data().categories, b.spec().xAxis, true);
    floorAxis(g.ys, b.data().rowLabels, b.spec().yAxis, false);

    // The z axis on the back corner farther left, pointing away from the floor centre.
    const std::size_t zc = g.corner(g.back2, -zHalf).x < g.corner(g.back1, -zHalf).x ? g.back2 : g.back1;
    const double Xz = g.corner(zc, -zHalf).x;
    // The direction is -1 when the axis stands left of the floor centre, and it sends ticks,
    // labels and title outwards on that side.
    const double dir = floorCentre.x >= Xz ? -1 : 1;
    const std::optional<double> zStep = g.zTicks.size() >= 2 ? std::optional(g.zTicks[1] - g.zTicks[0]) : std::nullopt;
    const double zMaxAbs = std::max(std::fabs(g.zLo), std::fabs(g.zHi));
    // Columns and rows already use the x and y axis settings, so the height axis takes its number
    // format and title from y2Axis.
    const std::optional<std::string_view> zCode =
        b.spec().y2Axis ? std::optional<std::string_view>(b.spec().y2Axis->numberFormat) : std::nullopt;
    ChartPath zTickPath;
    // The infinite start values double as a flag: if no label yields a frame, minLabelX stays
    // infinite and the title below is skipped.
    double minLabelX = INFINITY, maxLabelX = -INFINITY;
    const TextAnchor zAnchor{dir < 0 ? TextAnchor::H::right : TextAnchor::H::left, TextAnchor::V::middle};
    for (double tick : g.zTicks) {
        const double Y = g.corner(zc, g.nz(tick)).y;
        zTickPath.moveTo({Xz, Y});
        zTickPath.lineTo({Xz + 4 * dir, Y});
        const std::string label = b.format(tick, zCode, zStep, zMaxAbs);
        const Rect frame = b.text(label, {Xz + 6 * dir, Y}, font, t.secondaryTextColor, zAnchor, 0, ChartTextRole::tickLabel);
        if (frame.isNull()) continue;
        minLabelX = std::min(minLabelX, frame.minX());
        maxLabelX = std::max(maxLabelX, frame.maxX());
    }
    b.stroke(zTickPath, t.axisColor, 0.6, {}, LineCap::butt, LineJoin::round);
    if (b.spec().y2Axis && !b.spec().y2Axis->displayTitle().empty() && std::isfinite(minLabelX)) {
        const ChartFont titleFont{t.fonts.family, t.fonts.axisTitle, FontWeight::medium, false};
        const std::string title = b.spec().y2Axis->displayTitle();
        const TextMetrics tm = b.measurer().measure(title, titleFont);
        const double h = tm.ascent + tm.descent;
        const double cy = g.corner(zc, 0).y;
        // The title is turned by 90 degrees, so its text height h is its width on the canvas. With
        // labels starting at 30 and h = 12, the centre is 30 - 5 - 6 = 19, and the clamp keeps it
        // no closer to the edge than 7.
        const double cx = dir < 0 ? std::max(minLabelX - 5 - h / 2, h / 2 + 1) : std::min(b.size().width - h / 2 - 1, maxLabelX + 5 + h / 2);
        b.text(title, {cx, cy}, titleFont, t.textColor, {TextAnchor::H::center, TextAnchor::V::middle}, 90,
             ChartTextRole::axisTitle);
    }
    b.append(DrawOps::EndGroup{});
}


// The cells of the grid as projected quadrilaterals, painted farthest first, with hit items.
void paintSurfaceCells(SceneBuilder& b, const SurfaceGeometry& g, const ColorMap& map, double cMin, double cMax, bool wire) {
    // The grid must have at least two rows and two columns, as buildSurface checks before calling;
    // m[0] is read here without a test.
    const auto& m = b.data().matrix;
    const std::size_t rows = m.size(), cols = m[0].size();
    // Nodes are spaced by coordinate value, not by index: coordinates 0, 1, 4 land at -0.5, -0.25
    // and 0.5.
    auto nx = [&](std::size_t c) { return (g.xs[c] - g.xs.front()) / (g.xs.back() - g.xs.front()) - 0.5; };
    auto ny = [&](std::size_t r) { return (g.ys[r] - g.ys.front()) / (g.ys.back() - g.ys.front()) - 0.5; };
    // The first row sets the column count, and a shorter row reads as missing values past its end.
    auto at = [&](std::size_t r, std::size_t c) { return c < m[r].size() ? m[r][c] : std::nullopt; };
    std::vector<Quad> quads;
    for (std::size_t r = 0; r + 1 < rows; ++r)
        for (std::size_t c = 0; c + 1 < cols; ++c) {
            // The corners go round the cell; listing them row by row would make the outline cross
            // itself.
            const std::array<std::pair<std::size_t, std::size_t>, 4> idx{{{r, c}, {r, c + 1}, {r + 1, c + 1}, {r + 1, c}}};
            Quad q;
            bool complete = true;
            for (std::size_t k = 0; k < 4 && complete; ++k) {
                const auto v = at(idx[k].first, idx[k].second);
                // One missing corner drops the whole cell, which leaves a hole in the surface
                // instead of an invented height.
                if (!v) {
                    complete = false;
                    break;
                }
                const double x = nx(idx[k].second), y = ny(idx[k].first), z = g.nz(*v);
                q.pts[k] = g.pr.screen(x, y, z);
                q.depth += g.pr.depth(x, y, z) / 4;
                q.value += *v / 4;
            }
            if (!complete) continue;
            // The number counts over the full grid, including dropped cells. With 5 columns, row 2
            // and column 3 give 13, and 13 % 5 recovers the column for the hit item.
            q.index = r * cols + c;
            q.node = *at(r, c);
            quads.push_back(q);
        }
    // Farthest first; NaN depths (which sorting cannot order) go last.
    std::stable_sort(quads.begin(), quads.end(), [](const Quad& a, const Quad& b) {
        // Comparing NaN directly would break the strict ordering that std::stable_sort requires,
        // so such cells are sorted out before depths are compared.
        const bool an = std::isnan(a.depth), bn = std::isnan(b.depth);
        if (an || bn) return !an && bn;
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.index < b.index;
    });
    b.append(DrawOps::BeginGroup{"series-0"});
    for (const Quad& q : quads) {
        // When the colour bounds coincide, the middle of the map is used, which avoids dividing by
        // zero.
        const RGBA color = map.color(cMax > cMin ? (q.value - cMin) / (cMax - cMin) : 0.5);
        ChartPath p;
        p.addPolyline({q.pts.begin(), q.pts.end()}, true);
        b.fill(p, color);
        // Wireframe lines are a darkened version of the cell colour. Without them the outline has
        // the cell's own colour and covers the hairline gaps that anti-aliasing can leave between
        // neighbouring fills.
        if (wire) b.stroke(p, mixed(color, RGBA::black, 0.38), 0.45, {}, LineCap::butt, LineJoin::bevel);
        else b.stroke(p, color, 0.3, {}, LineCap::butt, LineJoin::bevel);
    }
    b.append(DrawOps::EndGroup{});
    // Beyond 10000 cells the surface is drawn without hit items. Below that they are listed
    // nearest first, the reverse of the painting order, so a search that takes the first match
    // meets the front cell before those it hides.
    if (!quads.empty() && quads.size() <= 10000)
        for (auto it = quads.rbegin(); it != quads.rend(); ++it) {
            Point mid{0, 0};
            for (Point p : it->pts) mid = {mid.x + p.x / 4, mid.y + p.y / 4};
            b.layout.hitItems.push_back(ChartHitItem{.seriesIndex = 0,
                                                   .pointIndex = static_cast<std::int64_t>(it->index),
                                                   .shape = ChartHitItem::PolygonShape{{it->pts.begin(), it->pts.end()}},
                                                   .x = static_cast<double>(it->index % cols),
                                                   .y = it->node,
                                                   .label = "",
                                                   .anchor = mid});
        }

}

}  // namespace

// Settles the value range, then the angles, then the scale that fits the projected box, and only
// then draws. The order of drawing matters as nothing tests depth between groups: grid and box go
// first, the cells cover them, and the axes come last.
void SceneBuilder::buildSurface() {
    const ChartTheme& t = theme();
    const ChartOptions& o = spec_.options;
    const Rect plot = prepareFrame({});
    // Set early so that the returns below leave a usable rectangle; the fitted one replaces it
    // further down.
    layout.plotRect = plot;
    if (!(plot.width > 40) || !(plot.height > 40)) return;
    const auto& m = data_.matrix;
    const std::size_t rows = m.size(), cols = rows ? m[0].size() : 0;
    const auto bounds = colorBounds(m);
    // This test must come before the bounds are dereferenced and before any cell arithmetic, which
    // divides by coordinate spans.
    if (rows < 2 || cols < 2 || !bounds) {
        drawEmptyNote(rows == 0 ? "No data series" : "A surface needs at least a 2 \u00D7 2 grid of numbers", plot);
        return;
    }
    const auto [cMin, cMax] = *bounds;
    double zLo = INFINITY, zHi = -INFINITY;
    for (const auto& row : m)
        for (const auto& v : row)
            if (v) {
                zLo = std::min(zLo, *v);
                zHi = std::max(zHi, *v);
            }
    // A flat matrix would make nz divide by zero, so a constant 3 becomes the range 2.5 to 3.5.
    if (zLo == zHi) {
        zHi += 0.5;
        zLo -= 0.5;
    }
    const std::vector<double> zTicks = Ticks::linear(zLo, zHi, Ticks::niceStep(zLo, zHi, 5), true);
    // The box takes its top and bottom from the outer ticks, which puts a gridline on each. The
    // colour bounds were read earlier and are not affected.
    if (!zTicks.empty()) {
        zLo = zTicks.front();
        zHi = zTicks.back();
    }
    const ColorBarModel bar{ColorMap{o.colorMap, o.colorMapReversed}, cMin, cMax, {}, ""};
    const double barSpace = o.showColorBar ? colorBarSpace(bar) : 0;
    const Rect area{plot.x, plot.y, plot.width - barSpace, plot.height};
    const std::vector<double> xs = gridCoordinates(data_.categoryValues, cols);
    const std::vector<double> ys = gridCoordinates(data_.rowValues, rows);

    Projection pr;
    const double azimuth = o.surfaceAzimuth * std::numbers::pi / 180;
    // The elevation is held between 0 and 90 degrees, so the box is not viewed from below its
    // floor.
    const double elevation = o.surfaceElevation <= 0 ? 0 : std::min(o.surfaceElevation, 90.0) * std::numbers::pi / 180;
    pr.cA = std::cos(azimuth);
    pr.sA = std::sin(azimuth);
    pr.cE = std::cos(elevation);
    pr.sE = std::sin(elevation);
    // The projection is linear, so the extremes of the eight box corners bound everything inside.
    // plane() does not use the centre, scale or offset, which are still unset at this point.
    double pxMin = INFINITY, pxMax = -INFINITY, pyMin = INFINITY, pyMax = -INFINITY;
    for (double x : {-0.5, 0.5})
        for (double y : {-0.5, 0.5})
            for (double z : {-zHalf, zHalf}) {
                const Point p = pr.plane(x, y, z);
                pxMin = std::min(pxMin, p.x);
                pxMax = std::max(pxMax, p.x);
                pyMin = std::min(pyMin, p.y);
                pyMax = std::max(pyMax, p.y);
            }
    pr.pcx = (pxMin + pxMax) / 2;
    pr.pcy = (pyMin + pyMax) / 2;
    const ChartFont font = tickFont();
    const TextMetrics zero = measurer_.measure("0", font);
    // Room under the box for two lines of text plus 22 units: a line height of 12 gives 46.
    const double labelRoom = (zero.ascent + zero.descent) * 2 + 22;
    const double availW = area.width - 88, availH = area.height - 8 - labelRoom;
    if (!(availW > 30) || !(availH > 30)) {
        drawEmptyNote("Not enough room", plot);
        return;
    }
    // A single scale for both directions keeps the box in proportion, and the smaller of the two
    // makes it fit.
    pr.s = std::min(availW / (pxMax - pxMin), availH / (pyMax - pyMin));
    const double drawnW = (pxMax - pxMin) * pr.s;
    // The box, a margin of 44 on each side and the colour bar are centred as one block. With a
    // drawn width of 300, a bar of 60 and the plot centred on 300, the total is 448, left is 76
    // and the box centre is 270.
    const double totalW = drawnW + 88 + barSpace;
    const double left = plot.midX() - totalW / 2;
    pr.ox = left + 44 + drawnW / 2;
    pr.oy = area.minY() + 8 + availH / 2;
    layout.plotRect = {area.minX() + 44, area.minY() + 8, availW, availH};

    // Ties keep the lower index. At azimuth 0 corners 2 and 3 are equally far, so far is 2, the
    // near corner 0, back1 3 and back2 1.
    std::size_t far = 0;
    for (std::size_t k = 1; k < 4; ++k)
        if (pr.depth(floorCorners[k].x, floorCorners[k].y, 0) > pr.depth(floorCorners[far].x, floorCorners[far].y, 0)) far = k;
    const std::size_t nearCorner = (far + 2) % 4, back1 = (far + 1) % 4, back2 = (far + 3) % 4;
    const SurfaceGeometry geometry{pr, nearCorner, back1, back2, zLo, zHi, zTicks, xs, ys};
    auto nz = [&](double v) { return geometry.nz(v); };
    auto corner = [&](std::size_t k, double z) { return geometry.corner(k, z); };

    // Switching the grid off does not remove the wall lines; they fall back to a faint axis
    // colour.
    const RGBA web = t.gridStyle == GridStyle::none ? opacity(t.axisColor, 0.3) : t.gridColor;
    append(DrawOps::BeginGroup{"grid"});
    ChartPath box, walls;
    box.addPolyline({corner(0, -zHalf), corner(1, -zHalf), corner(2, -zHalf), corner(3, -zHalf)}, true);
    // The upright at the near corner is left out, since it would belong in front of the surface
    // while this group is painted behind it.
    for (std::size_t k : {far, back1, back2}) {
        box.moveTo(corner(k, -zHalf));
        box.lineTo(corner(k, zHalf));
    }
    for (double tick : zTicks) {
        const double z = nz(tick);
        // Each height line bends at the farthest corner and so crosses both back walls.
        walls.moveTo(corner(back1, z));
        walls.lineTo(corner(far, z));
        walls.lineTo(corner(back2, z));
    }
    stroke(walls, web, t.gridWidth, {}, LineCap::butt, LineJoin::round);
    stroke(box, opacity(t.axisColor, 0.7), 0.6, {}, LineCap::butt, LineJoin::round);
    append(DrawOps::EndGroup{});

    // Wireframe lines are dropped when cells average 3.5 units or less in either direction, for
    // example 200 columns across 400 units.
    const bool wire = o.surfaceWireframe && std::min(availW / static_cast<double>(cols), availH / static_cast<double>(rows)) > 3.5;
    paintSurfaceCells(*this, geometry, bar.map, cMin, cMax, wire);
    drawSurfaceAxes(*this, geometry);
    if (barSpace > 0) drawColorBar(bar, {left + totalW - barSpace, area.minY() + 8, barSpace, availH});
}

// Returns two lists of equal length, the tick values in coordinate units and their texts. Both are
// empty when numeric coordinates are empty or have a non-finite end.
std::pair<std::vector<double>, std::vector<std::string>> SceneBuilder::surfaceAxisValues(
    const std::vector<double>& coords, const std::vector<std::string>& labels, bool numeric,
    std::string_view format) const {
    std::vector<double> values;
    std::vector<std::string> texts;
    if (!numeric) {
        const std::size_t n = coords.size();
        // Rounds n / 7 up, so no more than seven labels appear: 20 entries give a stride of 3 and
        // labels at 0, 3, 6 up to 18.
        const std::size_t stride = std::max<std::size_t>(1, (n + 6) / 7);
        for (std::size_t i = 0; i < n; i += stride) {
            values.push_back(coords[i]);
            // A missing or empty label is replaced by its position counted from 1.
            texts.push_back(i < labels.size() && !labels[i].empty() ? labels[i] : std::to_string(i + 1));
        }
        return {values, texts};
    }
    if (coords.empty()) return {values, texts};
    // Taking the smaller and larger end lets descending coordinates work as well.
    const double lo = std::min(coords.front(), coords.back()), hi = std::max(coords.front(), coords.back());
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {values, texts};
    values = lo == hi ? std::vector<double>{lo} : Ticks::linear(lo, hi, Ticks::niceStep(lo, hi, 5), false);
    const std::optional<double> step = values.size() >= 2 ? std::optional(values[1] - values[0]) : std::nullopt;
    const double maxAbs = std::max(std::fabs(lo), std::fabs(hi));
    for (double v : values) texts.push_back(this->format(v, format, step, maxAbs));
    return {values, texts};
}

// Draws ticks, labels and a title along one projected edge. `point` maps -0.5 to 0.5 onto that
// edge, and `coords` must not be empty because its ends define the scale.
void SceneBuilder::edgeAxis(const std::vector<double>& values, const std::vector<double>& coords,
                            const std::vector<std::string>& labels, const std::string& title, Point centre,
                            const std::function<Point(double)>& point) {
    const ChartTheme& t = theme();
    const ChartFont font = tickFont();
    const Point mid = point(0);
    const double dx = mid.x - centre.x, dy = mid.y - centre.y;
    // The outward direction runs from the floor centre to the middle of the edge. In a level view
    // the two can coincide on the canvas, and the lower bound then prevents a division by zero.
    const double len = std::max(1e-6, std::hypot(dx, dy));
    const Point n{dx / len, dy / len};
    const TextAnchor anchor{std::fabs(n.x) < 0.3 ? TextAnchor::H::center : n.x > 0 ? TextAnchor::H::left : TextAnchor::H::right,
                            n.y > 0.3 ? TextAnchor::V::top : TextAnchor::V::middle};
    ChartPath ticks;
    double reach = 0;
    std::optional<Rect> last;
    const double first = coords.front(), span = coords.back() - coords.front();
    for (std::size_t k = 0; k < labels.size() && k < values.size(); ++k) {
        const double f = span != 0 ? (values[k] - first) / span : 0;
        // The small tolerance keeps end ticks that rounding has pushed just past the edge. Values
        // outside it, and NaN, are dropped.
        if (!(f >= -1e-9 && f <= 1.000000001)) continue;
        const Point p = point(f - 0.5);
        ticks.moveTo(p);
        ticks.lineTo({p.x + 4 * n.x, p.y + 4 * n.y});
        const Point l{p.x + 7 * n.x, p.y + 7 * n.y};
        const Rect box = textBounds(measurer_.measure(labels[k], font), l, anchor, 0);
        // A label that would crowd the last one shown is skipped, but its tick has already been
        // added. `last` moves on only for labels that are drawn.
        if (last && box.insetBy(-3, -1).intersects(*last)) continue;
        text(labels[k], l, font, t.secondaryTextColor, anchor, 0, ChartTextRole::tickLabel);
        last = box;
        // Measures how far a label extends along the outward direction. For an edge facing
        // straight down, a 30 by 12 label gives 12, and the title is then centred 31 units from
        // the edge.
        reach = std::max(reach, box.width * std::fabs(n.x) + box.height * std::fabs(n.y));
    }
    stroke(ticks, t.axisColor, 0.6, {}, LineCap::butt, LineJoin::round);
    if (title.empty()) return;
    const ChartFont titleFont{t.fonts.family, t.fonts.axisTitle, FontWeight::medium, false};
    Point at{mid.x + (reach + 19) * n.x, mid.y + (reach + 19) * n.y};
    const TextAnchor centred{TextAnchor::H::center, TextAnchor::V::middle};
    const Rect box = textBounds(measurer_.measure(title, titleFont), at, centred, 0);
    // Shifts the title back inside the left, right and bottom borders, with 2 units to spare.
    at.x += std::max(0.0, 2 - box.minX());
    at.x -= std::max(0.0, box.maxX() - (size_.width - 2));
    at.y -= std::max(0.0, box.maxY() - (size_.height - 2));
    text(title, at, titleFont, t.textColor, centred, 0, ChartTextRole::axisTitle);
}

}  // namespace DiduzCharts
