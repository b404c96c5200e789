// The direct text path must paint exactly what cairo paints: every line is drawn once through the
// batch and once through cairo, and the two images must agree in every byte.

#include <cstring>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "DiduzUI/Grid/GlyphBatch.hpp"
#include "DiduzUI/Grid/TextCache.hpp"

using namespace DiduzUI;

namespace {

struct Text {
    const char* text;
    const char* font;
    double color[4];
    double x, baseline;
};

// Fractional positions (cells start at 38.5 and every 64.25 points), several colours, a translucent
// one, bold and larger type, lines that run over the clip's edges, and glyphs that touch.
const std::vector<Text> texts = {
    {"12.5", "Liberation Sans 12px", {0, 0, 0, 1}, 42.5, 15.3},
    {"Widget", "Liberation Sans 12px", {0.05, 0.37, 0.82, 1}, 106.75, 35.5},
    {"1545.5", "Liberation Sans Bold 12px", {0.8, 0.1, 0.2, 1}, 171.0, 55.25},
    {"semi", "Liberation Sans 14px", {0.2, 0.6, 0.3, 0.5}, 235.25, 75.75},
    {"edge", "Liberation Sans 12px", {0, 0, 0, 1}, -6.5, 95.5},      // across the left edge
    {"clipped", "Liberation Sans 12px", {0, 0, 0, 1}, 270.3, 118.6},  // across the clip's right edge
    {"Gizmo", "Liberation Sans Italic 12px", {0.3, 0.3, 0.3, 1}, 12.25, 128.1},
    // Glyphs whose ink meets (A against D and N): cairo composites these through a mask.
    {"AD", "Liberation Sans Medium 11px", {0.35, 0.38, 0.47, 1}, 150.5, 100.25},
    {"AN AVA", "Liberation Sans Medium 11px", {0.35, 0.38, 0.47, 1}, 190.25, 100.25},
};

struct Canvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    Canvas() : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 140)), cr(cairo_create(surface)) {
        cairo_set_source_rgb(cr, 1, 1, 1);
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

// Draws the texts under a translation and a clip; returns how many lines the batch took.
int paint(Canvas& c, TextCache& cache, bool direct, double clipRight) {
    cairo_save(c.cr);
    cairo_translate(c.cr, 4, 3);
    cairo_rectangle(c.cr, 0, 0, clipRight, 130);
    cairo_clip(c.cr);
    GlyphBatch batch;
    const bool open = direct && batch.open(c.cr, cache.atlas(), true);
    int taken = 0;
    for (const auto& t : texts) {
        const auto& line = cache.line(t.text, t.font, 0, false);
        if (open && batch.add(line, t.x, t.baseline, t.color)) {
            ++taken;
            continue;
        }
        cairo_set_source_rgba(c.cr, t.color[0], t.color[1], t.color[2], t.color[3]);
        TextCache::draw(c.cr, line, t.x, t.baseline);
    }
    batch.flush();
    cairo_restore(c.cr);
    return taken;
}

}  // namespace

TEST(GlyphBatch, PaintsExactlyWhatCairoPaints) {
    struct Case {
        double clipRight;
        int minimumTaken;
    } cases[] = {
        {300, 7},    // a whole-pixel clip: every line goes straight to the pixels, clipped like cairo clips
        {300.5, 4},  // a fractional clip: the three lines near its edges are left to cairo
    };
    for (const auto& c : cases) {
        TextCache cache;
        Canvas direct, reference;
        const int taken = paint(direct, cache, true, c.clipRight);
        paint(reference, cache, false, c.clipRight);
        EXPECT_GE(taken, c.minimumTaken) << c.clipRight;
        EXPECT_TRUE(direct.sameAs(reference)) << c.clipRight;
        // A second frame from the cached glyphs paints the same again.
        Canvas again;
        paint(again, cache, true, c.clipRight);
        EXPECT_TRUE(again.sameAs(reference)) << c.clipRight;
    }
}

TEST(GlyphBatch, DrawsIntoAPushedGroupNotUnderIt) {
    TextCache cache;
    Canvas direct, reference;
    for (auto* c : {&direct, &reference}) {
        cairo_push_group(c->cr);
        paint(*c, cache, c == &direct, 300);
        cairo_pop_group_to_source(c->cr);
        cairo_paint_with_alpha(c->cr, 0.5);
    }
    EXPECT_TRUE(direct.sameAs(reference));
}

