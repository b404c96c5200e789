/*
 * Paints a dependency graph into a cairo context, links first and boxes after them, so that a box
 * lies over any link passing behind it. Positions come from an index of the model or of the given
 * graph; the model's offset and scale turn graph units into view points. Whatever lies outside a
 * slightly enlarged view is skipped, and long curves are split so that only pieces near the view
 * reach cairo. Labels are shortened by whole characters, and below half scale just the title
 * remains. The legend swatches reuse the same rounded frame, text and colour helpers.
 */
#include "FeatureAudit/Formula/DependencyRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "DiduzUI/Design/Tokens.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeatureAudit {

namespace P = DiduzUI::ZELK::Palette;
using DiduzUI::Color;
using DiduzUI::DynamicColor;

namespace {

// The opacity multiplies the colour's own alpha, so 0.5 on a colour with alpha 0.8 paints at 0.4.
void setColor(cairo_t* cr, const DynamicColor& c, DiduzUI::Appearance a, double opacity = 1) {
    const Color k = c.resolve(a);
    cairo_set_source_rgba(cr, k.red, k.green, k.blue, k.alpha * opacity);
}

// Appends a box to the path without painting it; the caller fills or strokes. Without the new
// sub-path cairo would join any current point to the first arc with a straight line. The arcs run
// clockwise from the top right corner and cairo adds the straight sides between them, so `r` must
// not exceed half of `w` or `h`.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Adds the parts of a cubic curve that can show in `visible` to the path: pieces whose control points all
// lie outside it on one side are left out, so a link that crosses the view from a box far away costs the
// few pieces on screen rather than its whole length. The pieces that remain are the curve itself.
void visibleCurve(cairo_t* cr, Point a, Point b, Point c, Point d, const Rect& visible, int depth, bool& started) {
    const double minX = std::min({a.x, b.x, c.x, d.x}), maxX = std::max({a.x, b.x, c.x, d.x});
    const double minY = std::min({a.y, b.y, c.y, d.y}), maxY = std::max({a.y, b.y, c.y, d.y});
    // A cubic lies within the hull of its four control points, so when their bounding box misses
    // the view no part of the curve can be in it.
    if (maxX < visible.x || minX > visible.maxX() || maxY < visible.y || minY > visible.maxY()) {
        started = false;  // the next visible piece starts a new sub-path
        return;
    }
    // A piece no larger than the view is cheap enough to add whole. Larger pieces are halved, and
    // depth 0 ends the recursion by adding the piece at whatever size it has.
    const bool small = maxX - minX <= visible.width && maxY - minY <= visible.height;
    if (depth == 0 || small) {
        // Neighbouring pieces share an end point, so a piece that follows a drawn one continues
        // its sub-path and the joint stays seamless.
        if (!started) cairo_move_to(cr, a.x, a.y);
        cairo_curve_to(cr, b.x, b.y, c.x, c.y, d.x, d.y);
        started = true;
        return;
    }
    auto mid = [](Point p, Point q) { return Point{(p.x + q.x) / 2, (p.y + q.y) / 2}; };
    // De Casteljau's split at the halfway parameter: `m` lies on the curve, and the two sets of
    // four points describe its halves exactly.
    const Point ab = mid(a, b), bc = mid(b, c), cd = mid(c, d), abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
    // The first half must come first: `started` promises that the path currently ends where the
    // next piece begins.
    visibleCurve(cr, a, ab, abc, m, visible, depth - 1, started);
    visibleCurve(cr, m, bcd, cd, d, visible, depth - 1, started);
}

enum class Anchor { leading, trailing, centre };

// Draws one line of text whose vertical middle is at `at.y`; `anchor` says whether `at.x` is its
// left edge, right edge or centre. A centred text 31 wide starts 15.5 left of `at.x`.
void text(cairo_t* cr, const std::string& s, double size, PangoWeight weight, bool mono, Point at, Anchor anchor) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, mono ? "DejaVu Sans Mono" : "DejaVu Sans");
    pango_font_description_set_weight(font, weight);
    // An absolute size is in the context's units and not tied to font resolution, so text grows
    // and shrinks with the zoom like the boxes.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, s.c_str(), static_cast<int>(s.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    double x = at.x;
    if (anchor == Anchor::trailing) x -= w;
    if (anchor == Anchor::centre) x -= w / 2.0;
    cairo_move_to(cr, x, at.y - h / 2.0);
    pango_cairo_show_layout(cr, layout);
    // The layout took its own copy of the description, so both objects are released here.
    pango_font_description_free(font);
    g_object_unref(layout);
}

}  // namespace

