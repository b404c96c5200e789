// Visual checks of the cell painter and the grid: painted into images with pinned fonts
// (fonts-liberation2) and compared with the committed pictures under tests/fixtures. Set
// ZELK_UPDATE_GOLDENS=1 to write the pictures again after a deliberate change; the new pictures then
// show in the diff of the commit.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <cairo.h>
#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"
#include "DiduzUI/Grid/GridInteraction.hpp"
#include "DiduzUI/Grid/GridRenderer.hpp"
#include "DiduzUI/Grid/InCellEditor.hpp"
#include "GridTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::GridFixture;

namespace {

bool updating() {
    const char* v = std::getenv("ZELK_UPDATE_GOLDENS");
    return v && *v && std::string(v) != "0";
}

std::filesystem::path fixture(const std::string& name) { return std::filesystem::path(ZELK_TEST_FIXTURES) / name; }

struct Image {
    cairo_surface_t* surface;
    Image(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
    ~Image() { cairo_surface_destroy(surface); }
};

// The whole of the fixture's grid as the renderer draws it into a picture of `width` × `height`, read
// pixel by pixel (0xAARRGGBB).
class RenderedGrid {
  public:
    RenderedGrid(GridFixture& f, int width, int height) : image_(width, height) {
        GridRenderer renderer(*f.grid);
        cairo_t* cr = cairo_create(image_.surface);
        renderer.render(cr, Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
        cairo_destroy(cr);
        cairo_surface_flush(image_.surface);
        pixels_ = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image_.surface));
        stride_ = cairo_image_surface_get_stride(image_.surface) / 4;
    }
    std::uint32_t at(double x, double y) const { return pixels_[static_cast<int>(y) * stride_ + static_cast<int>(x)]; }

