/*
 * Builds paths as a list of move, line, curve and close elements, and computes a box around them.
 * The shape helpers add their points through moveTo, lineTo and curveTo, which drop an element
 * with a non-finite coordinate, so stored points are finite. Rounded shapes are approximated by
 * cubic curves, one for each quarter turn or less.
 */
#include "DiduzCharts/Canvas/ChartPath.hpp"

#include <cmath>
#include <numbers>

namespace DiduzCharts {

namespace {

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

constexpr double kappa = 0.5522847498;  // control-point factor of a quarter circle

}  // namespace

void ChartPath::moveTo(Point p) {
    if (finite(p)) elements_.push_back(Move{p});
}
void ChartPath::lineTo(Point p) {
    if (finite(p)) elements_.push_back(Line{p});
}
// The end point comes first and the controls after it, unlike cairo's order. One bad point drops
// the whole curve, and the next segment then continues from the last point accepted.
void ChartPath::curveTo(Point to, Point c1, Point c2) {
    if (finite(to) && finite(c1) && finite(c2)) elements_.push_back(Curve{to, c1, c2});
}
void ChartPath::close() { elements_.push_back(Close{}); }

void ChartPath::addRect(const Rect& r) {
    if (!finite(r)) return;
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    close();
}

void ChartPath::addRoundedRect(const Rect& r, double radius) {
    if (!finite(r)) return;
    // The sign of the radius is ignored and its size is capped at half the shorter side: 8 in a 20
    // by 10 rectangle becomes 5. A NaN radius fails the next test and gives plain corners.
    const double rad = std::min(std::fabs(radius), std::min(r.width, r.height) / 2);
    if (!(rad > 0.01)) {
        addRect(r);
        return;
    }
    // Distance from the rectangle's corner to a control point, about 4.48 for a radius of 10.
    const double k = rad * (1 - kappa);
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    moveTo({x0 + rad, y0});
    lineTo({x1 - rad, y0});
    curveTo({x1, y0 + rad}, {x1 - k, y0}, {x1, y0 + k});
    lineTo({x1, y1 - rad});
    curveTo({x1 - rad, y1}, {x1, y1 - k}, {x1 - k, y1});
    lineTo({x0 + rad, y1});
    curveTo({x0, y1 - rad}, {x0 + k, y1}, {x0, y1 - k});
    lineTo({x0, y0 + rad});
    curveTo({x0 + rad, y0}, {x0, y0 + k}, {x0 + k, y0});
    close();
}

void ChartPath::addEllipse(const Rect& r) {
    if (!finite(r)) return;
    const double cx = r.midX(), cy = r.midY(), rx = r.width / 2, ry = r.height / 2;
    const double kx = rx * kappa, ky = ry * kappa;
    // Starts at the rightmost point and runs through the bottom, left and top, clockwise on screen
    // with y downwards.
    moveTo({cx + rx, cy});
    curveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    curveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    curveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    curveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    close();
}

// Angles are in radians, and an end below the start runs the arc backwards. The path is left
// unclosed.
void ChartPath::addArc(Point c, double radius, double start, double end) {
    if (!finite(c) || !std::isfinite(radius) || !std::isfinite(start) || !std::isfinite(end)) return;
    constexpr double turn = 2 * std::numbers::pi;
    double sweep = end - start;
    if (!std::isfinite(sweep)) return;
    sweep = std::clamp(sweep, -2 * turn, 2 * turn);
    // At most 8 segments after the clamp, so the count converts safely.
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2))));
    const double step = sweep / n;
    // Handle length along the tangent; for a quarter circle the factor is about 0.5523, the same
    // as kappa. A negative step makes it negative, which turns the handles round for a backward
    // arc.
    const double h = 4.0 / 3.0 * std::tan(step / 4) * radius;
    auto at = [&](double a) { return Point{c.x + radius * std::cos(a), c.y + radius * std::sin(a)}; };
    const Point first = at(start);
    // An unfinished figure is joined to the arc by a straight line. Moving to a centre, adding an
    // arc and closing therefore draws a wedge.
    const bool open = !elements_.empty() && !std::holds_alternative<Close>(elements_.back());
    if (open)
        lineTo(first);
    else
        moveTo(first);
    for (int i = 0; i < n; ++i) {
        const double a0 = start + step * i, a1 = start + step * (i + 1);
        const Point p0 = at(a0), p1 = at(a1);
        const Point c1{p0.x - h * std::sin(a0), p0.y + h * std::cos(a0)};
        const Point c2{p1.x + h * std::sin(a1), p1.y - h * std::cos(a1)};
        curveTo(p1, c1, c2);
    }
}

void ChartPath::addPolyline(const std::vector<Point>& points, bool closed) {
    if (points.empty()) return;
    moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) lineTo(points[i]);
    if (closed) close();
}

ChartPath ChartPath::line(Point a, Point b) {
    ChartPath p;
    p.moveTo(a);
    p.lineTo(b);
    return p;
}

// Control points count too, so the box holds the whole curve but can be larger than it. An arc of
// radius 10 from 45 to 135 degrees about the origin reaches y = 10, while its box extends to about
// 10.98.
Rect ChartPath::bounds() const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    auto add = [&](Point p) {
        if (!any) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
            return;
        }
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    };
    for (const Element& e : elements_) {
        if (const auto* m = std::get_if<Move>(&e)) add(m->to);
        if (const auto* l = std::get_if<Line>(&e)) add(l->to);
        if (const auto* c = std::get_if<Curve>(&e)) {
            add(c->to);
            add(c->control1);
            add(c->control2);
        }
    }
    // Without points there is no position to report, so this differs from the zero-sized box of a
    // single point.
    if (!any) return Rect::null();
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace DiduzCharts
