/*
 * Paints the hover or focus overlay of a chart and works out where its tooltip box goes. draw()
 * layers guides, mark outlines and the box, in that order, so the box covers the rest. The box is
 * made in two steps: boxText() shortens and measures the tooltip's text, and place() fits the
 * resulting size into the view. tooltipBox() and drawTooltip() both go through these two, so the
 * rectangle reported matches the one painted as long as their measurers agree. Nothing is kept
 * between calls; the caller passes in the tooltip, layout and point each time.
 */
#include "FeatureCharts/Viewer/ChartInspection.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/Text/Unicode.hpp"

namespace FeatureCharts::ChartInspection {

using DiduzCharts::ChartCanvas;
using DiduzCharts::ChartFont;
using DiduzCharts::ChartHitItem;
using DiduzCharts::ChartPath;
using DiduzCharts::FontWeight;
using DiduzCharts::Point;
using DiduzCharts::Rect;
using DiduzCharts::StrokeStyle;
using DiduzCharts::TextAnchor;
using DiduzCore::RGBA;

namespace {

// Rows beyond this are not listed; one extra line counts them instead.
constexpr std::size_t maxRows = 12;
constexpr double rowHeight = 17, titleHeight = 20, swatchWidth = 14;

StrokeStyle pen(double width, std::vector<double> dash = {}) {
    StrokeStyle s;
    s.width = width;
    s.dash = std::move(dash);
    return s;
}

// Replaces the colour's own alpha instead of multiplying it: 0.34 gives 86.7, stored as 87.
RGBA alpha(RGBA c, double a) { return RGBA(c.r(), c.g(), c.b(), static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0, 1.0) * 255))); }

struct Colors {
    RGBA guide, other, title, names, fill, border, shadow;
};
Colors colors(bool dark) {
    if (dark)
        return {alpha(RGBA::white, 0.34), alpha(RGBA::white, 0.7), RGBA::hex(0xF2F4FB), RGBA::hex(0xA3AAC2),
                alpha(RGBA::hex(0x1D2236), 0.97), RGBA::hex(0x343B57), alpha(RGBA::black, 0.55)};
    return {alpha(RGBA::black, 0.34), alpha(RGBA::black, 0.7), RGBA::hex(0x0E1222), RGBA::hex(0x596078),
            alpha(RGBA::hex(0xFFFFFF), 0.97), RGBA::hex(0xDDE0EA), alpha(RGBA::black, 0.2)};
}

// The sans face of the interface; its digits are of one width, so values line up.
ChartFont font(double size, FontWeight weight) { return {"sans-serif", size, weight, false}; }
const ChartFont titleFont = font(12, FontWeight::semibold), nameFont = font(11.5, FontWeight::regular);

// The first `keep` characters and an ellipsis when the text is longer than `limit` characters.
std::string cut(const std::string& text, std::size_t limit) {
    // Counts graphemes, so an accented letter or emoji is not split, while the prefix length is
    // what substr takes, in bytes. The ellipsis uses one place of the limit: a title of 45
    // characters with limit 44 keeps 43 and the ellipsis.
    if (Platform::graphemeCount(text) <= limit) return text;
    return text.substr(0, Platform::graphemePrefixLength(text, limit - 1)) + "\u2026";
}

// What the box shows and how large it is.
struct BoxText {
    std::string title, more;
    std::vector<ChartTooltip::Row> rows;
    double swatch = 0, width = 0, height = 0;
    // Used both to measure and to draw, so the column width fits the weight shown. It looks at the
    // number of rows, so it gives the final answer only once rows is filled.
    ChartFont valueFont(const ChartTooltip::Row& r) const {
        return font(11.5, rows.size() == 1 || r.emphasized ? FontWeight::semibold : FontWeight::medium);
    }
};

