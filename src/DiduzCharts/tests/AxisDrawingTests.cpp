/*
 * Checks how gridlines and axes are drawn, mostly by inspecting the recorded drawing operations
 * instead of pixels. The tests prepare an axis plan, derive a scale from it for a plot rectangle
 * and pass both to a SceneBuilder, then compare its operations or the returned layout with numbers
 * worked out by hand. Those numbers rest on the fixed text sizes and the shared plot rectangle, so
 * changing either shifts many expectations. The last test goes through the whole cycle with real
 * fonts and compares the picture.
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

// Every character is 5 points wide, 8 up and 2 down.
class FixedMeasurer : public TextMeasurer {
  public:
    TextMetrics measure(std::string_view text, const ChartFont&) const override {
        return {5.0 * static_cast<double>(Platform::graphemeCount(text)), 8, 2};
    }
};
const FixedMeasurer measurer;
// Spans x from 50 to 350 and y from 20 to 220, so one unit of the 0 to 100 bottom axis is 3 points
// wide.
const Rect plot{50, 20, 300, 200};

AxisPlan bottomAxis() {
    AxisPlan p;
    p.edge = AxisEdge::bottom;
    p.lo = 0;
    p.hi = 100;
    for (double v : {0.0, 50.0, 100.0}) p.ticks.push_back({v, v == 0 ? "0" : v == 50 ? "50" : "100", true});
    return p;
}

template <class T>
std::size_t count(const SceneBuilder& b) {
    return static_cast<std::size_t>(std::count_if(b.ops.begin(), b.ops.end(), [](const DrawOp& op) {
        return std::holds_alternative<T>(op);
    }));
}

}  // namespace

TEST(AxisDrawingTest, Gridlines) {
    ChartSpec spec;
    spec.theme.gridStyle = GridStyle::dotted;
    spec.theme.gridColor = RGBA(0x112233C8);  // alpha 200
    AxisPlan plan = bottomAxis();
    plan.spec.minorGridlines = true;
    plan.minor = {25, 75};
    SceneBuilder b(spec, {}, {400, 300}, measurer);
    b.drawGrid(plan, plan.scale(plot), plot);
    ASSERT_EQ(b.ops.size(), 2u);
    // The minor lines are recorded first, so the major lines are painted over them.
    const auto& minor = std::get<DrawOps::Stroke>(b.ops[0]);
    EXPECT_EQ(minor.color.a(), 110);
    EXPECT_DOUBLE_EQ(minor.style.width, 0.6 * 0.8);
    EXPECT_EQ(minor.style.dash, (std::vector<double>{0.6, 2.4}));
    EXPECT_EQ(minor.style.cap, LineCap::round);
    // Each line is a move and a line segment, so 3 lines make 6 elements.
    EXPECT_EQ(std::get<DrawOps::Stroke>(b.ops[1]).path.elements().size(), 6u);  // three lines, one stroke

    // Each of these changes alone must suppress the grid, minor lines included. The unary plus
    // turns the lambdas into plain function pointers, giving the list the single element type it
    // needs.
    for (auto change : {+[](ChartSpec& s, AxisPlan&) { s.theme.gridStyle = GridStyle::none; },
                        +[](ChartSpec&, AxisPlan& p) { p.isBand = true; },
                        +[](ChartSpec& s, AxisPlan&) { s.theme.gridColor = RGBA(0x11223300); }}) {
        // Fresh copies keep one case's change from leaking into the next.
        ChartSpec s = spec;
        AxisPlan p = plan;
        change(s, p);
        SceneBuilder none(s, {}, {400, 300}, measurer);
        none.drawGrid(p, p.scale(plot), plot);
        EXPECT_TRUE(none.ops.empty());
    }
}

TEST(AxisDrawingTest, TicksLabelsAndTitles) {
    ChartSpec spec;
    spec.theme.tickLength = 4;
    AxisPlan plan = bottomAxis();
    // At 3 points per unit, dividing by 3 turns a distance in points into axis units.
    plan.ticks.push_back({100.0 + 0.5 / 3, "edge", true});   // 0.5 past the end: kept
    plan.ticks.push_back({100.0 + 0.6 / 3, "beyond", true});  // 0.6 past: dropped
    // Hides only the label: the tick stays in the layout but gets no frame.
    plan.ticks[1].show = false;
    plan.spec.title = "Share";
    plan.spec.unit = "%";
    SceneBuilder b(spec, {}, {400, 300}, measurer);
    AxisLayout layout = b.drawAxis(plan, plan.scale(plot), plot, true);
    ASSERT_EQ(layout.ticks.size(), 4u);
    EXPECT_FALSE(layout.ticks[1].labelFrame);
    // The frame checked next is one character, 5 wide and 8 + 2 = 10 high, centred on the tick at
    // x = 50 and so starting at 47.5; its top is 220 + 11 = 231.
    ASSERT_TRUE(layout.ticks[0].labelFrame);
    // Bottom labels hang edgeGap = max(4 + 5, 10 / 2 + 4 + 2) = 11 below the plot.
    EXPECT_EQ(*layout.ticks[0].labelFrame, (Rect{47.5, 231, 5, 10}));
    EXPECT_EQ(layout.title, "Share (%)");
    ASSERT_TRUE(layout.titleFrame);
    // The title starts 6 points below the bottom of the labels.
    EXPECT_EQ(layout.titleFrame->y, 231 + 10 + 6);
    // Axis line, three labels, one stroke of tick marks, the title.
    EXPECT_EQ(count<DrawOps::Stroke>(b), 2u);
    EXPECT_EQ(count<DrawOps::Text>(b), 4u);

    AxisPlan hidden = bottomAxis();
    // A hidden axis draws nothing, yet its layout still reports the ticks, minor ticks and title
    // text, just without frames.
    hidden.spec.visible = false;
    hidden.spec.title = "Hidden";
    hidden.minor = {25};
    SceneBuilder h(spec, {}, {400, 300}, measurer);
    AxisLayout hl = h.drawAxis(hidden, hidden.scale(plot), plot, true);
    EXPECT_TRUE(h.ops.empty());
    EXPECT_EQ(hl.ticks.size(), 3u);
    EXPECT_FALSE(hl.ticks[0].labelFrame);
    EXPECT_EQ(hl.minorTicks.size(), 1u);
    EXPECT_EQ(hl.title, "Hidden");
    EXPECT_FALSE(hl.titleFrame);
}

TEST(AxisDrawingTest, PlacementRules) {
    ChartSpec spec;
    spec.theme.plotFrame = true;
    SceneBuilder b(spec, {}, {400, 300}, measurer);
    AxisPlan plan = bottomAxis();
    // 18 characters are 90 points wide; centred on the tick at x = 0, the label would start at
    // -45, outside the chart.
    plan.ticks[0].label = "a long first label";
    AxisLayout layout = b.drawAxis(plan, plan.scale({0, 20, 300, 200}), {0, 20, 300, 200}, true);
    EXPECT_EQ(layout.ticks[0].labelFrame->x, 1);  // moved right to start at x = 1
    EXPECT_EQ(count<DrawOps::Stroke>(b), 0u);     // plot frame: no axis line; tick length 0: no marks

    AxisPlan rotated = bottomAxis();
    rotated.rotation = 45;
    // A label turned by 45 degrees is anchored at its right end, 3 points past the position passed
    // in, instead of being centred.
    auto [point, anchor] = b.tickLabelPlacement(rotated, 100, plot);
    EXPECT_EQ(point.x, 103);
    EXPECT_EQ(anchor.h, TextAnchor::H::right);

    AxisPlan left;
    left.edge = AxisEdge::left;
    left.lo = 0;
    left.hi = 1;
    // 35 characters take 175 points where only 50 lie left of the plot, which would push the title
    // off the chart.
    left.ticks = {{0, "a label wider than the chart margin", true}};
    left.spec.title = "Value";
    SceneBuilder l(ChartSpec{}, {}, {400, 300}, measurer);
    AxisLayout ll = l.drawAxis(left, left.scale(plot), plot, true);
    ASSERT_TRUE(ll.titleFrame);
    EXPECT_NEAR(ll.titleFrame->minX(), 1, 1e-9);  // never closer to the edge than half its height + 1

    AxisPlan empty = bottomAxis();
    for (auto& t : empty.ticks) t.label.clear();
    empty.spec.title = "T";
    SceneBuilder e(ChartSpec{}, {}, {400, 300}, measurer);
    AxisLayout el = e.drawAxis(empty, empty.scale(plot), plot, false);
    // Empty labels still get a frame, but a null one, so they add no height and the title moves up
    // to 220 + 5 + 6 = 231.
    EXPECT_TRUE(el.ticks[0].labelFrame->isNull());
    EXPECT_EQ(el.titleFrame->y, plot.maxY() + 0 + 5 + 6);
}

// A planned and drawn pair of axes with real fonts, compared with a committed picture; set
// ZELK_UPDATE_GOLDEN=1 to write it anew.
TEST(AxisDrawingTest, GoldenAxes) {
    const char* fonts = "/usr/share/fonts/truetype/liberation2";
    // The picture depends on exact glyph shapes and widths, so the test is skipped where these
    // fonts cannot be pinned.
    if (!std::filesystem::exists(fonts) || !PangoTextMeasurer::pinFonts(fonts)) GTEST_SKIP() << "no Liberation fonts";
    ChartSpec spec;
    spec.title = "Monthly sales";
    auto png = CairoChartCanvas::png({420, 260}, 2, [&](ChartCanvas& canvas) {
        // The canvas is also the text measurer, so the layout uses the metrics of the fonts that
        // are drawn.
        SceneBuilder b(spec, {}, {420, 260}, canvas);
        Rect area = b.prepareFrame({});
        AxisPlan x;
        x.edge = AxisEdge::bottom;
        x.isBand = true;
        x.bandLabels = {"January", "February", "March", "April", "May", "June", "July", "August"};
        // The 8 bands are centred on 0 to 7, and half a band is added at each end.
        x.dataLo = -0.5;
        x.dataHi = 7.5;
        x.spec.title = "Month";
        AxisPlan y;
        y.edge = AxisEdge::left;
        y.dataLo = 1250;
        y.dataHi = 48210;
        y.spec.title = "Sales";
        y.spec.unit = "EUR";
        // The room each axis needs depends on the plot's size and the other way round (labels
        // rotate when bands get narrow), so plan and lay out until the sizes settle.
        Rect plotRect = area;
        for (int pass = 0; pass < 3; ++pass) {
            b.planTicks(y, plotRect.height);
            b.planTicks(x, plotRect.width);
            // Computed from the full area each time, never from the previous plot, so repeated
            // passes do not keep shrinking it.
            plotRect = {area.x + y.thickness, area.y, area.width - y.thickness, area.height - x.thickness};
        }
        // The last pass changed the rectangle after planning, so both axes are planned once more
        // to match the size that is drawn.
        b.planTicks(y, plotRect.height);
        b.planTicks(x, plotRect.width);
        // Drawn before the axes so that their lines and marks lie on top. The band axis is not
        // asked for a grid, as it would draw none.
        b.drawGrid(y, y.scale(plotRect), plotRect);
        b.drawAxis(x, x.scale(plotRect), plotRect, true);
        b.drawAxis(y, y.scale(plotRect), plotRect, false);
        // Moving from the builder uses it up, so this has to be its last use.
        std::move(b).scene().draw(canvas);
    });
    ASSERT_TRUE(png);
    ChartTesting::expectMatchesGolden(*png, "axes-category-value.png");
}
