// First pages of rendered documents, rasterised by poppler's pdftoppm at a fixed resolution and compared
// with committed pictures: what a user sees when the PDF opens (cut text, margins, header and footer,
// chart placement, the fit to one page wide). Set ZELK_UPDATE_GOLDEN=1 to write the pictures anew.

#include <gtest/gtest.h>

#include <cairo.h>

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
cairo_surface_t* firstPage(const WorkbookPtr& wb, const std::string& name, const std::filesystem::path& dir) {
    const auto pdf = AutomationPDF::PrintPDFRenderer().render(wb, {0}, name);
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

}  // namespace
