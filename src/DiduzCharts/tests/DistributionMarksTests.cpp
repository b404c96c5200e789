/*
 * Checks how waterfall, candlestick, heatmap, histogram, density, box, violin, contour and surface
 * charts turn data into a scene. Most tests build a spec and data, let ChartRenderer produce the
 * scene, and then inspect two sides of it: the layout with its hit items, text frames and axes,
 * and the draw operations inside a group such as "series-0". Others call single steps of
 * SceneBuilder directly. Text is measured with fixed metrics, so no installed font affects the
 * results. Positions are compared through the axis scale of the same scene instead of fixed
 * coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCharts/tests/ChartTestSupport.hpp"

using namespace DiduzCharts;
using namespace ChartTesting;
using DiduzCore::RGBA;

namespace {

const FixedMeasurer measurer;

// Passes an empty category list on purpose, since leaving the argument out would give the data the
// categories A, B and C.
ChartData series(std::vector<Values> values) { return numberedSeries(std::move(values), {}); }

std::vector<std::string> labels(const ChartLayout& l) {
    std::vector<std::string> out;
    for (const auto& e : l.legend) out.push_back(e.label);
    return out;
}

}  // namespace

// A step lists its position, start, end, whether it is a total, and the value to label. The
// running sum goes 100, 70, 120; the last position has no value but is a total, so it spans 0 to
// 120 and is labelled with the sum.
TEST(WaterfallTest, StepsLegendAndLabels) {
    using Step = SceneBuilder::WaterfallStep;
    EXPECT_EQ(SceneBuilder::waterfallSteps({100, -30, 50, std::nullopt}, {3}),
              (std::vector<Step>{{0, 0, 100, false, 100}, {1, 100, 70, false, -30}, {2, 70, 120, false, 50}, {3, 0, 120, true, 120}}));
    // A total may also bring its own value: 500 becomes the running level, and the next step
    // climbs from there to 520.
    EXPECT_EQ(SceneBuilder::waterfallSteps({500, 20}, {0}), (std::vector<Step>{{0, 0, 500, true, 500}, {1, 500, 520, false, 20}}));
    // Without a value and with nothing before it, a total is zero. Position 7 lies beyond the two
    // values and must not disturb the first step.
    EXPECT_EQ(SceneBuilder::waterfallSteps({std::nullopt, 20}, {0, 7}).front(), (Step{0, 0, 0, true, 0}));

    ChartSpec spec = specFor(ChartKind::waterfall, 1);
    spec.options.waterfallTotals = {3};
    spec.options.dataLabels.show = true;
    ChartData d = series({{100, -30, 50, std::nullopt}});
    d.categories = {"Start", "Costs", "Sales", "End"};
    ChartScene s = ChartRenderer::scene(spec, d, {400, 300}, measurer);
    // A waterfall has one series, yet its legend has three entries, one for each kind of step.
    EXPECT_EQ(labels(s.layout), (std::vector<std::string>{"Increase", "Decrease", "Total"}));
    std::vector<std::string> texts;
    for (const auto& f : s.layout.textFrames)
        if (f.role == ChartTextRole::dataLabel) texts.push_back(f.text);
    // Changes carry a sign, with U+2212 as the minus rather than a hyphen, while the total is
    // written without one.
    EXPECT_EQ(texts, (std::vector<std::string>{"+100", "\u221230", "+50", "120"}));
    // The decrease is labelled below its bar, the others above.
    ASSERT_EQ(s.layout.hitItems.size(), 4u);
    const Rect fall = std::get<ChartHitItem::RectShape>(s.layout.hitItems[1].shape).rect;
    // The y coordinate grows downwards, so a larger minY means below the bar. The four data labels
    // stand last among the text frames, which makes the third from the end the label of the second
    // step.
    EXPECT_GT(s.layout.textFrames[s.layout.textFrames.size() - 3].frame.minY(), fall.maxY());
    EXPECT_EQ(countOps<DrawOps::Stroke>(group(s.ops, "series-0")), 1u);  // the connectors
    spec.options.waterfallConnectors = false;
    EXPECT_EQ(countOps<DrawOps::Stroke>(group(ChartRenderer::scene(spec, d, {400, 300}, measurer).ops, "series-0")), 0u);

    // Each label is written for its own value: grouping, decimals and exponents come from it alone.
    struct Case {
        std::vector<std::optional<double>> values;
        std::vector<std::string> labels;
    };
    // The last label is the running sum: 18400 − 7100 + 950 = 12250, and 12.5 + 3 − 1.25 = 14.25.
    // In the third case the sum is 1,999,999,996, which rounds to 2×10⁹, while −5 beside it stays
    // a plain number.
    const Case cases[] = {
        {{18400, -7100, 950, std::nullopt}, {"+18,400", "\u22127100", "+950", "12,250"}},
        {{12.5, 3, -1.25, std::nullopt}, {"+12.5", "+3", "\u22121.25", "14.25"}},
        {{2e9, -5, 1, std::nullopt}, {"+2\u00D710\u2079", "\u22125", "+1", "2\u00D710\u2079"}},
    };
    spec.options.waterfallTotals = {3};
    for (const Case& c : cases) {
        ChartData data = series({c.values});
        ChartScene scene = ChartRenderer::scene(spec, data, {600, 300}, measurer);
        std::vector<std::string> got;
        for (const auto& f : scene.layout.textFrames)
            if (f.role == ChartTextRole::dataLabel) got.push_back(f.text);
        EXPECT_EQ(got, c.labels);
    }
}

TEST(CandlestickTest, CandlesAndDirections) {
    ChartSpec spec = specFor(ChartKind::candlestick, 1);
    ChartData d;
    SeriesData s;
    s.name = "Price";
    // The candles rise, fall and stand still (all four prices 11), in that order; the fourth has
    // only three prices.
    s.open = {10, 12, 11, std::nullopt};
    s.high = {12, 13, 11, 14};
    s.low = {9, 10, 11, 10};
    s.close = {11, 10, 11, 12};
    d.series.push_back(s);
    ChartScene scene = ChartRenderer::scene(spec, d, {400, 300}, measurer);
    ASSERT_EQ(scene.layout.hitItems.size(), 3u);  // the fourth has no open price
    const auto& y = scene.layout.yAxis->scale;
    const Rect wick = std::get<ChartHitItem::RectShape>(scene.layout.hitItems[0].shape).rect;
    // The hit shape covers the whole wick from low to high, not just the body. The high of 12
    // gives the smaller y.
    EXPECT_NEAR(wick.minY(), y.position(12), 1e-9);
    EXPECT_NEAR(wick.maxY(), y.position(9), 1e-9);
    std::vector<DrawOp> ops = group(scene.ops, "series-0");
    // Rising: wick, body, flat doji line; falling: wick, body.
    ASSERT_EQ(ops.size(), 5u);
    // Operations are ordered by direction, not by candle: the flat third candle comes at index 2
    // among the rising ones, ahead of the falling second candle at 3 and 4.
    EXPECT_EQ(std::get<DrawOps::Stroke>(ops[2]).style.width, 1.2);
    EXPECT_EQ(std::get<DrawOps::Fill>(ops[4]).color, spec.theme.negativeColor);
    spec.options.candleHollowUp = true;
    std::vector<DrawOp> hollow = group(ChartRenderer::scene(spec, d, {400, 300}, measurer).ops, "series-0");
    // A hollow body is filled with the background and then outlined, so it takes two operations,
    // and the fill hides the wick behind it. The plot background may be unset, in which case the
    // chart background is used.
    EXPECT_EQ(std::get<DrawOps::Fill>(hollow[1]).color, spec.theme.plotBackground.value_or(spec.theme.background));
    EXPECT_EQ(std::get<DrawOps::Stroke>(hollow[2]).color, spec.theme.positiveColor);
}

TEST(HeatmapTest, BoundsCellsAndImages) {
    ChartSpec spec = specFor(ChartKind::heatmap, 1);
    spec.options.colorMap = ColorMapName::rdBu;
    SceneBuilder b(spec, {}, {400, 300}, measurer);
    // For this two-sided colour map the bounds are made symmetric around zero by the larger
    // magnitude: −2 and 5 give −5 and 5.
    EXPECT_EQ(b.colorBounds({{-2, 5}}), (std::pair{-5.0, 5.0}));
    spec.options.colorMax = 3;
    // A maximum set by hand switches the mirroring off: the lower bound is the data's own −2, and
    // the value 5 lies beyond the upper bound.
    EXPECT_EQ(SceneBuilder(spec, {}, {400, 300}, measurer).colorBounds({{-2, 5}}), (std::pair{-2.0, 3.0}));
    // Missing and infinite values do not count, so nothing remains to take bounds from and no
    // range is returned.
    EXPECT_FALSE(b.colorBounds({{std::nullopt}, {INFINITY}}));

    ChartSpec heat = specFor(ChartKind::heatmap, 1);
    ChartData d;
    d.categories = {"Mon", "Tue"};
    d.matrix = {{1, 2}, {3, 4}, {5, std::nullopt}};
    ChartScene s = ChartRenderer::scene(heat, d, {400, 300}, measurer);
    ASSERT_EQ(s.layout.hitItems.size(), 5u);
    // There are no row labels, so the row is named by its number from 1. The last number sits in
    // row 2, column 0 counted from zero, hence the point index 2 × 2 + 0 = 4.
    EXPECT_EQ(s.layout.hitItems[4].label, "3 \u00B7 Mon");
    EXPECT_EQ(s.layout.hitItems[4].pointIndex, 4);
    EXPECT_TRUE(s.layout.colorBarFrame);
    EXPECT_EQ(countOps<DrawOps::Fill>(group(s.ops, "series-0")), 5u);

    auto grid = [](std::size_t rows, std::size_t columns) {
        ChartData g;
        g.matrix.assign(rows, std::vector<std::optional<double>>(columns, 1.0));
        // One differing value keeps the smallest and largest numbers apart, so the grid has a real
        // colour range.
        g.matrix[0][0] = 2;
        return g;
    };
    // The three sizes probe what changes with the number of cells. 64 × 64 = 4096 cells are drawn
    // singly, 4160 become one image but keep their hit items, and 257 × 256 = 65,792 have no hit
    // items.
    ChartScene cells = ChartRenderer::scene(heat, grid(64, 64), {400, 300}, measurer);
    EXPECT_EQ(countOps<DrawOps::Image>(cells.ops), 0u);
    EXPECT_EQ(cells.layout.hitItems.size(), 4096u);
    ChartScene image = ChartRenderer::scene(heat, grid(65, 64), {400, 300}, measurer);
    EXPECT_EQ(countOps<DrawOps::Image>(image.ops), 1u);
    EXPECT_EQ(image.layout.hitItems.size(), 65u * 64u);
    EXPECT_TRUE(ChartRenderer::scene(heat, grid(257, 256), {400, 300}, measurer).layout.hitItems.empty());
}

TEST(HistogramTest, SharedBinsOpacityAndLabels) {
    ChartSpec spec = specFor(ChartKind::histogram, 3);
    Values a, b;
    for (int i = 1; i <= 10; ++i) a.push_back(i);
    for (int i = 6; i <= 15; ++i) b.push_back(i);
    // The empty middle series gets neither legend entry nor group, but the third keeps its name S2
    // and its index 2; indexes are not closed up.
    ChartScene s = ChartRenderer::scene(spec, series({a, {}, b}), {400, 300}, measurer);
    EXPECT_EQ(labels(s.layout), (std::vector<std::string>{"S0", "S2"}));
    // Several histograms overlap, so the fills are translucent: 0.55 × 255 = 140.25, stored as
    // 140. A single histogram, further down, is opaque.
    EXPECT_EQ(std::get<DrawOps::Fill>(group(s.ops, "series-0")[0]).color.a(), 140);  // 0.55
    EXPECT_FALSE(hasGroup(s.ops, "series-1"));
    const Rect first0 = std::get<ChartHitItem::RectShape>(s.layout.hitItems[0].shape).rect;
    const auto second = std::find_if(s.layout.hitItems.begin(), s.layout.hitItems.end(), [](const auto& h) { return h.seriesIndex == 2; });
    // One series starts at 1 and the other at 6, yet their first bars share the left edge because
    // the bins are laid over all values together.
    EXPECT_DOUBLE_EQ(std::get<ChartHitItem::RectShape>(second->shape).rect.x, first0.x);  // the same edges
    EXPECT_NE(s.layout.hitItems[0].label.find(" \u2013 "), std::string::npos);

    ChartSpec one = specFor(ChartKind::histogram, 1);
    one.options.binRule = BinRule::fixedWidth;
    one.options.binWidth = 2.5;
    one.options.dataLabels.show = true;
    ChartScene single = ChartRenderer::scene(one, series({{0, 1, 2, 3, 4}}), {400, 300}, measurer);
    EXPECT_EQ(std::get<DrawOps::Fill>(group(single.ops, "series-0")[0]).color.a(), 255);
    EXPECT_EQ(single.layout.hitItems[0].label, "0 \u2013 2.5");
    EXPECT_FALSE(single.layout.textFrames.empty());

    // Equal values have no spread to divide, and still have to give one bin rather than none.
    ChartScene same = ChartRenderer::scene(one, series({{3, 3, 3}}), {400, 300}, measurer);
    EXPECT_EQ(same.layout.hitItems.size(), 1u);
}

TEST(DensityTest, CurvesAndSkippedSeries) {
    ChartSpec spec = specFor(ChartKind::density, 2);
    spec.options.densityPoints = 5;
    ChartScene s = ChartRenderer::scene(spec, series({{1, 2, 3, 4, 8}, {5, 5, 5}}), {400, 300}, measurer);
    // Five points were asked for but sixteen are produced, so a very small setting is raised. All
    // of them belong to the first series, since the second is skipped.
    EXPECT_EQ(s.layout.hitItems.size(), 16u);
    EXPECT_TRUE(hasGroup(s.ops, "series-0"));
    EXPECT_FALSE(hasGroup(s.ops, "series-1"));  // no bandwidth for equal values
    EXPECT_EQ(s.layout.yAxis->scale.domainMin, 0);
}

TEST(BoxPlotTest, BoxesWhiskersOutliersAndViolins) {
    ChartSpec spec = specFor(ChartKind::boxPlot, 3);
    ChartData d = series({{1, 1, 1, 10}, {}, {4}});
    ChartScene s = ChartRenderer::scene(spec, d, {400, 300}, measurer);
    // The empty series draws nothing but keeps its place on the axis, so the boxes stay under
    // their own names.
    EXPECT_EQ(s.layout.xAxis->ticks.size(), 3u);
    const auto& y = s.layout.yAxis->scale;
    ASSERT_GE(s.layout.hitItems.size(), 2u);
    const Rect box = std::get<ChartHitItem::RectShape>(s.layout.hitItems[0].shape).rect;
    EXPECT_NEAR(box.maxY(), y.position(1), 1e-9);
    // The upper quartile is interpolated: position 0.75 × 3 = 2.25 in 1, 1, 1, 10 gives 1 + 0.25 ×
    // 9 = 3.25.
    EXPECT_NEAR(box.minY(), y.position(3.25), 1e-9);
    // The value 10 is an outlier with a hit item of its own, following the box. Its point index is
    // 1, not its position 3 in the data.
    EXPECT_EQ(s.layout.hitItems[1].pointIndex, 1);
    EXPECT_EQ(s.layout.hitItems[1].y, 10);
    EXPECT_FALSE(hasGroup(s.ops, "series-1"));
    spec.options.whiskerRule = WhiskerRule::minMax;
    // Whiskers that reach the extremes leave only the boxes of the first and third series.
    EXPECT_EQ(ChartRenderer::scene(spec, d, {400, 300}, measurer).layout.hitItems.size(), 2u);  // no outliers

    ChartSpec violin = specFor(ChartKind::violin, 2);
    ChartScene v = ChartRenderer::scene(violin, series({{1, 2, 2, 3, 3, 3, 4, 5}, {4}}), {400, 300}, measurer);
    ASSERT_EQ(v.layout.hitItems.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ChartHitItem::PolygonShape>(v.layout.hitItems[0].shape));
    // One value has no distribution to outline, so the violin falls back to a point.
    EXPECT_EQ(std::get<ChartHitItem::PointShape>(v.layout.hitItems[1].shape).radius, 5);
}

TEST(ContourTest, LevelsCoordinatesAndDrawing) {
    ChartSpec spec = specFor(ChartKind::contour, 1);
    SceneBuilder b(spec, {}, {400, 300}, measurer);
    // The levels are round numbers strictly inside the range; 0 and 100 themselves are left out. A
    // range of zero width has no levels.
    EXPECT_EQ(b.contourLevels(0, 100), (std::vector<double>{20, 40, 60, 80}));
    EXPECT_TRUE(b.contourLevels(5, 5).empty());
    EXPECT_EQ(b.gridCoordinates({3, 2, 1}, 3), (std::vector<double>{3, 2, 1}));
    // Falling coordinates are accepted as they are, but repeated ones would give cells without
    // width, so the positions 0, 1, 2 replace them.
    EXPECT_EQ(b.gridCoordinates({1, 1, 2}, 3), (std::vector<double>{0, 1, 2}));
    spec.options.contourLevels = {50, 10, 30};
    // Levels given by hand are sorted but not cut to the data range: 10 and 50 stay although the
    // range is 20 to 40.
    EXPECT_EQ(SceneBuilder(spec, {}, {400, 300}, measurer).contourLevels(20, 40), (std::vector<double>{10, 30, 50}));

    ChartSpec c = specFor(ChartKind::contour, 1);
    ChartData d;
    d.matrix = {{0, 10, 20}, {10, 50, 30}, {20, 30, 100}};
    ChartScene s = ChartRenderer::scene(c, d, {400, 300}, measurer);
    EXPECT_EQ(s.layout.hitItems.size(), 9u);
    ASSERT_TRUE(s.layout.colorBarFrame);
    // Four bands (fills with their outline) and four iso-lines.
    std::vector<DrawOp> ops = group(s.ops, "series-0");
    EXPECT_GT(countOps<DrawOps::Fill>(ops), 0u);
    // The lines come after the fills, or the bands would cover them. They are thin here and wider,
    // at 1.3, when they stand alone.
    EXPECT_EQ(std::get<DrawOps::Stroke>(ops.back()).style.width, 0.6);
    c.options.contourFilled = false;
    std::vector<DrawOp> lines = group(ChartRenderer::scene(c, d, {400, 300}, measurer).ops, "series-0");
    EXPECT_EQ(countOps<DrawOps::Fill>(lines), 0u);
    EXPECT_EQ(std::get<DrawOps::Stroke>(lines.front()).style.width, 1.3);
    // Never a zero line, even across zero.
    d.matrix = {{-5, 5}, {5, -5}};
    EXPECT_FALSE(hasGroup(ChartRenderer::scene(c, d, {400, 300}, measurer).ops, "nothing"));
}

TEST(SurfaceTest, NotesCellsHitItemsAndAxes) {
    ChartSpec spec = specFor(ChartKind::surface3D, 1);
    ChartData d;
    EXPECT_EQ(ChartRenderer::layout(spec, d, {500, 360}, measurer).notes, (std::vector<std::string>{"No data series"}));
    d.matrix = {{1, 2, 3}};
    EXPECT_EQ(ChartRenderer::layout(spec, d, {500, 360}, measurer).notes,
              (std::vector<std::string>{"A surface needs at least a 2 \u00D7 2 grid of numbers"}));
    // A cell needs all four of its corners. A 3 × 3 grid has four cells and the centre is a corner
    // of each, so one missing number empties the surface.
    d.matrix = {{1, 2, 3}, {2, std::nullopt, 4}, {3, 4, 5}};
    ChartScene s = ChartRenderer::scene(spec, d, {500, 360}, measurer);
    EXPECT_TRUE(s.layout.notes.empty());
    EXPECT_TRUE(s.layout.hitItems.empty());  // every cell touches the missing value
    d.matrix[1][1] = 3;
    s = ChartRenderer::scene(spec, d, {500, 360}, measurer);
    ASSERT_EQ(s.layout.hitItems.size(), 4u);
    EXPECT_EQ(countOps<DrawOps::Fill>(group(s.ops, "series-0")), 4u);
    EXPECT_TRUE(hasGroup(s.ops, "axes"));
    EXPECT_TRUE(s.layout.colorBarFrame);
    // The nearest cell is first among the hit items, and hit testing finds it.
    const ChartHitItem& nearest = s.layout.hitItems.front();
    // Hit testing takes the first match, so the nearest cell has to lead the list where cells
    // overlap on screen.
    EXPECT_EQ(s.layout.hitTest(nearest.anchor, 0)->pointIndex, nearest.pointIndex);

    // Non-finite view angles take their defaults instead of producing NaN geometry.
    spec.options.surfaceAzimuth = NAN;
    spec.options.surfaceElevation = INFINITY;
    ChartScene odd = ChartRenderer::scene(spec, d, {500, 360}, measurer);
    for (const ChartHitItem& h : odd.layout.hitItems) EXPECT_TRUE(std::isfinite(h.anchor.x) && std::isfinite(h.anchor.y));

    // 102 × 101 values give more than 10,000 cells and no hit items.
    d.matrix.assign(102, std::vector<std::optional<double>>(101, 1.0));
    d.matrix[0][0] = 2;
    EXPECT_TRUE(ChartRenderer::layout(spec, d, {500, 360}, measurer).hitItems.empty());
}

TEST(SurfaceTest, AxisValues) {
    ChartSpec spec = specFor(ChartKind::surface3D, 1);
    SceneBuilder b(spec, {}, {400, 300}, measurer);
    std::vector<double> index(20);
    for (int i = 0; i < 20; ++i) index[static_cast<std::size_t>(i)] = i;
    auto [values, labels] = b.surfaceAxisValues(index, {"a", ""}, false, "");
    // Twenty positions are too many to label, so every third is taken, up to 18.
    EXPECT_EQ(values, (std::vector<double>{0, 3, 6, 9, 12, 15, 18}));
    EXPECT_EQ(labels.front(), "a");
    // The second tick stands for position 3, for which no label was given, so it shows the
    // position counted from 1.
    EXPECT_EQ(labels[1], "4");
    auto [nv, nl] = b.surfaceAxisValues({10, 40, 95}, {}, true, "");
    // Numeric ticks must stay within the data, between 10 and 95, even where rounder numbers lie
    // just outside.
    EXPECT_GE(nv.front(), 10);
    EXPECT_LE(nv.back(), 95);
}