  private:
    Image image_;
    const std::uint32_t* pixels_ = nullptr;
    int stride_ = 0;
};

// A fake conditional format: every number above 100 gets a green fill and bold text, and column D a
// data bar of value / 400.
struct Highlighter : CellEffectsProvider {
    std::map<CellRef, CellEffect> effects(const Workbook& wb, CalcEngine&, std::int64_t sheet, const RangeRef& range,
                                          std::int64_t) override {
        std::map<CellRef, CellEffect> out;
        wb.sheets[static_cast<std::size_t>(sheet)]->cells().forEach(range, [&](std::int64_t r, std::int64_t c, const CellView& v) {
            const Value& x = v.computed();
            if (!x.isNumber()) return;
            CellEffect e;
            if (x.asNumber() > 100) {
                e.fill = RGBA::hex(0xD3F9D8);
                e.bold = true;
            }
            if (c == 3) {
                e.dataBarFraction = x.asNumber() / 400;
                e.dataBarColor = RGBA::hex(0x2F6FED);
            }
            out[CellRef{r, c}] = e;
        });
        return out;
    }
};

void fillWorkbook(GridFixture& f) {
    f.put("A1", "Region");
    f.put("B1", "Units");
    f.put("C1", "Price");
    f.put("D1", "Revenue");
    f.put("E1", "Share");
    const char* regions[] = {"North", "South", "East", "West", "Central"};
    const char* units[] = {"12", "40", "7", "33", "21"};
    const char* prices[] = {"9.5", "3.25", "14", "4", "6.75"};
    for (int i = 0; i < 5; ++i) {
        const std::string row = std::to_string(i + 2);
        f.put("A" + row, regions[i]);
        f.put("B" + row, units[i]);
        f.put("C" + row, prices[i]);
        f.put("D" + row, "=B" + row + "*C" + row);
        f.put("E" + row, "=D" + row + "/SUM(D$2:D$6)");
    }
    f.put("B9", "A longer note that flows over the empty cells beside it");
    f.put("B10", "Stops at a neighbour with content");
    f.put("D10", "x");
    f.put("D7", "=SUM(D2:D6)");
    f.session->perform("Format Cells", MutationOrigin::interface, [](CalcEngine& e) {
        e.setStyle(0, RangeRef(0, 0, 0, 4), [](CellStyle& s) {
            s.bold = true;
            s.fill = RGBA::hex(0xEEF0F7);
            s.borders.bottom = BorderEdge{BorderStyle::medium, RGBA::black};
        });
        e.setStyle(0, RangeRef(1, 2, 6, 3), [](CellStyle& s) { s.numberFormat = "#,##0.00"; });
        e.setStyle(0, RangeRef(1, 4, 5, 4), [](CellStyle& s) { s.numberFormat = "0.0%"; });
        e.setStyle(0, RangeRef(6, 3, 6, 3), [](CellStyle& s) {
            s.borders.top = BorderEdge{BorderStyle::thin, RGBA::black};
            s.borders.bottom = BorderEdge{BorderStyle::double_, RGBA::black};
        });
    });
    f.meta([](SheetMeta& m) {
        m.frozenRows = 1;
        m.frozenCols = 1;
        m.colWidths[0] = 90;
        m.conditionalFormats.push_back(ConditionalFormat{});  // the fake provider stands for the rules
    });
    f.workspace.effectsProvider = std::make_shared<Highlighter>();
    f.session->select(RangeRef(2, 1, 4, 3), CellRef{3, 2});
}

TEST(GridPaint, EmptyWorkbook) {
    GridFixture f(480, 300);
    GridRenderer renderer(*f.grid);
    Image image(480, 300);
    cairo_t* cr = cairo_create(image.surface);
    renderer.render(cr, Rect{0, 0, 480, 300});
    cairo_destroy(cr);
    auto problem = checkGolden(image.surface, fixture("grid-empty.png"), updating());
    EXPECT_FALSE(problem) << *problem;
    EXPECT_EQ(renderer.drawCount(), 1);
}

TEST(GridPaint, FormulasFormatsEffectsFrozenPanesAndSelection) {
    GridFixture f(640, 320);
    fillWorkbook(f);
    f.grid->setScroll(0, 0);
    GridRenderer renderer(*f.grid);
    Image image(640, 320);
    cairo_t* cr = cairo_create(image.surface);
    renderer.render(cr, Rect{0, 0, 640, 320});
    cairo_destroy(cr);
    auto problem = checkGolden(image.surface, fixture("grid-workbook.png"), updating());
    EXPECT_FALSE(problem) << *problem;
    // The effects were asked once for the visible block, and a second frame reuses them.
    const std::string key = renderer.effectsKey();
    EXPECT_FALSE(key.empty());
    cr = cairo_create(image.surface);
    renderer.render(cr, Rect{0, 0, 640, 320});
    cairo_destroy(cr);
    EXPECT_EQ(renderer.effectsKey(), key);
}

TEST(GridPaint, RegionsPaintedOneByOneMakeTheWholeFrame) {
    // A tall frame is painted band by band; strips painted one by one (each too short to be split, and
    // cut at other rows than the bands) must give the same bytes. Rows of text, fills, borders, data
    // bars, frozen panes, merges, overflowing text and the selection all cross the cuts.
    GridFixture f(640, 720);
    fillWorkbook(f);
    for (int r = 12; r <= 34; ++r) f.put("C" + std::to_string(r), std::to_string(r * 13 % 250));
    f.put("B20", "A note long enough to run over several empty columns of its row");
    f.meta([](SheetMeta& m) { m.merges.push_back(RangeRef(14, 4, 17, 5)); });
    GridRenderer renderer(*f.grid);
    renderer.bandedArea = 0;  // in bands, though far smaller than the frames that are banded by default
    Image whole(640, 720), strips(640, 720);
    cairo_t* cr = cairo_create(whole.surface);
    renderer.render(cr, Rect{0, 0, 640, 720});
    cairo_destroy(cr);
    cr = cairo_create(strips.surface);
    for (int y = 0; y < 720; y += 90) renderer.render(cr, Rect{0, static_cast<double>(y), 640, 90});
    cairo_destroy(cr);
    cairo_surface_flush(whole.surface);
    cairo_surface_flush(strips.surface);
    const int bytes = cairo_image_surface_get_stride(whole.surface) * 720;
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(whole.surface), cairo_image_surface_get_data(strips.surface),
                          static_cast<std::size_t>(bytes)),
              0);
}

