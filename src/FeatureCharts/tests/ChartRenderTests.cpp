// The render cache (hits, misses, sessions, byte budget, vector output), descriptions and exports.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include "ChartsFixture.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Render/ChartAccessibility.hpp"
#include "FeatureCharts/Render/ChartExporter.hpp"
#include "FeatureCharts/Render/ChartRenderCache.hpp"
#include "TestSupport/TempDir.hpp"

using namespace FeatureCharts;
using DiduzCharts::ChartKind;
using FeatureChartsTest::ChartsFixture;

namespace {

struct Canvas {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 400);
    cairo_t* cr = cairo_create(s);
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
};

DiduzCore::SheetObject insertChart(ChartsFixture& f, ChartKind kind = ChartKind::column) {
    f.table(FeatureChartsTest::sales);
    f.select("B3");
    return ChartInsertion::quickInsert(kind, *f.session).value();
}

}  // namespace

TEST(ChartRenderCache, RepaintsAreHitsUntilTheDataChange) {
    ChartRenderCache cache;
    cache.asyncThreshold = 1e9;  // every render at once, however busy the machine
    ChartsFixture f;
    const auto chart = insertChart(f);
    Canvas s;
    cache.draw(chart, *f.session, s.cr, 0.5, 300, false);  // too small: nothing, no entry
    EXPECT_EQ(cache.count(), 0u);
    cache.draw(chart, *f.session, s.cr, 480, 300, false);
    cache.draw(chart, *f.session, s.cr, 480, 300, false);
    EXPECT_EQ(cache.stats().misses, 1);
    EXPECT_EQ(cache.stats().hits, 1);
    f.table({{"", "", "", "", "5"}});  // a cell no chart reads
    cache.draw(chart, *f.session, s.cr, 480, 300, false);
    EXPECT_EQ(cache.stats().hits, 2);
    f.table({{"", "99"}}, 0, 1);  // a cell the chart reads
    cache.draw(chart, *f.session, s.cr, 480, 300, false);
    EXPECT_EQ(cache.stats().misses, 2);
    EXPECT_TRUE(cache.hasImage(*f.session, chart.id, RenderKey(480, 300, 1, false)));
    EXPECT_FALSE(cache.hasImage(*f.session, chart.id, RenderKey(480, 300, 2, false)));

    // A slow chart shows its older picture while it renders on the pool, then repaints as a hit.
    cache.asyncThreshold = 0;
    f.table({{"", "98"}}, 0, 1);
    int repaints = 0;
    auto listening = f.session->addListener([&] { ++repaints; });
    cache.draw(chart, *f.session, s.cr, 480, 300, false);
    cache.draw(chart, *f.session, s.cr, 480, 300, false);  // no second render for the same key
    EXPECT_EQ(cache.stats().misses, 2);
    ASSERT_TRUE(f.runUntil([&] { return cache.hasImage(*f.session, chart.id, RenderKey(480, 300, 1, false)); }));
    EXPECT_EQ(cache.stats().misses, 3);
    EXPECT_EQ(repaints, 1);
}

