// First pages of rendered documents, rasterised by poppler's pdftoppm at a fixed resolution and compared
// with committed pictures: what a user sees when the PDF opens (cut text, margins, header and footer,
// chart placement, the fit to one page wide). Set ZELK_UPDATE_GOLDEN=1 to write the pictures anew.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzCharts/Canvas/PangoTextMeasurer.hpp"
#include "DiduzUI/Grid/GoldenImage.hpp"
#include "PDFFixtures.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzCore;

void put(Sheet& sheet, std::int64_t row, std::int64_t col, Value value) {
    sheet.cells().set(row, col, Cell(std::move(value)));
}

WorkbookPtr budget() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Budget"});
    Sheet& s = *wb->sheets[0];
    const char* items[] = {"Rent",      "Salaries",  "Travel",    "Software", "Hardware", "Training",
                           "Marketing", "Insurance", "Utilities", "Legal",    "Catering", "Postage"};
    put(s, 0, 0, Value::text("Item"));
    for (int q = 0; q < 4; ++q) put(s, 0, 1 + q, Value::text("Q" + std::to_string(q + 1)));
    put(s, 0, 5, Value::text("Year"));
    for (int i = 0; i < 12; ++i) {
        put(s, 1 + i, 0, Value::text(items[i]));
        double year = 0;
        for (int q = 0; q < 4; ++q) {
            const double v = 1000 + 137.5 * i + 250 * q;
            year += v;
            put(s, 1 + i, 1 + q, Value::num(v));
        }
        put(s, 1 + i, 5, Value::num(year));
    }
    s.meta().print.header = "&LQuarterly budget&RPage &P of &N";
    s.meta().print.footer = "&L&F&C&A";
    return wb;
}

WorkbookPtr withChart() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Sales"});
    Sheet& s = *wb->sheets[0];
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
    for (int i = 0; i < 6; ++i) {
        put(s, i, 0, Value::text(months[i]));
        put(s, i, 1, Value::num(40 + 9 * i - (i % 2) * 15));
    }
    DiduzCharts::ChartSpec spec;
    spec.kind = DiduzCharts::ChartKind::column;
    spec.title = "Sales by month";
    spec.categories = DiduzCharts::DataRef::range("Sales", RangeRef(0, 0, 5, 0));
    DiduzCharts::SeriesSpec series;
    series.name = "Sales";
    series.values = DiduzCharts::DataRef::range("Sales", RangeRef(0, 1, 5, 1));
    spec.series.push_back(series);
    s.meta().objects.push_back(spec.sheetObject("Sales chart", 180, 20, 300, 200));
    return wb;
}

WorkbookPtr wideLandscape() {
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Wide"});
    Sheet& s = *wb->sheets[0];
    for (int c = 0; c < 24; ++c) put(s, 0, c, Value::text("Col " + std::to_string(c + 1)));
    for (int r = 1; r < 30; ++r)
        for (int c = 0; c < 24; ++c) put(s, r, c, Value::num(r * 24 + c));
    s.meta().print.landscape = true;
    s.meta().print.fitToWidth = 1;
    return wb;
}

// The first page at 40 dots per inch, as a cairo image.
cairo_surface_t* firstPage(const WorkbookPtr& wb, const std::string& name, const std::filesystem::path& dir,
                           const AutomationPDF::PrintPDFRenderer& renderer = {}) {
    const auto pdf = renderer.render(wb, {0}, name);
    EXPECT_GT(pdf.pages, 0) << name;
    const auto file = dir / (name + ".pdf");
    std::ofstream(file, std::ios::binary) << pdf.data;
    const auto stem = dir / name;
    const std::string command =
        "pdftoppm -r 40 -f 1 -l 1 -singlefile -png '" + file.string() + "' '" + stem.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return cairo_image_surface_create_from_png((stem.string() + ".png").c_str());
}

TEST(PrintGolden, FirstPagesLookAsCommitted) {
    if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
    const std::string fonts = "/usr/share/fonts/truetype/liberation2";
    if (!std::filesystem::exists(fonts) || !DiduzCharts::PangoTextMeasurer::pinFonts(fonts))
        GTEST_SKIP() << "no Liberation fonts";
    TestSupport::TempDir dir;
    const bool update = std::getenv("ZELK_UPDATE_GOLDEN") != nullptr;
    const std::pair<const char*, WorkbookPtr> cases[] = {
        {"pdf-budget", budget()}, {"pdf-chart", withChart()}, {"pdf-wide-landscape", wideLandscape()}};
    for (const auto& [name, wb] : cases) {
        cairo_surface_t* page = firstPage(wb, name, dir.path);
        ASSERT_EQ(cairo_surface_status(page), CAIRO_STATUS_SUCCESS) << name;
        const auto problem = DiduzUI::checkGolden(
            page, std::filesystem::path(ZELK_TEST_FIXTURES) / (std::string(name) + ".png"), update);
        EXPECT_FALSE(problem) << name << ": " << problem.value_or("");
        cairo_surface_destroy(page);
    }
}

