// Which mark lies under a view point, which marks share its category, and the arithmetic of
// zooming and panning.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "DiduzCharts/Render/ChartLayout.hpp"

namespace DiduzCharts {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;
using Range2 = std::pair<double, double>;

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Both limits move towards a centre c by 1/f, so f above 1 narrows the range and the centre keeps
// its relative place: 0 to 10 with f 2 around 2 becomes 1 to 6. Without a usable centre, the
// middle of the range serves.
std::optional<Range2> zoomRange(const std::optional<Range2>& r, double f, std::optional<double> c, bool log) {
    if (!r) return r;
    // The negated comparison also catches NaN; such a factor leaves the range as it was.
    if (!(f > 0) || !std::isfinite(f)) return r;
    const auto [lo, hi] = *r;
    Range2 out;
    // The same formula runs on logarithms, which keeps ratios even: 1 to 10000 with f 2 and no
    // centre becomes 10 to 1000. A lower limit of zero or less has no logarithm and takes the
    // linear branch.
    if (log && lo > 0) {
        const double L = std::log(lo), M = std::log(hi);
        const double O = c && *c > 0 ? std::log(*c) : (L + M) / 2;
        out = {std::exp(O - (O - L) / f), std::exp(O + (M - O) / f)};
    } else {
        const double C = c && std::isfinite(*c) ? *c : (lo + hi) / 2;
        out = {C - (C - lo) / f, C + (hi - C) / f};
    }
    // Ranges that cannot be formed stay as they were.
    return std::isfinite(out.first) && std::isfinite(out.second) ? std::optional(out) : r;
}

// A scale's domain may run downwards, so the limits are sorted and the first is the smaller one.
Range2 span(const AxisScaleMap& m) {
    return {std::min(m.domainMin, m.domainMax), std::max(m.domainMin, m.domainMax)};
}

}  // namespace

Rect ChartHitItem::bounds() const {
    return std::visit(
        [](const auto& s) -> Rect {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, PointShape>) {
                return {s.center.x - s.radius, s.center.y - s.radius, 2 * s.radius, 2 * s.radius};
            } else if constexpr (std::is_same_v<T, RectShape>) {
                return s.rect;
            } else if constexpr (std::is_same_v<T, WedgeShape>) {
                // The box of the whole circle, not of the slice, so slices with the same outer
                // radius tie in hitTest's area comparison.
                return {s.center.x - s.outerRadius, s.center.y - s.outerRadius, 2 * s.outerRadius, 2 * s.outerRadius};
            } else {
                Rect r = Rect::null();
                for (Point v : s.vertices) r = r.united({v.x, v.y, 0, 0});
                return r;
            }
        },
        shape);
}

bool ChartHitItem::contains(Point p, double slop) const {
    return std::visit(
        [&](const auto& s) -> bool {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, PointShape>) {
                return distance(p, s.center) <= s.radius + slop;
            } else if constexpr (std::is_same_v<T, RectShape>) {
                // A negative inset grows the rectangle. The far edges are excluded, so at zero
                // slop a point on an edge shared by two tiles belongs to one of them.
                const Rect r = s.rect.insetBy(-slop, -slop);
                return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
            } else if constexpr (std::is_same_v<T, WedgeShape>) {
                const double d = distance(p, s.center);
                if (!(d >= s.innerRadius - slop && d <= s.outerRadius + slop)) return false;
                // A sweep of a full turn or more covers every direction, so only the radius
                // counts.
                if (std::fabs(s.endAngle - s.startAngle) >= 6.283185306179586) return true;
                // Two infinite angles differ by NaN and pass the check above; the turning loops
                // below would then never end.
                if (!std::isfinite(s.startAngle) || !std::isfinite(s.endAngle)) return false;
                // atan2 gives an angle from -pi to pi, which the loops turn into the single turn
                // that begins at startAngle. For a wedge from 3 to 4, -2.5 becomes about 3.78 and
                // lies inside.
                double a = std::atan2(p.y - s.center.y, p.x - s.center.x);
                while (a < s.startAngle) a += twoPi;
                while (a - twoPi >= s.startAngle) a -= twoPi;
                return a <= s.endAngle;
            } else {
                const auto& v = s.vertices;
                if (v.size() < 3) return false;
                bool inside = false;
                // Even-odd test: each edge crossed to the right of p flips the result. j trails i
                // and starts at the last vertex, which includes the closing edge; slop plays no
                // part here.
                for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
                    // The two ends must lie on different sides of p.y, so the division below never
                    // meets a horizontal edge.
                    if ((v[i].y > p.y) != (v[j].y > p.y) &&
                        (p.y - v[i].y) * (v[j].x - v[i].x) / (v[j].y - v[i].y) + v[i].x > p.x)
                        inside = !inside;
                }
                return inside;
            }
        },
        shape);
}