TEST(ChartSnapshot, StillHoldsOnlyWhileEveryReadValueIsAsCaptured) {
    struct Case { const char* what; std::vector<std::vector<std::string>> rows; std::int64_t top; bool holds; };
    for (const auto& c : std::vector<Case>{{"a cell no chart reads", {{"", "", "", "", "5"}}, 0, true},
                                          {"the same number again", {{"", "14"}}, 2, true},
                                          {"a new number", {{"", "15"}}, 2, false},
                                          {"text for a number", {{"", "x"}}, 2, false},
                                          {"a blank cell filled", {{"", "", "", "", ""}, {"", "", "7"}}, 5, true},
                                          {"a read blank filled", {{"Jun", "7"}}, 5, false}}) {
        ChartsFixture f;
        f.table(FeatureChartsTest::sales);
        ChartSpec spec;
        DiduzCharts::SeriesSpec s;
        s.values = DiduzCharts::DataRef::range("Data", ChartsFixture::range("B2:B7"));  // two blank rows at the end
        spec.series = {s};
        const ChartSnapshot snap = ChartSnapshot::capture({spec}, f.session->workbook());
        f.table(c.rows, 0, c.top);
        EXPECT_EQ(snap.stillHolds(f.session->workbook()), c.holds) << c.what;
        EXPECT_EQ(snap == ChartSnapshot::capture({spec}, f.session->workbook()), c.holds) << c.what;
    }
    ChartsFixture f({"Data", "Other"});
    f.table(FeatureChartsTest::sales, 1);
    ChartSpec spec;
    DiduzCharts::SeriesSpec s;
    s.values = DiduzCharts::DataRef::range("Other", ChartsFixture::range("B2:B5"));
    spec.series = {s};
    const ChartSnapshot snap = ChartSnapshot::capture({spec}, f.session->workbook());
    f.session->removeSheet(1);
    EXPECT_FALSE(snap.stillHolds(f.session->workbook())) << "the sheet it read is gone";
}

// The stamp may only stay the same when the values do; it must change for each edit of what the ranges
// read, a formula result among them included.
TEST(ChartSnapshot, ContentStampChangesWithEveryEditOfTheReadValues) {
    struct Case { const char* what; std::function<void(ChartsFixture&)> edit; bool same; };
    for (const auto& c : std::vector<Case>{
             {"a cell no chart reads", [](ChartsFixture& f) { f.table({{"", "", "", "", "5"}}); }, true},
             {"a read number", [](ChartsFixture& f) { f.table({{"", "15"}}, 0, 2); }, false},
             {"the precedent of a read formula", [](ChartsFixture& f) { f.table({{"", "", "", "", "", "4"}}, 0, 5); }, false},
             {"a row inserted above", [](ChartsFixture& f) {
                  f.session->perform("Insert Rows", DiduzUI::MutationOrigin::interface,
                                     [](DiduzCore::CalcEngine& e) { e.insertRows(0, 0, 1); });
              }, false},
             {"the sheet renamed", [](ChartsFixture& f) { f.session->renameSheet(0, "Sales"); }, false}}) {
        ChartsFixture f;
        f.table(FeatureChartsTest::sales);
        f.table({{"", "=F6*2", "", "", "", "3"}}, 0, 5);  // B6 = F6 * 2, read by the chart
        ChartSpec spec;
        DiduzCharts::SeriesSpec s;
        s.values = DiduzCharts::DataRef::range("Data", ChartsFixture::range("B2:B7"));
        spec.series = {s};
        const ChartSnapshot snap = ChartSnapshot::capture({spec}, f.session->workbook());
        const auto before = snap.contentStamp(f.session->workbook(), f.session->engine());
        ASSERT_TRUE(before) << c.what;
        c.edit(f);
        const auto after = snap.contentStamp(f.session->workbook(), f.session->engine());
        EXPECT_EQ(after == before, c.same) << c.what;
        EXPECT_TRUE(after != before || snap.stillHolds(f.session->workbook())) << c.what;
    }
}

TEST(ChartRenderCache, CopiesOfAWorkbookKeepTheirOwnPicturesAndLeaveWithTheirSession) {
    ChartRenderCache& cache = ChartRenderCache::shared();
    cache.removeAll();
    cache.resetStats();
    ChartsFixture a;
    const auto chart = insertChart(a);
    {
        // The same workbook opened twice: the same object ids in two sessions.
        ChartsFixture b;
        b.table(FeatureChartsTest::sales);
        b.table({{"", "50"}}, 0, 1);
        b.objects().push_back(chart);
        Canvas s;
        cache.draw(chart, *a.session, s.cr, 480, 300, false);
        cache.draw(chart, *b.session, s.cr, 480, 300, false);
        cache.draw(chart, *a.session, s.cr, 480, 300, false);
        cache.draw(chart, *b.session, s.cr, 480, 300, false);
        EXPECT_EQ(cache.stats().misses, 2);
        EXPECT_EQ(cache.stats().hits, 2);
        EXPECT_EQ(cache.count(), 2u);
        b.session.reset();
        EXPECT_EQ(cache.count(), 1u);  // a closed session's pictures go with it
    }
    a.session.reset();
    EXPECT_EQ(cache.count(), 0u);
}

