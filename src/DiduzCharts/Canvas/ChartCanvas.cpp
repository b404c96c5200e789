/*
 * Works out the rectangle a piece of text covers, from its metrics, anchor and rotation. The box
 * is first placed relative to the anchor point, then its four corners are turned about that point
 * and enclosed.
 */
#include "DiduzCharts/Canvas/ChartCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace DiduzCharts {

Rect textBounds(const TextMetrics& m, Point at, TextAnchor anchor, double rotation) {
    const double height = m.ascent + m.descent;
    double left = 0;
    switch (anchor.h) {
        case TextAnchor::H::left:
            left = 0;
            break;
        case TextAnchor::H::center:
            left = -m.width / 2;
            break;
        case TextAnchor::H::right:
            left = -m.width;
            break;
    }
    // Offsets of the box's top from the anchor point, y downwards.
    double top = 0;
    switch (anchor.v) {
        case TextAnchor::V::top:
            top = 0;
            break;
        case TextAnchor::V::middle:
            top = -height / 2;
            break;
        case TextAnchor::V::baseline:
            top = -m.ascent;
            break;
        case TextAnchor::V::bottom:
            top = -height;
            break;
    }
    // A non-finite angle counts as no rotation, just as in CairoChartCanvas::drawText.
    if (rotation == 0 || !std::isfinite(rotation)) return {at.x + left, at.y + top, m.width, height};
    // Counter-clockwise on screen with y downwards is a negative angle in these coordinates.
    const double a = -rotation * std::numbers::pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // For width 40, ascent 8, descent 2, a left baseline anchor at (0, 0) and 90 degrees, the
    // corners span x from -8 to 2 and y from -40 to 0.
    for (double dx : {left, left + m.width})
        for (double dy : {top, top + height}) {
            const double x = at.x + dx * c - dy * s, y = at.y + dx * s + dy * c;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace DiduzCharts
