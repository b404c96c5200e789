/*
 * Computes new axis ranges for a zoom about a point, a drag and a rubber band, and copies ranges
 * into a spec for export. Each gesture starts from the layout's viewport, turns view points into
 * data values with dataPoint, changes only the ranges that are present and passes the result
 * through checked. The functions keep no state, so the data follows the pointer only if the layout
 * passed in is the one on screen.
 */
#include "FeatureCharts/Viewer/ViewportMath.hpp"

#include <algorithm>
#include <cmath>

namespace FeatureCharts::ViewportMath {

using DiduzCharts::AxisLayout;
using DiduzCharts::ChartLayout;
using DiduzCharts::ChartViewport;
using DiduzCharts::Point;
using DiduzCharts::SeriesAxis;
using Range = std::pair<double, double>;

namespace {

bool validRange(const std::optional<Range>& r) {
    if (!r) return true;
    const auto [lo, hi] = *r;
    if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
    const double width = hi - lo;
    // The relative bound keeps the two ends well apart as doubles: for 1000 to 1001 the width must
    // exceed about 1e-8. Equal or reversed ends fail the same test, and a width that overflows to
    // infinity fails the first one.
    return width < 1e300 && width > std::max(1e-300, std::max(std::fabs(lo), std::fabs(hi))) * 1e-11;
}

// Orders the ends, because the upper corner of a rectangle usually maps to the larger y value.
// Equal or non-finite ends give nothing, which tells the caller to keep its range.
std::optional<Range> range(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b) || a == b) return std::nullopt;
    return Range{std::min(a, b), std::max(a, b)};
}

bool contains(const std::optional<Range>& a, const std::optional<Range>& b) {
    if (!a || !b) return true;
    return a->first <= b->first && b->second <= a->second;
}

// Log arithmetic needs a logarithmic axis, a range above 0 and anchors above 0; the base cancels out.
bool logarithmic(const std::optional<AxisLayout>& axis, const Range& r, std::initializer_list<double> anchors) {
    if (!axis || !DiduzCharts::isLog(axis->scale.scale) || !(r.first > 0)) return false;
    return std::all_of(anchors.begin(), anchors.end(), [](double c) { return c > 0; });
}

// Each end moves to 1/factor of its distance from c, so c keeps its relative place: 0 to 10 at
// factor 2 about 4 becomes 2 to 7, with 4 still 40% of the way along.
Range zoomed(const Range& r, double factor, double c, bool log) {
    // The same rule on logarithms: 1 to 100 at factor 2 about 10 becomes about 3.16 to 31.6, with
    // 10 still in the middle of the scale.
    if (log) {
        const double L = std::log(r.first), H = std::log(r.second), C = std::log(c);
        return {std::exp(C - (C - L) / factor), std::exp(C + (H - C) / factor)};
    }
    return {c - (c - r.first) / factor, c + (r.second - c) / factor};
}

// Here a is the value that was grabbed and b the value now under the pointer: 0 to 10 dragged from
// 3 to 5 becomes -2 to 8. On a log scale the shift is a ratio, so 1 to 100 dragged from 10 to 20
// becomes 0.5 to 50.
Range moved(const Range& r, double a, double b, bool log) {
    if (log) return {r.first * (a / b), r.second * (a / b)};
    return {r.first + (a - b), r.second + (a - b)};
}

// The common part of two rectangles; null when they do not meet.
DiduzCharts::Rect intersection(const DiduzCharts::Rect& a, const DiduzCharts::Rect& b) {
    const double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // The negated test also sends NaN edges to null. Rectangles that merely touch give a zero side
    // instead, which a positive minimumSide rejects later.
    if (!(x1 >= x0 && y1 >= y0)) return DiduzCharts::Rect::null();
    return {x0, y0, x1 - x0, y1 - y0};
}

std::optional<ChartViewport> checked(const ChartViewport& v) { return valid(v) ? std::optional(v) : std::nullopt; }

}  // namespace

bool valid(const ChartViewport& v) { return validRange(v.x) && validRange(v.y) && validRange(v.y2); }

bool covers(const ChartViewport& a, const ChartViewport& b) { return contains(a.x, b.x) && contains(a.y, b.y); }

