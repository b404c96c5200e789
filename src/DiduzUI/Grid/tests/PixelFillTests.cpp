// The direct fill path must paint exactly what cairo paints: the same rectangles are filled once through
// PixelFill and once through cairo alone, and the two images must agree in every byte.

#include <cstring>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "DiduzUI/Grid/Detail/PixelFill.hpp"

using namespace DiduzUI;

namespace {

struct Fill {
    Rect rect;
    Color color;
};

// Cell-sized fills on whole pixels, colours whose channels round differently, rectangles that run over
// the clip and the surface, empty and inverted ones, a translucent fill over opaque ones, and edges on
// half pixels (which cairo anti-aliases and the direct path must leave to it).
const std::vector<Fill> fills = {
    {{0, 0, 300, 130}, {1, 1, 1, 1}},
    {{20, 10, 64, 20}, Color::hex(0xD3F9D8)},
    {{84, 10, 64, 20}, {0.1, 0.37, 0.823, 1}},
    {{20, 30, 128, 1}, Color::hex(0xE4E7EE)},
    {{147, 0, 1, 130}, Color::hex(0xE4E7EE)},
    {{250, 40, 90, 30}, {0.5, 0.25, 0.75, 1}},   // over the clip's right edge
    {{-10, -5, 30, 20}, {0.2, 0.6, 0.3, 1}},     // over the surface's corner
    {{40, 50, 0, 20}, {0, 0, 0, 1}},             // empty
    {{60, 50, -20, 20}, {0, 0, 0, 1}},           // inverted
    {{30, 60, 100, 40}, {0.9, 0.1, 0.1, 0.4}},   // translucent: cairo's
    {{40.5, 80, 64, 20}, {0.2, 0.2, 0.9, 1}},    // a half-pixel edge: cairo's
    {{150, 90.25, 64, 20.5}, {0.7, 0.7, 0.1, 1}},
};

struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    explicit Canvas(cairo_format_t format) : surface(cairo_image_surface_create(format, 320, 140)), cr(cairo_create(surface)) {
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_paint(cr);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    bool sameAs(const Canvas& other) const {
        cairo_surface_flush(surface);
        cairo_surface_flush(other.surface);
        const int bytes = cairo_image_surface_get_stride(surface) * cairo_image_surface_get_height(surface);
        return std::memcmp(cairo_image_surface_get_data(surface), cairo_image_surface_get_data(other.surface),
                           static_cast<std::size_t>(bytes)) == 0;
    }
};

// Paints the fills under a translation and a clip of two rectangles; returns how many went direct.
std::int64_t paint(cairo_t* cr, bool direct) {
    cairo_save(cr);
    cairo_translate(cr, 4, 3);
    cairo_rectangle(cr, 0, 0, 280, 125);
    cairo_rectangle(cr, 290, 0, 20, 60);
    cairo_clip(cr);
    PixelFill pixels;
    if (direct) pixels.open(cr);
    for (const auto& f : fills) {
        if (direct) {
            pixels.fill(cr, f.rect, f.color);
        } else {
            cairo_set_source_rgba(cr, f.color.red, f.color.green, f.color.blue, f.color.alpha);
            cairo_rectangle(cr, f.rect.x, f.rect.y, f.rect.width, f.rect.height);
            cairo_fill(cr);
        }
    }
    pixels.close();
    cairo_restore(cr);
    return pixels.directCount();
}

}  // namespace

TEST(PixelFill, PaintsExactlyWhatCairoPaints) {
    for (const auto format : {CAIRO_FORMAT_ARGB32, CAIRO_FORMAT_RGB24}) {
        Canvas direct(format), reference(format);
        EXPECT_EQ(paint(direct.cr, true), 8) << format;  // the opaque whole-pixel fills with an area
        paint(reference.cr, false);
        EXPECT_TRUE(direct.sameAs(reference)) << format;
    }
}

TEST(PixelFill, DrawsIntoAPushedGroupNotUnderIt) {
    Canvas direct(CAIRO_FORMAT_ARGB32), reference(CAIRO_FORMAT_ARGB32);
    for (auto* c : {&direct, &reference}) {
        cairo_translate(c->cr, 3, 2);
        cairo_push_group(c->cr);
        paint(c->cr, c == &direct);
        cairo_pop_group_to_source(c->cr);
        cairo_paint_with_alpha(c->cr, 0.5);
    }
    EXPECT_TRUE(direct.sameAs(reference));
}

TEST(PixelFill, TargetsItCannotMatchGoThroughCairo) {
    struct Case {
        const char* name;
        cairo_surface_t* surface;
        double scale, tx, clipX;
        cairo_operator_t op;
    } cases[] = {
        {"recording", cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr), 1, 0, 0, CAIRO_OPERATOR_OVER},
        {"alpha only", cairo_image_surface_create(CAIRO_FORMAT_A8, 50, 50), 1, 0, 0, CAIRO_OPERATOR_OVER},
        {"scaled", cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50), 2, 0, 0, CAIRO_OPERATOR_OVER},
        {"half-pixel translation", cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50), 1, 0.5, 0, CAIRO_OPERATOR_OVER},
        {"fractional clip", cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50), 1, 0, 2.5, CAIRO_OPERATOR_OVER},
        {"another operator", cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50), 1, 0, 0, CAIRO_OPERATOR_XOR},
    };
    for (auto& c : cases) {
        cairo_t* cr = cairo_create(c.surface);
        cairo_scale(cr, c.scale, c.scale);
        cairo_translate(cr, c.tx, 0);
        cairo_rectangle(cr, c.clipX, 0, 40, 40);
        cairo_clip(cr);
        cairo_set_operator(cr, c.op);
        PixelFill pixels;
        pixels.open(cr);
        pixels.fill(cr, Rect{2, 2, 10, 10}, Color{0, 0, 0, 1});
        EXPECT_EQ(pixels.directCount(), 0) << c.name;
        pixels.close();
        cairo_destroy(cr);
        cairo_surface_destroy(c.surface);
    }
}
