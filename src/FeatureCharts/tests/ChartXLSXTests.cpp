// Chart objects written to XLSX as DrawingML chart parts, read back by our reader and (with
// ZELK_INTEROP=1) opened by LibreOffice.

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "DiduzIO/XLSX/XLSXWriter.hpp"
#include "DiduzIO/tests/XLSXTestPackage.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartXLSX.hpp"
#include "TestSupport/TempDir.hpp"
#include "ChartsFixture.hpp"

using namespace FeatureCharts;
using DiduzCharts::ChartKind;
using FeatureChartsTest::ChartsFixture;

namespace {

// Both sheets hold the same sales table, so the charts of the two sheets differ in their
// references only by sheet name. The space in "Q1 plan" is there on purpose: a reference to that
// sheet has to be quoted in a formula. ChartXLSX::install() runs in the constructor, before a test
// can save.
struct Book : ChartsFixture {
    Book() : ChartsFixture({"Data", "Q1 plan"}) {
        ChartXLSX::install();
        table(FeatureChartsTest::sales);
        table(FeatureChartsTest::sales, 1);
    }
    // The sheet is activated before the selection is set, because the chart is made from what the
    // session has active and selected. The object comes back by value: changing it leaves the
    // workbook's own chart as it was, which later tests rely on. A failed insert throws from
    // value() and ends the test.
    DiduzCore::SheetObject insert(ChartKind kind, std::int64_t sheet = 0) {
        session->activateSheet(sheet);
        select("A1:C5");
        return ChartInsertion::quickInsert(kind, *session).value();
    }
    DiduzIO::XLSXWriter::Output save() { return DiduzIO::XLSXWriter::data(session->workbook(), false, DiduzIO::SaveOptions(), nullptr); }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(ChartXLSX, KindsThatMapAndThoseLeftOut) {
    Book f;
    struct Case { ChartKind kind; std::string element; };
    // Column and bar charts share one DrawingML element and differ only in barDir, so those two
    // cases look for the direction. Line and time series charts are both expected as a lineChart.
    for (const auto& c : std::vector<Case>{{ChartKind::column, "<c:barDir val=\"col\"/>"}, {ChartKind::bar, "<c:barDir val=\"bar\"/>"},
                                          {ChartKind::line, "<c:lineChart>"},           {ChartKind::timeSeries, "<c:lineChart>"},
                                          {ChartKind::area, "<c:areaChart>"},           {ChartKind::scatter, "<c:scatterChart>"},
                                          {ChartKind::pie, "<c:pieChart>"},             {ChartKind::donut, "<c:doughnutChart>"}}) {
        // The charts pile up on the first sheet, but describe() is handed just the one inserted in
        // this pass.
        const auto described = ChartXLSX::describe(f.insert(c.kind), f.session->workbook());
        ASSERT_TRUE(described) << c.element;
        EXPECT_TRUE(contains(DiduzIO::XLSXCharts::chartXML(*described), c.element)) << c.element;
    }
    const auto histogram = ChartXLSX::describe(f.insert(ChartKind::histogram), f.session->workbook());
    ASSERT_FALSE(histogram);
    // The wording is checked in full because the export report repeats it after the chart's name,
    // as the package test below expects.
    EXPECT_EQ(histogram.error(), "XLSX has no chart type for a Histogram chart.");
    const auto surface = ChartXLSX::describe(f.insert(ChartKind::surface3D), f.session->workbook());
    ASSERT_FALSE(surface);
    // This reason differs from the histogram's: there the format has no such chart, here the
    // export does not write it.
    EXPECT_EQ(surface.error(), "the XLSX export does not write " + std::string(ChartPayload::kindName(ChartKind::surface3D)) + " charts.");
    DiduzCore::SheetObject broken = f.insert(ChartKind::column);
    // A lone brace is an unfinished definition. Only the local copy is broken, so the chart in the
    // workbook still reads.
    broken.payload = DiduzCore::SheetObject::bytes("{");
    EXPECT_EQ(ChartXLSX::describe(broken, f.session->workbook()).error(), "its definition cannot be read.");
}

// A series' trend line is written with its type; a chart switched to scatter from another kind writes
// its categories as the x values it draws.
TEST(ChartXLSX, TrendLinesAndTheXValuesOfAChartSwitchedToScatter) {
    Book f;
    DiduzCore::SheetObject object = f.insert(ChartKind::column);
    // The definition is decoded, changed and encoded back into the local object, which then goes
    // straight to describe(). The chart in the workbook stays a column chart.
    auto value = ChartPayload::chart(object).value();
    value.spec.kind = ChartKind::scatter;
    // Without x references of their own, the series have to fall back on the chart's categories,
    // here the months in A2:A5.
    for (auto& s : value.spec.series) s.x.reset();
    // Degree 3 must come out as the type "poly" followed directly by an order of 3.
    value.spec.series[0].trendline = DiduzCharts::TrendlineSpec::polynomial(3);
    object.payload = ChartPayload::encode(value).value();
    const auto described = ChartXLSX::describe(object, f.session->workbook());
    ASSERT_TRUE(described);
    const std::string xml = DiduzIO::XLSXCharts::chartXML(*described);
    EXPECT_TRUE(contains(xml, "<c:trendline><c:trendlineType val=\"poly\"/><c:order val=\"3\"/>")) << xml;
    // The months are text: the x values refer to them as text, and other programs number the points.
    EXPECT_TRUE(contains(xml, "<c:xVal><c:strRef><c:f>Data!$A$2:$A$5</c:f></c:strRef></c:xVal>")) << xml;
    // find() gives npos, the largest value, for text that is missing. A missing trend line fails
    // here, while a missing xVal would pass, which is why both are also checked above.
    EXPECT_LT(xml.find("<c:trendline>"), xml.find("<c:xVal>")) << "the schema's order";
}

TEST(ChartXLSX, PackageHoldsDrawingsChartsAndCells) {
    // Chart parts are numbered over the whole workbook and skip what is left out: column is
    // chart1, line chart2, the histogram gets no number, and the pie on the second sheet is
    // chart3. Drawings go by sheet, so the pie's is drawing2.
    Book f;
    f.insert(ChartKind::column);
    f.insert(ChartKind::line);
    f.insert(ChartKind::histogram);
    const auto pie = f.insert(ChartKind::pie, 1);
    const auto out = f.save();
    const auto parts = DiduzIO::XLSXTesting::unzip(out.data);
    // These two are assertions because parts.at() further down would throw for a missing drawing.
    ASSERT_TRUE(parts.contains("xl/drawings/drawing1.xml"));
    ASSERT_TRUE(parts.contains("xl/drawings/drawing2.xml"));
    for (const char* p : {"xl/charts/chart1.xml", "xl/charts/chart2.xml", "xl/charts/chart3.xml"}) EXPECT_TRUE(parts.contains(p)) << p;
    EXPECT_FALSE(parts.contains("xl/charts/chart4.xml"));  // the histogram is left out
    const std::string& column = parts.at("xl/charts/chart1.xml");
    // Row 1 is the header, so the values start at B2 and the series takes its name from B1.
    EXPECT_TRUE(contains(column, "<c:val><c:numRef><c:f>Data!$B$2:$B$5</c:f></c:numRef></c:val>")) << column;
    EXPECT_TRUE(contains(column, "<c:tx><c:strRef><c:f>Data!$B$1</c:f></c:strRef></c:tx>")) << column;
    EXPECT_TRUE(contains(column, "<c:cat><c:strRef><c:f>Data!$A$2:$A$5</c:f></c:strRef></c:cat>")) << column;
    EXPECT_TRUE(contains(parts.at("xl/charts/chart3.xml"), "'Q1 plan'!$B$2:$B$5"));
    // Relationship targets are relative to the folder of the part that owns them: from
    // xl/worksheets, "../drawings" leads to xl/drawings.
    EXPECT_TRUE(contains(parts.at("xl/worksheets/_rels/sheet1.xml.rels"), "../drawings/drawing1.xml"));
    EXPECT_TRUE(contains(parts.at("xl/drawings/_rels/drawing1.xml.rels"), "Target=\"../charts/chart2.xml\""));
    const std::string& drawing = parts.at("xl/drawings/drawing2.xml");
    EXPECT_TRUE(contains(drawing, "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from><xdr:col>")) << drawing;
    EXPECT_TRUE(contains(drawing, "name=\"" + pie.name + "\""));
    EXPECT_TRUE(contains(parts.at("[Content_Types].xml"), "PartName=\"/xl/charts/chart1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\""));
    EXPECT_TRUE(contains(parts.at("[Content_Types].xml"), "PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\""));
    // The report names the chart left out and no longer says objects are not exported.
    std::vector<std::string> details;
    for (const auto& issue : out.issues) details.push_back(issue.detail);
    // The report puts the chart's name in curly quotes and then adds the reason that describe()
    // gives.
    EXPECT_NE(std::ranges::find(details, "\u201CHistogram\u201D is not written to XLSX: XLSX has no chart type for a Histogram chart."),
              details.end());
    EXPECT_TRUE(std::ranges::none_of(details, [](const auto& d) { return contains(d, "embedded object"); }));
    // Our reader keeps reading the cells.
    const auto back = DiduzIO::XLSXTesting::load(out.data);
    // Rows and columns count from zero: (1, 1) is B2, January North, and (4, 2) on the second
    // sheet is C5, April South. Both hold 10.
    EXPECT_EQ(back.workbook->sheets[0]->value(1, 1).asNumber(), 10);
    EXPECT_EQ(back.workbook->sheets[1]->value(4, 2).asNumber(), 10);
}

// LibreOffice opens the file with its charts: converted to OpenDocument, each chart is an embedded chart
// object of the right class.
TEST(ChartXLSXInterop, LibreOfficeOpensTheCharts) {
    // The variable is tested first, so the shell is started only when the interop tests were asked
    // for.
    if (!std::getenv("ZELK_INTEROP") || std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs ZELK_INTEROP=1 and LibreOffice";
    Book f;
    f.insert(ChartKind::column);
    f.insert(ChartKind::scatter);
    f.insert(ChartKind::pie, 1);
    f.objects()[1].y += f.objects()[0].height + 20;  // side by side on the page, for a look at the file
    {
        // objects() returns a reference into the workbook, so unlike an edit to the copy from
        // insert(), this trend line is saved with the file.
        auto value = ChartPayload::chart(f.objects()[1]).value();
        value.spec.series[0].trendline = DiduzCharts::TrendlineSpec::linear();
        f.objects()[1].payload = ChartPayload::encode(value).value();
    }
    TestSupport::TempDir dir;
    const auto bytes = f.save().data;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before soffice opens it.
    std::ofstream(dir.path / "book.xlsx", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // HOME points into the temporary folder because LibreOffice keeps its profile there; the run
    // then neither uses nor changes the user's own profile.
    const std::string command = "cd '" + dir.path.string() + "' && HOME='" + dir.path.string() +
                                "' soffice --headless --norestore --convert-to ods --outdir out book.xlsx >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // ZELK_KEEP names where to keep the converted file for a look. The copy has no overwrite
    // option, so it throws if that file already exists.
    if (const char* keep = std::getenv("ZELK_KEEP")) std::filesystem::copy(dir.path / "out" / "book.ods", keep);
    std::ifstream in(dir.path / "out" / "book.ods", std::ios::binary);
    // The extra parentheses round the first iterator stop the line from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> ods((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto parts = DiduzIO::XLSXTesting::unzip(ods);
    std::string classes;
    // An OpenDocument file is a ZIP too, with each embedded chart's content.xml in a folder of its
    // own. The leading slash in the test leaves out the sheet's content.xml at the root.
    for (const auto& [name, text] : parts)
        if (name.ends_with("/content.xml") && contains(text, "<chart:chart"))
            for (const char* c : {"chart:bar", "chart:scatter", "chart:circle"})
                if (contains(text, std::string("chart:class=\"") + c + "\"")) classes += std::string(c) + " ";
    // Comparing lengths makes the check independent of the order of the parts. The three names
    // with their spaces take 10 + 14 + 13 = 37 characters, so together with the next line this
    // shows that each class was found exactly once.
    EXPECT_EQ(classes.size(), std::string("chart:bar chart:scatter chart:circle ").size()) << classes;
    EXPECT_TRUE(contains(classes, "chart:bar") && contains(classes, "chart:scatter") && contains(classes, "chart:circle")) << classes;
    EXPECT_TRUE(contains(parts.at("content.xml"), "<draw:object")) << "the sheet holds the chart objects";
    bool regression = false;  // the scatter chart's trend line, as LibreOffice names it
    for (const auto& [name, text] : parts)
        if (name.ends_with("/content.xml")) regression = regression || contains(text, "chart:regression-curve");
    EXPECT_TRUE(regression);
    // openpyxl reads the trend line and the x values of the scatter series.
    const std::string script = "import sys, openpyxl; ws = openpyxl.load_workbook(sys.argv[1])['Data']; "
                               "s = [c for c in ws._charts if c.tagname == 'scatterChart'][0].series[0]; "
                               "print(s.trendline.trendlineType, s.xVal is not None)";
    // The script stands in double quotes for the shell, so its own strings use single ones. Errors
    // go to the same text file as the output, which lets the assertion show Python's traceback.
    const std::string read = "/usr/bin/python3 -c \"" + script + "\" '" + (dir.path / "book.xlsx").string() + "' > '" +
                             (dir.path / "openpyxl.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(read.c_str()), 0) << TestSupport::readText(dir.path / "openpyxl.txt");
    EXPECT_EQ(TestSupport::readText(dir.path / "openpyxl.txt"), "linear True\n");
}