TEST(ChartRenderCache, BitmapsStayWithinTheByteBudgetAndHugeChartsDrawAsVectors) {
    ChartRenderCache cache;
    cache.byteBudget = 480 * 300 * 4 * 2 + 1024;  // two pictures
    ChartsFixture f;
    const auto chart = insertChart(f);
    std::vector<DiduzCore::SheetObject> charts;
    for (int i = 0; i < 4; ++i) {
        auto c = chart;
        c.id = Platform::Uuid::random();
        charts.push_back(c);
    }
    Canvas s;
    for (const auto& c : charts) cache.draw(c, *f.session, s.cr, 480, 300, false);
    EXPECT_LE(cache.imageBytes(), cache.byteBudget);
    EXPECT_FALSE(cache.hasImage(*f.session, charts[0].id, RenderKey(480, 300, 1, false)));
    EXPECT_TRUE(cache.hasImage(*f.session, charts[3].id, RenderKey(480, 300, 1, false)));

    auto huge = chart;
    huge.id = Platform::Uuid::random();
    huge.width = huge.height = 1e9;  // a crafted size: clamped, and drawn as vectors beyond the budget
    cache.draw(huge, *f.session, s.cr, 9000, 9000, false);
    EXPECT_EQ(cache.stats().vectorDraws, 1);

    // Print and PDF targets always get vectors and keep no bitmap.
    cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream([](void*, const unsigned char*, unsigned) {
        return CAIRO_STATUS_SUCCESS;
    }, nullptr, 600, 400);
    cairo_t* cr = cairo_create(pdf);
    cache.draw(charts[1], *f.session, cr, 480, 300, false);
    cairo_destroy(cr);
    cairo_surface_destroy(pdf);
    EXPECT_EQ(cache.stats().vectorDraws, 2);

    // A payload that does not decode draws nothing, keeps no entry and is described by its name.
    auto broken = charts[3];
    broken.payload = DiduzCore::SheetObject::bytes("{not json");
    const auto before = cache.count();
    cache.draw(broken, *f.session, s.cr, 480, 300, false);
    EXPECT_EQ(cache.count(), before - 1);
    EXPECT_EQ(cache.accessibilityDescription(broken, *f.session), broken.name);
}

TEST(ChartAccessibility, DescribesSeriesAndValues) {
    DiduzCharts::ChartSpec spec;
    spec.kind = ChartKind::line;
    spec.title = "Sales";
    DiduzCharts::ChartData data;
    data.categories = {"a", "b", "c"};
    data.series.resize(2);
    data.series[0].name = "North";
    data.series[0].values = {1, 9, 4};
    data.series[1].name = "South";
    data.series[1].values = {std::nullopt};
    data.skippedCells = 2;
    EXPECT_EQ(ChartAccessibility::describe(spec, data),
              "Line chart \u201CSales\u201D. 2 series. 3 categories. North: minimum 1, maximum 9, last 4. South: no "
              "numeric data. 2 non-numeric cells skipped.");
    spec.kind = ChartKind::bar;
    spec.title.clear();
    EXPECT_EQ(ChartAccessibility::describe(spec, {}), "Bar chart. No numeric data.");
    // A value of a blank or missing category is spoken by its position.
    spec.kind = ChartKind::treemap;
    DiduzCharts::ChartData tiles;
    tiles.categories = {"Docs", ""};
    tiles.series.resize(1);
    tiles.series[0].values = {40, 25, 5};
    EXPECT_EQ(ChartAccessibility::describe(spec, tiles), "Treemap chart. 3 values. Docs: 40. 2: 25. 3: 5.");
}