BoxText boxText(const ChartTooltip& t, const DiduzCharts::TextMeasurer& measure) {
    BoxText b;
    b.title = cut(t.title, 44);
    for (std::size_t i = 0; i < t.rows.size() && i < maxRows; ++i) {
        ChartTooltip::Row r = t.rows[i];
        r.name = cut(r.name, 30);
        r.value = cut(r.value, 30);
        // One coloured row is enough to indent the names of all rows, which keeps them in one
        // column.
        if (r.color) b.swatch = swatchWidth;
        b.rows.push_back(std::move(r));
    }
    if (t.rows.size() > maxRows) b.more = "and " + std::to_string(t.rows.size() - maxRows) + " more";
    double names = 0, values = 0;
    // Measuring waits for this second loop because valueFont() depends on the final row count.
    for (const auto& r : b.rows) {
        names = std::max(names, measure.measure(r.name, nameFont).width);
        values = std::max(values, measure.measure(r.value, b.valueFont(r)).width);
    }
    // Names and values form two columns, each as wide as its widest entry, with at least 14 points
    // between them. The widest name and the widest value may come from different rows.
    double inner = std::max(measure.measure(b.title, titleFont).width, names + b.swatch + 14 + values);
    if (!b.more.empty()) inner = std::max(inner, measure.measure(b.more, nameFont).width);
    // The 20 is the 10 points of padding that drawTooltip() leaves on the left and on the right.
    b.width = std::ceil(std::max(0.0, inner) + 20);
    // Must add up the same line steps that drawTooltip() takes. A title and three rows give 3 × 17
    // + 20 + 17 = 88; of the last 17, 8 lie above the first line.
    b.height = std::ceil(rowHeight * static_cast<double>(b.rows.size()) + (b.title.empty() ? 0 : titleHeight) +
                         (b.more.empty() ? 0 : rowHeight) + 17);
    return b;
}

// Tries right of and above the point first, then switches side where the box would not fit. With a
// height of 88, a point at y 50 gives 50 - 88 - 12 = -50, so the box moves below to y 66 if the
// view is tall enough. The closing max comes after the far-edge limits and so wins over them: a
// box too large for the view keeps its top left corner, where the title starts, in sight.
Rect place(double width, double height, Point p, const Rect& bounds) {
    double x = p.x + 16;
    if (x + width > bounds.maxX() - 6) x = p.x - 16 - width;
    double y = p.y - height - 12;
    if (y < 6) y = std::min(bounds.maxY() - height - 6, p.y + 16);
    x = std::min(x, bounds.maxX() - width - 6);
    return {std::round(std::max(x, 6.0)), std::round(std::max(y, 6.0)), width, height};
}

// A soft shadow of a rounded rectangle: its coverage at one pixel per point, blurred by three box passes
// (close to a Gaussian of the given blur), in the shadow colour. `margin` is added on every side.
DiduzCharts::ChartImage shadow(double width, double height, double radius, double blur, RGBA color, int& margin) {
    // Half the width of the averaging window, at least one pixel. A blur of 12 gives 5, so a
    // window of 11 pixels and a margin of 16.
    const int pass = std::max(1, static_cast<int>(std::lround(blur / 2.4)));
    // Each of the three passes spreads coverage by up to `pass` pixels, so this margin holds the
    // whole blur and leaves one clear pixel at the rim.
    margin = 3 * pass + 1;
    const int w = static_cast<int>(std::ceil(width)) + 2 * margin, h = static_cast<int>(std::ceil(height)) + 2 * margin;
    std::vector<double> a(static_cast<std::size_t>(w * h), 0.0), tmp(a.size());
    // Capped at half of the shorter side so that both clamps below get a lower bound no greater
    // than the upper one.
    const double r = std::min({radius, width / 2, height / 2});
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            // The pixel's centre, in coordinates whose origin is the unblurred rectangle's corner.
            const double px = xx + 0.5 - margin, py = yy + 0.5 - margin;
            if (px < 0 || py < 0 || px > width || py > height) continue;
            // The nearest point of the rectangle shrunk by r. Along the straight sides the
            // distance to it is at most r, so the test cuts away only the rounded corners.
            const double cx = std::clamp(px, r, width - r), cy = std::clamp(py, r, height - r);
            if (std::hypot(px - cx, py - cy) <= r) a[static_cast<std::size_t>(yy * w + xx)] = 1;
        }
    auto blurLine = [&](bool horizontal) {
        const int n = horizontal ? w : h, lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            auto idx = [&](int i) { return static_cast<std::size_t>(horizontal ? l * w + i : i * w + l); };
            // A running sum over the window from i - pass to i + pass: each step adds the value
            // entering and drops the one leaving, so the cost does not grow with the blur. Places
            // outside the line count as zero while the divisor stays the same, which makes the
            // coverage fade out there.
            double sum = 0;
            for (int i = -pass; i <= pass; ++i)
                if (i >= 0 && i < n) sum += a[idx(i)];
            for (int i = 0; i < n; ++i) {
                tmp[idx(i)] = sum / (2 * pass + 1);
                if (i + pass + 1 < n) sum += a[idx(i + pass + 1)];
                if (i - pass >= 0) sum -= a[idx(i - pass)];
            }
        }
        // The result becomes the input of the next pass. The old values left in tmp do no harm,
        // since a pass writes every element.
        a.swap(tmp);
    };
    for (int k = 0; k < 3; ++k) {
        blurLine(true);
        blurLine(false);
    }
    DiduzCharts::ChartImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4))};
    for (std::size_t i = 0; i < a.size(); ++i) {
        image.pixels[4 * i] = color.r();
        image.pixels[4 * i + 1] = color.g();
        image.pixels[4 * i + 2] = color.b();
        // Coverage goes into alpha alone; the colour channels keep their full value, so the pixels
        // are not premultiplied.
        image.pixels[4 * i + 3] = static_cast<std::uint8_t>(std::lround(std::clamp(a[i], 0.0, 1.0) * color.a()));
    }
    return image;
}