TEST(GlyphBatch, FractionalClipTakesOnlyLinesClearOfItsEdges) {
    TextCache cache;
    Canvas c;
    cairo_rectangle(c.cr, 10.5, 0, 200, 100);
    cairo_clip(c.cr);
    GlyphBatch batch;
    EXPECT_FALSE(GlyphBatch().open(c.cr, cache.atlas()));  // cairo cannot describe it, and nobody vouched
    ASSERT_TRUE(batch.open(c.cr, cache.atlas(), true));
    const auto& line = cache.line("Revenue", "Liberation Sans 12px", 0, false);
    const double black[4] = {0, 0, 0, 1};
    EXPECT_TRUE(batch.add(line, 40, 50, black));
    EXPECT_FALSE(batch.add(line, 11, 50, black));   // within two pixels of the left edge
    EXPECT_FALSE(batch.add(line, 180, 50, black));  // runs over the right edge
    batch.flush();
}

TEST(GlyphBatch, TargetsItCannotMatchAreRefused) {
    TextCache cache;
    struct Case {
        const char* name;
        cairo_surface_t* surface;
        double scale, tx;
    } cases[] = {
        {"recording", cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr), 1, 0},
        {"alpha only", cairo_image_surface_create(CAIRO_FORMAT_A8, 50, 50), 1, 0},
        {"scaled", cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50), 2, 0},
        {"half-pixel translation", cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50), 1, 0.5},
    };
    for (auto& c : cases) {
        cairo_t* cr = cairo_create(c.surface);
        cairo_scale(cr, c.scale, c.scale);
        cairo_translate(cr, c.tx, 0);
        GlyphBatch batch;
        EXPECT_FALSE(batch.open(cr, cache.atlas())) << c.name;
        const double black[4] = {0, 0, 0, 1};
        EXPECT_FALSE(batch.add(cache.line("x", "Liberation Sans 12px", 0, false), 5, 20, black)) << c.name;
        cairo_destroy(cr);
        cairo_surface_destroy(c.surface);
    }
}

namespace {

// Formats a number as its own text and counts how often it was asked.
struct CountingProvider : CellDisplayProvider {
    std::string prefix;
    mutable int asked = 0;
    explicit CountingProvider(std::string p) : prefix(std::move(p)) {}
    CellDisplay display(const DiduzCore::Value& v, std::string_view format, std::optional<int> maxChars, bool) const override {
        ++asked;
        return CellDisplay{prefix + v.description() + "|" + std::string(format) + "|" + std::to_string(maxChars.value_or(-1)), {}};
    }
    bool isDateTime(std::string_view) const override { return false; }
};

}  // namespace

TEST(DisplayCache, KeepsTextsOfThePinnedProviderOnly) {
    DisplayCache cache;
    auto first = std::make_shared<CountingProvider>("a:");
    cache.pin(first);
    EXPECT_EQ(cache.display(*first, 2.5, "0.00", std::nullopt, false).text, "a:2.5|0.00|-1");
    EXPECT_EQ(cache.display(*first, 2.5, "0.00", std::nullopt, false).text, "a:2.5|0.00|-1");
    EXPECT_EQ(first->asked, 1);
    // Another format, limit or date system is another text.
    cache.display(*first, 2.5, "0.0", std::nullopt, false);
    cache.display(*first, 2.5, "0.00", 3, false);
    cache.display(*first, 2.5, "0.00", std::nullopt, true);
    EXPECT_EQ(first->asked, 4);
    // A provider that is not pinned is asked every time; pinning a new one forgets the old texts.
    CountingProvider stray("s:");
    cache.display(stray, 2.5, "0.00", std::nullopt, false);
    cache.display(stray, 2.5, "0.00", std::nullopt, false);
    EXPECT_EQ(stray.asked, 2);
    auto second = std::make_shared<CountingProvider>("b:");
    cache.pin(second);
    EXPECT_EQ(cache.display(*second, 2.5, "0.00", std::nullopt, false).text, "b:2.5|0.00|-1");
    EXPECT_EQ(cache.size(), 1u);
}