TEST(GridPaint, BandsPaintedOnSeveralThreadsMatchOneThread) {
    // The cells of a banded frame are painted by helper threads, each with its own text cache (empty at
    // first) and its own surface over the frame's rows; the bytes must be those of one thread painting
    // every band. The sheet has what goes through cairo rather than straight to the pixels: wrapped,
    // struck, underlined and overflowing text, dashed borders, data bars, merges and comment markers.
    GridFixture f(700, 1300);
    fillWorkbook(f);
    for (int r = 12; r <= 70; ++r) {
        const std::string row = std::to_string(r);
        f.put("B" + row, std::to_string(r * 37 % 400));
        f.put("D" + row, std::to_string(r * 13 % 390));
        if (r % 9 == 0) f.put("F" + row, "Text that runs over the empty cells to its right, row " + row);
    }
    f.put("C30", "Wrapped text that needs a few lines of its cell");
    f.put("C40", "Struck through");
    f.put("A45", "A link");
    f.session->perform("Format Cells", MutationOrigin::interface, [](CalcEngine& e) {
        e.setStyle(0, RangeRef(29, 2, 29, 2), [](CellStyle& s) { s.wrap = true; });
        e.setStyle(0, RangeRef(39, 2, 39, 2), [](CellStyle& s) { s.strikethrough = true; });
        e.setStyle(0, RangeRef(20, 1, 35, 3), [](CellStyle& s) { s.borders.left = BorderEdge{BorderStyle::dashed, RGBA::hex(0x2F6FED)}; });
    });
    f.meta([](SheetMeta& m) {
        m.rowHeights[29] = 60;
        m.merges.push_back(RangeRef(24, 4, 27, 5));
        m.comments[CellRef{33, 1}] = CellComment{};
        m.hyperlinks[CellRef{44, 0}] = Hyperlink{"https://example.com/", std::nullopt, std::nullopt};
    });
    GridRenderer parallel(*f.grid), serial(*f.grid);
    parallel.bandedArea = serial.bandedArea = 0;
    serial.bandThreads = 1;
    Image a(700, 1300), b(700, 1300);
    const int bytes = cairo_image_surface_get_stride(a.surface) * 1300;
    for (int frame = 0; frame < 3; ++frame) {  // the helpers' caches empty, then filled
        for (auto [renderer, image] : {std::pair{&parallel, &a}, std::pair{&serial, &b}}) {
            cairo_t* cr = cairo_create(image->surface);
            renderer->render(cr, Rect{0, 0, 700, 1300});
            cairo_destroy(cr);
            cairo_surface_flush(image->surface);
        }
        EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(a.surface), cairo_image_surface_get_data(b.surface),
                              static_cast<std::size_t>(bytes)),
                  0)
            << "frame " << frame;
    }
}

TEST(GridPaint, SecondFrameFindsItsLinesInTheCache) {
    GridFixture f(640, 320);
    fillWorkbook(f);
    GridRenderer renderer(*f.grid);
    Image image(640, 320);
    cairo_t* cr = cairo_create(image.surface);
    renderer.render(cr, Rect{0, 0, 640, 320});
    const std::size_t misses = renderer.textCache().misses();
    renderer.render(cr, Rect{0, 0, 640, 320});
    cairo_destroy(cr);
    EXPECT_EQ(renderer.textCache().misses(), misses);  // nothing laid out again
    EXPECT_GT(renderer.textCache().hits(), 0u);
}

TEST(GridPaint, ScrollStripMatchesAFullRepaint) {
    // Moving the pixels and painting the new strip gives the same picture as painting everything.
    GridFixture f(480, 300);
    for (int r = 1; r <= 40; ++r) f.put("B" + std::to_string(r), std::to_string(r * 7));
    GridRenderer renderer(*f.grid);
    Image scrolled(480, 300), full(480, 300);
    cairo_t* cr = cairo_create(scrolled.surface);
    renderer.render(cr, Rect{0, 0, 480, 300});
    f.dirty.clear();
    f.grid->wheelLines = 1;
    f.grid->scrollWheel(0, -1, false, false, false);
    auto delta = f.grid->takeScrollDelta();
    ASSERT_TRUE(delta);
    ASSERT_EQ(f.dirty.size(), 1u);
    // Shift the scrolling band (below the column headers) by the delta, then paint the strip.
    const double y0 = f.grid->headerH();
    cairo_surface_t* copy = cairo_surface_create_similar_image(scrolled.surface, CAIRO_FORMAT_ARGB32, 480, 300);
    cairo_t* c2 = cairo_create(copy);
    cairo_set_source_surface(c2, scrolled.surface, 0, 0);
    cairo_paint(c2);
    cairo_destroy(c2);
    cairo_save(cr);
    cairo_rectangle(cr, 0, y0, 480, 300 - y0);
    cairo_clip(cr);
    cairo_set_source_surface(cr, copy, 0, delta->dy);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(copy);
    renderer.render(cr, f.dirty[0]);
    // The selection outline of A1 left the view; the header of the active row is on the strip.
    cairo_destroy(cr);
    cairo_t* cf = cairo_create(full.surface);
    renderer.render(cf, Rect{0, 0, 480, 300});
    cairo_destroy(cf);
    const ImageDifference d = compareImages(scrolled.surface, full.surface, 8);
    EXPECT_TRUE(d.sameSize);
    EXPECT_LT(d.changedFraction, 0.001) << d.describe();
}

}  // namespace

