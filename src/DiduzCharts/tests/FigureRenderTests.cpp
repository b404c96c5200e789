/*
 * Tests how a figure, a grid of charts on one page, is described, laid out, drawn and exported.
 * The specification test checks labels, sizes in points and millimetres, and a round trip through
 * a sheet object. The layout test calls placePanels with a fixed text measurer, so expected frames
 * can be worked out by hand. The scene tests build whole charts from literal data and look at
 * shared axes, hit testing and SVG, PNG and PDF output; the golden one compares pixels and
 * therefore needs pinned fonts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Figure/FigureRenderer.hpp"
#include "DiduzCharts/Figure/FigureTemplates.hpp"
#include "DiduzCharts/Samples/ChartSamples.hpp"
#include "DiduzCharts/tests/ChartTestSupport.hpp"
#include "DiduzCharts/tests/GoldenImage.hpp"

using namespace DiduzCharts;
using namespace ChartTesting;

namespace {

const FixedMeasurer measurer;

// The x axis gets a title so that the shared-axis test can tell which panel keeps it.
ChartSpec lineChart(std::vector<double> x, std::vector<double> y, std::string title = {}) {
    ChartSpec c;
    c.kind = ChartKind::line;
    c.title = std::move(title);
    SeriesSpec s;
    s.values = DataRef::literal(std::move(y));
    s.x = DataRef::literal(std::move(x));
    c.series = {s};
    c.xAxis.title = "Time";
    return c;
}

FigurePanel panel(std::int64_t row, std::int64_t col, ChartSpec chart = {}, std::string label = {}) {
    FigurePanel p;
    p.row = row;
    p.col = col;
    p.chart = std::move(chart);
    p.label = std::move(label);
    return p;
}

}  // namespace

TEST(FigureSpecTest, LabelsTypographyAndPanels) {
    for (auto [style, want] : {std::pair{PanelLabelStyle::parenLower, std::vector<std::string>{"(a)", "(b)", "(z)", "(aa)"}},
                               {PanelLabelStyle::upper, {"A", "B", "Z", "AA"}},
                               {PanelLabelStyle::none, {"", "", "", ""}}}) {
        std::vector<std::string> got;
        // Letters count like spreadsheet columns, without a zero digit: 25 is the last single
        // letter and 26 starts the pairs. One or two letters give 26 + 26 × 26 = 702 labels, so
        // index 701 is "zz" and 702 is "aaa".
        for (std::int64_t i : {0, 1, 25, 26}) got.push_back(panelLabel(style, i));
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(panelLabel(PanelLabelStyle::lower, 701), "zz");
    EXPECT_EQ(panelLabel(PanelLabelStyle::lower, 702), "aaa");
    const ChartTypography t = FigureTypography{}.chartTypography();
    EXPECT_DOUBLE_EQ(t.tickLabel, 8);
    EXPECT_DOUBLE_EQ(t.title, 10);
    EXPECT_DOUBLE_EQ(t.panelLabel, 12 * 8 / 9.5);

    FigureSpec f;
    f.rows = 2;
    f.cols = 3;
    // Panels fill row by row and charts beyond the grid are dropped: 2 × 3 cells take six of the
    // eight, and index 4 lands at row 4 / 3 = 1, column 4 % 3 = 1.
    f.setPanels(std::vector<ChartSpec>(8));
    ASSERT_EQ(f.panels.size(), 6u);
    EXPECT_EQ(f.panels[4].row, 1);
    EXPECT_EQ(f.panels[4].col, 1);
    // 480 points at 72 / 25.4 points per millimetre are about 169.33 mm.
    EXPECT_NEAR(FigureSpec{}.widthMM(), 480 / (72 / 25.4), 1e-9);
    EXPECT_EQ(FigureExportPreset{}.scale(), 300.0 / 72);
    const auto object = f.sheetObject(std::nullopt, 1, 2);
    EXPECT_EQ(object.name, "Figure");
    ASSERT_TRUE(FigureSpec::fromSheetObject(object));
    EXPECT_EQ(FigureSpec::fromSheetObject(object)->panels.size(), 6u);
}

TEST(FigureLayoutTest, GridHeadersAndClamping) {
    FigureSpec f;
    f.width = 600;
    f.height = 400;
    f.margin = 24;
    f.rows = f.cols = 2;
    f.hGutter = f.vGutter = 12;
    f.panelLabelStyle = PanelLabelStyle::lower;
    f.panels = {panel(0, 0), panel(1, 1, {}, "X"), panel(5, 0), panel(0, 1)};
    f.panels[2].rowSpan = 0;
    const auto placed = FigureRenderer::placePanels(f, measurer);
    ASSERT_EQ(placed.panels.size(), 4u);
    // A cell is (600 - 2 × 24 - 12) / 2 = 270 wide and (400 - 2 × 24 - 12) / 2 = 170 high, so the
    // second column starts at 24 + 270 + 12 = 306 and the second row at 24 + 170 + 12 = 206.
    EXPECT_EQ(placed.panels[1].frame, (Rect{306, 206, 270, 170}));
    EXPECT_EQ(placed.panels[2].frame.y, 206);  // row 5 pulled into the last row
    std::vector<std::string> labels;
    for (const auto& p : placed.panels) labels.push_back(p.label);
    // A panel's own label uses up no letter: after "a" and "X" the third panel gets "b".
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "X", "b", "c"}));
    // A label reserves a header even without a chart title.
    EXPECT_GT(placed.panels[0].chartFrame.y, placed.panels[0].frame.y);

    f.panelLabelStyle = PanelLabelStyle::none;
    f.panels = {panel(0, 0)};
    // With neither label nor title no header is reserved, and the chart takes the whole panel.
    EXPECT_EQ(FigureRenderer::placePanels(f, measurer).panels[0].chartFrame, FigureRenderer::placePanels(f, measurer).panels[0].frame);

    // A long chart title is shortened two characters at a time.
    f.panels = {panel(0, 0, lineChart({1}, {1}, "A very long title that cannot fit"))};
    f.cols = f.rows = 1;
    f.width = 100;
    const auto shortened = FigureRenderer::placePanels(f, measurer);
    ASSERT_EQ(shortened.texts.size(), 1u);
    // The ellipsis is three bytes long in UTF-8, hence the last three bytes of the string.
    EXPECT_EQ(shortened.texts[0].text.substr(shortened.texts[0].text.size() - 3), "\u2026");
    EXPECT_LE(measurer.measure(shortened.texts[0].text, {}).width, 100 - 2 * 24 + 1e-9);

    FigureSpec tiny;
    tiny.width = 8;
    EXPECT_TRUE(FigureRenderer::placePanels(tiny, measurer).texts.empty());
    tiny.width = 480;
    // A grid of no rows and a negative number of columns must still place its panel.
    tiny.rows = 0;
    tiny.cols = -3;
    tiny.panels = {panel(0, 0)};
    EXPECT_EQ(FigureRenderer::placePanels(tiny, measurer).panels.size(), 1u);
}

TEST(FigureSceneTest, SharedAxesHitTestAndExports) {
    FigureSpec f;
    f.rows = 2;
    f.cols = 1;
    f.shareX = true;
    ChartSpec bottom = lineChart({0, 10}, {1, 2});
    bottom.xAxis.max = 12;
    f.panels = {panel(0, 0, lineChart({5, 20}, {1, 2})), panel(1, 0, bottom)};
    LiteralDataSource source;
    const FigureScene s = FigureRenderer::scene(f, source, measurer);
    ASSERT_EQ(s.layout.panels.size(), 2u);
    // The top chart's own x data run from 5 to 20; sharing widens its domain to take in the 0 of
    // the bottom chart. The min and max calls make the check independent of the direction of the
    // scale.
    const auto& top = s.layout.panels[0].chart.xAxis->scale;
    EXPECT_LE(std::min(top.domainMin, top.domainMax), 0);
    EXPECT_GE(std::max(top.domainMin, top.domainMax), 20);
    const auto& low = s.layout.panels[1].chart.xAxis->scale;
    EXPECT_EQ(std::max(low.domainMin, low.domainMax), 12);  // its own max stays
    // In a column of shared x axes the title is kept at the bottom chart and dropped above it.
    EXPECT_TRUE(s.layout.panels[0].chart.xAxis->title.empty());
    EXPECT_EQ(s.layout.panels[1].chart.xAxis->title, "Time");

    const Rect cf = s.layout.panels[1].chartFrame;
    // The hit gives the point relative to the chart frame, so the frame's corner maps to (0, 0).
    // One point higher is outside the chart, though the page continues there.
    const auto hit = s.layout.panel({cf.minX(), cf.minY()});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->second, (Point{0, 0}));
    EXPECT_FALSE(s.layout.panel({cf.minX(), cf.minY() - 1}));

    FigureSpec three;
    three.cols = 3;
    three.setPanels({lineChart({1, 2}, {1, 2}), lineChart({1, 2}, {1, 2}), lineChart({1, 2}, {1, 2})});
    const std::string svg = FigureRenderer::svgString(three, source);
    for (const char* g : {"class=\"panel-0\"", "class=\"panel-1\"", "class=\"panel-2\""}) EXPECT_NE(svg.find(g), std::string::npos);
    three.exportPreset.format = FigureFormat::svg;
    EXPECT_EQ(FigureRenderer::exportData(three, source)->front(), '<');

    FigureSpec page;
    page.width = 432;
    page.height = 288;
    const auto png = FigureRenderer::pngData(page, source);
    ASSERT_TRUE(png);
    const Pixels px = decode(*png);
    // The default export has 300 / 72 pixels per point: 432 points become 1800 pixels and 288
    // become 1200.
    EXPECT_EQ(px.width, 1800);
    EXPECT_EQ(px.height, 1200);
    // A page without a finite size gives an empty result from both exports.
    page.width = INFINITY;
    EXPECT_FALSE(FigureRenderer::pngData(page, source));
    EXPECT_FALSE(FigureRenderer::pdfData(page, source));
}

TEST(FigureSceneTest, GoldenFigure) {
    const char* fonts = "/usr/share/fonts/truetype/liberation2";
    if (!std::filesystem::exists(fonts) || !PangoTextMeasurer::pinFonts(fonts)) GTEST_SKIP() << "no Liberation fonts";
    FigureSpec f;
    f.title = "Quarterly review";
    f.rows = 2;
    f.cols = 2;
    f.width = 640;
    f.height = 440;
    f.setPanels({ChartSamples::sample(ChartKind::line, ChartTheme::light()), ChartSamples::sample(ChartKind::bar, ChartTheme::light()),
                 ChartSamples::sample(ChartKind::pie, ChartTheme::light()), ChartSamples::sample(ChartKind::column, ChartTheme::light())});
    LiteralDataSource source;
    // The explicit scale of 1.0 replaces the preset's, which keeps the stored picture small.
    const auto png = FigureRenderer::pngData(f, source, 1.0);
    ASSERT_TRUE(png);
    expectMatchesGolden(*png, "figure-2x2.png");
}

TEST(FigureTemplatesTest, LookupShapesAndFigures) {
    ASSERT_EQ(FigureTemplates::all().size(), 6u);
    EXPECT_TRUE(FigureTemplates::byId("academic-double"));
    EXPECT_TRUE(FigureTemplates::byId("dashboard"));
    // Ids are matched with their case, so "Dashboard" finds nothing.
    EXPECT_FALSE(FigureTemplates::byId("Dashboard"));
    EXPECT_FALSE(FigureTemplates::byId(""));
    EXPECT_NEAR(FigureTemplates::academicSingleColumn().figure.widthMM(), 89, 1e-9);
    EXPECT_NEAR(FigureTemplates::academicSingleColumn().figure.heightMM(), 64, 1e-9);
    EXPECT_EQ(FigureTemplates::businessPresentation().figure.exportPreset.scale(), 2);
    EXPECT_EQ(FigureTemplates::academicDoubleColumn().figure.exportPreset.scale(), 600.0 / 72);
    // Five charts meet a grid of four cells; the fifth is dropped and index 3 takes the last cell
    // of the 2 × 2 grid.
    const FigureSpec f = FigureTemplates::academicDoubleColumn().makeFigure(std::vector<ChartSpec>(5), "T");
    ASSERT_EQ(f.panels.size(), 4u);
    EXPECT_EQ(f.panels[3].row, 1);
    EXPECT_EQ(f.panels[3].col, 1);
    EXPECT_EQ(f.title, "T");
    // Figures made from one template need different ids, while the template's own figure keeps the
    // same id from call to call.
    EXPECT_NE(f.id, FigureTemplates::academicDoubleColumn().makeFigure({}, "T").id);
    EXPECT_EQ(FigureTemplates::academicDoubleColumn().figure.id, FigureTemplates::academicDoubleColumn().figure.id);
    const FigureSpec d = FigureTemplates::dashboard().makeFigure(std::vector<ChartSpec>(3), "");
    EXPECT_EQ(d.panels[2].row, 0);
    EXPECT_EQ(d.panels[2].col, 2);
    ChartTheme expected = ChartTheme::okabeIto();
    expected.name = "Paper";
    expected.gridWidth = 0.4;
    expected.axisWidth = 0.6;
    expected.lineWidth = 1.2;
    expected.markerSize = 3.6;
    // The whole theme is compared, so a change to another field of the paper theme fails here too.
    EXPECT_EQ(FigureTemplates::paperTheme(), expected);
}