void drawGuides(ChartCanvas& canvas, DiduzCharts::ChartKind kind, const DiduzCharts::ChartLayout& layout,
                const ChartTooltip& t, RGBA color) {
    const Rect& plot = layout.plotRect;
    const Point a = t.primary.anchor;
    // One point of slack keeps the guides for a mark that sits on the plot's border.
    const Rect grown = plot.insetBy(-1, -1);
    if (plot.isNull() || !(plot.width > 0 && plot.height > 0)) return;
    if (!(a.x >= grown.minX() && a.x <= grown.maxX() && a.y >= grown.minY() && a.y <= grown.maxY())) return;
    if (DiduzCharts::isAxisFree(kind) || DiduzCharts::isMatrix(kind)) return;
    if (!std::holds_alternative<ChartHitItem::PointShape>(t.primary.shape)) return;
    // A line one point wide centred on a half coordinate fills one whole pixel row at scale 1
    // instead of half covering two: 120.3 becomes 120.5.
    const double gx = std::round(a.x) + 0.5, gy = std::round(a.y) + 0.5;
    const bool single = t.items.size() == 1;
    ChartPath path;
    auto vertical = [&] { path.append(ChartPath::line({gx, plot.minY()}, {gx, plot.maxY()})); };
    auto horizontal = [&] { path.append(ChartPath::line({plot.minX(), gy}, {plot.maxX(), gy})); };
    // With several items only the guide along their shared category is drawn, since their values
    // differ; a single item gets the cross. A flipped layout swaps which direction that is.
    if (layout.isFlipped) {
        horizontal();
        if (single) vertical();
    } else {
        vertical();
        if (single) horizontal();
    }
    canvas.save();
    canvas.stroke(path, color, pen(1, {3, 3}));
    canvas.restore();
}

void drawHighlight(ChartCanvas& canvas, const ChartHitItem& item, bool primary, RGBA accent, RGBA other, RGBA halo) {
    canvas.save();
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, ChartHitItem::PointShape>) {
                // Small points still get a visible ring: a primary mark of radius 2 is ringed at 3
                // + 3 = 6, another mark of radius 5 at 7.
                const double R = std::max(3.0, s.radius) + (primary ? 3 : 2);
                ChartPath ring;
                ring.addEllipse({s.center.x - R, s.center.y - R, 2 * R, 2 * R});
                // The wider halo goes first, so the ring on top leaves a rim of it on both sides,
                // 1 point each for the primary mark.
                canvas.stroke(ring, halo, pen(primary ? 4.0 : 3.0));
                canvas.stroke(ring, primary ? accent : other, pen(primary ? 2.0 : 1.25));
            } else if constexpr (std::is_same_v<T, ChartHitItem::RectShape>) {
                ChartPath box;
                box.addRect(s.rect.insetBy(-1, -1));
                canvas.stroke(box, primary ? accent : other, pen(primary ? 2.0 : 1.0));
            } else if constexpr (std::is_same_v<T, ChartHitItem::PolygonShape>) {
                // Leaves only the visitor, so the restore() after it still runs.
                if (s.vertices.size() < 3) return;
                ChartPath outline;
                outline.addPolyline(s.vertices, true);
                canvas.stroke(outline, accent, pen(2));
            } else {
                ChartPath wedge;
                // The outer arc runs forward and the inner one back, so closing the path joins the
                // ends into a ring segment. With an inner radius of 2 or less the inner arc
                // shrinks to the centre, which gives a pie slice.
                wedge.addArc(s.center, s.outerRadius + 2, s.startAngle, s.endAngle);
                wedge.addArc(s.center, std::max(0.0, s.innerRadius - 2), s.endAngle, s.startAngle);
                wedge.close();
                canvas.stroke(wedge, accent, pen(2));
            }
        },
        item.shape);
    canvas.restore();
}

}  // namespace