namespace {

TEST(GridPaint, FormulaEditShowsItsReferences) {
    GridFixture f(480, 240);
    for (int r = 1; r <= 6; ++r) {
        f.put("A" + std::to_string(r), std::to_string(r * 10));
        f.put("B" + std::to_string(r), std::to_string(r * 3));
    }
    f.session->select(RangeRef(7, 3, 7, 3));
    f.session->beginEdit(std::string("=SUM(A1:A6)*B2+C4"), false);
    GridRenderer renderer(*f.grid);
    Image image(480, 240);
    cairo_t* cr = cairo_create(image.surface);
    renderer.render(cr, Rect{0, 0, 480, 240});
    cairo_destroy(cr);
    auto problem = checkGolden(image.surface, fixture("grid-formula-references.png"), updating());
    EXPECT_FALSE(problem) << *problem;
}

}  // namespace

namespace {

// A cell without a font of its own takes the workbook's default font; a new workbook's system font is the
// desktop's sans-serif face.
// A list rule that offers items draws a rounded button just right of the active cell, with its arrow in
// the header text colour; a rule that hides its drop-down draws none (nor does an edit in progress), so a
// button never shows where a click would open nothing.
TEST(GridPaint, ValidationDropDownButtonOnlyWhereItOpens) {
    struct Lists : InputValidator {
        ValidationOutcome validate(const Workbook&, CalcEngine&, std::int64_t, const CellRef&, const std::string&) override {
            return {};
        }
        std::optional<std::vector<DropdownItem>> dropdownItems(const Workbook&, CalcEngine&, std::int64_t, const CellRef&) override {
            return std::vector<DropdownItem>{{"Yes", Value::text("Yes")}, {"No", Value::text("No")}};
        }
    };
    GridFixture f(480, 300);
    f.workspace.validator = std::make_shared<Lists>();
    DataValidation rule;
    rule.kind = DataValidation::Kind::list;
    rule.ranges = {RangeRef(1, 1, 1, 1)};
    rule.formula1 = "\"Yes,No\"";
    f.session->select(RangeRef(1, 1, 1, 1));
    auto paint = [&](bool showDropdown) {
        rule.showDropdown = showDropdown;
        f.meta([&](SheetMeta& m) { m.validations = {rule}; });
        const RenderedGrid image(f, 480, 300);
        const Rect b = InCellEditor(*f.grid).dropdownRect();
        auto at = [&](double x, double y) { return image.at(x, y) & 0xFFFFFF; };
        return std::tuple{at(b.x + 9, b.y + 7), at(b.x + 3, b.y + 14), at(b.x, b.y), at(b.x + 9, b.maxY() + 6)};
    };
    const auto rgb = [](const Color& c) {
        return (std::uint32_t(std::lround(c.red * 255)) << 16) | (std::uint32_t(std::lround(c.green * 255)) << 8) |
               std::uint32_t(std::lround(c.blue * 255));
    };
    const GridPalette p = GridPalette::resolve(false, false);
    const auto [arrow, inside, corner, below] = paint(true);
    EXPECT_EQ(arrow, rgb(p.headerText));
    EXPECT_EQ(inside, rgb(p.headerBackground));
    EXPECT_EQ(corner, below);  // the rounded corner leaves the cell's own colour
    const auto [arrowOff, insideOff, cornerOff, belowOff] = paint(false);
    EXPECT_EQ(arrowOff, belowOff);
    EXPECT_EQ(insideOff, belowOff);
    rule.showDropdown = true;
    f.meta([&](SheetMeta& m) { m.validations = {rule}; });
    EXPECT_TRUE(InCellEditor(*f.grid).dropdownItems());
}

// Of several rules over one cell only the first applies, so only its drop-down setting counts: a later list
// rule over the same cell neither adds a button to a list that hides its own nor to a rule of another kind.
TEST(GridPaint, ValidationDropDownFollowsTheRuleThatApplies) {
    struct Lists : InputValidator {
        ValidationOutcome validate(const Workbook&, CalcEngine&, std::int64_t, const CellRef&, const std::string&) override {
            return {};
        }
        std::optional<std::vector<DropdownItem>> dropdownItems(const Workbook&, CalcEngine&, std::int64_t, const CellRef&) override {
            return std::vector<DropdownItem>{{"a", Value::text("a")}};
        }
    };
    GridFixture f(480, 300);
    f.workspace.validator = std::make_shared<Lists>();
    f.session->select(RangeRef(1, 1, 1, 1));
    auto rule = [](DataValidation::Kind kind, bool showDropdown, RangeRef range) {
        DataValidation v({range}, kind, "between", kind == DataValidation::Kind::list ? "\"a,b\"" : "1", "5");
        v.showDropdown = showDropdown;
        return v;
    };
    using K = DataValidation::Kind;
    const RangeRef cell(1, 1, 1, 1), column(0, 1, 9, 1);
    const struct {
        const char* what;
        std::vector<DataValidation> rules;
        bool offers;
    } cases[] = {
        {"a hidden list before a shown one", {rule(K::list, false, cell), rule(K::list, true, column)}, false},
        {"a number rule before a list", {rule(K::whole, true, cell), rule(K::list, true, column)}, false},
        {"a shown list before a hidden one", {rule(K::list, true, cell), rule(K::list, false, column)}, true},
        {"a list after a rule elsewhere", {rule(K::whole, true, RangeRef(5, 5, 5, 5)), rule(K::list, true, column)}, true},
    };
    for (const auto& c : cases) {
        f.meta([&](SheetMeta& m) { m.validations = c.rules; });
        EXPECT_EQ(InCellEditor(*f.grid).dropdownItems().has_value(), c.offers) << c.what;
    }
}

// A row lower than the header font's line (another spreadsheet's default row of 12.8 points is, in the
// window's font) still shows its number, within the row; a row too low for the digits goes without.
TEST(GridPaint, LowRowsKeepTheirNumbers) {
    GridFixture f(480, 300);
    f.meta([](SheetMeta& m) {
        m.rowHeights[0] = 17;
        m.rowHeights[1] = 10;
        m.rowHeights[2] = 6;
    });
    f.session->select(RangeRef(20, 3, 20, 3));  // no row header of the checked rows is highlighted
    const RenderedGrid image(f, 480, 300);
    const std::uint32_t background = image.at(2, f.grid->yFor(0) + 1);
    auto ink = [&](std::int64_t row) {
        // The row's band, less its bottom pixel (the separator line) and the band's right edge.
        int n = 0;
        const double y0 = f.grid->yFor(row), y1 = y0 + f.grid->rows().size(row) - 1;
        for (int y = static_cast<int>(std::ceil(y0)); y < static_cast<int>(y1); ++y)
            for (int x = 0; x < static_cast<int>(f.grid->headerW()) - 2; ++x) n += image.at(x, y) != background;
        return n;
    };
    EXPECT_GT(ink(0), 10);
    EXPECT_GT(ink(1), 10);
    EXPECT_EQ(ink(2), 0);
    EXPECT_GT(ink(3), 10);  // a row of the default height, for comparison
}

// A turned cell's text stands in the cell at its angle: upright at ±90 degrees, flat at 0, slanted between.
TEST(GridPaint, TurnedTextIsDrawnAtItsAngle) {
    struct Case {
        std::int64_t rotation;
        double low, high;  // bounds of the ink's height over its width
    } cases[] = {{0, 0, 0.3}, {90, 3, 100}, {-90, 3, 100}, {45, 0.6, 1.6}};
    for (const auto& c : cases) {
        GridFixture f(480, 300);
        f.put("B2", "Turned heading");
        f.meta([](SheetMeta& m) {
            m.rowHeights[1] = 160;
            m.colWidths[1] = 160;
        });
        f.session->perform("Format Cells", MutationOrigin::interface, [&](CalcEngine& e) {
            e.setStyle(0, RangeRef(1, 1, 1, 1), [&](CellStyle& s) { s.rotation = c.rotation; });
        });
        f.session->select(RangeRef(20, 5, 20, 5));
        const RenderedGrid image(f, 480, 300);
        const double x0 = f.grid->xFor(1), y0 = f.grid->yFor(1);
        const std::uint32_t background = image.at(x0 + 150, y0 + 3);
        int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
        for (int y = static_cast<int>(y0) + 2; y < static_cast<int>(y0) + 156; ++y)
            for (int x = static_cast<int>(x0) + 2; x < static_cast<int>(x0) + 156; ++x)
                if (image.at(x, y) != background) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, left) << c.rotation;  // some ink
        const double ratio = static_cast<double>(bottom - top + 1) / (right - left + 1);
        EXPECT_GT(ratio, c.low) << c.rotation << ": " << right - left << " x " << bottom - top;
        EXPECT_LT(ratio, c.high) << c.rotation << ": " << right - left << " x " << bottom - top;
    }
}

