#include <cmath>
#include <filesystem>
#include <regex>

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

PrintSettings& print(GridFixture& f) { return f.session->sheet().meta().print; }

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
    for (auto c : {Case{5, 0.1}, Case{1000, 4}, Case{100, 1}}) {
        print(f).scalePercent = c.percent;
        EXPECT_DOUBLE_EQ(layoutOf(f).scale(), c.scale) << c.percent;
    }
    print(f).fitToWidth = 1;
    EXPECT_EQ(layoutOf(f).scale(), 1);  // never enlarges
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
    EXPECT_EQ(layoutOf(f).paperWidth(), 792);
    std::swap(print(f).paperWidthPt, print(f).paperHeightPt);
    EXPECT_EQ(layoutOf(f).paperWidth(), 792);
    print(f).landscape = false;
    print(f).marginLeft = print(f).marginRight = 1000;
    print(f).marginTop = NAN;
    print(f).marginBottom = INFINITY;
    const PrintLayout l = layoutOf(f);
    EXPECT_EQ(l.content().width, 72);
    EXPECT_TRUE(std::isfinite(l.content().height));
    EXPECT_EQ(l.content().y, 0);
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
    EXPECT_EQ(pages[1].rows.lowerBound, pages[0].rows.upperBound + 1);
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
    EXPECT_EQ(pages[0].cols.lowerBound, 1);
    EXPECT_EQ(pages[0].rows.lowerBound, 2);
}

// A chart reaching far past the cells widens the area, but it is drawn on the page of its corner only: the
// pages under the rest of it would print nothing but headings, and are left out. Printed gridlines keep them.
TEST(PrintLayoutTest, PagesUnderTheRestOfAWideChartAreLeftOut) {
    GridFixture f;
    for (int r = 1; r <= 60; ++r) f.put("A" + std::to_string(r), std::to_string(r));
    print(f).showHeadings = true;
    f.meta([](SheetMeta& m) { m.objects.push_back(SheetObject(Platform::Uuid{}, "chart", "Wide", 100, 10, 2000, 300, {})); });
    const PrintLayout layout = layoutOf(f);
    const auto& pages = layout.pages();
    ASSERT_GE(pages.size(), 2u);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        EXPECT_EQ(pages[k].cols.lowerBound, 0) << "page " << pages[k].number << " holds neither cells nor the chart's corner";
        EXPECT_EQ(pages[k].number, static_cast<std::int64_t>(k) + 1);
    }
    EXPECT_EQ(layout.plannedPageCount(), static_cast<std::int64_t>(pages.size()));

    print(f).showGridlines = true;
    const PrintLayout grid = layoutOf(f);
    EXPECT_GT(grid.pages().size(), pages.size());
    print(f).showGridlines = false;
    // A second chart whose corner lies on a page of its own keeps that page.
    f.meta([](SheetMeta& m) { m.objects.push_back(SheetObject(Platform::Uuid{}, "chart", "Far", 1500, 10, 200, 100, {})); });
    const PrintLayout far = layoutOf(f);
    EXPECT_EQ(far.pages().size(), pages.size() + 1);
    EXPECT_GT(far.pages().back().cols.lowerBound, 0);
}

TEST(PrintRendererTest, PdfOfTwoSheetsNumbersOnward) {
    GridFixture f(800, 600, {"One", "Two"});
    f.put("A1", "one");
    for (int r = 1; r <= 120; ++r) f.put("A" + std::to_string(r), std::to_string(r));
    f.session->activateSheet(1);
    f.put("B2", "two");
    PrintContext context(*f.session, "book.zelk");
    const auto layouts = PrintRenderer::layouts(context, std::vector<std::int64_t>{0, 1, 7});
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(layouts[1].pages().front().number, static_cast<std::int64_t>(layouts[0].pages().size()) + 1);
    const auto pdf = PrintRenderer::pdfData(context, std::vector<std::int64_t>{0, 1});
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->substr(0, 5), "%PDF-");
    std::regex page("/Type /Page[^s]");
    const auto count = std::distance(std::sregex_iterator(pdf->begin(), pdf->end(), page), std::sregex_iterator());
    EXPECT_EQ(count, PrintRenderer::pageCount(layouts));
}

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
        f.put("B" + std::to_string(r), std::to_string((r * 37) % 101));
    }
    f.meta([](SheetMeta& m) {
        m.print.showHeadings = true;
        m.print.showGridlines = true;
        m.print.repeatRows = IndexRange(0, 0);
        m.print.header = "&LQuarterly &P&R&F";
        m.print.footer = "Page &P of &N && more";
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
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The second page: the title row repeats above it.
    PrintRenderer::draw(context, cr, layouts[0].pages()[1], layouts[0], PrintRenderer::pageCount(layouts));
    cairo_destroy(cr);
    const char* update = std::getenv("ZELK_UPDATE_GOLDENS");
    auto problem = checkGolden(image, std::filesystem::path(ZELK_TEST_FIXTURES) / "print-page.png",
                               update && *update && std::string(update) != "0");
    cairo_surface_destroy(image);
    EXPECT_FALSE(problem) << *problem;
}

}  // namespace
