// The windowless print renderer: which sheets print, how objects widen the print area, the page limit,
// charts drawn without the application and with services of the print's own, and renders side by side on
// several threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "DiduzAutomation/PDF/PrintPDFRenderer.hpp"
#include "DiduzUI/Grid/AxisLayout.hpp"
#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCore/Model/ConditionalFormat.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "PDFFixtures.hpp"

namespace {

using namespace DiduzCore;
using AutomationPDF::PrintPDFRenderer;
using DiduzAutomation::PDFFacts::pageCount;

WorkbookPtr book(std::vector<std::string> names = {"Data"}) {
    return std::make_shared<Workbook>(std::move(names));
}

TEST(PrintPDFRenderer, PrintsOnlyIndexesInsideTheWorkbookInTheGivenOrder) {
    auto wb = book({"One", "Two", "Three"});
    PDFFixtures::fill(*wb->sheets[0], 3, 2);
    PDFFixtures::fill(*wb->sheets[1], 200, 2);  // more than one page
    const PrintPDFRenderer renderer;
    EXPECT_TRUE(renderer.render(wb, {5}, "Book").data.empty());
    const auto second = renderer.render(wb, {-1, 1}, "Book");
    const auto alone = renderer.render(book({"x"}), {}, "Book");
    EXPECT_TRUE(alone.data.empty());
    ASSERT_FALSE(second.data.empty());
    EXPECT_GT(second.pages, 1);
    EXPECT_EQ(pageCount(second.data), second.pages);
    const auto repeated = renderer.render(wb, {0, 1, 0}, "Book");
    EXPECT_EQ(repeated.pages, second.pages + 2);
    EXPECT_EQ(pageCount(repeated.data), repeated.pages);
}

// A sheet the caller chose prints even when it holds nothing: one blank page of its own, numbered among
// the others, so that a document of chosen sheets is never empty.
TEST(PrintPDFRenderer, AChosenSheetThatHoldsNothingPrintsAsOneBlankPage) {
    auto wb = book({"Empty", "Data", "Also empty"});
    PDFFixtures::fill(*wb->sheets[1], 3, 2);
    wb->sheets[2]->meta().print.footer = "&CPage &P of &N";
    const PrintPDFRenderer renderer;
    const auto data = renderer.render(wb, {1}, "Book");
    for (const auto& [sheets, pages] : std::vector<std::pair<std::vector<std::int64_t>, std::int64_t>>{
             {{0}, 1}, {{2}, 1}, {{0, 2}, 2}, {{0, 1, 2}, data.pages + 2}}) {
        const auto pdf = renderer.render(wb, sheets, "Book");
        ASSERT_FALSE(pdf.data.empty()) << sheets.size();
        EXPECT_TRUE(pdf.data.starts_with("%PDF-"));
        EXPECT_EQ(pdf.pages, pages) << sheets.size();
        EXPECT_EQ(pageCount(pdf.data), pages) << sheets.size();
    }
}

TEST(PrintPDFRenderer, WidensThePrintAreaToTheCellsUnderObjects) {
    auto wb = book();
    Sheet& sheet = *wb->sheets[0];
    const DiduzUI::AxisLayout cols = DiduzUI::colLayout(sheet), rows = DiduzUI::rowLayout(sheet);
    // A rectangle from the leading edge of (row r0, col c0) to the far edge of (row r1, col c1).
    auto over = [&](std::int64_t r0, std::int64_t c0, std::int64_t r1, std::int64_t c1) {
        return PDFFixtures::chart("Data", 3, cols.offset(c0), rows.offset(r0),
                                  cols.offset(c1 + 1) - cols.offset(c0),
                                  rows.offset(r1 + 1) - rows.offset(r0));
    };
    struct Case {
        const char* name;
        bool content;  // A1:C10
        SheetObject object;
        std::optional<RangeRef> own;
        RangeRef expected;
    };
    const Case cases[] = {
        {"content and a chart over E3:H20", true, over(2, 4, 19, 7), std::nullopt, RangeRef(0, 0, 19, 7)},
        {"only a chart over D10:F20", false, over(9, 3, 19, 5), std::nullopt, RangeRef(0, 0, 19, 5)},
        {"edges exactly on boundaries pull in no neighbour", false, over(3, 3, 5, 5), std::nullopt,
         RangeRef(0, 0, 5, 5)},
        {"a chart right of the last column", false,
         PDFFixtures::chart("Data", 3, cols.total() + 500, 10, 300, 200), std::nullopt,
         RangeRef(0, 0, 10, 16'383)},
        {"a print area of its own", true, over(2, 4, 19, 7), RangeRef(0, 0, 1, 1), RangeRef(0, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        Sheet fresh(1, "Data");
        if (c.content) PDFFixtures::fill(fresh, 10, 3);
        fresh.meta().objects.push_back(c.object);
        fresh.meta().print.printArea = c.own;
        PrintPDFRenderer::includeObjectsInPrintArea(fresh);
        ASSERT_TRUE(fresh.meta().print.printArea) << c.name;
        EXPECT_EQ(*fresh.meta().print.printArea, c.expected) << c.name;
    }
    // Objects with an edge that is not a finite number are left out.
    Sheet odd(1, "Data");
    odd.meta().objects.push_back(over(9, 3, 19, 5));
    for (double bad : {NAN, INFINITY}) {
        auto o = over(30, 2, 40, 4);
        o.x = bad;
        odd.meta().objects.push_back(o);
        o = over(2, 8, 4, 9);
        o.height = bad;
        odd.meta().objects.push_back(o);
    }
    PrintPDFRenderer::includeObjectsInPrintArea(odd);
    EXPECT_EQ(odd.meta().print.printArea, RangeRef(0, 0, 19, 5));

    Sheet bare(1, "Data");
    PDFFixtures::fill(bare, 2, 2);
    PrintPDFRenderer::includeObjectsInPrintArea(bare);
    EXPECT_FALSE(bare.meta().print.printArea) << "a sheet without objects keeps printing its used range";
}

TEST(PrintPDFRenderer, RefusesADocumentOverThePageLimitBeforeDrawing) {
    auto wb = book();
    PDFFixtures::fill(*wb->sheets[0], 2, 2);
    // A chart near the sheet's far corner would widen the area to millions of pages.
    wb->sheets[0]->meta().objects.push_back(
        PDFFixtures::chart("Data", 2, 16'383 * 64.0, 1'048'575 * 20.0, 50, 50));
    const auto start = std::chrono::steady_clock::now();
    try {
        PrintPDFRenderer().render(wb, {0}, "Far");
        FAIL() << "rendered past the limit";
    } catch (const DiduzAutomation::PDFPageLimitExceeded& e) {
        EXPECT_STREQ(e.what(), "The sheets would print on more than 10,000 pages.");
        EXPECT_EQ(e.limit(), 10'000);
        EXPECT_GT(e.pages(), 10'000);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
        << "no page may be listed or drawn";
    // The limit counts across sheets: two sheets of 6,000 pages each go over it together.
    auto two = book({"A", "B"});
    for (auto& sheet : two->sheets) {
        sheet->meta().print.printArea = RangeRef(0, 0, 6'000 * 48 - 1, 0);
        sheet->meta().print.showGridlines = true;  // an empty page prints its grid
    }
    EXPECT_THROW(PrintPDFRenderer().render(two, {0, 1}, "Two"), DiduzAutomation::PDFPageLimitExceeded);
}

TEST(PrintPDFRenderer, DrawsChartsWithoutTheApplicationAndLeavesDamagedOnesBlank) {
    auto withChart = [](bool damaged) {
        auto wb = book();
        PDFFixtures::fill(*wb->sheets[0], 6, 1);
        auto object = PDFFixtures::chart("Data", 6, 100, 40, 300, 220);
        if (damaged) object.payload = {'{', 'x'};
        wb->sheets[0]->meta().objects.push_back(object);
        return PrintPDFRenderer().render(wb, {0}, "Chart");
    };
    const auto good = withChart(false), damaged = withChart(true);
    EXPECT_EQ(good.pages, 1);
    EXPECT_EQ(damaged.pages, 1);
    // The bars, axes and title of the chart are drawing operations the damaged one does not have.
    EXPECT_GT(good.data.size(), damaged.data.size() + 1'000);
}

// The application's window renderers and effects provider keep caches that belong to the main thread: a
// print, which may run on any thread, never calls them, and draws its charts and the fills of conditional
// formats with services of its own.
TEST(PrintPDFRenderer, DrawsWithServicesOfItsOwnNotTheWindows) {
    static std::atomic<int> windowCalls = 0;
    struct WindowEffects final : DiduzUI::CellEffectsProvider {
        std::map<CellRef, DiduzUI::CellEffect> effects(const Workbook&, CalcEngine&, std::int64_t, const RangeRef&,
                                                       std::int64_t) override {
            ++windowCalls;
            return {};
        }
    };
    auto& shared = DiduzUI::Workspace::shared();
    DiduzUI::ObjectRenderer window;
    window.draw = [](const SheetObject&, DiduzUI::WorkbookSession&, cairo_t*, double, double, bool) { ++windowCalls; };
    shared.registerRenderer("chart", window);
    const auto before = shared.effectsProvider;
    shared.effectsProvider = std::make_shared<WindowEffects>();

    auto print = [](bool chart, bool rule, bool figure = false) {
        auto wb = book();
        PDFFixtures::fill(*wb->sheets[0], 6, 1);
        if (chart) wb->sheets[0]->meta().objects.push_back(PDFFixtures::chart("Data", 6, 100, 40, 300, 220));
        if (figure) {
            DiduzCharts::FigureSpec spec;
            spec.rows = 1;
            spec.cols = 2;
            const auto one = DiduzCharts::ChartSpec::fromSheetObject(PDFFixtures::chart("Data", 6, 0, 0, 1, 1));
            spec.setPanels({*one, *one});
            wb->sheets[0]->meta().objects.push_back(spec.sheetObject("Figure", 100, 40));
        }
        DiffStyle fill;
        fill.fill = RGBA{255, 204, 51, 255};
        if (rule)
            wb->sheets[0]->meta().conditionalFormats.push_back(
                ConditionalFormat({RangeRef(0, 0, 5, 0)}, ConditionalRuleKind::formula("TRUE"), fill, 0));
        return PrintPDFRenderer().render(wb, {0}, "Own").data;
    };
    const std::string plain = print(false, false), charted = print(true, false), ruled = print(false, true),
                      figured = print(false, false, true);
    shared.effectsProvider = before;
    EXPECT_EQ(windowCalls, 0);
    EXPECT_GT(charted.size(), plain.size() + 1'000) << "the chart's bars, axes and title";
    EXPECT_GT(ruled.size(), plain.size()) << "the rule's fills";
    EXPECT_GT(figured.size(), charted.size()) << "a figure of two such charts";
}

TEST(PrintPDFRenderer, RendersOnSeveralThreadsAtOnce) {
    std::vector<std::int64_t> pages(4, -1);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < pages.size(); ++t) {
        threads.emplace_back([&pages, t] {
            auto wb = book();
            PDFFixtures::fill(*wb->sheets[0], 120, 4);
            wb->sheets[0]->meta().objects.push_back(PDFFixtures::chart("Data", 120, 300, 30, 200, 150));
            const auto pdf = PrintPDFRenderer().render(wb, {0}, "T");
            pages[t] = pageCount(pdf.data) == pdf.pages ? pdf.pages : -2;
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::int64_t p : pages) EXPECT_EQ(p, pages[0]);
    EXPECT_GT(pages[0], 0);
}

TEST(PrintPDFRenderer, DefaultSheetsAreVisibleSheetsWithContentOrObjects) {
    auto wb = book({"Empty", "Numbers", "Hidden", "OnlyChart", "Blank"});
    PDFFixtures::fill(*wb->sheets[1], 2, 2);
    PDFFixtures::fill(*wb->sheets[2], 2, 2);
    wb->sheets[2]->meta().isHidden = true;
    wb->sheets[3]->meta().objects.push_back(PDFFixtures::chart("Numbers", 2, 10, 10, 100, 100));
    wb->sheets[4]->cells().set(0, 0, Cell(Value::blank(), nullptr, 3));  // formatting only
    EXPECT_EQ(DiduzAutomation::printableSheets(*wb), (std::vector<std::int64_t>{1, 3}));
}

}  // namespace