TEST(GridPaint, GeneralNumbersShowAsManyDigitsAsTheirColumnHolds) {
    // A General number in column B against the same number in column C, of the same width, under a code
    // that spells out the text General should give: the two cells must be drawn pixel for pixel alike.
    struct Case {
        const char* input;
        const char* code;
        std::optional<double> width;  // none: the default width
    } cases[] = {
        {"123456789012345", "0", 240},
        {"=1/3", "0.000000000000000", 240},
        {"=-2/3", "0.000000000000000", 240},
        {"=1/3", "0.0000000", std::nullopt},             // rounded to the default column
        {"123456789012345", "0.000E+00", std::nullopt},  // scientific in the default column
    };
    for (const auto& c : cases) {
        GridFixture f(700, 200);
        f.put("B2", c.input);
        f.put("C2", c.input);
        f.session->perform("Format Cells", MutationOrigin::interface, [&](CalcEngine& e) {
            e.setStyle(0, RangeRef(1, 2, 1, 2), [&](CellStyle& s) { s.numberFormat = c.code; });
        });
        f.meta([&](SheetMeta& m) {
            if (c.width) m.colWidths[1] = m.colWidths[2] = *c.width;
        });
        f.session->select(RangeRef(7, 7, 7, 7));
        const RenderedGrid image(f, 700, 200);
        const double xb = f.grid->xFor(1), xc = f.grid->xFor(2), y = f.grid->yFor(1);
        const int w = static_cast<int>(xc - xb), h = static_cast<int>(f.grid->yFor(2) - y);
        int differing = 0, ink = 0;
        for (int dy = 1; dy < h - 1; ++dy)
            for (int dx = 1; dx < w - 1; ++dx) {
                const std::uint32_t b = image.at(xb + dx, y + dy);
                differing += b != image.at(xc + dx, y + dy);
                ink += b != image.at(xb + 1, y + 1);
            }
        EXPECT_GT(ink, 0) << c.input << " " << c.code;
        EXPECT_EQ(differing, 0) << c.input << " is not drawn as \"" << c.code << "\" draws it";
    }
}

