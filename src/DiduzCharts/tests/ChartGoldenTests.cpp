/*
 * Draws whole charts from fixed specs and data and compares the result with stored references, as
 * pictures and as SVG text. The suite pins the fonts once, and every test is skipped when that did
 * not succeed, because glyph shapes and text widths enter both outputs. Most tests fill a spec and
 * its data and pass them to a shared check, which renders the picture first and then the SVG of
 * the same chart. The sample tests at the end render through a data source instead and compare
 * pictures only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCharts/Samples/ChartSamples.hpp"
#include "DiduzCharts/tests/ChartTestSupport.hpp"
#include "DiduzCharts/tests/GoldenImage.hpp"

using namespace DiduzCharts;
using namespace ChartTesting;
using DiduzCore::RGBA;

namespace {

// When this directory is missing, the tests are skipped rather than failed, so a run that reports
// only skips has compared nothing.
const char* fontDir = "/usr/share/fonts/truetype/liberation2";

// Whole charts drawn with the pinned fonts and compared with committed pictures; set
// ZELK_UPDATE_GOLDEN=1 to write them anew.
class ChartGoldenTest : public ::testing::Test {
  protected:
    // Runs once, before the first test. The directory is tested first, so pinFonts is never called
    // with a path that does not exist.
    static void SetUpTestSuite() { pinned = std::filesystem::exists(fontDir) && PangoTextMeasurer::pinFonts(fontDir); }
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so no chart is drawn with
        // whatever fonts the machine happens to have.
        if (!pinned) GTEST_SKIP() << "no Liberation fonts";
    }
    // The name must carry an extension: everything from its last dot on is replaced, so
    // "chart-radar.png" also names "chart-radar.svg".
    static void expectChart(const ChartSpec& spec, const ChartData& data, const std::string& name,
                            Size size = {420, 270}) {
        auto png = ChartRenderer::pngData(spec, data, size, 1);
        // This leaves only expectChart, not the calling test. Without picture data the SVG
        // comparison is dropped too, but a test with several charts goes on to the next one.
        ASSERT_TRUE(png);
        expectMatchesGolden(*png, name);
        // The same chart as SVG, kept beside its picture.
        expectSVG(spec, data, name.substr(0, name.rfind('.')) + ".svg", size);
    }
    // SVG is text: compared exactly, so that any moved mark or label shows in the diff.
    static void expectSVG(const ChartSpec& spec, const ChartData& data, const std::string& name, Size size = {420, 270}) {
        const std::string svg = ChartRenderer::svgString(spec, data, size);
        const std::string golden = std::string(ZELK_TEST_FIXTURES) + "/" + name;
        // The mere presence of the variable counts, whatever its value. The temporary stream is
        // closed at the end of this statement, so the read below already sees the new text. Binary
        // mode keeps line ends as they were produced, which an exact comparison needs.
        if (std::getenv("ZELK_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << svg;
        const auto want = readFile(golden);
        EXPECT_EQ(svg, std::string(want.begin(), want.end())) << name;
    }
    // Stays false until the suite has been set up; each test reads it in SetUp.
    static inline bool pinned = false;
};

// Builds data over four fixed quarters. Each series should bring four values, one per quarter;
// nothing here checks that.
ChartData quarters(std::vector<std::pair<std::string, Values>> series) {
    ChartData d;
    d.categories = {"Q1", "Q2", "Q3", "Q4"};
    for (auto& [name, values] : series) d.series.push_back(seriesData(name, values));
    return d;
}

}  // namespace

TEST_F(ChartGoldenTest, GroupedColumnsWithLabels) {
    ChartSpec spec = specFor(ChartKind::column, 3);
    spec.title = "Revenue by region";
    spec.yAxis.title = "Revenue";
    spec.options.dataLabels.show = true;
    // South's −12 in Q2 is the only negative value, so this picture covers a column that hangs
    // below the zero line and the label that goes with it.
    expectChart(spec, quarters({{"North", {42, 55, 61, 70}}, {"South", {30, -12, 25, 38}}, {"West", {18, 24, 33, 29}}}),
                "chart-columns-grouped.png");
}

TEST_F(ChartGoldenTest, StackedHorizontalBars) {
    ChartSpec spec = specFor(ChartKind::bar, 2);
    spec.title = "Head count";
    // Stacking adds the series up, so the value axis has to reach 160 + 60 = 220 for Q4, not just
    // the largest single value of 160.
    spec.options.stacking = StackMode::stacked;
    spec.options.dataLabels.show = true;
    expectChart(spec, quarters({{"Staff", {120, 135, 150, 160}}, {"Contractors", {40, 35, 52, 60}}}),
                "chart-bars-stacked.png");
}

TEST_F(ChartGoldenTest, LinesWithMarkersGapAndAnnotations) {
    ChartSpec spec = specFor(ChartKind::line, 2);
    spec.title = "Weekly visitors";
    spec.subtitle = "Target band and launch day";
    // Only the second series is dashed, so a style that leaked to the other line would show in the
    // picture.
    spec.series[1].style.dash = LineDash::dash;
    Annotation band;
    band.kind = AnnotationKind::band;
    // The band covers the values from 300 to 400, which the Web line enters on Thursday with 390
    // and leaves on Friday with 420.
    band.value = 300;
    band.value2 = 400;
    band.text = "Target";
    Annotation ref;
    ref.kind = AnnotationKind::referenceLine;
    ref.orientation = AnnotationOrientation::vertical;
    ref.value = 3;
    ref.text = "Launch";
    spec.annotations = {band, ref};
    ChartData d;
    d.categories = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // Wednesday is missing, not zero: the line has to show a gap there, while App has a value for
    // each day.
    d.series.push_back(seriesData("Web", {210, 260, std::nullopt, 390, 420, 380, 450}));
    d.series.push_back(seriesData("App", {120, 150, 170, 240, 260, 300, 310}));
    expectChart(spec, d, "chart-lines-annotated.png");
}

TEST_F(ChartGoldenTest, StackedAreas) {
    ChartSpec spec = specFor(ChartKind::area, 3);
    spec.title = "Energy mix";
    // The three values of each year add up to 100 (2018: 50 + 30 + 20), so the shares drawn equal
    // the numbers below and the picture can be checked by eye.
    spec.options.stacking = StackMode::percent;
    spec.options.smoothing = true;
    ChartData d;
    // Yields eight categories, 2018 to 2025 inclusive, to match the eight values of each series.
    for (int year = 2018; year <= 2025; ++year) d.categories.push_back(std::to_string(year));
    d.series.push_back(seriesData("Coal", {50, 46, 41, 38, 33, 29, 25, 20}));
    d.series.push_back(seriesData("Gas", {30, 31, 33, 32, 33, 32, 30, 29}));
    d.series.push_back(seriesData("Renewables", {20, 23, 26, 30, 34, 39, 45, 51}));
    expectChart(spec, d, "chart-areas-percent.png");
}

TEST_F(ChartGoldenTest, ScatterWithTrendAndErrorBars) {
    ChartSpec spec = specFor(ChartKind::scatter, 1);
    spec.title = "Dose and response";
    spec.xAxis.title = "Dose";
    spec.yAxis.title = "Response";
    spec.legend.showForSingleSeries = true;
    // The trend line is absent until assigned, so this has to come before the two settings made
    // through the arrow.
    spec.series[0].trendline = TrendlineSpec{};
    spec.series[0].trendline->showEquation = true;
    spec.series[0].trendline->showR2 = true;
    spec.series[0].errorBars = ErrorBarSpec{};
    ChartData d;
    d.series.push_back(seriesData("Trial", {1.2, 2.1, 2.8, 4.2, 4.9, 6.1, 6.8}));
    d.series[0].x = {1, 2, 3, 4, 5, 6, 7};
    d.series[0].errorPlus = {0.4, 0.3, 0.5, 0.4, 0.6, 0.4, 0.5};
    // Equal arrays make the bars symmetric: the first point, 1.2 with an error of 0.4, reaches
    // from 0.8 to 1.6.
    d.series[0].errorMinus = d.series[0].errorPlus;
    expectChart(spec, d, "chart-scatter-trend.png");
}

TEST_F(ChartGoldenTest, Bubbles) {
    ChartSpec spec = specFor(ChartKind::bubble, 2);
    spec.title = "Markets";
    spec.xAxis.title = "Growth (%)";
    spec.yAxis.title = "Margin (%)";
    ChartData d;
    d.series.push_back(seriesData("Retail", {12, 18, 9}));
    // x, values and size are paired by index: the second Retail bubble sits at x 5, y 18 and has
    // size 90. The three lists must stay equally long.
    d.series[0].x = {2, 5, 8};
    d.series[0].size = {40, 90, 20};
    d.series.push_back(seriesData("Online", {22, 15, 26}));
    d.series[1].x = {4, 7, 10};
    d.series[1].size = {60, 30, 100};
    expectChart(spec, d, "chart-bubbles.png");
}

TEST_F(ChartGoldenTest, PieWithOutsideLabels) {
    ChartSpec spec = specFor(ChartKind::pie, 1);
    spec.title = "Browser share";
    ChartData d;
    d.categories = {"Chrome", "Safari", "Edge", "Firefox", "Opera", "Other"};
    // The shares add up to 100, so each percentage equals its value. The slices of 2.4 and 3.1 are
    // thin, which makes room for their labels hard to find.
    d.series.push_back(seriesData("Share", {64.7, 18.6, 5.2, 3.1, 2.4, 6.0}));
    expectChart(spec, d, "chart-pie-labels.png");
}

TEST_F(ChartGoldenTest, DonutWithTotalAndLegend) {
    ChartSpec spec = specFor(ChartKind::donut, 1);
    spec.title = "Budget";
    spec.options.pieLabelMode = PieLabelMode::percent;
    spec.legend.position = LegendPosition::right;
    ChartData d;
    d.categories = {"Rent", "Salaries", "Travel", "Equipment"};
    // The total is 9000, so Salaries comes to 5400 / 9000 = 60 percent.
    d.series.push_back(seriesData("Cost", {1200, 5400, 800, 1600}));
    expectChart(spec, d, "chart-donut-total.png");
}

// Calls the text comparison directly, so these two charts have no reference picture.
TEST_F(ChartGoldenTest, SVGOfColumnsAndPie) {
    ChartSpec columns = specFor(ChartKind::column, 2);
    columns.title = "Revenue by region";
    columns.options.dataLabels.show = true;
    expectSVG(columns, quarters({{"North", {42, 55, 61, 70}}, {"South", {30, -12, 25, 38}}}), "chart-columns.svg");
    ChartSpec pie = specFor(ChartKind::pie, 1);
    ChartData d;
    d.categories = {"Chrome", "Safari", "Edge", "Other"};
    d.series.push_back(seriesData("Share", {64.7, 18.6, 5.2, 11.5}));
    expectSVG(pie, d, "chart-pie.svg");
}

TEST_F(ChartGoldenTest, WaterfallWithTotals) {
    ChartSpec spec = specFor(ChartKind::waterfall, 1);
    spec.title = "Cash flow";
    // Positions count from zero, so these are Opening and Closing. Closing has no value of its own
    // and takes the running sum: 120 + 80 + 35 − 90 − 25 = 120.
    spec.options.waterfallTotals = {0, 5};
    spec.options.dataLabels.show = true;
    ChartData d;
    d.categories = {"Opening", "Sales", "Services", "Salaries", "Rent", "Closing"};
    d.series.push_back(seriesData("Cash", {120, 80, 35, -90, -25, std::nullopt}));
    expectChart(spec, d, "chart-waterfall.png");
}

TEST_F(ChartGoldenTest, CandlesticksWithMovingLine) {
    ChartSpec spec = specFor(ChartKind::candlestick, 2);
    spec.title = "Share price";
    ChartData d;
    SeriesData s;
    s.name = "Price";
    // The four price lists are read by index. The candles at positions 1, 3 and 6 close below
    // their opening and the other five close above it, so both directions appear.
    s.open = {20, 21.5, 21, 23, 22.5, 24, 25.5, 25};
    s.high = {22, 22.5, 23.5, 24, 24.5, 26, 26.5, 27};
    s.low = {19.5, 20.5, 20.5, 22, 21.5, 23.5, 24.5, 24};
    s.close = {21.5, 21, 23, 22.5, 24, 25.5, 25, 26.5};
    d.series.push_back(s);
    // This series has plain values and no prices, which is what sets the moving line apart from
    // the candles.
    d.series.push_back(seriesData("Average", {21, 21.2, 21.8, 22.3, 22.8, 23.5, 24.4, 25.2}));
    // Weekday names repeat across the two weeks. The second Mon must stay a candle of its own and
    // not fall together with the first.
    d.categories = {"Mon", "Tue", "Wed", "Thu", "Fri", "Mon", "Tue", "Wed"};
    expectChart(spec, d, "chart-candlesticks.png");
}

TEST_F(ChartGoldenTest, HeatmapWithColorBar) {
    ChartSpec spec = specFor(ChartKind::heatmap, 1);
    spec.title = "Orders by weekday and hour";
    spec.options.heatmapCellLabels = true;
    ChartData d;
    d.categories = {"9", "10", "11", "12", "13", "14"};
    d.rowLabels = {"Mon", "Tue", "Wed", "Thu", "Fri"};
    // One row per row label and one column per category. The missing number is Thu at 11, which
    // has to be left out rather than coloured as zero.
    d.matrix = {{3, 8, 12, 15, 9, 4}, {2, 6, 14, 18, 11, 5}, {4, 9, 16, 21, 13, 6}, {3, 7, std::nullopt, 17, 10, 4},
                {1, 4, 8, 11, 7, 2}};
    expectChart(spec, d, "chart-heatmap.png");
}

TEST_F(ChartGoldenTest, HistogramAndBoxes) {
    ChartSpec histogram = specFor(ChartKind::histogram, 2);
    histogram.title = "Delivery times";
    Values early, late;
    for (int i = 0; i < 60; ++i) {
        // Sine and cosine spread the values without a random generator, so each run gets the same
        // numbers. Early stays within 4 to 20 and late within 13 to 26, so the two histograms
        // overlap.
        early.push_back(10 + 6 * std::sin(i * 0.7) + (i % 5));
        late.push_back(18 + 5 * std::cos(i * 0.9) + (i % 4));
    }
    ChartData d;
    d.series = {seriesData("Morning", early), seriesData("Evening", late)};
    expectChart(histogram, d, "chart-histogram.png");
    ChartSpec boxes = specFor(ChartKind::boxPlot, 2);
    boxes.title = "Delivery times";
    boxes.options.showMean = true;
    // Added only after the histogram was drawn, so just the box plot and the violins see it. It
    // lies far above the other evening values, which end below 26.
    d.series[1].values.push_back(45);
    expectChart(boxes, d, "chart-boxplot.png");
    ChartSpec violins = specFor(ChartKind::violin, 2);
    violins.title = "Delivery times";
    expectChart(violins, d, "chart-violin.png");
}

TEST_F(ChartGoldenTest, RadarAndTreemap) {
    ChartSpec radar = specFor(ChartKind::radar, 2);
    radar.title = "Team skills";
    ChartData d;
    d.categories = {"Design", "Backend", "Frontend", "Testing", "Operations", "Support"};
    d.series = {seriesData("Team A", {8, 6, 7, 5, 4, 9}), seriesData("Team B", {5, 9, 4, 8, 7, 3})};
    expectChart(radar, d, "chart-radar.png");
    ChartSpec treemap = specFor(ChartKind::treemap, 1);
    treemap.title = "Storage by folder";
    // The folder sizes are deliberately not in descending order in the list: Videos, the largest,
    // comes second.
    ChartData t;
    t.categories = {"Photos", "Videos", "Music", "Documents", "Apps", "Mail", "Other"};
    t.series = {seriesData("GB", {120, 260, 45, 30, 80, 12, 6})};
    expectChart(treemap, t, "chart-treemap.png");
}

// A log axis writes its lower ticks as plain numbers up to 10000 and only the upper ones with exponents,
// and marks only the ticks it labels (the publication theme draws tick marks).
TEST_F(ChartGoldenTest, LogAxisLabelsEachTickByItsValue) {
    ChartSpec spec = specFor(ChartKind::line, 1);
    spec.theme = ChartTheme::publication();
    spec.title = "Downloads (log scale)";
    spec.yAxis.scale = AxisScale::log10;
    ChartData d;
    d.categories = {"2019", "2020", "2021", "2022", "2023", "2024", "2025"};
    // The values span more than five powers of ten, enough for both plain and exponent labels to
    // appear on the axis. A log scale needs them all to be positive.
    d.series.push_back(seriesData("Downloads", {12, 140, 2100, 18000, 240000, 1.9e6, 3.1e6}));
    expectChart(spec, d, "chart-log-axis.png");
}

// Totals of five digits beside changes of four: each label is written for its own value, so the totals
// are grouped (18,400) and the changes are not (−7100).
TEST_F(ChartGoldenTest, WaterfallLabelsEachByItsValue) {
    ChartSpec spec = specFor(ChartKind::waterfall, 1);
    spec.title = "Budget";
    spec.options.waterfallTotals = {0, 4};
    spec.options.dataLabels.show = true;
    ChartData d;
    d.categories = {"Start", "Grants", "Staff", "Travel", "End"};
    // End has no value and becomes 18400 + 5200 − 7100 − 950 = 15550, again a total of five
    // digits.
    d.series.push_back(seriesData("EUR", {18400, 5200, -7100, -950, std::nullopt}));
    expectChart(spec, d, "chart-waterfall-labels.png");
}

// Ten tiles on a palette of nine: the tenth is a lighter form of the first colour, not the same colour.
TEST_F(ChartGoldenTest, TreemapOfTenTiles) {
    ChartSpec spec = specFor(ChartKind::treemap, 1);
    spec.title = "Sales by region";
    ChartData d;
    d.categories = {"North", "South", "East", "West", "Centre", "Coast", "Hills", "Lakes", "Plains", "Islands"};
    // All ten values are needed: with nine or fewer no tile would go past the end of the palette.
    d.series = {seriesData("Sales", {90, 80, 70, 60, 50, 45, 40, 35, 30, 28})};
    expectChart(spec, d, "chart-treemap-ten.png");
}

TEST_F(ChartGoldenTest, FilledContour) {
    ChartSpec spec = specFor(ChartKind::contour, 1);
    spec.title = "Elevation";
    ChartData d;
    for (int r = 0; r < 24; ++r) {
        std::vector<std::optional<double>> row;
        for (int c = 0; c < 32; ++c) {
            const double x = (c - 16) / 6.0, y = (r - 12) / 5.0;
            // Two smooth hills. The higher one peaks near 100 at row 12, column 16; the lower one
            // is centred at row 7, close to column 27, where both terms together give about 51.
            row.push_back(100 * std::exp(-(x * x + y * y) / 2) + 40 * std::exp(-((x - 1.8) * (x - 1.8) + (y + 1) * (y + 1))));
        }
        d.matrix.push_back(row);
    }
    expectChart(spec, d, "chart-contour.png");
}

TEST_F(ChartGoldenTest, GallerySamples) {
    LiteralDataSource source;
    // Only the first entry spells out std::pair. It fixes the element type, to which the braced
    // entries after it are converted.
    for (auto [kind, name] : {std::pair{ChartKind::timeSeries, "sample-timeseries.png"}, {ChartKind::combo, "sample-combo.png"},
                              {ChartKind::column, "sample-column.png"}, {ChartKind::scatter, "sample-scatter.png"}}) {
        const ChartSpec spec = ChartSamples::sample(kind, ChartTheme::light());
        auto png = ChartRenderer::pngData(spec, source, {520, 320}, 1);
        ASSERT_TRUE(png);
        expectMatchesGolden(*png, name);
    }
}

TEST_F(ChartGoldenTest, SurfaceSample) {
    LiteralDataSource source;
    ChartSpec spec = ChartSamples::sample(ChartKind::surface3D, ChartTheme::light());
    auto png = ChartRenderer::pngData(spec, source, {520, 360}, 1);
    ASSERT_TRUE(png);
    expectMatchesGolden(*png, "sample-surface.png");
}

TEST_F(ChartGoldenTest, ExtraSamples) {
    LiteralDataSource source;
    for (const auto& [name, spec] : ChartSamples::extras()) {
        // Names outside this list are passed over without a failure, so a further sample is
        // compared only once its name is added here and its picture is stored.
        if (name != "extra-loglog" && name != "extra-diverging-bars" && name != "extra-correlation" &&
            name != "extra-rotated-labels")
            continue;
        auto png = ChartRenderer::pngData(spec, source, {520, 340}, 1);
        ASSERT_TRUE(png);
        expectMatchesGolden(*png, name + ".png");
    }
}
