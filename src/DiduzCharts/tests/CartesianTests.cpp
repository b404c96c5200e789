/*
 * Pins down how charts with axes are modelled, laid out and drawn, from color maps and color bars
 * to annotations, hit testing and zooming. A test builds a spec and its data by hand, then enters
 * at one of three depths: a bare model or layout, a SceneBuilder whose ops and layout are read
 * back, or ChartRenderer for the whole path. Drawing is checked through the recorded draw
 * operations and layout frames, not through pixels. The tests share one constant text measurer,
 * and many expected positions are exact numbers that follow from the ranges set up beside them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCharts/Stats/ColorMap.hpp"
#include "DiduzCharts/tests/ChartTestSupport.hpp"

using namespace DiduzCharts;
using namespace ChartTesting;
using DiduzCore::RGBA;

namespace {

// Label widths feed into layout, so numbers such as the color bar's width hold only for this
// measurer. It is const, so no test can change it for the next.
const FixedMeasurer measurer;

}  // namespace

TEST(ColorMapTest, AnchorsPositionsAndStops) {
    const ColorMap viridis{ColorMapName::viridis, false}, reversed{ColorMapName::viridis, true};
    EXPECT_EQ(viridis.color(0.0), RGBA::hex(0x440154));
    EXPECT_EQ(viridis.color(1.0), RGBA::hex(0xFDE725));
    EXPECT_EQ(reversed.color(0.0), RGBA::hex(0xFDE725));
    EXPECT_EQ(viridis.color(-3.0), viridis.color(0.0));
    EXPECT_EQ(viridis.color(7.0), viridis.color(1.0));
    const ColorMap greys{ColorMapName::greys, false};
    // With anchors 1/64 apart, 0.5 lands on anchor 32, so this reads a stored color without any
    // blending.
    EXPECT_EQ(greys.color(0.5), RGBA::hex(0x959595));
    // Halfway between anchors 0 (FFFFFF) and 1 (FDFDFD): 254 exactly.
    EXPECT_EQ(greys.color(0.5 / 64), RGBA::hex(0xFEFEFE));
    // Between FDFDFD and FBFBFB a quarter of the way: 252.5 rounds away from zero to 253... of 253.5.
    EXPECT_EQ(greys.color(1.25 / 64).r(), 253);
    // Reversal is left at its default here. The map then runs from dark blue at 0 to dark red at
    // 1, which fixes the direction in which a diverging scale is read.
    EXPECT_EQ(ColorMap{ColorMapName::rdBu}.color(0.0), RGBA::hex(0x053061));
    EXPECT_EQ(ColorMap{ColorMapName::rdBu}.color(1.0), RGBA::hex(0x67001F));
    // NaN can't be clamped like the out-of-range values above. It gives a fully transparent color,
    // both directly and through the overload that takes a range.
    EXPECT_EQ(viridis.color(NAN).a(), 0);
    EXPECT_EQ(viridis.color(NAN, 0, 1).a(), 0);
    // A range of 2 to 2 has no width to divide by, so the value falls back to the middle of the
    // map, whatever it is.
    EXPECT_EQ(viridis.color(3.0, 2, 2), viridis.color(0.5));
    // Both ends are included, so 33 stops leave 32 gaps of 1/32 and the last stop has the color of
    // 1.0. Asking for no stops gives an empty list.
    auto stops = viridis.stops(33);
    ASSERT_EQ(stops.size(), 33u);
    EXPECT_DOUBLE_EQ(stops[1].offset, 1.0 / 32);
    EXPECT_EQ(stops[32].color, viridis.color(1.0));
    EXPECT_TRUE(viridis.stops(0).empty());
}

TEST(ColorBarTest, TicksSpaceAndGeometry) {
    ChartSpec spec;
    SceneBuilder b(spec, {}, {400, 300}, measurer);
    // An empty level list means a continuous bar, whose ticks are picked from the range: 0 to 100
    // gives six labels in steps of 20.
    ColorBarModel gradient{{}, 0, 100, {}, ""};
    std::vector<std::string> labels;
    for (auto& [v, l] : b.colorBarTicks(gradient)) labels.push_back(l);
    EXPECT_EQ(labels, (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));

    // With levels given, ticks sit on the borders between colors. The outer levels 0 and 30 are
    // dropped, which leaves 10 and 20.
    ColorBarModel stepped{{}, 0, 30, {0, 10, 20, 30}, ""};
    auto ticks = b.colorBarTicks(stepped);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].first, 10);
    EXPECT_EQ(ticks[1].first, 20);
    // Two levels have no border between them, yet the bar still gets two ticks instead of going
    // unlabelled.
    EXPECT_EQ(b.colorBarTicks({{}, 0, 10, {0, 10}, ""}).size(), 2u);
    std::vector<double> many;
    for (int i = 0; i <= 28; ++i) many.push_back(i);
    // Taking every third of the levels 1 to 27 gives 1, 4, 7 and so on up to 25, which is nine
    // ticks.
    auto thinned = b.colorBarTicks({{}, 0, 28, many, ""});  // 27 interior levels: every third
    ASSERT_EQ(thinned.size(), 9u);
    EXPECT_EQ(thinned[0].first, 1);
    EXPECT_EQ(thinned[1].first, 4);
    // A range without width still yields a single tick, so a constant data set keeps its label.
    EXPECT_EQ(b.colorBarTicks({{}, 5, 5, {}, ""}).size(), 1u);

    // "100" is 15 points wide with this measurer.
    EXPECT_DOUBLE_EQ(b.colorBarSpace(gradient), 29 + 15 + 2);

    // Pairs of available height and expected bar length, where 0 means that nothing is drawn.
    // Between 30 and 31 the bar goes from absent to full height. At 200 it is 180 long and centred
    // on 110, so it covers 20 to 200.
    for (auto [height, bar] : {std::pair{30.0, 0.0}, {31.0, 31.0}, {60.0, 60.0}, {200.0, 180.0}}) {
        SceneBuilder c(spec, {}, {400, 300}, measurer);
        c.drawColorBar(gradient, {300, 10, 50, height});
        if (bar == 0) {
            EXPECT_TRUE(c.ops.empty());
            EXPECT_FALSE(c.layout.colorBarFrame);
            continue;
        }
        // The frame is optional and stays unset when no bar is drawn, so this must stop the test
        // before the lines below dereference it.
        ASSERT_TRUE(c.layout.colorBarFrame) << height;
        EXPECT_DOUBLE_EQ(c.layout.colorBarFrame->height, bar);
        EXPECT_DOUBLE_EQ(c.layout.colorBarFrame->midY(), 10 + height / 2);
        EXPECT_EQ(countOps<DrawOps::Gradient>(c.ops), 1u);
    }
    // A short bar drops labels that would touch the one below them, keeping the lowest.
    SceneBuilder crowded(spec, {}, {400, 300}, measurer);
    // Six labels spread over 31 points would be about 6 points apart, too close for text. The
    // first frame reads "0", which shows that labels are placed from the bottom up.
    crowded.drawColorBar({{}, 0, 100, {}, ""}, {300, 0, 50, 31});
    EXPECT_LT(countOps<DrawOps::Text>(crowded.ops), 6u);
    EXPECT_EQ(crowded.layout.textFrames.front().text, "0");
}

TEST(CartesianModelTest, BandLabelsOrientationAndStacking) {
    ChartSpec spec = specFor(ChartKind::column, 1);
    ChartData data = numberedSeries({{1, 2, 3}}, {"", "Q2"});
    // cartesianModel returns the model together with a flag that tells whether the chart is
    // flipped, meaning that its values run across instead of up.
    auto [m, flipped] = SceneBuilder(spec, data, {400, 300}, measurer).cartesianModel();
    // A blank label and a band past the labels are both named by their position.
    EXPECT_EQ(m.bandLabels, (std::vector<std::string>{"1", "Q2", "3"}));
    EXPECT_FALSE(m.bandIsNumeric);
    EXPECT_FALSE(flipped);
    // With no categories at all, the bands count as numeric. One real label, as above, is enough
    // to make them text. The cleared data are reused by the orientation cases below.
    data.categories.clear();
    EXPECT_TRUE(SceneBuilder(spec, data, {400, 300}, measurer).cartesianModel().first.bandIsNumeric);

    // Kind, requested orientation and expected flip. A bar chart flips on its own but obeys an
    // explicit vertical, column and line charts flip on request, and a scatter chart ignores the
    // request.
    for (auto [kind, orientation, want] :
         {std::tuple{ChartKind::bar, ChartOrientation::automatic, true},
          {ChartKind::column, ChartOrientation::horizontal, true}, {ChartKind::line, ChartOrientation::horizontal, true},
          {ChartKind::scatter, ChartOrientation::horizontal, false}, {ChartKind::bar, ChartOrientation::vertical, false}}) {
        ChartSpec s = specFor(kind, 1);
        s.options.orientation = orientation;
        EXPECT_EQ(SceneBuilder(s, data, {400, 300}, measurer).cartesianModel().second, want);
    }

    ChartSpec lines = specFor(ChartKind::line, 2);
    lines.options.stacking = StackMode::percent;
    ChartData two = numberedSeries({{1, 2, 3}, {3, 2, 1}});
    // In percent mode the axis ends at 100 although the values add up to only 4 in every band.
    auto [pm, pf] = SceneBuilder(lines, two, {400, 300}, measurer).cartesianModel();
    EXPECT_TRUE(pm.percent);
    EXPECT_EQ(pm.yRange[0]->second, 100);
    lines.options.stacking = StackMode::grouped;
    auto [gm, gf] = SceneBuilder(lines, two, {400, 300}, measurer).cartesianModel();
    EXPECT_FALSE(gm.percent);
    // Grouped lines are not summed: the top is 3, the largest single value, and not the stacked
    // total of 4.
    EXPECT_EQ(gm.yRange[0]->second, 3);

    // Unstacked areas: the last series is added first, the legend still reads in series order.
    ChartSpec areas = specFor(ChartKind::area, 2);
    auto [am, af] = SceneBuilder(areas, two, {400, 300}, measurer).cartesianModel();
    ASSERT_EQ(am.legend.size(), 2u);
    EXPECT_EQ(am.legend[0].seriesIndex, 0);
    EXPECT_TRUE(am.zeroBased[0]);
}

TEST(CartesianModelTest, BubblesCombosAndReferenceLines) {
    ChartSpec bubble = specFor(ChartKind::bubble, 1);
    ChartData bd;
    bd.series.push_back(seriesData("B", {0, 5, 10}));
    bd.series[0].x = {0, 5, 10};
    bd.series[0].size = {1, 2, 3};
    auto [bm, bf] = SceneBuilder(bubble, bd, {400, 300}, measurer).cartesianModel();
    // Bubbles need room around their centres, so the data range is widened: by 0.8 on each side of
    // a span of 10 for x, and by 1 below zero for y.
    EXPECT_DOUBLE_EQ(bm.xRange->first, -0.8);
    EXPECT_DOUBLE_EQ(bm.xRange->second, 10.8);
    EXPECT_DOUBLE_EQ(bm.yRange[0]->first, -1);
    // The margin is a share of the span, so equal x values get none and the range stays 5 to 5.
    // Code that uses the range has to cope with a zero width.
    bd.series[0].x = {5, 5, 5};
    EXPECT_EQ(SceneBuilder(bubble, bd, {400, 300}, measurer).cartesianModel().first.xRange, (Range{5, 5}));

    ChartSpec combo = specFor(ChartKind::combo, 3);
    // One series moves to the secondary axis and another gets a kind of its own. The legend must
    // still list them in series order, with a line, a box and a marker as swatches.
    combo.series[0].axis = SeriesAxis::secondary;
    combo.series[2].kind = SeriesKind::scatter;
    ChartData cd = numberedSeries({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    auto [cm, cf] = SceneBuilder(combo, cd, {400, 300}, measurer).cartesianModel();
    ASSERT_EQ(cm.legend.size(), 3u);
    EXPECT_EQ(cm.legend[0].seriesIndex, 0);
    EXPECT_TRUE(std::holds_alternative<LegendSwatch::Line>(cm.legend[0].swatch.kind));
    EXPECT_TRUE(std::holds_alternative<LegendSwatch::Box>(cm.legend[1].swatch.kind));
    EXPECT_TRUE(std::holds_alternative<LegendSwatch::Marker>(cm.legend[2].swatch.kind));
    EXPECT_TRUE(cm.usesSecondary);

    ChartSpec ref = specFor(ChartKind::column, 1);
    Annotation line;
    line.kind = AnnotationKind::referenceLine;
    // The line lies above the largest value, 100, so the range has to grow to 150 or the line
    // would fall outside the plot.
    line.value = 150;
    ref.annotations.push_back(line);
    ChartData rd = numberedSeries({{10, 100, 50}});
    EXPECT_EQ(SceneBuilder(ref, rd, {400, 300}, measurer).cartesianModel().first.yRange[0]->second, 150);
    // On the secondary axis the same line no longer stretches the primary range, which returns to
    // 100. Without a series there, an annotation alone doesn't switch the secondary axis on.
    ref.annotations[0].axis = SeriesAxis::secondary;
    auto [sm, sf] = SceneBuilder(ref, rd, {400, 300}, measurer).cartesianModel();
    EXPECT_EQ(sm.yRange[0]->second, 100);
    EXPECT_FALSE(sm.usesSecondary);
}

TEST(CartesianAssemblyTest, NotesAndTinyCharts) {
    // Two different empty states: no series at all, and a series that holds only blanks. Each has
    // its own note, so the reader learns which of the two applies.
    ChartSpec none = specFor(ChartKind::column, 0);
    ChartLayout l = ChartRenderer::layout(none, {}, {400, 300}, measurer);
    EXPECT_EQ(l.notes, (std::vector<std::string>{"No data series"}));
    ChartSpec text = specFor(ChartKind::column, 1);
    ChartData empty = numberedSeries({{std::nullopt, std::nullopt}});
    EXPECT_EQ(ChartRenderer::layout(text, empty, {400, 300}, measurer).notes,
              (std::vector<std::string>{"No numeric data"}));

    ChartData data = numberedSeries({{1, 2, 3}});
    // At 25 points high there is no room for a plot. The rectangle is left empty and the marks
    // group is not even opened, so no mark is drawn into a degenerate area.
    ChartScene tiny = ChartRenderer::scene(text, data, {400, 25}, measurer);
    EXPECT_EQ(tiny.layout.plotRect, Rect{});
    EXPECT_FALSE(hasGroup(tiny.ops, "marks"));

    // A zero, negative or NaN width is stored as 0 while the height is kept. NaN has to be
    // replaced, because it compares unequal to everything, itself included.
    for (Size size : {Size{0, 300}, Size{-5, 300}, Size{NAN, 300}}) {
        ChartScene s = ChartRenderer::scene(text, data, size, measurer);
        EXPECT_TRUE(s.ops.empty());
        EXPECT_EQ(s.layout.size, (Size{0, 300}));
        EXPECT_TRUE(s.layout.hitItems.empty());
    }
    // Half a point is too small to draw anything, while one point by one point already produces
    // operations.
    EXPECT_TRUE(ChartRenderer::scene(text, data, {0.5, 0.5}, measurer).ops.empty());
    EXPECT_FALSE(ChartRenderer::scene(text, data, {1, 1}, measurer).ops.empty());
    // Layout and scene must agree on the plot and the hit items; otherwise a caller that hit-tests
    // against a separate layout would pick marks that aren't where they were drawn.
    ChartScene full = ChartRenderer::scene(text, data, {400, 300}, measurer);
    ChartLayout same = ChartRenderer::layout(text, data, {400, 300}, measurer);
    EXPECT_EQ(full.layout.hitItems, same.hitItems);
    EXPECT_EQ(full.layout.plotRect, same.plotRect);
}

TEST(CartesianAssemblyTest, ValueRangesAndBounds) {
    // Runs the full layout and returns the final bounds of the primary y axis. It takes copies, so
    // callers can go on changing their spec between calls.
    auto yDomain = [](ChartSpec spec, ChartData data) {
        const ChartLayout l = ChartRenderer::layout(spec, data, {400, 300}, measurer);
        return std::pair{l.yAxis->scale.domainMin, l.yAxis->scale.domainMax};
    };
    // Columns stand on zero; a line does not, unless its axis says so.
    ChartData data = numberedSeries({{25, 40, 50}});
    EXPECT_EQ(yDomain(specFor(ChartKind::column, 1), data).first, 0);
    ChartSpec spec = specFor(ChartKind::line, 1);
    EXPECT_GE(yDomain(spec, data).first, 20);
    spec.yAxis.includeZero = true;
    EXPECT_EQ(yDomain(spec, data).first, 0);

    // All negative, zero-based, labelled: headroom below, the top stays at zero.
    ChartSpec neg = specFor(ChartKind::column, 1);
    neg.options.dataLabels.show = true;
    auto [lo, hi] = yDomain(neg, numberedSeries({{-40, -10, -20}}));
    EXPECT_EQ(hi, 0);
    // The labelled columns need space past -40. The limit of -43.2 is 8% of the 40-point span
    // beyond the lowest value.
    EXPECT_LE(lo, -43.2);

    // Inverted x bounds are swapped; a lone min above the data moves the automatic max.
    ChartSpec scatter = specFor(ChartKind::scatter, 1);
    ChartData sd;
    sd.series.push_back(seriesData("P", {1, 2}));
    sd.series[0].x = {0, 5};
    scatter.xAxis.min = 10;
    scatter.xAxis.max = 2;
    ChartLayout swapped = ChartRenderer::layout(scatter, sd, {400, 300}, measurer);
    EXPECT_EQ(swapped.xAxis->scale.domainMin, 2);
    EXPECT_EQ(swapped.xAxis->scale.domainMax, 10);
    // With only the minimum of 10 left and data that end at 5, an automatic maximum taken from the
    // data would lie below it. The result must reach at least 11, so the axis keeps a positive
    // width.
    scatter.xAxis.max.reset();
    ChartLayout raised = ChartRenderer::layout(scatter, sd, {400, 300}, measurer);
    EXPECT_EQ(raised.xAxis->scale.domainMin, 10);
    EXPECT_GE(raised.xAxis->scale.domainMax, 11);

    // A viewport fixes the x range exactly.
    scatter.xAxis.min.reset();
    ChartViewport vp;
    // Neither number is round, so any widening to neat tick values would show up in the exact
    // comparisons below.
    vp.x = std::pair{1.3, 3.7};
    ChartScene zoomed = ChartRenderer::scene(scatter, sd, {400, 300}, measurer, vp);
    EXPECT_EQ(zoomed.layout.xAxis->scale.domainMin, 1.3);
    EXPECT_EQ(zoomed.layout.xAxis->scale.domainMax, 3.7);
}

TEST(CartesianAssemblyTest, ClipZeroLineAndOrder) {
    ChartSpec spec = specFor(ChartKind::column, 1);
    ChartData data = numberedSeries({{3, -2, 5}});
    ChartScene s = ChartRenderer::scene(spec, data, {400, 300}, measurer);
    const Rect plot = s.layout.plotRect;
    // Returns the bounds of the first clip in the scene, or the null rectangle if there is none,
    // which then matches no real plot.
    auto clipOf = [](const ChartScene& scene) {
        for (const DrawOp& op : scene.ops)
            if (auto* c = std::get_if<DrawOps::Clip>(&op)) return c->path.bounds();
        return Rect::null();
    };
    // A negative inset grows the rectangle: with automatic bounds, marks may reach 5 points past
    // the plot on each side. Once a bound is set by hand, the clip is the plot itself, so marks
    // beyond that bound are cut at its edge.
    EXPECT_EQ(clipOf(s), plot.insetBy(-5, -5));
    spec.yAxis.min = -10;
    EXPECT_EQ(clipOf(ChartRenderer::scene(spec, data, {400, 300}, measurer)), ChartRenderer::layout(spec, data, {400, 300}, measurer).plotRect);

    // Negative values get a zero line in the axes group, before the axis layers.
    std::vector<DrawOp> axes = group(s.ops, "axes");
    ASSERT_FALSE(axes.empty());
    const auto* zero = std::get_if<DrawOps::Stroke>(&axes.front());
    // The layers in this group are told apart only by position, so the type is checked before the
    // path is read. A height of 0 means that the stroke is perfectly level.
    ASSERT_NE(zero, nullptr);
    const Rect zb = zero->path.bounds();
    EXPECT_DOUBLE_EQ(zb.height, 0);
    EXPECT_DOUBLE_EQ(zb.y, s.layout.yAxis->scale.position(0));

    // Group order: grid, marks, axes, annotations.
    std::vector<std::string> names;
    for (const DrawOp& op : s.ops)
        if (auto* g = std::get_if<DrawOps::BeginGroup>(&op))
            if (g->name == "grid" || g->name == "marks" || g->name == "axes" || g->name == "annotations")
                names.push_back(g->name);
    EXPECT_EQ(names, (std::vector<std::string>{"grid", "marks", "axes", "annotations"}));
    // Percent stacking with a number format of its own gets no "%" suffix.
    ChartSpec pct = specFor(ChartKind::column, 2);
    pct.options.stacking = StackMode::percent;
    ChartData two = numberedSeries({{1, 2, 3}, {3, 2, 1}});
    ChartLayout withSuffix = ChartRenderer::layout(pct, two, {400, 300}, measurer);
    EXPECT_EQ(withSuffix.yAxis->ticks.back().label.back(), '%');
    pct.yAxis.numberFormat = "0.0";
    ChartLayout own = ChartRenderer::layout(pct, two, {400, 300}, measurer);
    EXPECT_EQ(own.yAxis->ticks.back().label, "100.0");
}

TEST(AnnotationDrawingTest, PlacementAndPasses) {
    ChartSpec spec = specFor(ChartKind::column, 1);
    ChartData data = numberedSeries({{10, 20, 30}});
    PlotModel m;
    // Plot and scales are chosen for easy arithmetic: one x unit is 3 points and one y unit is 2
    // points. The y range runs from 220 down to 20, because screen coordinates grow downwards.
    const Rect plot{50, 20, 300, 200};
    AxisScaleMap x{AxisScale::linear, false, 0, 100, 50, 350};
    AxisScaleMap y{AxisScale::linear, false, 0, 100, 220, 20};

    // Draws a list of annotations in one pass, behind the marks or in front of them, on a fresh
    // builder so that results don't pile up. The spec is local to the call, so callers read only
    // ops and layout from the builder they get back.
    auto run = [&](std::vector<Annotation> list, bool behind, bool flipped = false) {
        ChartSpec s = spec;
        s.annotations = std::move(list);
        auto builder = std::make_unique<SceneBuilder>(s, data, Size{400, 300}, measurer);
        CartesianContext c{*builder, m, plot, flipped, x, y, std::nullopt, 0, 100};
        builder->drawAnnotations(c, behind);
        return builder;
    };
    Annotation note;
    note.kind = AnnotationKind::text;
    note.text = "Peak";
    note.x = 100 + 0.5 / 3;  // half a point right of the plot
    note.y = 50;
    // The note lands at x = 350.5, just past the plot's edge at 350, and is still accepted. In the
    // pass behind the marks it draws nothing, so text isn't written twice.
    EXPECT_EQ(run({note}, false)->layout.textFrames.size(), 1u);
    EXPECT_TRUE(run({note}, true)->ops.empty());
    // Two thirds of a unit is 2 points outside, which is more than the tolerance allows, so the
    // note is dropped.
    note.x = 100 + 2.0 / 3;
    EXPECT_TRUE(run({note}, false)->layout.textFrames.empty());

    Annotation arrow;
    arrow.kind = AnnotationKind::arrow;
    arrow.x = 0;
    arrow.y = 50;
    arrow.x2 = 1.0 / 3;  // one point long
    arrow.y2 = 50;
    // An arrow this short has no usable direction or room for a head, so both shaft and head are
    // left out.
    EXPECT_TRUE(run({arrow}, false)->ops.empty());
    arrow.x2 = 10.0 / 3;  // ten points: a head of five
    auto ten = run({arrow}, false);
    // The shaft comes first and the head second. The arrow is level, so the head's width is its
    // length: half of the 10 points here, but 7 and not 50 for the 100-point arrow below.
    ASSERT_EQ(ten->ops.size(), 2u);
    EXPECT_NEAR(std::get<DrawOps::Fill>(ten->ops[1]).path.bounds().width, 5, 1e-9);
    arrow.x2 = 100.0 / 3;
    EXPECT_NEAR(std::get<DrawOps::Fill>(run({arrow}, false)->ops[1]).path.bounds().width, 7, 1e-9);

    // A horizontal line on a flipped chart runs from top to bottom; its label goes right of it.
    Annotation ref;
    ref.kind = AnnotationKind::referenceLine;
    ref.value = 50;
    ref.text = "Target";
    auto flipped = run({ref}, false, true);
    const Rect lineBox = std::get<DrawOps::Stroke>(flipped->ops[0]).path.bounds();
    EXPECT_DOUBLE_EQ(lineBox.width, 0);
    EXPECT_DOUBLE_EQ(lineBox.height, plot.height);
    EXPECT_GT(flipped->layout.textFrames.at(0).frame.x, lineBox.x);
    // Near the top the label goes below the line; outside the range nothing is drawn.
    ref.value = 99;
    // The value 99 lies at y = 22, only 2 points under the plot's top at 20, so a label above the
    // line would leave the plot.
    auto top = run({ref}, false);
    EXPECT_GT(top->layout.textFrames.at(0).frame.y, y.position(99));
    ref.value = 150;
    EXPECT_TRUE(run({ref}, false)->ops.empty());

    // A band past the range is cut at the edge; opacity 0 writes no fill but keeps the label.
    Annotation band;
    band.kind = AnnotationKind::band;
    band.value = 80;
    band.value2 = 150;
    band.text = "High";
    // Only 80 to 100 is visible, so the fill spans y from 60 up to the plot's top at 20. Bands
    // belong to the pass behind the marks; the one in front must leave them out.
    auto cut = run({band}, true);
    const Rect bb = std::get<DrawOps::Fill>(cut->ops[0]).path.bounds();
    EXPECT_DOUBLE_EQ(bb.minY(), plot.minY());
    EXPECT_TRUE(run({band}, false)->ops.empty());
    band.opacity = 0;
    auto clear = run({band}, true);
    EXPECT_EQ(countOps<DrawOps::Fill>(clear->ops), 0u);
    EXPECT_EQ(clear->layout.textFrames.size(), 1u);
}

namespace {

// Fills in the fields that picking doesn't need in these tests, so a case states only its shape
// and, where distance matters, its anchor. The designated initializers must keep the order in
// which the struct declares its fields.
ChartHitItem hitItem(ChartHitItem::Shape shape, Point anchor = {}) {
    return ChartHitItem{.seriesIndex = 0, .pointIndex = 0, .shape = std::move(shape), .x = {}, .y = {}, .label = {},
                        .anchor = anchor};
}

}  // namespace

TEST(HitTestingTest, ShapesAndPicking) {
    ChartLayout l;
    l.hitItems = {hitItem(ChartHitItem::RectShape{{0, 0, 20, 100}}), hitItem(ChartHitItem::PointShape{{10, 50}, 3})};
    // Both items contain this point. Picking returns a pointer into hitItems, so comparing
    // addresses proves which item was chosen, and the pointer is valid only while the list is
    // unchanged.
    EXPECT_EQ(l.hitTest({10, 50}, 8), &l.hitItems[1]);  // the marker on the bar
    EXPECT_FALSE(l.hitItems[0].contains({20, 50}, 0));  // the maximum edge is outside
    EXPECT_TRUE(l.hitItems[0].contains({0, 0}, 0));

    ChartLayout same;
    same.hitItems = {hitItem(ChartHitItem::RectShape{{0, 0, 10, 10}}), hitItem(ChartHitItem::RectShape{{5, 5, 10, 10}})};
    // The squares are equally large and both cover the point; the earlier one wins.
    EXPECT_EQ(same.hitTest({7, 7}, 0), &same.hitItems[0]);

    ChartLayout near;
    near.hitItems = {hitItem(ChartHitItem::PointShape{{0, 0}, 1}, {0, 0}), hitItem(ChartHitItem::PointShape{{10, 0}, 1}, {10, 0})};
    // The point is 5 away from both anchors and inside neither marker. Here the tie goes to the
    // later item, unlike the overlapping squares above, and a tolerance of 4 finds nothing.
    EXPECT_EQ(near.hitTest({5, 0}, 8), &near.hitItems[1]);
    EXPECT_EQ(near.hitTest({5, 0}, 4), nullptr);
    EXPECT_EQ(ChartLayout{}.hitTest({0, 0}, 100), nullptr);

    const double pi = std::numbers::pi;
    // With y growing downwards, -pi/2 points up, so this is the upper right quarter. The two
    // accepted points lie exactly on its two straight edges, which therefore belong to the wedge.
    const ChartHitItem quarter = hitItem(ChartHitItem::WedgeShape{{0, 0}, 0, 10, -pi / 2, 0});
    EXPECT_TRUE(quarter.contains({5, 0}, 0));
    EXPECT_TRUE(quarter.contains({0, -5}, 0));
    EXPECT_FALSE(quarter.contains({0, 5}, 0));
    // The point's angle of -pi/2 has to be read as 3*pi/2 to fall within a sweep that starts at 0.
    EXPECT_TRUE(hitItem(ChartHitItem::WedgeShape{{0, 0}, 0, 10, 0, 2 * pi - 1e-10}).contains({0, -5}, 0));
    // The point's angle is about -1e-9, which is 2*pi - 1e-9 after a full turn. It falls in the
    // gap left after 2*pi - 1e-8, so a gap of that size is kept and not rounded to a full circle.
    EXPECT_FALSE(hitItem(ChartHitItem::WedgeShape{{0, 0}, 0, 10, 0, 2 * pi - 1e-8}).contains({5, -5e-9}, 0));
    // Two corners enclose no area, so even the middle of their segment is outside.
    EXPECT_FALSE(hitItem(ChartHitItem::PolygonShape{{{0, 0}, {10, 10}}}).contains({5, 5}, 0));
    EXPECT_TRUE(hitItem(ChartHitItem::PolygonShape{{{0, 0}, {10, 0}, {0, 10}}}).contains({2, 2}, 0));
}

TEST(HitTestingTest, AlignmentAxesAndViewports) {
    ChartLayout l;
    l.isFlipped = true;
    l.hitItems = {hitItem(ChartHitItem::PointShape{{0, 10}, 1}, {0, 10}), hitItem(ChartHitItem::PointShape{{50, 10.74}, 1}, {50, 10.74}),
                  hitItem(ChartHitItem::PointShape{{80, 10.75}, 1}, {80, 10.75})};
    // On a flipped chart, items are aligned by y and the distance in x is ignored. An offset of
    // 0.74 still belongs to the row, 0.75 no longer does.
    EXPECT_EQ(l.items({300, 10}).size(), 2u);
    EXPECT_TRUE(ChartLayout{}.items({0, 0}).empty());

    EXPECT_FALSE(ChartLayout{}.viewport());
    ChartLayout axes;
    axes.xAxis = AxisLayout{};
    // The x domain is given from 10 down to 0, so x = 50 still means 5, but the viewport must
    // return the pair in ascending order.
    axes.xAxis->scale = {AxisScale::linear, false, 10, 0, 0, 100};
    axes.yAxis = AxisLayout{};
    axes.yAxis->scale = {AxisScale::linear, false, 0, 50, 200, 0};
    EXPECT_EQ(axes.viewport()->x, (std::pair{0.0, 10.0}));
    auto dp = axes.dataPoint({50, 100}, SeriesAxis::primary);
    ASSERT_TRUE(dp);
    EXPECT_DOUBLE_EQ(dp->first, 5);
    EXPECT_DOUBLE_EQ(dp->second, 25);
    EXPECT_EQ(axes.position(5, 25, SeriesAxis::primary), (Point{50, 100}));
    // No secondary axis was laid out, so there is no scale to convert with and the result is
    // empty.
    EXPECT_FALSE(axes.position(5, 25, SeriesAxis::secondary));

    ChartViewport v;
    v.x = std::pair{0.0, 10.0};
    // Zooming divides the distances to the fixed centre by the factor: around 4, the 4 below
    // shrinks to 2 and the 6 above to 3, giving 2 to 7. A factor of 0.5 doubles them, a factor of
    // 0 changes nothing, and without a centre the middle of the range is used.
    EXPECT_EQ(v.zoomed(2, 4, std::nullopt, false, false).x, (std::pair{2.0, 7.0}));
    EXPECT_EQ(v.zoomed(0.5, 4, std::nullopt, false, false).x, (std::pair{-4.0, 16.0}));
    EXPECT_EQ(v.zoomed(0, 4, std::nullopt, false, false).x, v.x);
    EXPECT_EQ(v.zoomed(2, std::nullopt, std::nullopt, false, false).x, (std::pair{2.5, 7.5}));
    ChartViewport lg;
    lg.x = std::pair{1.0, 10000.0};
    // On a log axis the zoom works on exponents: 0 to 4 has its middle at 2 and shrinks to 1 to 3,
    // which is 10 to 1000. A centre of -1 has no logarithm, so the middle is used instead.
    const auto z = *lg.zoomed(2, std::nullopt, std::nullopt, true, false).x;
    EXPECT_NEAR(z.first, 10, 1e-9);
    EXPECT_NEAR(z.second, 1000, 1e-9);
    EXPECT_NEAR(lg.zoomed(2, -1.0, std::nullopt, true, false).x->first, 10, 1e-9);
    ChartViewport p;
    p.x = std::pair{0.0, 10.0};
    p.y = std::pair{5.0, 6.0};
    p.y2 = std::pair{0.0, 1.0};
    // Panning adds the offsets to both ends, which keeps the widths. The secondary y range is left
    // where it was.
    const ChartViewport moved = p.panned(1, -2);
    EXPECT_EQ(moved.x, (std::pair{1.0, 11.0}));
    EXPECT_EQ(moved.y, (std::pair{3.0, 4.0}));
    EXPECT_EQ(moved.y2, p.y2);
}