TEST(GridPaint, TheSelectionFillLiesUnderTheSheetsObjects) {
    // An object over selected cells looks as it does over unselected ones; the cells beside it show the
    // selection's fill.
    GridFixture f(480, 300);
    f.meta([](SheetMeta& m) {
        m.objects.push_back(SheetObject(Platform::Uuid::random(), "note", "Note", 60, 40, 120, 80, {}));
    });
    auto paint = [&](std::optional<RangeRef> selected) {
        if (selected) f.session->select(*selected, CellRef{selected->r1, selected->c1});
        else f.session->select(RangeRef(20, 8, 20, 8));
        const RenderedGrid image(f, 480, 300);
        auto at = [&](double x, double y) { return image.at(x, y); };
        // Inside the object (sheet points 60..180 × 40..120, zoom 1, after the headers), and a cell beside it.
        const double ox = f.grid->headerW() + 120, oy = f.grid->headerH() + 80;
        return std::pair{at(ox, oy), at(f.grid->headerW() + 230, oy)};
    };
    const auto plain = paint(std::nullopt);
    const auto selected = paint(RangeRef(0, 0, 9, 5));
    EXPECT_EQ(selected.first, plain.first);
    EXPECT_NE(selected.second, plain.second);
}

// An object anchored in the frozen rows is drawn there, unscrolled as the cells under it, not cut at the
// frozen line; a click finds it where it is drawn.
TEST(GridPaint, AnObjectInTheFrozenRowsIsDrawnThere) {
    GridFixture f(480, 300);
    f.meta([](SheetMeta& m) {
        m.frozenRows = 1;
        m.frozenCols = 1;
    });
    auto frozenStrip = [&] {
        const RenderedGrid image(f, 480, 300);
        std::vector<std::uint32_t> strip;  // row 1 beside the frozen column, where the object lies
        for (int y = static_cast<int>(f.grid->headerH()) + 1; y < static_cast<int>(f.grid->headerH() + f.grid->rows().offset(1)) - 2; ++y)
            for (int x = static_cast<int>(f.grid->headerW() + 110); x < static_cast<int>(f.grid->headerW() + 250); ++x)
                strip.push_back(image.at(x, y));
        return strip;
    };
    const auto without = frozenStrip();
    f.meta([](SheetMeta& m) { m.objects.push_back(SheetObject(Platform::Uuid::random(), "note", "Note", 100, 4, 160, 120, {})); });
    EXPECT_NE(frozenStrip(), without);
    const Hit hit = GridInteraction(*f.grid).hit(f.grid->headerW() + 180, f.grid->headerH() + 8);
    EXPECT_TRUE(std::holds_alternative<Hit::Object>(hit.what));
}