RGBA accent(bool dark) { return dark ? RGBA::hex(0x22D3EE) : RGBA::hex(0x0891B2); }

Point tooltipPoint(const ChartTooltip& t, bool keyboardFocus, std::optional<Point> inspect) {
    // Has to come first, because the lines below read `inspect` without checking it.
    if (keyboardFocus || !inspect) return t.primary.anchor;
    if (t.items.size() > 1) return {t.primary.anchor.x, inspect->y};
    if (!std::holds_alternative<ChartHitItem::PointShape>(t.primary.shape)) return *inspect;
    return t.primary.anchor;
}

Rect tooltipBox(const ChartTooltip& t, Point near, const Rect& bounds, const DiduzCharts::TextMeasurer& measure) {
    const BoxText b = boxText(t, measure);
    return place(b.width, b.height, near, bounds);
}

void drawTooltip(ChartCanvas& canvas, const ChartTooltip& t, Point near, const Rect& bounds, bool dark) {
    const Colors c = colors(dark);
    // The canvas itself serves as the text measurer here, so the box fits the text as this canvas
    // draws it.
    const BoxText b = boxText(t, canvas);
    const Rect box = place(b.width, b.height, near, bounds);
    ChartPath outline;
    outline.addRoundedRect(box, 8);
    canvas.save();
    int margin = 0;
    const auto soft = shadow(box.width, box.height, 8, 12, c.shadow, margin);
    // Shifted back by the margin so the shadow lines up with the box, then 3 points down. It is
    // painted before the fill, which hides nearly all of it under the box.
    canvas.drawImage(soft, {box.x - margin, box.y + 3 - margin, double(soft.width), double(soft.height)}, true);
    canvas.fill(outline, c.fill, false);
    canvas.restore();
    canvas.stroke(outline, c.border, pen(1));

    const TextAnchor topLeft{TextAnchor::H::left, TextAnchor::V::top}, topRight{TextAnchor::H::right, TextAnchor::V::top};
    // From here on, offsets and steps must match the sums in boxText(), or text would run out of
    // the box.
    double line = box.minY() + 8;
    if (!b.title.empty()) {
        canvas.drawText(b.title, {box.minX() + 10, line}, titleFont, c.title, topLeft, 0);
        line += titleHeight;
    }
    for (const auto& r : b.rows) {
        if (r.color) {
            ChartPath dot;
            dot.addEllipse({box.minX() + 10, line + 4.5, 8, 8});
            canvas.fill(dot, *r.color, false);
        }
        canvas.drawText(r.name, {box.minX() + 10 + b.swatch, line}, nameFont, c.names, topLeft, 0);
        canvas.drawText(r.value, {box.maxX() - 10, line}, b.valueFont(r), c.title, topRight, 0);
        line += rowHeight;
    }
    if (!b.more.empty()) canvas.drawText(b.more, {box.minX() + 10, line}, nameFont, c.names, topLeft, 0);
}

void draw(ChartCanvas& canvas, DiduzCharts::ChartKind kind, const DiduzCharts::ChartLayout& layout, RGBA background,
          const ChartTooltip& t, RGBA accentColor, bool dark, const Rect& bounds, Point near) {
    const Colors c = colors(dark);
    drawGuides(canvas, kind, layout, t, c.guide);
    // On axes the marks are clipped to the plot, so a zoomed mark reaching past it is outlined only where
    // it shows, never over the axis labels.
    const bool onAxes = layout.viewport().has_value();
    if (onAxes) {
        canvas.save();
        ChartPath plot;
        plot.addRect(layout.plotRect);
        canvas.clip(plot);
    }
    // The primary mark is recognised by value, since the tooltip holds it as a copy separate from
    // its items.
    for (const auto& item : t.items) drawHighlight(canvas, item, item == t.primary, accentColor, c.other, background);
    // Lifts the clip before the box is drawn, as the box may reach outside the plot.
    if (onAxes) canvas.restore();
    drawTooltip(canvas, t, near, bounds, dark);
}

}  // namespace FeatureCharts::ChartInspection