// Cutting at a grapheme boundary never splits a multi-byte character or an accent from its letter.
// With `keep` 7, a text of 8 characters is returned whole, as the ellipsis would take the place of
// the one saved; 9 characters become 7 and the ellipsis.
std::string DependencyRenderer::cut(const std::string& s, std::size_t keep) {
    const auto bounds = Platform::graphemeBoundaries(s);
    const std::size_t count = bounds.size() - 1;
    if (count <= keep + 1) return s;
    return s.substr(0, bounds[keep]) + "\u2026";
}

std::string DependencyRenderer::title(const Audit::DependencyNode& n) const {
    return n.sheetIndex == rootSheet ? n.range.a1() : n.id;
}

DependencyRenderer::Drawn DependencyRenderer::draw(cairo_t* cr, Size size) const {
    Drawn drawn;
    const double s = model.scale();
    const Size o = model.offset();
    cairo_save(cr);
    cairo_translate(cr, o.width, o.height);
    cairo_scale(cr, s, s);
    // The view turned back into graph units, with 40 units added on each side. At scale 0.5,
    // offset 100 and width 800 it runs from -240 to 1440.
    const Rect visible{-o.width / s - 40, -o.height / s - 40, size.width / s + 80, size.height / s + 80};
    // The model's index serves its own graph; another graph (a picture of a given graph) is indexed here.
    std::optional<DependencyModel::Index> own;
    // Compares addresses, not contents: a copy of the model's graph gets an index of its own.
    if (!model.graph() || &*model.graph() != &graph) own = DependencyModel::Index::of(graph);
    const DependencyModel::Index& index = own ? *own : model.index();
    const auto& selected = model.selectedID();
    const double w = DependencyModel::nodeSize.width, h = DependencyModel::nodeSize.height;

    // `index.ends` and `index.back` run parallel to `graph.edges`, and `index.boxes` to
    // `graph.nodes`, so the index must come from this very graph. Links with an unknown end or an
    // end without a box are skipped.
    for (std::size_t k = 0; k < graph.edges.size(); ++k) {
        const auto& e = graph.edges[k];
        const auto [fi, ti] = index.ends[k];
        if (fi < 0 || ti < 0) continue;
        const auto& F = index.boxes[static_cast<std::size_t>(fi)];
        const auto& T = index.boxes[static_cast<std::size_t>(ti)];
        if (!F || !T) continue;
        const double minX = std::min(F->x, T->x), minY = std::min(F->y, T->y);
        // The hull spans the two boxes only. Loops and arcs rise above it by at most 30 units,
        // which the 40 unit margin of `visible` takes in.
        const Rect hull{minX, minY, std::max(F->maxX(), T->maxX()) - minX, std::max(F->maxY(), T->maxY()) - minY};
        if (!hull.intersects(visible)) continue;
        ++drawn.edges;
        const bool isBack = index.back[k];
        const bool lit = selected && (*selected == e.from || *selected == e.to);
        // The plain left-to-right curve needs the source to start left of the target; links within
        // a column or leading backwards go over the top instead. A self-link has equal x values
        // and so counts as an arc too, which keeps the arrowhead off it.
        const bool arc = isBack || !(F->x < T->x);
        cairo_new_path(cr);
        bool started = false;
        if (fi == ti) {
            // A cell that refers to itself: a loop over the top of its box, leaving and entering it.
            const double left = F->x + w * 0.35, right = F->x + w * 0.65, top = F->y - 30;
            visibleCurve(cr, {left, F->y}, {left - 8, top}, {right + 8, top}, {right, F->y}, visible, 16,
                         started);
        } else if (arc) {
            const double top = std::min(F->y, T->y) - 26;
            visibleCurve(cr, {F->midX(), F->y}, {F->midX(), top}, {T->midX(), top}, {T->midX(), T->y}, visible, 16, started);
        } else {
            // The curve stops 5 units before the target so that its end is hidden under the
            // arrowhead, which covers the last 7. The handles are half the gap but at least 24
            // long: boxes 65 apart give (65 - 5) / 2 = 30, boxes 25 apart give 24 instead of 10.
            const Point a{F->maxX(), F->midY()}, b{T->x - 5, T->midY()};
            const double d = std::max((b.x - a.x) / 2, 24.0);
            visibleCurve(cr, a, {a.x + d, a.y}, {b.x - d, b.y}, b, visible, 16, started);
        }
        // A link that closes a cycle stays red even when it touches the selected box. The colour
        // set here also fills the arrowhead below.
        if (isBack) setColor(cr, P::danger(), appearance);
        else if (lit) setColor(cr, P::accent(), appearance);
        else setColor(cr, P::textTertiary(), appearance, 0.75);
        cairo_set_line_width(cr, isBack || lit ? 1.6 : 1.0);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        const double dash[] = {5, 4};
        // A dash count of 0 means a solid line, whatever the array holds.
        cairo_set_dash(cr, dash, isBack ? 2 : 0, 0);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        if (!arc) {
            cairo_move_to(cr, T->x, T->midY());
            cairo_line_to(cr, T->x - 7, T->midY() - 3.5);
            cairo_line_to(cr, T->x - 7, T->midY() + 3.5);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }

    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        const auto& n = graph.nodes[i];
        const auto& R = index.boxes[i];
        if (!R || !R->intersects(visible)) continue;
        ++drawn.nodes;
        const bool root = n.id == graph.root, sel = selected && *selected == n.id;
        // One path serves the fill, the selection tint and the outline, which is why the fills
        // preserve it and the stroke finally consumes it.
        roundedRect(cr, R->x, R->y, w, h, 8);
        if (root) setColor(cr, P::accent(), appearance, 0.16);
        else setColor(cr, P::surface(), appearance);
        cairo_fill_preserve(cr);
        if (sel && !root) {
            setColor(cr, P::accent(), appearance, 0.07);
            cairo_fill_preserve(cr);
        }
        double width = 1;
        // The outline shows the first state that applies: error, traced cell, selected, plain. A
        // traced cell in error turns red but keeps the heavier width of 2.
        if (n.isError) setColor(cr, P::danger(), appearance), width = root ? 2 : 1.5;
        else if (root) setColor(cr, P::accent(), appearance), width = 2;
        else if (sel) setColor(cr, P::accent(), appearance), width = 1.5;
        else setColor(cr, P::hairline(), appearance);
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        const double dash[] = {5, 3};
        cairo_set_dash(cr, dash, n.isRange ? 2 : 0, 0);
        cairo_stroke(cr);
        // Cleared here so that the selection ring is solid even around the dashed box of a range.
        cairo_set_dash(cr, nullptr, 0, 0);
        if (sel) {
            roundedRect(cr, R->x - 3, R->y - 3, w + 6, h + 6, 10);
            setColor(cr, P::accent(), appearance, 0.35);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
        const std::string t = title(n);
        // Below half scale the 12 unit title would be under 6 points high, so the details give way
        // to one larger centred title.
        if (s >= 0.5) {
            setColor(cr, P::textPrimary(), appearance);
            text(cr, cut(t, 16), 12, PANGO_WEIGHT_SEMIBOLD, true, {R->x + 10, R->y + 15}, Anchor::leading);
            if (n.isError || n.formula) {
                // Both marks share the top right corner, so a formula in error shows the
                // exclamation mark instead of the function sign.
                if (n.isError) setColor(cr, P::danger(), appearance);
                else setColor(cr, P::accentSecondary(), appearance);
                text(cr, n.isError ? "!" : "\u0192", 11, PANGO_WEIGHT_HEAVY, false, {R->maxX() - 10, R->y + 15},
                     Anchor::trailing);
            }
            // Both forms fit the same width: a value of up to 8 characters, two spaces and a
            // formula of up to 11 make 21, the longest a lone value can be after its cut at 20.
            const std::string sub = n.formula ? cut(n.valuePreview, 7) + "  " + cut(*n.formula, 10) : cut(n.valuePreview, 20);
            if (n.isError) setColor(cr, P::danger(), appearance);
            else setColor(cr, P::textSecondary(), appearance);
            text(cr, sub, 11, PANGO_WEIGHT_NORMAL, n.formula.has_value(), {R->x + 10, R->y + 34}, Anchor::leading);
            if (n.isTruncated) {
                setColor(cr, P::textSecondary(), appearance);
                text(cr, "\u2026", 13, PANGO_WEIGHT_BOLD, false, {R->maxX() - 10, R->y + 33}, Anchor::trailing);
            }
        } else {
            setColor(cr, P::textPrimary(), appearance);
            text(cr, cut(t, 15), 15, PANGO_WEIGHT_SEMIBOLD, true, {R->midX(), R->midY()}, Anchor::centre);
        }
    }
    cairo_restore(cr);
    return drawn;
}

// The order must match the cases of `drawSwatch`: 3 is the range here and the dashed frame there.
// A new item needs a label, a case and a higher `legendCount`.
const char* DependencyRenderer::legendLabel(int index) {
    static const char* labels[] = {"Traced cell", "Formula", "Value", "Range", "Error", "More not shown", "Circular link"};
    return index >= 0 && index < legendCount ? labels[index] : "";
}

void DependencyRenderer::drawSwatch(cairo_t* cr, int index, DiduzUI::Appearance a) {
    cairo_save(cr);
    // Insets the frame by half the line width so that the stroke ends at the swatch's edge: a line
    // of 2 gives a 16 × 10 box at (1, 1), whose stroke reaches 0 and 18.
    auto frame = [&](double line) { roundedRect(cr, line / 2, line / 2, 18 - line, 12 - line, 3); };
    auto glyph = [&](const char* g, PangoWeight weight) { text(cr, g, 9, weight, false, {9, 6}, Anchor::centre); };
    cairo_set_line_width(cr, 1);
    switch (index) {
    case 0:
        frame(2);
        setColor(cr, P::accent(), a, 0.18);
        cairo_fill_preserve(cr);
        setColor(cr, P::accent(), a);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        break;
    case 1:
        frame(1);
        setColor(cr, P::textTertiary(), a);
        cairo_stroke(cr);
        setColor(cr, P::accentSecondary(), a);
        glyph("\u0192", PANGO_WEIGHT_BOLD);
        break;
    case 2:
    // Value and range differ only in the dashes, which the restore at the end takes back along
    // with colour and line width.
    case 3: {
        frame(1);
        setColor(cr, P::textTertiary(), a);
        const double dash[] = {3, 2};
        if (index == 3) cairo_set_dash(cr, dash, 2, 0);
        cairo_stroke(cr);
        break;
    }
    case 4:
        frame(1.5);
        setColor(cr, P::danger(), a);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        glyph("!", PANGO_WEIGHT_HEAVY);
        break;
    case 5:
        frame(1);
        setColor(cr, P::textTertiary(), a);
        cairo_stroke(cr);
        setColor(cr, P::textSecondary(), a);
        glyph("\u2026", PANGO_WEIGHT_BOLD);
        break;
    case 6: {
        const double dash[] = {4, 3};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_set_line_width(cr, 1.5);
        setColor(cr, P::danger(), a);
        cairo_move_to(cr, 0, 6);
        cairo_line_to(cr, 18, 6);
        cairo_stroke(cr);
        break;
    }
    default: break;
    }
    cairo_restore(cr);
}

}  // namespace FeatureAudit