TEST(CellPaint, CellsWithoutAFontUseTheWorkbooksDefaultFont) {
    GridFixture f(120, 80);
    TextCache text;
    auto description = [&](const std::string& defaultFont, bool honour) {
        f.session->workbook().defaultFontName = defaultFont;
        FontPolicy fonts;
        fonts.defaultFamily = "Desk Sans";
        fonts.honourFontNames = honour;
        CellPainter painter(f.session->workbook(), f.session->sheet(), 0, f.grid->rows(), f.grid->cols(), 1,
                            GridPalette::resolve(false, false), *f.workspace.displayProvider, text, fonts);
        DiduzCore::CellStyle plain, named;
        named.fontName = "Courier New";
        return painter.fontDescription(plain) + " | " + painter.fontDescription(named);
    };
    EXPECT_EQ(description("Calibri", true).rfind("Calibri, ", 0), 0u) << description("Calibri", true);
    EXPECT_NE(description("Calibri", true).find("| Courier New, "), std::string::npos);
    EXPECT_EQ(description(std::string(DiduzCore::Workbook::nativeDefaultFontName), true).rfind("Desk Sans ", 0), 0u);
    EXPECT_EQ(description("Calibri", false).rfind("Desk Sans ", 0), 0u);  // pictures pin one family
}

TEST(CellPaint, EffectsReachOnlyTheCellsOfTheBlock) {
    // Effects of stored and of empty cells, in the block and beside it in the same rows; a block of a
    // screen's height and one taller than a screen find them by different walks and must agree.
    GridFixture f(480, 300);
    f.put("C3", "5");
    f.put("D3", "6");
    const RGBA red = RGBA::hex(0xE5484D);
    struct Case {
        RangeRef block;
    } cases[] = {{RangeRef(1, 1, 2, 2)}, {RangeRef(1, 1, 6000, 2)}};
    for (const auto& c : cases) {
        TextCache text;
        CellPainter painter(f.session->workbook(), f.session->sheet(), 0, f.grid->rows(), f.grid->cols(), 1,
                            GridPalette::resolve(false, false), *f.workspace.displayProvider, text);
        for (const char* a1 : {"B2", "C3", "A2", "D2", "D3", "E3"}) painter.effects[CellRef::fromA1(a1).value()].fill = red;
        Image image(480, 300);
        cairo_t* cr = cairo_create(image.surface);
        painter.paint(cr, c.block, 0, 0, Rect{0, 0, 480, 300});
        cairo_destroy(cr);
        cairo_surface_flush(image.surface);
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image.surface));
        const int stride = cairo_image_surface_get_stride(image.surface) / 4;
        auto isRed = [&](std::int64_t row, std::int64_t col) {
            // Two points in from the cell's top-left corner, clear of the gridlines and of any text.
            const double x = (f.grid->cols().offset(col) - f.grid->cols().offset(1)) + 2;
            const double y = (f.grid->rows().offset(row) - f.grid->rows().offset(1)) + 2;
            return pixels[static_cast<int>(y) * stride + static_cast<int>(x)] == 0xFFE5484Du;
        };
        const auto rows = c.block.r1 - c.block.r0;
        EXPECT_TRUE(isRed(1, 1)) << rows;   // B2, empty
        EXPECT_TRUE(isRed(2, 2)) << rows;   // C3, stored
        EXPECT_FALSE(isRed(1, 2)) << rows;  // C2 has none
        EXPECT_FALSE(isRed(2, 1)) << rows;  // B3 has none
        // D2, D3 and E3 lie right of the block: painting them would show in its right neighbour's place.
        EXPECT_FALSE(isRed(1, 3)) << rows;
        EXPECT_FALSE(isRed(2, 3)) << rows;
    }
}