TEST(ChartExporter, FileNamesAreSafeUniqueAndFitTheFileSystem) {
    std::set<std::string> used;
    EXPECT_EQ(ChartExporter::fileName("Sales", "png", used), "Sales.png");
    EXPECT_EQ(ChartExporter::fileName("sales", "png", used), "sales 2.png");
    EXPECT_EQ(ChartExporter::fileName("a/b:c", "pdf", used), "a b c.pdf");
    EXPECT_EQ(ChartExporter::fileName("::", "pdf", used), "Chart.pdf");
    EXPECT_EQ(ChartExporter::fileName(".hidden", "pdf", used), "Chart 2.pdf");
    const std::string hundred(100, 'x');
    EXPECT_EQ(ChartExporter::fileName(hundred, "svg", used), std::string(80, 'x') + ".svg");
    EXPECT_EQ(ChartExporter::fileName(hundred, "svg", used), std::string(80, 'x') + " 2.svg");
    // 80 characters of four bytes each pass 255 bytes: cut at 240 bytes, on a character boundary.
    std::string wide;
    for (int i = 0; i < 80; ++i) wide += "\U0001F600";
    const std::string name = ChartExporter::fileName(wide, "png", used);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name, wide.substr(0, 240) + ".png");
    EXPECT_EQ(ChartExporter::pixelSize(10.5, 10, 72), (std::pair<std::int64_t, std::int64_t>{11, 10}));
}

TEST(ChartExporter, ExportAllWritesOneFilePerChartAndNamesAFailedFile) {
    ChartsFixture f({"Q1", "Q2"});
    const auto chart = insertChart(f);
    f.session->activateSheet(1);
    f.table(FeatureChartsTest::sales, 1);
    f.select("B3");
    ASSERT_TRUE(ChartInsertion::quickInsert(ChartKind::line, *f.session));
    auto broken = chart;
    broken.id = Platform::Uuid::random();
    broken.payload = DiduzCore::SheetObject::bytes("nope");
    f.objects(0).push_back(broken);
    TestSupport::TempDir dir;
    const auto files = ChartExporter::exportAll(*f.session, dir.path, ChartExportFormat::pdf, 1);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "Q1 - Column.pdf");
    EXPECT_EQ(files[1].filename(), "Q2 - Line.pdf");
    std::ifstream in(files[0], std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");

    const auto missing = dir.path / "no" / "such" / "folder";
    ChartExporter::runExportAll(*f.session, missing, ChartExporter::choices()[2]);
    const std::string message = f.session->statusMessage.get().value_or("");
    EXPECT_TRUE(message.starts_with("Export failed: ")) << message;
    EXPECT_NE(message.find("Q1 - Column.png"), std::string::npos) << message;

    // The first file cannot be written (a folder stands in its place): the run ends there, with no later file.
    TestSupport::TempDir blocked;
    std::filesystem::create_directories(blocked.path / "Q1 - Column.png" / "inside");
    EXPECT_THROW(ChartExporter::exportAll(*f.session, blocked.path, ChartExportFormat::png, 1), ChartExportError);
    EXPECT_FALSE(std::filesystem::exists(blocked.path / "Q2 - Line.png"));
}

