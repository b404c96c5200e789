/*
 * Tests the space a chart gives to its padding, title, subtitle and legend, and what is left for
 * the plot. Most cases use a measurer with fixed character sizes, so the expected rectangles
 * follow from simple sums. SceneBuilder is used in a set order: prepareFrame reserves the outer
 * parts and returns the plot rectangle, the content is drawn, and finishFrame adds a legend that
 * lies inside the plot. The golden test runs the same steps on a real canvas with pinned fonts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "DiduzCharts/Canvas/CairoChartCanvas.hpp"
#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "DiduzCharts/tests/GoldenImage.hpp"
#include "Platform/Text/Unicode.hpp"

using namespace DiduzCharts;
using DiduzCore::RGBA;

namespace {

// Every character is 5 points wide, 8 up and 2 down: legend rows are 15 points high.
class FixedMeasurer : public TextMeasurer {
  public:
    // Counting graphemes rather than bytes keeps a character such as an accented letter at 5
    // points, however long its encoding.
    TextMetrics measure(std::string_view text, const ChartFont&) const override {
        return {5.0 * static_cast<double>(Platform::graphemeCount(text)), 8, 2};
    }
};
const FixedMeasurer measurer;

LegendEntry entry(std::string label, std::optional<std::int64_t> series = std::nullopt) {
    LegendEntry e;
    e.label = std::move(label);
    e.color = RGBA::hex(0x2E6FDB);
    e.seriesIndex = series;
    return e;
}

ChartSpec withSeries(int n) {
    ChartSpec spec;
    for (int i = 0; i < n; ++i) spec.series.emplace_back();
    // Without padding the frames start at the edge of the canvas, which keeps the expected numbers
    // short.
    spec.theme.padding = 0;
    return spec;
}

}  // namespace

TEST(ChartFrameTest, PaddingAndTitleBlock) {
    ChartSpec spec;
    spec.theme.fonts.tickLabel = 10;
    SceneBuilder b(spec, {}, {300, 200}, measurer);
    EXPECT_EQ(b.prepareFrame({}), (Rect{12, 12, 276, 176}));  // p = min(15, 12)

    spec.title = "Revenue";
    spec.subtitle = "by quarter";
    SceneBuilder titled(spec, {}, {300, 200}, measurer);
    Rect plot = titled.prepareFrame({});
    ASSERT_TRUE(titled.layout.titleFrame && titled.layout.subtitleFrame);
    // "Revenue" has 7 characters, so the frame is 7 × 5 = 35 wide and 8 + 2 = 10 high.
    EXPECT_EQ(*titled.layout.titleFrame, (Rect{12, 12, 35, 10}));
    EXPECT_EQ(plot.y, 12 + 12 + 12 + 8);  // two lines of 10 + 2, then 0.8 × 10
    SceneBuilder low(spec, {}, {300, 90}, measurer);
    low.prepareFrame({});
    EXPECT_TRUE(low.layout.titleFrame);
    EXPECT_FALSE(low.layout.subtitleFrame);  // no subtitle below a height of 100
    SceneBuilder tiny(spec, {}, {300, 40}, measurer);
    // Even where 40 points leave no room for a title, prepareFrame must return a usable plot
    // rectangle with a legend requested.
    EXPECT_FALSE(tiny.prepareFrame({entry("a", 0), entry("b", 1)}).isNull());
    EXPECT_FALSE(tiny.layout.titleFrame);
}

TEST(ChartFrameTest, LegendPositions) {
    SceneBuilder single(withSeries(1), {}, {400, 300}, measurer);
    // One series needs no legend by default; showForSingleSeries brings it back.
    EXPECT_EQ(single.resolvedLegendPosition({entry("Sales", 0)}, 400), LegendPosition::none);
    ChartSpec shown = withSeries(1);
    shown.legend.showForSingleSeries = true;
    EXPECT_EQ(SceneBuilder(shown, {}, {400, 300}, measurer).resolvedLegendPosition({entry("Sales", 0)}, 400),
              LegendPosition::top);

    SceneBuilder b(withSeries(3), {}, {400, 300}, measurer);
    // Items of 20 + 20 points and 14 apart: 150 points hold three per row.
    std::vector<LegendEntry> six;
    for (int i = 0; i < 6; ++i) six.push_back(entry("abcd", i));
    // Three items take 3 × 40 + 2 × 14 = 148 points, a fourth would need 202. Six items fill two
    // rows and stay on top, the seventh opens a third row and moves the legend to the right.
    EXPECT_EQ(b.flowRows(six, 150).size(), 2u);
    EXPECT_EQ(b.resolvedLegendPosition(six, 150), LegendPosition::top);
    six.push_back(entry("abcd", 6));
    EXPECT_EQ(b.flowRows(six, 150).size(), 3u);
    EXPECT_EQ(b.resolvedLegendPosition(six, 150), LegendPosition::right);
    // An empty list still yields one row, so the number of rows does not tell whether there are
    // entries.
    EXPECT_EQ(b.flowRows({}, 100).size(), 1u);
    EXPECT_EQ(SceneBuilder(withSeries(3), {}, {130, 300}, measurer).resolvedLegendPosition(six, 130),
              LegendPosition::none);
}

TEST(ChartFrameTest, OutsideLegends) {
    ChartSpec spec = withSeries(2);
    spec.legend.position = LegendPosition::right;
    SceneBuilder right(spec, {}, {400, 300}, measurer);
    Rect plot = right.prepareFrame({entry("twelve chars", 0), entry("b", 1)});
    // The longest label sets the strip: 12 × 5 + 20 = 80. The plot keeps 400 - 80 - 12 = 308, and
    // the strip starts at 308 + 12 = 320.
    EXPECT_EQ(plot, (Rect{0, 0, 308, 300}));  // a strip of 80 + 12
    ASSERT_EQ(right.layout.legend.size(), 2u);
    EXPECT_EQ(right.layout.legend[1].frame, (Rect{320, 15, 80, 15}));

    spec.legend.position = LegendPosition::bottom;
    std::vector<LegendEntry> many;
    for (int i = 0; i < 12; ++i) many.push_back(entry("abcdefghijklmnopqrstuvwxyz", i));
    SceneBuilder bottom(spec, {}, {400, 100}, measurer);
    Rect rest = bottom.prepareFrame(many);
    // 0.3 × 100 / 15 = 2 rows of 2 entries (150 + 14 + 150 fits in 400, a third does not).
    EXPECT_EQ(bottom.layout.legend.size(), 4u);
    // Two rows of 15 and a gap of 6 leave 100 - 30 - 6 = 64 for the plot; the legend starts at 70.
    // The eight entries that do not fit are left out of the layout.
    EXPECT_EQ(rest, (Rect{0, 0, 400, 64}));
    EXPECT_EQ(bottom.layout.legend[0].frame, (Rect{0, 70, 150, 15}));
    EXPECT_EQ(bottom.layout.legend[1].frame.x, 164);
}

TEST(ChartFrameTest, InsideLegendAndSwatches) {
    ChartSpec spec = withSeries(2);
    spec.legend.position = LegendPosition::insideTopRight;
    SceneBuilder b(spec, {}, {400, 300}, measurer);
    LegendEntry thick = entry("Revenue", 0);
    thick.swatch.kind = LegendSwatch::Line{LineDash::dash, MarkerShape::none, 4};
    LegendEntry thin = entry("Cost", 1);
    thin.swatch.kind = LegendSwatch::Line{LineDash::solid, MarkerShape::square, 0.1};
    // An inside legend takes nothing from the plot. It waits until finishFrame, so that it is
    // drawn over the content.
    Rect plot = b.prepareFrame({thick, thin});
    EXPECT_EQ(plot, (Rect{0, 0, 400, 300}));
    EXPECT_TRUE(b.layout.legend.empty());
    b.finishFrame(plot);
    // The box adds 12 to the column's width and 8 to the height of two 14-point rows, which gives
    // 67 × 36.
    ASSERT_EQ(b.layout.legend.size(), 2u);
    // Column 55 (label 35 + 20), box 67 wide, 8 inside the top-right corner.
    EXPECT_EQ(*b.layout.legendFrame, (Rect{400 - 8 - 67, 8, 67, 2 * 14 + 8}));
    std::vector<double> widths;
    for (const DrawOp& op : b.ops)
        if (const auto* s = std::get_if<DrawOps::Stroke>(&op)) widths.push_back(s->style.width);
    // Swatch line widths are held between 0.5 and 2.5: the 4 comes down to 2.5 and the 0.1 goes up
    // to 0.5.
    EXPECT_EQ(widths, (std::vector<double>{0.6, 2.5, 0.5}));  // box, then the clamped swatches
    b.finishFrame(plot);  // nothing pending any more
    EXPECT_EQ(b.layout.legend.size(), 2u);
}

TEST(ChartFrameTest, EmptyNote) {
    SceneBuilder b(withSeries(0), {}, {400, 300}, measurer);
    // The text needs 14 × 5 = 70 points. In a 30-point plot it is recorded as a note but not
    // drawn; in a 200-point plot it is centred at (200 - 70) / 2 = 65 and (100 - 10) / 2 = 45.
    b.drawEmptyNote("No data series", {0, 0, 30, 100});
    EXPECT_EQ(b.layout.notes, std::vector<std::string>{"No data series"});
    EXPECT_TRUE(b.layout.textFrames.empty());
    b.drawEmptyNote("No data series", {0, 0, 200, 100});
    ASSERT_EQ(b.layout.textFrames.size(), 1u);
    EXPECT_EQ(b.layout.textFrames[0].frame, (Rect{65, 45, 70, 10}));
    EXPECT_EQ(b.layout.textFrames[0].role, ChartTextRole::annotation);
}

// The frame of a chart drawn with real fonts, compared with a committed picture; set
// ZELK_UPDATE_GOLDEN=1 to write it anew.
TEST(ChartFrameTest, GoldenFrame) {
    const char* fonts = "/usr/share/fonts/truetype/liberation2";
    if (!std::filesystem::exists(fonts) || !PangoTextMeasurer::pinFonts(fonts)) GTEST_SKIP() << "no Liberation fonts";
    ChartSpec spec = withSeries(3);
    spec.title = "Quarterly revenue by region";
    spec.subtitle = "Thousands of euros, 2024";
    // Undoes the zero padding from withSeries, so the picture shows the theme's own default.
    spec.theme.padding.reset();
    std::vector<LegendEntry> legend{entry("North", 0), entry("South", 1), entry("East", 2)};
    legend[0].swatch.kind = LegendSwatch::Line{LineDash::solid, MarkerShape::circle, 1.8};
    legend[1].color = RGBA::hex(0xF08C2E);
    legend[1].swatch.kind = LegendSwatch::Marker{MarkerShape::diamond};
    legend[2].color = RGBA::hex(0x2BA471);
    auto png = CairoChartCanvas::png({360, 220}, 2, [&](ChartCanvas& canvas) {
        // The canvas serves as the text measurer as well, so the layout is made with the same font
        // metrics as the drawing.
        SceneBuilder b(spec, {}, {360, 220}, canvas);
        Rect plot = b.prepareFrame(legend);
        b.drawEmptyNote("No data series", plot);
        b.finishFrame(plot);
        // Turning the builder into a scene consumes it, so this has to come last.
        std::move(b).scene().draw(canvas);
    });
    ASSERT_TRUE(png);
    ChartTesting::expectMatchesGolden(*png, "frame-title-legend.png");
}
