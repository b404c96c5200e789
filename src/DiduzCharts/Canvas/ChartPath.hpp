#pragma once

// A vector path: moves, lines, cubic curves and closes, in chart points. Builders append shapes
// with the add functions; none of them appends anything for non-finite input, because a NaN
// coordinate handed to a canvas invalidates its drawing state (cairo puts the whole context into
// an error state, and every later operation of the chart is lost).

#include <variant>
#include <vector>

#include "DiduzCharts/Canvas/Geometry.hpp"

namespace DiduzCharts {

class ChartPath {
  public:
    struct Move {
        Point to;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Line {
        Point to;
        friend bool operator==(const Line&, const Line&) = default;
    };
    struct Curve {
        Point to;
        Point control1;
        Point control2;
        friend bool operator==(const Curve&, const Curve&) = default;
    };
    struct Close {
        friend bool operator==(const Close&, const Close&) = default;
    };
    using Element = std::variant<Move, Line, Curve, Close>;

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point to, Point control1, Point control2);
    void close();

    // A closed rectangle: a move to the minimum corner, four sides, a close.
    void addRect(const Rect& r);
    // Corners of quarter circles, the radius clamped to half the shorter side; a plain rectangle
    // for a radius of 0.01 or less (or NaN).
    void addRoundedRect(const Rect& r, double radius);
    // The inscribed ellipse: a move to the middle of the right side, four curves, a close.
    void addEllipse(const Rect& r);
    // A circular arc from angle `start` to `end` (radians from +x towards +y, either direction),
    // joined by a line to the path's open end, else begun with a move. Nothing for non-finite
    // input. Sweeps beyond two full turns are drawn as two full turns: they cover nothing more.
    void addArc(Point center, double radius, double start, double end);
    // A move to the first point and lines to the others; nothing for an empty list.
    void addPolyline(const std::vector<Point>& points, bool closed);
    static ChartPath line(Point a, Point b);
    // Every element of `other`, after this path's own.
    void append(const ChartPath& other) { elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end()); }

    // The smallest rectangle around every point and control point; null for an empty path.
    Rect bounds() const;

    friend bool operator==(const ChartPath&, const ChartPath&) = default;

  private:
    std::vector<Element> elements_;
};

}  // namespace DiduzCharts
