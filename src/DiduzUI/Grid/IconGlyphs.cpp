/*
 * Draws small named symbols as cairo vector shapes, in a given colour and at a given size. A table
 * built on first use maps each name to a drawing function, many of them closures made by a few
 * shape builders. The public entry point looks up the name, sets up scale and colour on a
 * temporary group, runs the function and paints the result onto the caller's context. Glyph
 * functions expect an empty current path and leave it empty by ending in a fill or a stroke, so
 * they can be chained.
 */
#include "DiduzUI/Grid/IconGlyphs.hpp"

#include <cairo.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace DiduzUI::IconGlyphs {

namespace {

// Every glyph is drawn in a unit square (0…1 on both axes, y down); strokes are 0.12 wide.
using Draw = std::function<void(cairo_t*)>;
constexpr double stroke = 0.12;

// The new sub-path keeps cairo from joining an earlier current point to the start of the arc with
// a line.
void circle(cairo_t* cr, double r = 0.42) { cairo_new_sub_path(cr), cairo_arc(cr, 0.5, 0.5, r, 0, 2 * M_PI); }
// Strokes and thereby consumes the current path. The width is measured in the scale in force at
// this call, so a mark drawn at 0.6 scale gets lines of 0.072.
void lineWork(cairo_t* cr) {
    cairo_set_line_width(cr, stroke);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}
// Adds an open line to the current path without painting it; a later fill closes it implicitly, a
// stroke does not.
void poly(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (const auto& [x, y] : points) {
        if (first) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
        first = false;
    }
}

// An arrow pointing at `angle` (radians, 0 = right, y down).
Draw arrow(double angle) {
    return [angle](cairo_t* cr) {
        cairo_save(cr);
        cairo_translate(cr, 0.5, 0.5);
        cairo_rotate(cr, angle);
        poly(cr, {{-0.38, 0}, {0.36, 0}});
        poly(cr, {{0.1, -0.26}, {0.38, 0}, {0.1, 0.26}});
        // Points are transformed as they are added, so the finished path survives the restore. At
        // -90 degrees the tip (0.38, 0) has landed at (0.5, 0.12), near the top.
        cairo_restore(cr);
        lineWork(cr);
    };
}

// A circle with a white mark inside: the mark's strokes are cut out of the filled disc.
Draw markedCircle(const Draw& mark) {
    return [mark](cairo_t* cr) {
        circle(cr, 0.46);
        cairo_fill(cr);
        cairo_save(cr);
        // Clearing erases whatever lies under the mark, which is why this needs a group of its own
        // as target. The restore below brings the normal operator back.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_translate(cr, 0.2, 0.2);
        // The mark's unit square shrinks to 0.2…0.8 on both axes, centred in the disc.
        cairo_scale(cr, 0.6, 0.6);
        mark(cr);
        cairo_restore(cr);
    };
}

// Both bars share one stroke, so a translucent colour is not laid down twice where they cross.
void xmark(cairo_t* cr) {
    poly(cr, {{0.2, 0.2}, {0.8, 0.8}});
    poly(cr, {{0.8, 0.2}, {0.2, 0.8}});
    lineWork(cr);
}
void checkmark(cairo_t* cr) {
    poly(cr, {{0.16, 0.52}, {0.4, 0.76}, {0.86, 0.24}});
    lineWork(cr);
}
void exclamation(cairo_t* cr) {
    poly(cr, {{0.5, 0.14}, {0.5, 0.6}});
    lineWork(cr);
    // The stroke above has emptied the path, so no line runs from the bar to the dot.
    cairo_arc(cr, 0.5, 0.84, 0.08, 0, 2 * M_PI);
    cairo_fill(cr);
}

// Ten corners 36 degrees apart alternate between the outer and inner radius, starting at the top.
// The centre sits at 0.54 because the lower points reach less far than the top one: the star spans
// about 0.06 to 0.93 in height.
void starPath(cairo_t* cr) {
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5, r = i % 2 == 0 ? 0.48 : 0.2;
        const double x = 0.5 + r * std::cos(a), y = 0.54 + r * std::sin(a);
        if (i == 0) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

// The outline of a shape, filled over the part that `clip` (in unit coordinates) keeps.
Draw partlyFilled(const std::function<void(cairo_t*)>& shape, const std::function<void(cairo_t*)>& clip) {
    return [shape, clip](cairo_t* cr) {
        cairo_save(cr);
        clip(cr);
        cairo_clip(cr);
        shape(cr);
        cairo_fill(cr);
        cairo_restore(cr);
        shape(cr);
        cairo_set_line_width(cr, 0.09);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    };
}
void squarePath(cairo_t* cr) { cairo_rectangle(cr, 0.1, 0.1, 0.8, 0.8); }
void circlePath(cairo_t* cr) { circle(cr); }
void bottomHalf(cairo_t* cr) { cairo_rectangle(cr, 0, 0.5, 1, 0.5); }
void leftHalf(cairo_t* cr) { cairo_rectangle(cr, 0, 0, 0.5, 1); }
// An empty clip lets no fill through, which leaves just the outline.
void nothing(cairo_t* cr) { cairo_rectangle(cr, 0, 0, 0, 0); }
void everything(cairo_t* cr) { cairo_rectangle(cr, 0, 0, 1, 1); }

// A dial with dots around its upper arc and a needle at `fraction` of the way from left to right.
Draw gauge(double fraction) {
    return [fraction](cairo_t* cr) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0.5, 0.62, 0.44, M_PI, 2 * M_PI);
        cairo_set_line_width(cr, 0.08);
        cairo_stroke(cr);
        for (int i = 0; i <= 4; ++i) {
            const double a = M_PI + i * M_PI / 4;
            cairo_arc(cr, 0.5 + 0.3 * std::cos(a), 0.62 + 0.3 * std::sin(a), 0.04, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        const double a = M_PI + fraction * M_PI;
        poly(cr, {{0.5, 0.62}, {0.5 + 0.34 * std::cos(a), 0.62 + 0.34 * std::sin(a)}});
        lineWork(cr);
        cairo_arc(cr, 0.5, 0.62, 0.08, 0, 2 * M_PI);
        cairo_fill(cr);
    };
}

struct Glyph {
    std::string_view name;
    Draw draw;
};

// Built once and not changed afterwards, so the pointers that find returns stay valid.
const std::vector<Glyph>& glyphs() {
    static const std::vector<Glyph> table = {
        {"arrow.up", arrow(-M_PI / 2)},
        {"arrow.down", arrow(M_PI / 2)},
        {"arrow.right", arrow(0)},
        {"arrow.up.right", arrow(-M_PI / 4)},
        {"arrow.down.right", arrow(M_PI / 4)},
        {"circle.fill", [](cairo_t* cr) { circle(cr), cairo_fill(cr); }},
        {"circle", partlyFilled(circlePath, nothing)},
        {"circle.bottomhalf.filled", partlyFilled(circlePath, bottomHalf)},
        {"circle.lefthalf.filled", partlyFilled(circlePath, leftHalf)},
        {"circle.inset.filled",
         [](cairo_t* cr) {
             partlyFilled(circlePath, nothing)(cr);
             // The outline's inner edge lies at 0.42 - 0.045 = 0.375, so a disc of 0.26 leaves a
             // visible ring between them.
             circle(cr, 0.26);
             cairo_fill(cr);
         }},
        {"square", partlyFilled(squarePath, nothing)},
        {"square.bottomhalf.filled", partlyFilled(squarePath, bottomHalf)},
        {"square.lefthalf.filled", partlyFilled(squarePath, leftHalf)},
        {"square.inset.filled",
         [](cairo_t* cr) {
             partlyFilled(squarePath, nothing)(cr);
             cairo_rectangle(cr, 0.27, 0.27, 0.46, 0.46);
             cairo_fill(cr);
         }},
        {"square.fill", partlyFilled(squarePath, everything)},
        {"diamond.fill", [](cairo_t* cr) { poly(cr, {{0.5, 0.04}, {0.96, 0.5}, {0.5, 0.96}, {0.04, 0.5}}), cairo_fill(cr); }},
        {"triangle.fill", [](cairo_t* cr) { poly(cr, {{0.5, 0.08}, {0.96, 0.9}, {0.04, 0.9}}), cairo_fill(cr); }},
        {"arrowtriangle.up.fill", [](cairo_t* cr) { poly(cr, {{0.5, 0.14}, {0.92, 0.82}, {0.08, 0.82}}), cairo_fill(cr); }},
        {"arrowtriangle.down.fill", [](cairo_t* cr) { poly(cr, {{0.08, 0.18}, {0.92, 0.18}, {0.5, 0.86}}), cairo_fill(cr); }},
        {"minus", [](cairo_t* cr) { cairo_rectangle(cr, 0.12, 0.4, 0.76, 0.2), cairo_fill(cr); }},
        {"xmark", xmark},
        {"checkmark", checkmark},
        {"exclamationmark", exclamation},
        {"xmark.circle.fill", markedCircle(xmark)},
        {"checkmark.circle.fill", markedCircle(checkmark)},
        {"exclamationmark.circle.fill", markedCircle(exclamation)},
        {"flag.fill",
         [](cairo_t* cr) {
             poly(cr, {{0.2, 0.08}, {0.2, 0.94}});
             // The pole is stroked first, since the pennant needs a fill and both would otherwise
             // share one path.
             lineWork(cr);
             poly(cr, {{0.24, 0.1}, {0.88, 0.28}, {0.24, 0.5}});
             cairo_fill(cr);
         }},
        {"star.fill", partlyFilled(starPath, everything)},
        {"star", partlyFilled(starPath, nothing)},
        {"star.leadinghalf.filled", partlyFilled(starPath, leftHalf)},
        {"gauge.with.dots.needle.0percent", gauge(0)},
        {"gauge.with.dots.needle.33percent", gauge(1.0 / 3)},
        {"gauge.with.dots.needle.50percent", gauge(0.5)},
        {"gauge.with.dots.needle.67percent", gauge(2.0 / 3)},
        {"gauge.with.dots.needle.100percent", gauge(1)},
    };
    return table;
}

const Glyph* find(std::string_view symbol) {
    for (const auto& g : glyphs())
        if (g.name == symbol) return &g;
    return nullptr;
}

}  // namespace

// Tells a caller beforehand whether draw would use the symbol itself or fall back to a filled
// disc.
bool known(std::string_view symbol) { return find(symbol) != nullptr; }

void draw(cairo_t* cr, std::string_view symbol, double x, double y, double size, DiduzCore::RGBA color) {
    // The negated comparison also catches NaN. A zero or infinite scale would put the cairo
    // context into an error state that lasts for all later drawing.
    if (!(size > 0) || !std::isfinite(size)) return;
    static const Glyph fallback{"circle.fill", [](cairo_t* c) { circle(c), cairo_fill(c); }};
    const Glyph* g = find(symbol);
    cairo_save(cr);
    // The glyph is drawn on a group of its own, so the cut-out marks clear only the glyph, not the cell.
    cairo_push_group(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, size, size);
    cairo_set_source_rgba(cr, color.r() / 255.0, color.g() / 255.0, color.b() / 255.0, color.a() / 255.0);
    // Saving the state does not set the path aside, so a path left by the caller would otherwise
    // become part of the glyph.
    cairo_new_path(cr);
    (g ? g : &fallback)->draw(cr);
    // Ending the group also drops the translation and scale set inside it; the glyph keeps its
    // place as the source, and the last restore returns the caller's own source.
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace DiduzUI::IconGlyphs