TEST(CellPaint, DataBarsRunFromTheAxisToTheValue) {
    // A bar over -4 … 5 puts zero at 4/9 of the cell: -4 fills the part left of it, 5 the part right of
    // it, 0 draws nothing; each bar is painted in the colour its effect gives.
    GridFixture f(480, 300);
    const RGBA blue = RGBA::hex(0x638EC6);
    const double axis = 4.0 / 9;
    struct Case {
        const char* cell;
        double start, fraction;
    } cases[] = {{"B2", 0, axis}, {"B3", axis, 0}, {"B4", axis, 1 - axis}};
    TextCache text;
    CellPainter painter(f.session->workbook(), f.session->sheet(), 0, f.grid->rows(), f.grid->cols(), 1,
                        GridPalette::resolve(false, false), *f.workspace.displayProvider, text);
    for (const auto& c : cases) {
        CellEffect& e = painter.effects[CellRef::fromA1(c.cell).value()];
        e.dataBarStart = c.start;
        e.dataBarFraction = c.fraction;
        e.dataBarAxis = axis;
        e.dataBarColor = blue;
    }
    Image image(480, 300);
    cairo_t* cr = cairo_create(image.surface);
    painter.paint(cr, RangeRef(1, 1, 3, 1), 0, 0, Rect{0, 0, 480, 300});
    cairo_destroy(cr);
    cairo_surface_flush(image.surface);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image.surface));
    const int stride = cairo_image_surface_get_stride(image.surface) / 4;
    const double width = f.grid->cols().size(1), inner = width - 4;
    // The painted columns of the bar along the middle of row `row` of the block: [first, last], or none.
    auto span = [&](int row) -> std::optional<std::pair<int, int>> {
        const int y = static_cast<int>(f.grid->rows().offset(row + 1) - f.grid->rows().offset(1) +
                                       f.grid->rows().size(row + 1) / 2);
        std::optional<std::pair<int, int>> out;
        for (int x = 0; x < static_cast<int>(width); ++x) {
            const std::uint32_t p = pixels[y * stride + x];
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (!(b > r + 40 && b > g + 20)) continue;  // not the bar's blue over the white cell
            if (!out) out = std::pair{x, x};
            out->second = x;
        }
        return out;
    };
    const int zero = static_cast<int>(std::lround(2 + axis * inner));
    const auto minus4 = span(0), plus5 = span(2);
    ASSERT_TRUE(minus4);
    ASSERT_TRUE(plus5);
    EXPECT_EQ(minus4->first, 2);
    EXPECT_NEAR(minus4->second + 1, zero, 1);
    EXPECT_NEAR(plus5->first, zero, 1);
    EXPECT_EQ(plus5->second + 1, static_cast<int>(width) - 2);
    EXPECT_LE(minus4->second, plus5->first);  // they meet at zero and do not overlap
    EXPECT_FALSE(span(1));
    // Both sides of zero are painted in the colour their effects give.
    const int y0 = static_cast<int>(f.grid->rows().size(1) / 2);
    const int y2 =
        static_cast<int>(f.grid->rows().offset(3) - f.grid->rows().offset(1) + f.grid->rows().size(3) / 2);
    EXPECT_EQ(pixels[y0 * stride + (2 + zero) / 2],
              pixels[y2 * stride + (zero + static_cast<int>(width) - 2) / 2]);
}

}  // namespace