// Shapes containing the point go first, and only when there are none does the nearest anchor
// count. The result points into hitItems and lasts only as long as that vector is unchanged.
const ChartHitItem* ChartLayout::hitTest(Point p, double maxDistance) const {
    const ChartHitItem* best = nullptr;
    double bestArea = 0;
    for (const ChartHitItem& h : hitItems) {
        if (!h.contains(p, 0)) continue;
        const Rect b = h.bounds();
        const double area = b.width * b.height;
        // The smallest bounding box wins, so a small mark on top of a large one stays reachable;
        // on equal areas the earlier item stays.
        if (!best || area < bestArea) {
            best = &h;
            bestArea = area;
        }
    }
    if (best) return best;
    double nearest = maxDistance;
    for (const ChartHitItem& h : hitItems) {
        const double d = distance(h.anchor, p);
        // An anchor exactly maxDistance away still counts, and of equally near anchors the later
        // one wins.
        if (d <= nearest) {
            best = &h;
            nearest = d;
        }
    }
    return best;
}

const ChartHitItem* ChartLayout::item(std::int64_t series, std::int64_t point) const {
    for (const ChartHitItem& h : hitItems)
        if (h.seriesIndex == series && h.pointIndex == point) return &h;
    return nullptr;
}

// The anchor nearest along the category direction sets the position, and items within 0.75 of it
// are copied out. With anchors at 100, 100.5 and 120, a point at 104 picks 100.5 and returns the
// first two.
std::vector<ChartHitItem> ChartLayout::items(Point alignedWith) const {
    std::vector<ChartHitItem> out;
    if (hitItems.empty()) return out;
    auto c = [this](Point q) { return isFlipped ? q.y : q.x; };
    const ChartHitItem* ref = &hitItems.front();
    for (const ChartHitItem& h : hitItems)
        if (std::fabs(c(h.anchor) - c(alignedWith)) < std::fabs(c(ref->anchor) - c(alignedWith))) ref = &h;
    const double at = c(ref->anchor);
    for (const ChartHitItem& h : hitItems)
        if (std::fabs(c(h.anchor) - at) < 0.75) out.push_back(h);
    return out;
}

// The inverse of position. A secondary request without a secondary axis gives nothing; it does not
// fall back to the primary one.
std::optional<std::pair<double, double>> ChartLayout::dataPoint(Point at, SeriesAxis axis) const {
    const auto& value = axis == SeriesAxis::secondary ? y2Axis : yAxis;
    if (!xAxis || !value) return std::nullopt;
    if (isFlipped) return std::pair{xAxis->scale.value(at.y), value->scale.value(at.x)};
    return std::pair{xAxis->scale.value(at.x), value->scale.value(at.y)};
}

std::optional<Point> ChartLayout::position(double x, double y, SeriesAxis axis) const {
    const auto& value = axis == SeriesAxis::secondary ? y2Axis : yAxis;
    if (!xAxis || !value) return std::nullopt;
    const double px = xAxis->scale.position(x), py = value->scale.position(y);
    // A value the scale cannot place gives no point, so callers need not test for NaN.
    if (!std::isfinite(px) || !std::isfinite(py)) return std::nullopt;
    return isFlipped ? Point{py, px} : Point{px, py};
}

std::optional<ChartViewport> ChartLayout::viewport() const {
    if (!xAxis || !yAxis) return std::nullopt;
    ChartViewport v;
    v.x = span(xAxis->scale);
    v.y = span(yAxis->scale);
    if (y2Axis) v.y2 = span(y2Axis->scale);
    return v;
}

ChartViewport ChartViewport::zoomed(double factor, std::optional<double> aroundX, std::optional<double> aroundY,
                                    bool logX, bool logY) const {
    // The secondary range passes through unchanged.
    return {zoomRange(x, factor, aroundX, logX), zoomRange(y, factor, aroundY, logY), y2};
}

ChartViewport ChartViewport::panned(double dx, double dy) const {
    ChartViewport v = *this;
    if (v.x && std::isfinite(dx)) v.x = Range2{v.x->first + dx, v.x->second + dx};
    if (v.y && std::isfinite(dy)) v.y = Range2{v.y->first + dy, v.y->second + dy};
    return v;
}

}  // namespace DiduzCharts
