// Annotations of a cartesian chart: shaded bands behind the marks; notes, arrows and reference
// lines in front, each label claiming its room so that it never covers another.

#include <algorithm>
#include <cmath>

#include "DiduzCharts/Canvas/ChartColor.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"

namespace DiduzCharts {

namespace {

// Range tests written with < and > are false for NaN and would let it through, so positions are
// checked here first.
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Edges may coincide, and a NaN edge fails its comparison, so such a box counts as outside.
bool inside(const Rect& box, const Rect& area) {
    return box.minX() >= area.minX() && box.maxX() <= area.maxX() && box.minY() >= area.minY() &&
           box.maxY() <= area.maxY();
}

// The intersection of a rectangle with the plot; null when they do not meet (touching counts).
Rect clipped(const Rect& r, const Rect& plot) {
    const double x0 = std::max(r.minX(), plot.minX()), x1 = std::min(r.maxX(), plot.maxX());
    const double y0 = std::max(r.minY(), plot.minY()), y1 = std::min(r.maxY(), plot.maxY());
    // Written as negated <= so that a NaN edge also ends in null.
    if (!(x0 <= x1) || !(y0 <= y1)) return Rect::null();
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

bool SceneBuilder::claim(const Rect& box) {
    if (box.isNull()) return false;
    const Rect grown = box.insetBy(-1.5, -0.5);
    for (const Rect& r : occupied)
        if (grown.intersects(r)) return false;
    occupied.push_back(grown);
    return true;
}

// Draws one layer per call: bands when behind is true, the other kinds when it is false, so the
// whole list takes two calls. An annotation that cannot be placed is skipped without affecting the
// rest.
void SceneBuilder::drawAnnotations(CartesianContext& ctx, bool behind) {
    const ChartTheme& t = theme();
    const ChartFont font{t.fonts.family, t.fonts.annotation, FontWeight::regular, false};
    const Rect& plot = ctx.plot;
    const TextAnchor centred{TextAnchor::H::center, TextAnchor::V::middle};
    // Horizontal annotations measure on the value axis, vertical ones on x; either is exchanged on
    // a flipped chart. Returns the position and whether it runs across x on screen (a vertical line).
    auto across = [&](const Annotation& a, double v) {
        const bool onValue = a.orientation == AnnotationOrientation::horizontal;
        const double p = onValue ? ctx.vScale(a.axis).position(v) : ctx.xScale.position(v);
        // On an upright chart a horizontal annotation gives true == false, so its position is a y
        // and the line runs across the width. Flipped, it gives true == true, and the same value
        // becomes an x with a vertical line.
        const bool screenVertical = onValue == ctx.flipped;  // the position is an x coordinate
        return std::pair{p, screenVertical};
    };
    for (const Annotation& a : spec_.annotations) {
        const bool isBand = a.kind == AnnotationKind::band;
        if (isBand != behind) continue;
        const bool lineLike = a.kind == AnnotationKind::referenceLine || isBand;
        const RGBA color = a.color.value_or(lineLike ? t.neutralColor : t.textColor);
        // A width that is not finite becomes 0 before it reaches both the stroke and the dash
        // pattern.
        const double width = std::isfinite(a.lineWidth) ? a.lineWidth : 0;
        const LineCap cap = a.dash == LineDash::dot ? LineCap::round : LineCap::butt;
        switch (a.kind) {
            case AnnotationKind::text: {
                const Point p = ctx.point(a.x, a.y, a.axis);
                if (!finite(p) || a.text.empty()) break;
                // One unit of slack admits a point on the plot's edge that rounding has pushed
                // just outside. The test is on the anchor point, not on the text's box.
                const Rect area = plot.insetBy(-1, -1);
                if (p.x < area.minX() || p.x > area.maxX() || p.y < area.minY() || p.y > area.maxY()) break;
                if (!claim(textBounds(measurer_.measure(a.text, font), p, centred, 0))) break;
                text(a.text, p, font, color, centred, 0, ChartTextRole::annotation);
                break;
            }
            case AnnotationKind::arrow: {
                const Point p1 = ctx.point(a.x, a.y, a.axis), p2 = ctx.point(a.x2, a.y2, a.axis);
                if (!finite(p1) || !finite(p2)) break;
                const double dx = p2.x - p1.x, dy = p2.y - p1.y, len = std::hypot(dx, dy);
                // Guards the division below: a length of 1 or less gives no useful direction, and
                // the negated test drops NaN too.
                if (!(len > 1) || !std::isfinite(len)) break;
                const Point u{dx / len, dy / len};
                // The head is 7 long, or half the arrow when that is shorter. From (0,0) to
                // (100,0) the base lies at (93,0) and the head's corners at 3.15 above and below
                // it. The shaft stops at the base, so its round end does not show beyond the tip.
                const double h = std::min(len / 2, 7.0);
                const Point base{p2.x - h * u.x, p2.y - h * u.y};
                stroke(ChartPath::line(p1, base), color, width, pattern(a.dash, width), LineCap::round, LineJoin::round);
                ChartPath head;
                head.addPolyline({p2, {base.x - 0.45 * h * u.y, base.y + 0.45 * h * u.x},
                                  {base.x + 0.45 * h * u.y, base.y - 0.45 * h * u.x}},
                                 true);
                fill(head, color);
                if (a.text.empty()) break;
                const TextMetrics m = measurer_.measure(a.text, font);
                // Distance from the tail back to the text's centre, mixing half the width and half
                // the height by the arrow's direction. For a horizontal arrow and a text 40 wide
                // it is 24, which leaves 4 between text and tail.
                const double k = (m.width / 2 + 4) * std::fabs(u.x) + ((m.ascent + m.descent) / 2 + 3) * std::fabs(u.y);
                const Point c{p1.x - k * u.x, p1.y - k * u.y};
                if (!finite(c) || !claim(textBounds(m, c, centred, 0))) break;
                text(a.text, c, font, color, centred, 0, ChartTextRole::annotation);
                break;
            }
            case AnnotationKind::referenceLine: {
                const auto [p, vertical] = across(a, a.value);
                if (!std::isfinite(p)) break;
                // A rectangle of zero thickness, which clipped still accepts on the plot's edge; a
                // line beyond the edge is dropped.
                const Rect line = vertical ? Rect{p, plot.minY(), 0, plot.height} : Rect{plot.minX(), p, plot.width, 0};
                if (clipped(line, plot).isNull()) break;
                const ChartPath path = vertical ? ChartPath::line({p, plot.minY()}, {p, plot.maxY()})
                                                : ChartPath::line({plot.minX(), p}, {plot.maxX(), p});
                stroke(path, color, width, pattern(a.dash, width), cap, LineJoin::round);
                if (a.text.empty()) break;
                using H = TextAnchor::H;
                using V = TextAnchor::V;
                // Places in order of preference: right then left of a vertical line, above then
                // below a horizontal one. If neither is inside the plot and free, the line stays
                // without its text.
                const std::array<std::pair<Point, TextAnchor>, 2> candidates =
                    vertical ? std::array<std::pair<Point, TextAnchor>, 2>{{{{p + 4, plot.minY() + 3}, {H::left, V::top}},
                                                                            {{p - 4, plot.minY() + 3}, {H::right, V::top}}}}
                             : std::array<std::pair<Point, TextAnchor>, 2>{{{{plot.maxX() - 4, p - 3}, {H::right, V::bottom}},
                                                                            {{plot.maxX() - 4, p + 3}, {H::right, V::top}}}};
                const TextMetrics m = measurer_.measure(a.text, font);
                for (const auto& [at, anchor] : candidates) {
                    if (!finite(at)) continue;
                    const Rect box = textBounds(m, at, anchor, 0);
                    if (!inside(box, plot.insetBy(-0.5, -0.5)) || !claim(box)) continue;
                    ChartPath bg;
                    bg.addRoundedRect(box.insetBy(-2, -0.5), 2);
                    // Filled before the text so that the words stay readable over the marks
                    // beneath.
                    fill(bg, opacity(t.plotBackground.value_or(t.background), 0.8));
                    text(a.text, at, font, color, anchor, 0, ChartTextRole::annotation);
                    // Leaves the loop over the candidates, not the switch, so the label is drawn
                    // once.
                    break;
                }
                break;
            }
            case AnnotationKind::band: {
                const auto [p1, vertical] = across(a, a.value);
                const double p2 = across(a, a.value2).first;
                if (!std::isfinite(p1) || !std::isfinite(p2)) break;
                // The two values may come in either order, and screen positions may fall as values
                // rise: positions 180 and 120 give a start of 120 and a span of 60.
                const double lo = std::min(p1, p2), span = std::fabs(p2 - p1);
                const Rect raw = vertical ? Rect{lo, plot.minY(), span, plot.height} : Rect{plot.minX(), lo, plot.width, span};
                // A band reaching past the axis range is shaded up to the plot's edge; one wholly
                // outside is dropped.
                const Rect band = clipped(raw, plot);
                if (band.isNull()) break;
                ChartPath path;
                path.addRect(band);
                fill(path, opacity(color, a.opacity));
                if (a.text.empty()) break;
                const TextMetrics m = measurer_.measure(a.text, font);
                // Starts 4 inside the band but moves left when the text would overrun the plot.
                // With a plot from 0 to 200, a band at 190 and a text 50 wide, it starts at 148.
                // The left limit wins for a text wider than the plot, which the inside test then
                // rejects.
                const Point at{std::max(plot.minX() + 2, std::min(band.minX() + 4, plot.maxX() - m.width - 2)),
                               band.minY() + 3};
                const TextAnchor anchor{TextAnchor::H::left, TextAnchor::V::top};
                if (!finite(at)) break;
                const Rect box = textBounds(m, at, anchor, 0);
                if (!inside(box, plot.insetBy(-0.5, -0.5)) || !claim(box)) break;
                text(a.text, at, font, t.secondaryTextColor, anchor, 0, ChartTextRole::annotation);
                break;
            }
        }
    }
}

}  // namespace DiduzCharts
