/*
 * Checks printing from the page plan to the finished PDF. The layout tests change a sheet's print
 * settings and then build a new PrintLayout to see the effect on scale, paper and pages. The
 * renderer tests draw or export such layouts and look at the PDF's bytes, a golden image, or the
 * words that pdftotext reads back. The largest of them takes two sheets through many scales and
 * fits, working out from the layout where each word belongs and comparing that with the word boxes
 * found in the file.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <cairo.h>
#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"
#include "DiduzUI/Grid/PrintRenderer.hpp"
#include "GridTestSupport.hpp"

using namespace DiduzUI;
using namespace DiduzCore;
using DiduzUITest::GridFixture;

namespace {

// Writes through this reference change the settings in place, without the session->perform that
// f.meta goes through. A layout is built after the writes it is meant to show.
PrintSettings& print(GridFixture& f) { return f.session->sheet().meta().print; }

// Plans the first sheet, whichever one is active; first is the number its first page gets. Tests
// that keep a reference from pages() store the layout in a local first, as a temporary one would
// be gone after the statement, together with its page list.
PrintLayout layoutOf(GridFixture& f, std::int64_t first = 1) { return PrintLayout(f.session->workbook(), 0, first); }

TEST(PrintLayoutTest, NothingToPrint) {
    GridFixture f;
    EXPECT_TRUE(layoutOf(f).pages().empty());
    EXPECT_EQ(layoutOf(f).scale(), 1);
}

TEST(PrintLayoutTest, ScaleClampsAndFits) {
    GridFixture f;
    f.put("A1", "1");
    f.put("B40", "2");
    struct Case {
        std::int64_t percent;
        double scale;
    };
    // The percentage is held to 10...400 and then divided by 100, so 5 gives 0.1 and 1000 gives 4.
    // The two int64 extremes would expose arithmetic that overflows before the limit is applied.
    for (auto c : {Case{5, 0.1}, Case{1000, 4}, Case{100, 1}, Case{10, 0.1}, Case{400, 4}, Case{0, 0.1},
                   Case{-20, 0.1}, Case{INT64_MAX, 4}, Case{INT64_MIN, 0.1}}) {
        print(f).scalePercent = c.percent;
        EXPECT_DOUBLE_EQ(layoutOf(f).scale(), c.scale) << c.percent;
    }
    // Fitting takes the place of scalePercent, which the loop left at INT64_MIN: that alone would
    // give 0.1, but two columns already fit one page across, so the scale is 1.
    print(f).fitToWidth = 1;
    EXPECT_EQ(layoutOf(f).scale(), 1);  // never enlarges
    // ZZ is the 702nd column. Squeezing that many onto one page would need less than the smallest
    // scale, so the scale stops at 0.1 and the sheet runs onto more pages than fitToWidth asks
    // for.
    f.put("ZZ1", "wide");
    print(f).fitToWidth = 1;
    print(f).fitToHeight = std::nullopt;
    const PrintLayout wide = layoutOf(f);
    EXPECT_EQ(wide.scale(), 0.1);
    EXPECT_GT(wide.pages().size(), 1u);
}

TEST(PrintLayoutTest, PaperMarginsAndDamagedValues) {
    GridFixture f;
    f.put("A1", "1");
    print(f).landscape = true;
    // Landscape takes the longer side as the width however the two sizes are stored, so swapping
    // them below changes nothing.
    EXPECT_EQ(layoutOf(f).paperWidth(), 792);
    std::swap(print(f).paperWidthPt, print(f).paperHeightPt);
    EXPECT_EQ(layoutOf(f).paperWidth(), 792);
    print(f).landscape = false;
    // Margins of 1000 on both sides exceed the paper, and the content keeps a width of 72 points,
    // one inch. The NaN margin counts as 0, which puts the content's top at 0, and the infinite
    // one must still leave a finite height.
    print(f).marginLeft = print(f).marginRight = 1000;
    print(f).marginTop = NAN;
    print(f).marginBottom = INFINITY;
    const PrintLayout l = layoutOf(f);
    EXPECT_EQ(l.content().width, 72);
    EXPECT_TRUE(std::isfinite(l.content().height));
    EXPECT_EQ(l.content().y, 0);
    // A negative or NaN paper size falls back to 612 by 792 points, which is US Letter.
    print(f).paperWidthPt = -5;
    print(f).paperHeightPt = NAN;
    EXPECT_EQ(layoutOf(f).paperWidth(), 612);
    EXPECT_EQ(layoutOf(f).paperHeight(), 792);
}

TEST(PrintLayoutTest, BandsBreaksAndNumbers) {
    GridFixture f;
    f.put("A1", "1");
    f.put("A100", "2");
    const PrintLayout numbered = layoutOf(f, 5);
    const auto& pages = numbered.pages();
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(pages.front().number, 5);
    // Ranges include both ends, so the next page starts one past the last row of the page before;
    // otherwise a row would be printed twice or lost.
    EXPECT_EQ(pages[1].rows.lowerBound, pages[0].rows.upperBound + 1);
    // A break names the zero-based row that starts a new page, so the break at 10 ends the first
    // page with row 9.
    print(f).rowBreaks = {0, 10};
    const PrintLayout brokenLayout = layoutOf(f);
    const auto& broken = brokenLayout.pages();
    EXPECT_EQ(broken.front().rows, IndexRange(0, 9));  // no empty page for the break at the first row
    // A row taller than the page gets a page of its own; hidden rows take no space.
    f.meta([](SheetMeta& m) {
        m.rowHeights[50] = 5000;
        m.print.rowBreaks = {};
        m.hiddenRows.insert(20, 45);
    });
    // Row 50 has ordinary rows on both sides, so a page holding it alone shows that a break was
    // made before it as well as after it.
    bool alone = false;
    const PrintLayout tall = layoutOf(f);
    for (const auto& p : tall.pages()) alone = alone || p.rows == IndexRange(50, 50);
    EXPECT_TRUE(alone);
}

TEST(PrintLayoutTest, AChartAloneIsPrinted) {
    GridFixture f;
    f.meta([](SheetMeta& m) { m.objects.push_back(SheetObject(Platform::Uuid{}, "chart", "Sales", 100, 50, 200, 100, {})); });
    const PrintLayout chart = layoutOf(f);
    const auto& pages = chart.pages();
    ASSERT_EQ(pages.size(), 1u);
    // The printed area starts at the column and row under the chart's corner at 100, 50. With no
    // cells on the sheet, nothing pulls it back to A1.
    EXPECT_EQ(pages[0].cols.lowerBound, 1);
    EXPECT_EQ(pages[0].rows.lowerBound, 2);
}

// A chart reaching far past the cells widens the area and prints on every page it crosses: the pages across
// the top hold its parts, while the pages beside it further down hold nothing but headings and are left out.
// Printed gridlines keep them.
TEST(PrintLayoutTest, AWideChartKeepsThePagesItCrossesOnly) {
    GridFixture f;
    for (int r = 1; r <= 60; ++r) f.put("A" + std::to_string(r), std::to_string(r));
    print(f).showHeadings = true;
    f.meta([](SheetMeta& m) { m.objects.push_back(SheetObject(Platform::Uuid{}, "chart", "Wide", 100, 10, 2000, 300, {})); });
    const PrintLayout layout = layoutOf(f);
    const auto& pages = layout.pages();
    const Rect chart{100, 10, 2000, 300};
    std::size_t across = 0, down = 0;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const auto& p = pages[k];
        // Page edges in unscaled sheet coordinates, the same ones the chart is placed in. As
        // upperBound is the last index on the page, the far edge is the offset of the index after
        // it.
        const double x = layout.cols().offset(p.cols.lowerBound), y = layout.rows().offset(p.rows.lowerBound);
        const Rect shown{x, y, layout.cols().offset(p.cols.upperBound + 1) - x,
                         layout.rows().offset(p.rows.upperBound + 1) - y};
        // All cells are in column A, so a page that starts at column 0 may do without the chart;
        // every other page has to touch it.
        EXPECT_TRUE(p.cols.lowerBound == 0 || objectCrosses(f.session->sheet().meta().objects[0], shown))
            << "page " << p.number << " holds neither cells nor part of the chart";
        across += p.rows.lowerBound == 0 ? 1 : 0;
        down += p.cols.lowerBound == 0 ? 1 : 0;
        // Numbers run on without gaps even though some positions in the grid of pages are left
        // out.
        EXPECT_EQ(p.number, static_cast<std::int64_t>(k) + 1);
    }
    ASSERT_GE(down, 2u) << "60 rows take more than one page";
    EXPECT_GE(across, 4u) << "the chart is 2,100 points wide";
    // The first page belongs both to the row of pages across the top and to the column of pages
    // down the left, so it is subtracted once. With 4 across and 2 down that makes 4 + 2 - 1 = 5
    // pages, where printed gridlines below bring back all 4 * 2 = 8.
    EXPECT_EQ(pages.size(), across + down - 1);
    EXPECT_EQ(pages.back().cols.upperBound, layout.cols().index(chart.x + chart.width));
    EXPECT_EQ(layout.plannedPageCount(), static_cast<std::int64_t>(pages.size()));

    print(f).showGridlines = true;
    const PrintLayout grid = layoutOf(f);
    EXPECT_EQ(grid.pages().size(), across * down);
    print(f).showGridlines = false;
    // A second chart lower down on the far right keeps the page it lies on.
    f.meta([](SheetMeta& m) {
        m.objects.push_back(SheetObject(Platform::Uuid{}, "chart", "Far", 1500, 700, 10, 10, {}));
    });
    const PrintLayout far = layoutOf(f);
    // The name pages still refers to the first layout, made with gridlines off as they are again
    // now, so the one additional page is due to the new chart.
    EXPECT_EQ(far.pages().size(), pages.size() + 1);
    EXPECT_EQ(
        std::ranges::count_if(
            far.pages(), [](const PrintPage& p) { return p.rows.lowerBound > 0 && p.cols.lowerBound > 0; }),
        1);
}

// Whether an object is on a page: any part of it inside, an object of no size where its corner lies, one
// with a position or size that is not finite nowhere.
TEST(PrintLayoutTest, ObjectsCrossingAnArea) {
    // The area runs from 100 to 300 across and from 50 to 150 down. Touching an edge is not
    // enough: a width of 100 from x = 0 ends exactly at 100 and misses, while 100.5 crosses. For
    // an object of no size the left and top edges belong to the area and the right edge does not,
    // so 100, 50 is inside and 300, 60 outside.
    const Rect area{100, 50, 200, 100};
    struct Case {
        double x, y, w, h;
        bool crosses;
    };
    const double inf = INFINITY, nan = NAN;
    for (const auto& c : std::vector<Case>{{120, 60, 10, 10, true},
                                           {0, 0, 500, 500, true},
                                           {0, 60, 100, 10, false},
                                           {0, 60, 100.5, 10, true},
                                           {300, 60, 50, 10, false},
                                           {299.5, 60, 50, 10, true},
                                           {120, 0, 10, 50, false},
                                           {120, 150, 10, 10, false},
                                           {120, 60, 0, 0, true},
                                           {100, 50, 0, 0, true},
                                           {300, 60, 0, 0, false},
                                           {120, 60, -5, 10, true},
                                           {nan, 60, 10, 10, false},
                                           {120, 60, inf, 10, false}}) {
        const SheetObject o(Platform::Uuid{}, "chart", "C", c.x, c.y, c.w, c.h, {});
        EXPECT_EQ(objectCrosses(o, area), c.crosses) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST(PrintRendererTest, PdfOfTwoSheetsNumbersOnward) {
    GridFixture f(800, 600, {"One", "Two"});
    f.put("A1", "one");
    for (int r = 1; r <= 120; ++r) f.put("A" + std::to_string(r), std::to_string(r));
    // The put helper writes to the active sheet, so this switch is what sends B2 to the second
    // sheet.
    f.session->activateSheet(1);
    f.put("B2", "two");
    PrintContext context(*f.session, "book.zelk");
    // No sheet has index 7, and it is passed over without failing the others. The second layout
    // takes up its page numbers where the first one ends.
    const auto layouts = PrintRenderer::layouts(context, std::vector<std::int64_t>{0, 1, 7});
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(layouts[1].pages().front().number, static_cast<std::int64_t>(layouts[0].pages().size()) + 1);
    const auto pdf = PrintRenderer::pdfData(context, std::vector<std::int64_t>{0, 1});
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->substr(0, 5), "%PDF-");
    // Counts page objects in the raw bytes. The [^s] after Page leaves out /Type /Pages, the node
    // that holds the page tree and is not a page itself.
    std::regex page("/Type /Page[^s]");
    const auto count = std::distance(std::sregex_iterator(pdf->begin(), pdf->end(), page), std::sregex_iterator());
    EXPECT_EQ(count, PrintRenderer::pageCount(layouts));
    // Titled by the workbook's file name and made by this program, as a document viewer shows it.
    EXPECT_NE(pdf->find("/Title (book.zelk)"), std::string::npos);
    EXPECT_NE(pdf->find("/Creator (Zelk Vedur)"), std::string::npos);
}

// The layout of an empty sheet has no pages, yet the export has to succeed and give something that
// begins like a PDF.
TEST(PrintRendererTest, EmptyWorkbookGivesAValidPdf) {
    GridFixture f;
    PrintContext context(*f.session);
    const auto pdf = PrintRenderer::pdfData(context);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->substr(0, 5), "%PDF-");
}

TEST(PrintRendererTest, PageWithHeadingsTitlesHeaderAndFooter) {
    GridFixture f;
    f.put("A1", "Item");
    f.put("B1", "Amount");
    for (int r = 2; r <= 60; ++r) {
        f.put("A" + std::to_string(r), "Line " + std::to_string(r - 1));
        // Scattered but repeatable amounts, as a golden image needs: row 2 gets 74 and row 3 gets
        // 111 % 101 = 10.
        f.put("B" + std::to_string(r), std::to_string((r * 37) % 101));
    }
    f.meta([](SheetMeta& m) {
        m.print.showHeadings = true;
        m.print.showGridlines = true;
        m.print.repeatRows = IndexRange(0, 0);
        // &L and &R start the left and right parts, &P is the page number and &F the file name. In
        // the footer &N is the number of pages and && prints a single ampersand.
        m.print.header = "&LQuarterly &P&R&F";
        m.print.footer = "Page &P of &N && more";
        // Small paper makes 60 rows take more than one page, and at one pixel to the point a page
        // fills the 300 by 420 image drawn below.
        m.print.paperWidthPt = 300;
        m.print.paperHeightPt = 420;
        m.print.marginLeft = m.print.marginRight = 30;
        m.print.marginTop = m.print.marginBottom = 40;
    });
    PrintContext context(*f.session, "book.zelk");
    const auto layouts = PrintRenderer::layouts(context);
    ASSERT_EQ(layouts.size(), 1u);
    ASSERT_GE(layouts[0].pages().size(), 2u);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 420);
    cairo_t* cr = cairo_create(image);
    // A new ARGB32 surface is fully transparent, so the paper's white has to be painted before the
    // page.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The second page: the title row repeats above it.
    PrintRenderer::draw(context, cr, layouts[0].pages()[1], layouts[0], PrintRenderer::pageCount(layouts));
    cairo_destroy(cr);
    // Unset, empty and "0" all mean a plain comparison with the stored image; other values ask
    // checkGolden to update it.
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    auto problem = checkGolden(image, std::filesystem::path(ZELK_TEST_FIXTURES) / "print-page.png",
                               update && *update && std::string(update) != "0");
    cairo_surface_destroy(image);
    EXPECT_FALSE(problem) << *problem;
}

// ---- every cell's text in the PDF, at every scale and fit ----

// A word pdftotext finds, its box in points from the paper's top-left corner.
struct Word {
    std::string text;
    double x0, y0, x1, y1;
};

// Returns what the command wrote to its standard output, or an empty string if it could not be
// started. The exit status is not passed on, so a tool that fails shows up in the callers as
// missing pages or words.
std::string runText(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buffer[8192];
    while (auto n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    ::pclose(p);
    return out;
}

// &amp; is replaced last. The escaped form &amp;lt; stands for the text &lt;, and replacing the
// ampersand first would let the &lt; step turn that into a bare <.
std::string unescaped(std::string s) {
    for (const auto& [from, to] :
         {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
        for (std::size_t at; (at = s.find(from)) != std::string::npos;)
            s.replace(at, std::string(from).size(), to);
    return s;
}

// Per page: the words with their boxes (pdftotext -bbox) and the words in reading order (pdftotext -layout).
struct ReadBack {
    // The outer index of both lists is the page's position in the PDF, so the two can be checked
    // against the same entry of a layout's pages.
    std::vector<std::vector<Word>> boxes;
    std::vector<std::vector<std::string>> reading;
};

ReadBack readBack(const std::string& pdf) {
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's file.
    const auto file =
        std::filesystem::temp_directory_path() / ("zelk-print-text-" + std::to_string(::getpid()) + ".pdf");
    // The stream is a temporary, closed at the end of this statement, so the whole PDF is on disk
    // before pdftotext opens it.
    std::ofstream(file, std::ios::binary) << pdf;
    ReadBack out;
    const std::string boxes = runText("pdftotext -bbox '" + file.string() + "' - 2>/dev/null");
    static const std::regex word(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::istringstream lines(boxes);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // Each page line opens a new list and the words after it go into the last one. A page
        // without words therefore still counts, which keeps the lists in step with the layout.
        if (line.find("<page ") != std::string::npos)
            out.boxes.emplace_back();
        else if (std::regex_search(line, m, word) && !out.boxes.empty())
            out.boxes.back().push_back(
                Word{unescaped(m[5]), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    const std::string layout = runText("pdftotext -layout '" + file.string() + "' - 2>/dev/null");
    std::size_t start = 0;
    // pdftotext ends every page with a form feed, so the text up to each one is a page. Splitting
    // at white space then discards the column spacing and keeps just the order of the words.
    for (std::size_t end; (end = layout.find('\f', start)) != std::string::npos; start = end + 1) {
        std::istringstream page(layout.substr(start, end - start));
        auto& words = out.reading.emplace_back();
        for (std::string w; page >> w;) words.push_back(w);
    }
    std::filesystem::remove(file);
    return out;
}

// What one cell is given and what the PDF must show for it. The text is looked up as a single
// word, so it holds no spaces. It differs from the input where a number is shortened to its
// column, as 123456789012345 is to 1.235E+14.
struct Shown {
    std::string a1, input, text;
    HAlign align;  // where the text stands in its cell
};

// A sheet of short texts with narrow and wide letters and ligatures, numbers and a logical value, over a
// block that breaks into pages across and down at full size.
std::vector<Shown> mixedCells() {
    return {{"A1", "s1", "s1", HAlign::left},
            {"B1", "s2", "s2", HAlign::left},
            {"C1", "s3", "s3", HAlign::left},
            {"A2", "a", "a", HAlign::left},
            {"B2", "iii", "iii", HAlign::left},
            {"C2", "W", "W", HAlign::left},
            {"D2", "Quarterly", "Quarterly", HAlign::left},
            {"A3", "7", "7", HAlign::right},
            {"B3", "1234.5", "1234.5", HAlign::right},
            {"C3", "-3", "-3", HAlign::right},
            {"D3", "TRUE", "TRUE", HAlign::center},
            {"F5", "l", "l", HAlign::left},
            {"E12", "mid", "mid", HAlign::left},
            {"K2", "far", "far", HAlign::left},
            {"J41", "end", "end", HAlign::left},
            {"A41", "0.5", "0.5", HAlign::right},
            {"A30", "Overrunning_cells", "Overrunning_cells", HAlign::left},
            {"G3", "Cashflow", "Cashflow", HAlign::left},  // letters a font draws as one glyph
            {"H4", "office", "office", HAlign::left},
            {"E5", "3.14159265358979", "3.1415927", HAlign::right},  // shortened to its cell
            {"E7", "123456789012345", "1.235E+14", HAlign::right}};
}

// 300 columns of one letter each, in two rows.
std::vector<Shown> letterColumns() {
    std::vector<Shown> out;
    for (std::int64_t c = 0; c < 300; ++c)
        for (std::int64_t r = 0; r < 2; ++r) {
            // The letter moves by one per row and by two per column: A1 is a, A2 is b, B1 is c,
            // and column N starts again at a. Neighbouring cells therefore differ, and a letter
            // printed one cell off is noticed.
            const std::string letter(1, static_cast<char>('a' + (c * 2 + r) % 26));
            out.push_back({A1::columnName(c) + std::to_string(r + 1), letter, letter, HAlign::left});
        }
    return out;
}

// One combination of print options. The wide and tall values go unchanged into fitToWidth and
// fitToHeight, where nullopt sets no limit in that direction.
struct Fit {
    std::string name;
    std::int64_t scalePercent = 100;
    std::optional<std::int64_t> wide, tall;
    bool titles = false,
         centred = false;  // rows 1 and 2 and column B repeated; the block centred on the page
};

// Checks every page of the PDF against the layout: each cell's text once, as one word, at the place its
// alignment gives it in its cell (in the body, and again in the repeated rows and columns), as tall as the
// font's size at the layout's scale and as wide as the same word at full size scaled (unrounded advances),
// and the page reads in row then column order. Returns the number of cells found; failures name the case.
std::size_t expectEveryCellPrinted(GridFixture& f, const std::vector<Shown>& cells, const std::string& name,
                                   std::map<std::string, double>& widthPerPoint) {
    PrintContext context(*f.session, "book.zelk");
    const auto layouts = PrintRenderer::layouts(context);
    if (layouts.size() != 1) {
        ADD_FAILURE() << name << ": no layout";
        return 0;
    }
    const PrintLayout& layout = layouts[0];
    const double scale = layout.scale(), fontSize = f.session->workbook().defaultFontSize * scale;
    // The export gets the very layouts that the expected places are worked out from, so both sides
    // follow one page plan.
    const auto pdf = PrintRenderer::pdfData(context, layouts);
    if (!pdf) {
        ADD_FAILURE() << name << ": no PDF";
        return 0;
    }
    const ReadBack read = readBack(*pdf);
    const auto& pages = layout.pages();
    EXPECT_EQ(read.boxes.size(), pages.size()) << name;
    EXPECT_EQ(read.reading.size(), pages.size()) << name;
    std::size_t found = 0;
    // The allowance shrinks with the text: 0.51 points at a font size of 10, 0.06 at a size of 1.
    // A fixed one would be too loose for small print or too strict for large.
    const double tolerance = 0.05 * fontSize + 0.01;
    const auto& st = layout.settings();
    auto span = [&](const AxisLayout& axis, const IndexRange& r) {
        return (axis.offset(r.upperBound + 1) - axis.offset(r.lowerBound)) * scale;
    };
    for (std::size_t k = 0; k < pages.size() && k < read.boxes.size(); ++k) {
        const PrintPage& page = pages[k];
        // A copy, because each word that is matched to a cell is taken out, and whatever is left
        // at the end counts as an error.
        std::vector<Word> words = read.boxes[k];
        // Where the page's blocks stand: the body, and the repeated rows above it and columns left of it.
        const bool titleRows = st.repeatRows && st.repeatRows->upperBound < page.rows.lowerBound;
        // Titles are repeated only on pages that start after them. With rows 0 and 1 repeated, the
        // page that starts at row 0 already has them in its body and must not show them a second
        // time.
        const bool titleCols = st.repeatCols && st.repeatCols->upperBound < page.cols.lowerBound;
        const double th = titleRows ? span(layout.rows(), *st.repeatRows) : 0;
        const double tw = titleCols ? span(layout.cols(), *st.repeatCols) : 0;
        const double pw = span(layout.cols(), page.cols), ph = span(layout.rows(), page.rows);
        double x0 = layout.content().x, y0 = layout.content().y;
        // The repeated columns count as part of the block being centred: with 540 points of
        // content and 40 + 300 points of columns the shift is 100. The lower limit of 0 keeps a
        // block wider than the content at the margin.
        if (st.centerHorizontally) x0 += std::max(0.0, (layout.content().width - tw - pw) / 2);
        if (st.centerVertically) y0 += std::max(0.0, (layout.content().height - th - ph) / 2);
        struct Block {
            IndexRange rows, cols;
            double x, y;
            bool body;
        };
        // A page has up to four blocks: the body, repeated rows above it, repeated columns to its
        // left and the corner where both meet. The body moves right and down by the size of the
        // titles.
        std::vector<Block> blocks = {{page.rows, page.cols, x0 + tw, y0 + th, true}};
        if (titleRows) blocks.push_back({*st.repeatRows, page.cols, x0 + tw, y0, false});
        if (titleCols) blocks.push_back({page.rows, *st.repeatCols, x0, y0 + th, false});
        if (titleRows && titleCols) blocks.push_back({*st.repeatRows, *st.repeatCols, x0, y0, false});
        struct Place {
            const Shown* cell;
            double x, y, w, h;
            bool body;
        };
        std::vector<Place> here;
        for (const auto& block : blocks)
            for (const auto& cell : cells) {
                const CellRef at = CellRef::fromA1(cell.a1).value();
                if (at.row < block.rows.lowerBound || at.row > block.rows.upperBound ||
                    at.col < block.cols.lowerBound || at.col > block.cols.upperBound)
                    continue;
                here.push_back(
                    {&cell,
                     block.x +
                         (layout.cols().offset(at.col) - layout.cols().offset(block.cols.lowerBound)) * scale,
                     block.y +
                         (layout.rows().offset(at.row) - layout.rows().offset(block.rows.lowerBound)) * scale,
                     layout.cols().size(at.col) * scale, layout.rows().size(at.row) * scale, block.body});
            }
        // Reading order: row by row down the page, left to right along a row.
        std::sort(here.begin(), here.end(), [](const Place& a, const Place& b) {
            // Rows count as level when their tops differ by no more than 1e-6, and then x decides.
            // Repeated columns thus come before the body cells of the same row.
            return std::abs(a.y - b.y) > 1e-6 ? a.y < b.y : a.x < b.x;
        });
        std::vector<std::string> order;
        for (const auto& [cell, x, y, w, h, body] : here) {
            order.push_back(cell->text);
            // The same text can occur several times on a page, so the place decides as well: the
            // word's middle must lie within the cell's height and its aligned edge must be where
            // the cell puts it.
            const auto hit = std::ranges::find_if(words, [&, x = x, y = y, w = w, h = h](const Word& word) {
                const double cy = (word.y0 + word.y1) / 2;
                if (word.text != cell->text || cy < y || cy > y + h) return false;
                switch (cell->align) {
                    case HAlign::right:
                        // Right-aligned text ends 2.5 points before the cell's edge and
                        // left-aligned text starts 4 points inside it, both scaled: 1.25 and 2
                        // points at 50 percent. Centred text is measured at its middle and has no
                        // inset.
                        return std::abs(word.x1 - (x + w - 2.5 * scale)) <= tolerance;
                    case HAlign::center:
                        return std::abs((word.x0 + word.x1) / 2 - (x + w / 2)) <= tolerance;
                    default:
                        return std::abs(word.x0 - (x + 4 * scale)) <= tolerance;
                }
            });
            if (hit == words.end()) {
                ADD_FAILURE() << name << ": \"" << cell->text << "\" of " << cell->a1
                              << " is not at its place on page " << page.number << (body ? "" : " (repeated)")
                              << " (cell at " << x << ", " << y << ", " << w << " by " << h << ")";
                continue;
            }
            // Repeated titles are checked like the rest but not counted, so the result can be
            // compared with the number of cells however many pages repeat them.
            if (body) ++found;
            // The box may be 0.9 to 1.4 times the font size high. That leaves room for the font's
            // own line height, yet text drawn at twice its size fails.
            EXPECT_NEAR((hit->y1 - hit->y0) / fontSize, 1.15, 0.25)
                << name << ": " << cell->a1 << " is not drawn at " << fontSize << " points";
            const double perPoint = (hit->x1 - hit->x0) / fontSize;
            // The first sighting of a text sets its width per point of font size, and later ones
            // must agree within 2 percent and a hundredth of a point. The map belongs to the
            // caller and lasts over all its runs, so letter widths rounded at small scales would
            // show up here.
            const auto [known, fresh] = widthPerPoint.try_emplace(cell->text, perPoint);
            if (!fresh) {
                EXPECT_NEAR(perPoint, known->second, 0.02 * known->second + 0.01 / fontSize)
                    << name << ": \"" << cell->text << "\" of " << cell->a1 << " is " << hit->x1 - hit->x0
                    << " points wide at " << fontSize << " points";
            }
            words.erase(hit);
        }
        // Words that no cell accounts for, such as a text printed twice or one broken into two
        // pieces.
        for (const auto& extra : words)
            ADD_FAILURE() << name << ": page " << page.number << " prints \"" << extra.text << "\"";
        if (k < read.reading.size()) {
            EXPECT_EQ(read.reading[k], order) << name << ": page " << page.number << " reads out of order";
        }
    }
    return found;
}

// The header's font, size and style codes shape its text in the PDF and none of them is printed.
TEST(PrintRendererTest, HeaderCodesStyleTheTextAndNeverPrint) {
    if (std::system("command -v pdftotext >/dev/null 2>&1 && command -v pdffonts >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext or pdffonts is not installed";
    GridFixture f;
    f.put("A1", "x");
    f.meta([](SheetMeta& m) {
        // A dash in place of the family changes the style alone. In &&&U the first two signs print
        // one ampersand and &U switches underlining on. In the footer &K sets a colour and &S
        // strikes through, so only 1/1 remains to be read.
        m.print.header = "&L&\"Helvetica Neue,Bold\"&A&C&20Big&R&\"-,Italic\"Grades &&&U notes";
        m.print.footer = "&\"Unknown Family\"&KFF0000&P&S/&N";
    });
    PrintContext context(*f.session, "book.zelk");
    const auto pdf = PrintRenderer::pdfData(context);
    ASSERT_TRUE(pdf);
    const ReadBack read = readBack(*pdf);
    ASSERT_EQ(read.reading.size(), 1u);
    EXPECT_EQ(read.reading[0], (std::vector<std::string>{f.session->workbook().sheets[0]->name(), "Big",
                                                         "Grades", "&", "notes", "x", "1/1"}));
    std::map<std::string, double> height;
    for (const auto& w : read.boxes[0]) height[w.text] = w.y1 - w.y0;
    // Big is set to 20 points and the text beside it stays at 9, so their boxes should differ in
    // height by about 2.2 times.
    EXPECT_NEAR(height["Big"] / height["Grades"], 20.0 / 9.0, 0.3);

    const auto file =
        std::filesystem::temp_directory_path() / ("zelk-header-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(file, std::ios::binary) << *pdf;
    const std::string fonts = runText("pdffonts '" + file.string() + "' 2>/dev/null");
    std::filesystem::remove(file);
    // The style shows in the names of the embedded fonts. The slanted face is called Italic or
    // Oblique depending on the font the system supplies.
    EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
    EXPECT_TRUE(fonts.find("Italic") != std::string::npos || fonts.find("Oblique") != std::string::npos)
        << fonts;
}

// A wide column prints all the digits of a General number; a narrow one rounds it to its width.
TEST(PrintRendererTest, GeneralNumbersPrintAsManyDigitsAsTheirColumnHolds) {
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext is not installed";
    GridFixture f;
    f.put("B1", "123456789012345");
    f.put("C1", "=1/3");
    f.put("B2", "=1/3");
    f.put("C2", "123456789012345");
    // Index 1 is column B, while C keeps its default width. Each number stands once in either
    // column, so one third prints with 15 decimals in B and with 7 in C.
    f.meta([](SheetMeta& m) { m.colWidths[1] = 240; });
    PrintContext context(*f.session, "book.zelk");
    const auto pdf = PrintRenderer::pdfData(context);
    ASSERT_TRUE(pdf);
    const ReadBack read = readBack(*pdf);
    ASSERT_EQ(read.reading.size(), 1u);
    EXPECT_EQ(read.reading[0],
              (std::vector<std::string>{"123456789012345", "0.3333333", "0.333333333333333", "1.235E+14"}));
}

// Every non-empty cell's shown text is in the PDF, at its place and in its order, at every print scale from
// 10 to 400 percent and under every fit option, with the scale clamped to 10...400 when printing.
TEST(PrintRendererTest, EveryCellsTextIsInThePdfAtEveryScaleAndFit) {
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext is not installed";
    std::vector<Fit> fits;
    // The first entry, 400 percent, is the run that sets the reference widths. The values 5, -20
    // and 500 are out of range and have to print like 10, 10 and 400.
    for (std::int64_t p : {400, 399, 333, 300, 250, 200, 150, 125, 111, 100, 90, 75, 67, 50,  37, 33,
                           25,  23,  20,  19,  17,  16,  15,  14,  13,  12,  11, 10, 5,  -20, 500})
        fits.push_back({"scale " + std::to_string(p), p, {}, {}});
    for (const auto& [w, h] :
         std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>>{
             {1, {}}, {{}, 1}, {1, 1}, {2, {}}, {1, 0}, {0, 1}, {3, 2}})
        fits.push_back(
            {"fit " + (w ? std::to_string(*w) : "-") + " wide, " + (h ? std::to_string(*h) : "-") + " tall",
             100, w, h});
    for (const auto& [percent, wide] : std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>{
             {10, {}}, {13, {}}, {100, {}}, {200, {}}, {100, 1}})
        fits.push_back({"titles, centred, " + (wide ? "fit 1 wide" : "scale " + std::to_string(percent)),
                        percent,
                        wide,
                        {},
                        true,
                        true});
    struct Sheet {
        const char* name;
        std::vector<Shown> cells;
    };
    for (const Sheet& sheet : {Sheet{"mixed", mixedCells()}, Sheet{"300 letter columns", letterColumns()}}) {
        // Each sheet gets a fixture of its own, so no cells or print settings carry over from the
        // sheet before.
        GridFixture f;
        for (const auto& cell : sheet.cells) f.put(cell.a1, cell.input);
        std::map<std::string, double>
            widthPerPoint;  // each text's width per point of font size, from the first run
        std::size_t smallest = SIZE_MAX;
        for (const auto& fit : fits) {
            // Every option that a fit can change is written on each pass, also when it is switched
            // off, so nothing stays behind from the previous one. Column B is repeated but column
            // A is not, which tests titles that do not begin at the sheet's edge.
            f.meta([&](SheetMeta& m) {
                m.print.scalePercent = fit.scalePercent;
                m.print.fitToWidth = fit.wide;
                m.print.fitToHeight = fit.tall;
                m.print.repeatRows = fit.titles ? std::optional(IndexRange(0, 1)) : std::nullopt;
                m.print.repeatCols = fit.titles ? std::optional(IndexRange(1, 1)) : std::nullopt;
                m.print.centerHorizontally = m.print.centerVertically = fit.centred;
            });
            const std::string name = std::string(sheet.name) + ", " + fit.name;
            const std::size_t found = expectEveryCellPrinted(f, sheet.cells, name, widthPerPoint);
            // A lower count means that some cell was missing from the page bodies, even if it was
            // found among the repeated titles.
            EXPECT_EQ(found, sheet.cells.size()) << name;
            smallest = std::min(smallest, found);
        }
        EXPECT_EQ(smallest, sheet.cells.size()) << sheet.name;
    }
}

}  // namespace