// A grey print keeps every mark of the page, chart bars included, and no hue: the pixels that differ
// from the paper in colour still differ from it in grey, and none has red, green and blue apart.
TEST(PrintGolden, AGreyPrintKeepsTheMarksWithoutHue) {
    if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
    TestSupport::TempDir dir;
    struct Count {
        int marked = 0, coloured = 0;
    };
    const auto count = [&](bool grey) {
        AutomationPDF::PrintPDFRenderer renderer;
        renderer.grayscale = grey;
        cairo_surface_t* page = firstPage(withChart(), grey ? "grey" : "colour", dir.path, renderer);
        Count n;
        EXPECT_EQ(cairo_surface_status(page), CAIRO_STATUS_SUCCESS);
        if (cairo_surface_status(page) != CAIRO_STATUS_SUCCESS) return n;
        cairo_surface_flush(page);
        const int w = cairo_image_surface_get_width(page), h = cairo_image_surface_get_height(page);
        const int stride = cairo_image_surface_get_stride(page);
        const unsigned char* data = cairo_image_surface_get_data(page);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = data + y * stride + x * 4;  // B, G, R, A in memory
                const int b = p[0], g = p[1], r = p[2];
                if (std::min({r, g, b}) < 235) ++n.marked;
                if (std::max({r, g, b}) - std::min({r, g, b}) > 12) ++n.coloured;
            }
        cairo_surface_destroy(page);
        return n;
    };
    const Count colour = count(false), grey = count(true);
    ASSERT_GT(colour.coloured, 500) << "the chart's bars are in colour";
    EXPECT_EQ(grey.coloured, 0);
    EXPECT_GT(grey.marked, colour.marked * 9 / 10) << "the grey page lost marks";
}

// The horizontal extent of the marks on one page (in points at 72 dots per inch): the first and last
// columns of pixels darker than the paper. {-1, -1} on a blank page.
std::pair<int, int> inkColumns(const std::filesystem::path& pdf, int page,
                               const std::filesystem::path& stem) {
    const std::string n = std::to_string(page);
    const std::string command = "pdftoppm -r 72 -f " + n + " -l " + n + " -singlefile -png '" + pdf.string() +
                                "' '" + stem.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    cairo_surface_t* image = cairo_image_surface_create_from_png((stem.string() + ".png").c_str());
    std::pair<int, int> extent{-1, -1};
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
        const int stride = cairo_image_surface_get_stride(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = data + y * stride + x * 4;
                if (std::min({p[0], p[1], p[2]}) >= 235) continue;
                extent.first = extent.first < 0 ? x : std::min(extent.first, x);
                extent.second = std::max(extent.second, x);
            }
    }
    cairo_surface_destroy(image);
    return extent;
}

// A sheet with no cells and one chart in columns D to I, on Letter paper with margins that fit columns A
// to F: the chart prints whole, its left part on the first page up to the edge of the cells, its right part
// on the second page from the left margin to where the chart ends.
TEST(PrintGolden, AChartWiderThanThePagePrintsAcrossPages) {
    if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
    TestSupport::TempDir dir;
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Data", "ChartOnly"});
    Sheet& data = *wb->sheets[0];
    for (int i = 0; i < 3; ++i) put(data, i, 0, Value::num(3 + 4 * i));
    Sheet& s = *wb->sheets[1];
    s.meta().defaultColWidth = 80;
    s.meta().print.marginLeft = s.meta().print.marginRight = 50.4;
    s.meta().objects.push_back(PDFFixtures::chart("Data", 3, 240, 180, 480, 300));
    const auto pdf = AutomationPDF::PrintPDFRenderer().render(wb, {1}, "ChartOnly");
    ASSERT_EQ(pdf.pages, 2) << "columns A to F, then G to I";
    const auto file = dir.path / "chart-only.pdf";
    std::ofstream(file, std::ios::binary) << pdf.data;
    const double left = 50.4, body = 6 * 80;  // the first page's cells end after column F
    const auto [a0, a1] = inkColumns(file, 1, dir.path / "page-1");
    const auto [b0, b1] = inkColumns(file, 2, dir.path / "page-2");
    EXPECT_GE(a0, left + 240 - 1) << "the chart starts in column D";
    EXPECT_LT(a0, left + 240 + 30) << "the chart starts in column D";
    EXPECT_NEAR(a1, left + body, 2) << "the chart runs on to the edge of the cells";
    EXPECT_NEAR(b0, left, 2) << "the rest of the chart starts at the second page's left margin";
    EXPECT_GT(b1, left + 240 - 30) << "the rest of the chart, 240 points wide";
    EXPECT_LE(b1, left + 240 + 1) << "nothing beyond the chart's right edge";
}

}  // namespace
