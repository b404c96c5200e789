#pragma once

// Points, sizes and rectangles of chart geometry, in points: origin at the top-left corner of the
// chart, x to the right, y downwards.

#include <algorithm>
#include <cmath>
#include <limits>

namespace DiduzCharts {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle with a non-negative size. The null rectangle (no rectangle at all, as returned for
// text that was not placed) has an infinite origin.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static constexpr Rect null() {
        return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0, 0};
    }
    // The rectangle spanned by two corners in any order.
    static Rect spanning(Point a, Point b) {
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    }

    bool isNull() const { return std::isinf(x) || std::isinf(y); }
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }

    // Grown by dx on the left and right and dy on the top and bottom.
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    // Whether the interiors overlap; a null rectangle overlaps nothing.
    bool intersects(const Rect& o) const {
        if (isNull() || o.isNull()) return false;
        return x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY();
    }
    // The smallest rectangle around both; a null side yields the other.
    Rect united(const Rect& o) const {
        if (isNull()) return o;
        if (o.isNull()) return *this;
        const double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
        return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace DiduzCharts