// Figures too wide for the chosen format make no file; the status counts the files written and names
// each object left out, one sentence per reason.
TEST(ChartExporter, ExportAllNamesEveryFigureTooLargeForTheFormat) {
    ChartsFixture f;
    const auto chart = insertChart(f);
    const auto spec = ChartPayload::chart(chart)->spec;
    for (const auto& [name, width] : std::vector<std::pair<std::string, double>>{
             {"w20000", 20000}, {"w14400", 14400}, {"w14401", 14401}, {"w16384", 16384}}) {
        DiduzCharts::FigureSpec figure;
        figure.width = width, figure.height = 300;
        figure.exportPreset.dpi = 144;
        figure.setPanels({spec});
        f.objects().push_back(figure.sheetObject(name, 0, 400));
    }
    auto broken = chart;
    broken.id = Platform::Uuid::random();
    broken.name = "Broken";
    broken.payload = DiduzCore::SheetObject::bytes("nope");
    f.objects().push_back(broken);
    const std::string pdfPage = "a PDF page is at most 14,400 points wide and high.";
    const std::string unread = " \u201CBroken\u201D was not exported: its stored definition cannot be read.";
    struct Case {
        std::size_t choice;
        std::vector<std::string> written;
        std::string status;
    };
    const std::vector<Case> cases{
        {0,
         {"Column.pdf", "w14400.pdf"},
         "2 charts exported. \u201Cw20000\u201D, \u201Cw14401\u201D and \u201Cw16384\u201D were not "
         "exported: " +
             pdfPage + unread},
        {1,
         {"Column.svg", "w20000.svg", "w14400.svg", "w14401.svg", "w16384.svg"},
         "5 charts exported." + unread},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ChartExporter::choices()[c.choice].title);
        TestSupport::TempDir dir;
        ChartExporter::runExportAll(*f.session, dir.path, ChartExporter::choices()[c.choice]);
        EXPECT_EQ(f.session->statusMessage.get().value_or(""), c.status);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        auto expected = c.written;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
    // One file reads as one chart.
    EXPECT_EQ(ChartExporter::exportedCount(1), "1 chart exported");
    EXPECT_EQ(ChartExporter::exportedCount(0), "0 charts exported");
    EXPECT_EQ(ChartExporter::notExported(std::vector<std::string>{"A", "B"}, "why"),
              "\u201CA\u201D and \u201CB\u201D were not exported: why.");
}

namespace {
// The document information of a PDF file as poppler's pdfinfo reads it: key -> value.
std::map<std::string, std::string> pdfInfo(const std::filesystem::path& file) {
    std::map<std::string, std::string> out;
    const std::string command = "pdfinfo -enc UTF-8 '" + file.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::string text;
    char buffer[512];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    ::pclose(pipe);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const auto colon = line.find(':'); colon != std::string::npos) {
            const auto value = line.find_first_not_of(' ', colon + 1);
            out[line.substr(0, colon)] = value == std::string::npos ? std::string() : line.substr(value);
        }
    return out;
}
}  // namespace

// An exported chart's PDF says which program made it, and carries the chart's title, written as it
// stands, when the chart has one.
TEST(ChartExporter, APDFNamesItsCreatorAndTheChartsTitle) {
    if (std::system("command -v pdfinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdfinfo is not installed";
    ChartsFixture f({"Q1", "Q2"});
    const auto titled = insertChart(f);
    ChartsState::of(*f.session).editor(titled.id)->apply("Title", [](DiduzCharts::ChartSpec& s) {
        s.title = "Ventes \u2013 \u00E9t\u00E9";
    });
    f.session->activateSheet(1);
    f.table(FeatureChartsTest::sales, 1);
    f.select("B3");
    ASSERT_TRUE(ChartInsertion::quickInsert(ChartKind::line, *f.session));
    TestSupport::TempDir dir;
    const auto files = ChartExporter::exportAll(*f.session, dir.path, ChartExportFormat::pdf, 1);
    ASSERT_EQ(files.size(), 2u);
    struct Case {
        std::size_t file;
        std::optional<std::string> title;
    };
    for (const Case& c : {Case{0, "Ventes \u2013 \u00E9t\u00E9"}, Case{1, std::nullopt}}) {
        const auto info = pdfInfo(files[c.file]);
        ASSERT_TRUE(info.count("Pages")) << files[c.file] << " is not read as a PDF";
        EXPECT_EQ(info.count("Creator") ? info.at("Creator") : "", "Zelk Vedur") << files[c.file];
        EXPECT_EQ(info.count("Title") ? std::optional(info.at("Title")) : std::nullopt, c.title) << files[c.file];
    }
}