std::optional<ChartViewport> zoom(const ChartLayout& layout, double factor, Point at) {
    if (!std::isfinite(factor) || !(factor > 0)) return std::nullopt;
    const auto current = layout.viewport();
    const auto p = layout.dataPoint(at, SeriesAxis::primary);
    if (!current || !p) return std::nullopt;
    ChartViewport v = *current;
    if (v.x) v.x = zoomed(*v.x, factor, p->first, logarithmic(layout.xAxis, *v.x, {p->first}));
    if (v.y) v.y = zoomed(*v.y, factor, p->second, logarithmic(layout.yAxis, *v.y, {p->second}));
    // The secondary axis has its own data value under the same view point. Without one, its range
    // stays and the zoom of the other axes still goes ahead.
    if (v.y2)
        if (const auto q = layout.dataPoint(at, SeriesAxis::secondary))
            v.y2 = zoomed(*v.y2, factor, q->second, logarithmic(layout.y2Axis, *v.y2, {q->second}));
    return checked(v);
}

std::optional<ChartViewport> pan(const ChartLayout& layout, Point from, Point to) {
    const auto current = layout.viewport();
    const auto a = layout.dataPoint(from, SeriesAxis::primary), b = layout.dataPoint(to, SeriesAxis::primary);
    if (!current || !a || !b) return std::nullopt;
    ChartViewport v = *current;
    if (v.x) v.x = moved(*v.x, a->first, b->first, logarithmic(layout.xAxis, *v.x, {a->first, b->first}));
    if (v.y) v.y = moved(*v.y, a->second, b->second, logarithmic(layout.yAxis, *v.y, {a->second, b->second}));
    if (v.y2) {
        const auto c = layout.dataPoint(from, SeriesAxis::secondary), d = layout.dataPoint(to, SeriesAxis::secondary);
        if (c && d) v.y2 = moved(*v.y2, c->second, d->second, logarithmic(layout.y2Axis, *v.y2, {c->second, d->second}));
    }
    return checked(v);
}

std::optional<ChartViewport> zoom(const ChartLayout& layout, DiduzCharts::Rect rect, double minimumSide) {
    const DiduzCharts::Rect r =
        intersection(DiduzCharts::Rect::spanning({rect.x, rect.y}, {rect.x + rect.width, rect.y + rect.height}), layout.plotRect);
    if (r.isNull()) return std::nullopt;
    if (r.width < minimumSide || r.height < minimumSide) return std::nullopt;
    const auto current = layout.viewport();
    if (!current) return std::nullopt;
    const Point c1{r.minX(), r.minY()}, c2{r.maxX(), r.maxY()};
    const auto p1 = layout.dataPoint(c1, SeriesAxis::primary), p2 = layout.dataPoint(c2, SeriesAxis::primary);
    if (!p1 || !p2) return std::nullopt;
    ChartViewport v = *current;
    if (v.x)
        if (auto x = range(p1->first, p2->first)) v.x = x;
    if (v.y)
        if (auto y = range(p1->second, p2->second)) v.y = y;
    if (v.y2) {
        const auto q1 = layout.dataPoint(c1, SeriesAxis::secondary), q2 = layout.dataPoint(c2, SeriesAxis::secondary);
        if (q1 && q2)
            if (auto y2 = range(q1->second, q2->second)) v.y2 = y2;
    }
    return checked(v);
}

void bake(const std::optional<ChartViewport>& v, DiduzCharts::ChartSpec& spec, const ChartLayout& layout) {
    // Without a viewport the spec keeps the bounds it came with.
    if (!v) return;
    if (v->x && layout.xAxis && !layout.xAxis->scale.isBand) spec.xAxis.min = v->x->first, spec.xAxis.max = v->x->second;
    if (v->y && layout.yAxis && !layout.yAxis->scale.isBand) spec.yAxis.min = v->y->first, spec.yAxis.max = v->y->second;
    if (v->y2 && layout.y2Axis) {
        if (!spec.y2Axis) spec.y2Axis = DiduzCharts::AxisSpec{};
        spec.y2Axis->min = v->y2->first;
        spec.y2Axis->max = v->y2->second;
    }
}

}  // namespace FeatureCharts::ViewportMath
