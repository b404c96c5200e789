/*
 * Checks that text is measured as it is drawn and that the canvas turns drawing calls into the
 * right PNG and PDF bytes. The text tests set PangoTextMeasurer against a Pango layout of the same
 * string, by width and pixel by pixel. The export tests draw in a callback, then decode the
 * picture or search the document's bytes. Widths and pixels depend on the fonts, so the suite pins
 * one font directory before its first test and skips its tests if that fails. The last test
 * compares a complete scene with a stored picture.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"
#include "DiduzCharts/Render/ChartScene.hpp"
#include "DiduzCharts/tests/GoldenImage.hpp"

using namespace DiduzCharts;
using DiduzCore::RGBA;
using ChartTesting::decode;
using ChartTesting::Pixels;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const char* const fontDir = "/usr/share/fonts/truetype/liberation2";

// Every test of this file measures and draws with the Liberation fonts only.
class CanvasTest : public testing::Test {
  protected:
    // Runs once, before the first test makes a measurer. The directory is looked up first, so
    // pinFonts is not called when it is missing.
    static void SetUpTestSuite() { pinned = std::filesystem::exists(fontDir) && PangoTextMeasurer::pinFonts(fontDir); }
    void SetUp() override {
        if (!pinned) GTEST_SKIP() << "the Liberation fonts are not installed";
    }
    // Static because googletest makes a new fixture object for each test, while the fonts are
    // pinned once for the suite.
    static bool pinned;
};
bool CanvasTest::pinned = false;

ChartPath rect(double x, double y, double w, double h) {
    ChartPath p;
    p.addRect({x, y, w, h});
    return p;
}

const ChartFont sans{"Helvetica Neue", 12, FontWeight::regular, false};

// Texts a line is shaped from without a layout (one font, one script, left to right) and texts
// that need one: two scripts, right to left, characters the font lacks, tabs and breaks, bytes
// that are not UTF-8.
const char* const lineTexts[] = {
    "Revenue 2024", "70.738", "-1.5162", "1\u202F234,56\u00A0\u20AC", "Hypoth\u00E8ses \u2014 d\u00E9j\u00E0",
    "office \uFB01 waffle", "AVATAR To Wa", "Significance level (\u03B1)", "\u05E9\u05DC\u05D5\u05DD world",
    "\u4E2D\u6587", "smile \U0001F600", "co\u00ADoperate a\u200Db", "a\tb", "line\nbreak", "bad \xFF\xFE bytes",
};

// An ARGB32 surface of w × h pixels, white, with a context scaled by k.
struct Page {
    // Members are initialised in the order of their declaration, and the context is made from the
    // surface, so the surface has to stay first. A Page owns both handles and must not be copied,
    // or they would be destroyed twice.
    cairo_surface_t* surface;
    cairo_t* cr;
    Page(int w, int h, double k)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, k, k);
    }
    ~Page() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    std::vector<unsigned char> bytes() {
        // Cairo may hold back drawing, so the surface is flushed before its memory is read. The
        // length of a row is its stride, which can be more than four bytes a pixel.
        cairo_surface_flush(surface);
        const unsigned char* d = cairo_image_surface_get_data(surface);
        return {d, d + static_cast<std::ptrdiff_t>(cairo_image_surface_get_stride(surface)) * cairo_image_surface_get_height(surface)};
    }
};

double layoutWidth(PangoLayout* layout) {
    PangoRectangle logical;
    // The logical rectangle is taken, not the ink: it includes the space around the glyphs, which
    // is what placing the next text needs. Pango counts in units of 1/PANGO_SCALE, and the
    // division keeps the fraction.
    pango_layout_get_extents(layout, nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

}  // namespace

TEST_F(CanvasTest, MeasuringUsesTheFontsMetrics) {
    PangoTextMeasurer m;
    // An empty text has no width but keeps the height of its font, so a line reserved for it does
    // not collapse.
    TextMetrics empty = m.measure("", sans);
    EXPECT_EQ(empty.width, 0);
    EXPECT_GT(empty.ascent, 8);
    EXPECT_GT(empty.descent, 1);
    TextMetrics wide = m.measure("WWWW", sans), narrow = m.measure("iiii", sans);
    EXPECT_GT(wide.width, 2 * narrow.width);
    EXPECT_EQ(wide.ascent, narrow.ascent);  // from the font, not the characters
    EXPECT_EQ(wide.descent, empty.descent);
    // Liberation Sans has Helvetica's metrics: "Helvetica Neue" is matched onto it.
    ChartFont liberation = sans;
    liberation.family = "Liberation Sans";
    EXPECT_NEAR(m.measure("Revenue 2024", liberation).width, m.measure("Revenue 2024", sans).width, 1e-9);
    ChartFont big = sans;
    big.size = 24;
    EXPECT_NEAR(m.measure("WWWW", big).width, 2 * wide.width, 1e-6);  // widths scale exactly
    EXPECT_NE(wide.width, std::round(wide.width));                      // and are not rounded
    ChartFont bold = sans;
    bold.weight = FontWeight::bold;
    EXPECT_GT(m.measure("bdfg", bold).width, m.measure("bdfg", sans).width);
    // A size of -3 or NaN measures like 0.1 points. NaN needs its own case, since a plain
    // comparison with a minimum is false for it.
    ChartFont tiny = sans;
    tiny.size = -3;
    ChartFont tenth = sans;
    tenth.size = 0.1;
    EXPECT_EQ(m.measure("abc", tiny), m.measure("abc", tenth));
    tiny.size = kNaN;
    EXPECT_EQ(m.measure("abc", tiny), m.measure("abc", tenth));
}

TEST_F(CanvasTest, MeasurementsAreCachedAndTheCacheIsBounded) {
    PangoTextMeasurer m;
    m.measure("a", sans);
    m.measure("a", sans);
    EXPECT_EQ(m.cachedCount(), 1u);
    // Together with "a" the numbers from 1 to cacheLimit - 1 fill the cache exactly; none of them
    // equals "a", so each adds an entry.
    for (std::size_t i = 1; i < PangoTextMeasurer::cacheLimit; ++i) m.measure(std::to_string(i), sans);
    EXPECT_EQ(m.cachedCount(), PangoTextMeasurer::cacheLimit);
    m.measure("a", sans);  // a hit does not empty it
    EXPECT_EQ(m.cachedCount(), PangoTextMeasurer::cacheLimit);
    // A new text that meets a full cache empties it and is then stored itself, which leaves one
    // entry. Memory stays bounded without a record of which entry was used last.
    m.measure("one more", sans);
    EXPECT_EQ(m.cachedCount(), 1u);
}

TEST_F(CanvasTest, AMeasureIsTheWidthOfTheTextsLayout) {
    PangoTextMeasurer m;
    Page page(10, 10, 1);
    ChartFont bold = sans;
    bold.weight = FontWeight::bold;
    for (const ChartFont& font : {sans, bold})
        for (const char* text : lineTexts) {
            // The caller owns the layout and has to release it, here after its width has been
            // read.
            PangoLayout* layout = m.drawingLayout(page.cr, text, font);
            // Compared for exact equality, over texts that need a layout and texts that do not, so
            // that both ways of measuring have to agree to the last bit.
            EXPECT_EQ(m.measure(text, font).width, layoutWidth(layout)) << text;
            g_object_unref(layout);
        }
}

TEST_F(CanvasTest, ALineIsMeasuredAndDrawnAsItsLayoutAtTheTargetsScale) {
    PangoTextMeasurer m;
    for (const double k : {1.0, 0.44, 2.0})
        for (const char* text : lineTexts) {
            // Two fresh pages at the same scale for each text: one is drawn through a Pango layout
            // as the reference, the other through the measurer's line. The scale 0.44 makes glyphs
            // fall between whole pixels.
            Page laidOut(200, 40, k), shaped(200, 40, k);
            PangoLayout* layout = m.drawingLayout(laidOut.cr, text, sans);
            const double width = layoutWidth(layout);
            cairo_set_source_rgb(laidOut.cr, 0.1, 0.2, 0.6);
            // Pango places a layout by its top left corner, while line.draw takes the baseline.
            // The baseline's distance from the top is subtracted to bring both onto y 20.7; with a
            // distance of 11 the layout would start at 9.7.
            cairo_move_to(laidOut.cr, 5.3, 20.7 - static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE);
            pango_cairo_show_layout(laidOut.cr, layout);
            g_object_unref(layout);
            // The line is made for the context it is drawn on, as its width can depend on the
            // scale. That is why it is compared with measure, which knows no context, only at
            // scale 1.
            const PangoTextMeasurer::Line line = m.line(shaped.cr, text, sans);
            cairo_set_source_rgb(shaped.cr, 0.1, 0.2, 0.6);
            line.draw(shaped.cr, 5.3, 20.7);
            EXPECT_EQ(line.width(), width) << text << " at " << k;
            EXPECT_EQ(shaped.bytes(), laidOut.bytes()) << text << " at " << k;
            if (k == 1) {
                EXPECT_EQ(line.width(), m.measure(text, sans).width) << text;
            }
        }
}

TEST_F(CanvasTest, TextsShapedOnceSitWhereMeasuredTextsDoAtScaleOne) {
    // At scale 1 a line's width is the measured one, so every anchor places the text alike.
    Page measured(300, 200, 1), once(300, 200, 1);
    CairoChartCanvas a(measured.cr), b(once.cr);
    // Set before the first text, so that the twelve texts on this canvas take the same route.
    b.shapeTextsOnce();
    double y = 12;
    for (const auto h : {TextAnchor::H::left, TextAnchor::H::center, TextAnchor::H::right})
        for (const auto v : {TextAnchor::V::top, TextAnchor::V::middle, TextAnchor::V::baseline, TextAnchor::V::bottom}) {
            for (CairoChartCanvas* canvas : {&a, &b})
                canvas->drawText("Net 1\u202F234 \u20AC", Point{150, y}, sans, RGBA{0x202060FFu}, TextAnchor{h, v}, 0);
            y += 15;
        }
    EXPECT_EQ(once.bytes(), measured.bytes());
}

TEST_F(CanvasTest, PNGRefusesSizesItCannotOrShouldNotMake) {
    struct Case {
        Size size;
        double scale;
        bool made;
    };
    // The size in pixels decides: 0.5 points at scale 2 make one pixel and are accepted, 0.4 at
    // scale 1 do not. A side can be too long by itself, as with 32769 × 1, or the area too large
    // although both sides are shorter, as with 20000 × 20000. The product of 1e300 and 1e300
    // overflows to infinity and is refused like an infinite size.
    const Case cases[] = {
        {{10, 10}, 1, true},         {{0.5, 0.5}, 2, true},       {{0.4, 0.4}, 1, false},
        {{kInf, 10}, 1, false},      {{10, kNaN}, 1, false},      {{10, 10}, kInf, false},
        {{10, 10}, 0, false},        {{-10, 10}, 1, false},       {{10, 10}, kNaN, false},
        {{32769, 1}, 1, false},      {{20000, 20000}, 1, false},  {{1e300, 1e300}, 1e300, false},
        {{4000, 4000}, 8, false},    // 2^30 pixels: beyond the cap, refused before any allocation
    };
    for (const Case& c : cases) {
        auto png = CairoChartCanvas::png(c.size, c.scale, [](ChartCanvas&) {});
        EXPECT_EQ(png.has_value(), c.made) << c.size.width << "×" << c.size.height << " at " << c.scale;
    }
}

TEST_F(CanvasTest, PNGDrawsInPointsAtTheScale) {
    auto png = CairoChartCanvas::png({20, 10}, 2, [](ChartCanvas& c) {
        c.fill(rect(0, 0, 10, 10), RGBA::hex(0xFF0000), false);
        // Neither a NaN dash nor a NaN translation may spoil what follows.
        c.stroke(rect(0, 0, 5, 5), RGBA::black, StrokeStyle{1, {kNaN, 2}});
        // If this shift took effect, the blue rectangle below would have no position; it has to be
        // ignored for that rectangle to land at 10 to 20 points.
        c.translate(kNaN, 0);
        c.fill(rect(10, 0, 10, 10), RGBA::hex(0x0000FF), false);
    });
    ASSERT_TRUE(png);
    Pixels p = decode(*png);
    ASSERT_EQ(p.width, 40);
    ASSERT_EQ(p.height, 20);
    // Pixels are twice the points: (15, 15) is the point (7.5, 7.5), inside the red square and
    // clear of the black outline, and (30, 10) is (15, 5), inside the blue one.
    EXPECT_EQ(p.at(15, 15), 0xFFFF0000u);
    EXPECT_EQ(p.at(30, 10), 0xFF0000FFu);
    // Tagged 144 dpi (5,669 pixels per metre), so that other programs show it at its size in points.
    ASSERT_GE(png->size(), 54u);
    // A PNG opens with 8 bytes of signature and 25 of the IHDR chunk. The next chunk then starts
    // at 33 with a four-byte length, which puts its name at 37 and its data at 41.
    EXPECT_EQ(std::string(png->begin() + 37, png->begin() + 41), "pHYs");
    // PNG stores its integers with the highest byte first.
    const auto word = [&](std::size_t at) {
        return (std::uint32_t{(*png)[at]} << 24) | (std::uint32_t{(*png)[at + 1]} << 16) |
               (std::uint32_t{(*png)[at + 2]} << 8) | std::uint32_t{(*png)[at + 3]};
    };
    EXPECT_EQ(word(41), 5669u);
    EXPECT_EQ(word(45), 5669u);
    // The unit of the two densities: 1 stands for the metre.
    EXPECT_EQ((*png)[49], 1);
}

TEST_F(CanvasTest, ClipHoldsUntilRestore) {
    auto png = CairoChartCanvas::png({20, 10}, 1, [](ChartCanvas& c) {
        c.save();
        c.clip(rect(0, 0, 5, 10));
        c.fill(rect(0, 0, 20, 5), RGBA::hex(0x00FF00), false);
        // Ends the clip, so the next fill reaches across the full 20 points instead of stopping at
        // 5.
        c.restore();
        c.fill(rect(0, 5, 20, 5), RGBA::hex(0x00FF00), false);
        c.save();
        // An empty path clips to nothing; were it taken as no clip, the black fill would cover the
        // picture.
        c.clip(ChartPath());
        c.fill(rect(0, 0, 20, 10), RGBA::black, false);  // clipped away entirely
        c.restore();
    });
    ASSERT_TRUE(png);
    Pixels p = decode(*png);
    EXPECT_EQ(p.at(2, 2), 0xFF00FF00u);
    // Zero is fully transparent: the green stopped at the clip's edge, the black left no trace,
    // and a canvas starts without a background.
    EXPECT_EQ(p.at(12, 2), 0u);
    EXPECT_EQ(p.at(12, 7), 0xFF00FF00u);
}

TEST_F(CanvasTest, PDFPages) {
    auto pdf = CairoChartCanvas::pdf({200, 100}, "Revenue", [](ChartCanvas& c) {
        c.fill(rect(10, 10, 50, 50), RGBA::hex(0x336699), false);
        c.drawText("Revenue", {10, 90}, sans, RGBA::black, {}, 0);
    });
    ASSERT_TRUE(pdf);
    EXPECT_EQ(std::string(pdf->begin(), pdf->begin() + 5), "%PDF-");
    // The document information: the creator always, the title when there is one.
    const auto info = [](const std::vector<std::uint8_t>& bytes) {
        // The bytes are searched as text, which finds these entries because they stand
        // uncompressed in the document.
        const std::string text(bytes.begin(), bytes.end());
        return std::pair(text.find("/Creator (Zelk Vedur)") != std::string::npos,
                         text.find("/Title (") != std::string::npos);
    };
    EXPECT_EQ(info(*pdf), std::pair(true, true));
    EXPECT_NE(std::string(pdf->begin(), pdf->end()).find("/Title (Revenue)"), std::string::npos);
    const auto untitled = CairoChartCanvas::pdf({200, 100}, "", [](ChartCanvas&) {});
    ASSERT_TRUE(untitled);
    EXPECT_EQ(info(*untitled), std::pair(true, false));
    // A page needs two finite sides above zero, and there is an upper limit as well: 20000 points
    // are refused even with a height of 100.
    for (Size bad : {Size{0, 100}, Size{kInf, 100}, Size{100, kNaN}, Size{20000, 100}})
        EXPECT_FALSE(CairoChartCanvas::pdf(bad, "", [](ChartCanvas&) {})) << bad.width << " " << bad.height;
}

// A scene of every kind of operation, compared with a committed picture. Set
// ZELK_UPDATE_GOLDEN=1 to write the picture anew after an intended change.
TEST_F(CanvasTest, GoldenCanvasSampler) {
    ChartScene scene;
    // Operations are drawn in the order they are added, so the white background has to come first
    // or it would cover the rest.
    auto add = [&](DrawOp op) { scene.ops.push_back(std::move(op)); };
    add(DrawOps::Fill{rect(0, 0, 240, 140), RGBA::white, false});
    ChartPath rounded;
    rounded.addRoundedRect({26, 40, 34, 70}, 6);
    add(DrawOps::Fill{rounded, RGBA::hex(0x2E6FDB), false});
    ChartPath circle;
    circle.addEllipse({76, 60, 30, 30});
    add(DrawOps::Fill{circle, RGBA::hex(0xF08C2E), false});
    add(DrawOps::Stroke{ChartPath::line({14, 120}, {226, 120}), RGBA::hex(0x8E8E93), StrokeStyle{1.5, {6, 3.75}}});
    ChartPath arc;
    arc.addArc({150, 75}, 24, -std::numbers::pi / 2, std::numbers::pi);
    add(DrawOps::Stroke{arc, RGBA::hex(0x2BA471), StrokeStyle{3, {}, LineCap::round}});
    // The gradient line runs from y 110 up to y 40, so the first, dark colour is at the bottom of
    // the bar and the light one at the top.
    add(DrawOps::Gradient{rect(190, 40, 36, 70), {{0, RGBA::hex(0x440154)}, {1, RGBA::hex(0xFDE725)}}, {0, 110}, {0, 40}});
    add(DrawOps::Text{"Chart title", {120, 8}, ChartFont{"Helvetica Neue", 15, FontWeight::semibold}, RGBA::hex(0x1D1D1F),
                      {TextAnchor::H::center, TextAnchor::V::top}, 0});
    add(DrawOps::Text{"Values", {8, 75}, ChartFont{"Helvetica Neue", 9.5}, RGBA::hex(0x6E6E73),
                      {TextAnchor::H::center, TextAnchor::V::top}, 90});
    add(DrawOps::Text{"right", {226, 136}, ChartFont{"Times New Roman", 10}, RGBA::black,
                      {TextAnchor::H::right, TextAnchor::V::bottom}, 0});
    // At scale 2 the scene of 240 × 140 points becomes 480 × 280 pixels, so the stored picture
    // must have that size.
    auto png = CairoChartCanvas::png({240, 140}, 2, [&](ChartCanvas& c) { scene.draw(c); });
    ASSERT_TRUE(png);

    ChartTesting::expectMatchesGolden(*png, "canvas-sampler.png");
}
