/*
 * Tests the marks of the chart kinds: columns and bars, lines and areas, scatter and bubbles,
 * pies, radars and treemaps, with their labels, error bars and trendlines. Most cases build a
 * small specification and numbered series, render a scene at a fixed size, and then read two
 * results. The layout gives hit items, text frames, axes and notes, while the drawing operations
 * are looked up by group name, such as "series-0". Expected values come from the scene's own
 * scales or from sums over the data, and some cases call SceneBuilder directly to check a single
 * decision.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCharts/tests/ChartTestSupport.hpp"

using namespace DiduzCharts;
using namespace ChartTesting;
using DiduzCore::RGBA;

namespace {

const FixedMeasurer measurer;

// Collects the rectangles of one series in the order of its hit items. Missing values have no hit
// item, so an index into the result is a category index only for series without gaps. The std::get
// throws if the chart's hit shapes are not rectangles, which limits this helper to column and bar
// charts.
std::vector<Rect> barRects(const ChartScene& s, std::int64_t series) {
    std::vector<Rect> out;
    for (const ChartHitItem& h : s.layout.hitItems)
        if (h.seriesIndex == series) out.push_back(std::get<ChartHitItem::RectShape>(h.shape).rect);
    return out;
}

// Keeps the order of the layout's text frames, which the tests rely on when they compare whole
// lists.
std::vector<std::string> texts(const ChartLayout& l, ChartTextRole role) {
    std::vector<std::string> out;
    for (const ChartTextFrame& f : l.textFrames)
        if (f.role == role) out.push_back(f.text);
    return out;
}

}  // namespace

TEST(ColumnsTest, SlotsGapsAndStacks) {
    ChartSpec spec = specFor(ChartKind::column, 3);
    ChartScene s = ChartRenderer::scene(spec, numberedSeries({{1, 2, 3}, {2, 3, 4}, {3, 4, 5}}), {600, 400}, measurer);
    const double unit = s.layout.xAxis->scale.unitLength();
    // Slot 0.24 of a category; a one-point gap inside the group on a wide plot.
    const Rect a = barRects(s, 0)[0], b = barRects(s, 1)[0];
    // Three slots of 0.24 cover 0.72 of a category and leave 0.28 between the groups. The inner
    // gap is taken from the bar's width, not added to the slot.
    EXPECT_NEAR(a.width, 0.24 * unit - 1, 1e-9);
    EXPECT_NEAR(b.x - a.maxX(), 1, 1e-9);
    // A narrow plot has no inner gap.
    ChartData many = numberedSeries({Values(60, 1.0), Values(60, 2.0), Values(60, 3.0)}, {});
    // 60 categories of three bars share less than 300 points, under 1.7 points for a bar; a
    // one-point gap would use up most of that.
    ChartScene narrow = ChartRenderer::scene(spec, many, {300, 200}, measurer);
    EXPECT_NEAR(barRects(narrow, 1)[0].x, barRects(narrow, 0)[0].maxX(), 1e-9);

    // No gap at all: bars of neighbouring categories touch; 0.95 acts as 0.9.
    ChartSpec one = specFor(ChartKind::column, 1);
    one.options.barGap = 0;
    ChartScene touching = ChartRenderer::scene(one, numberedSeries({{1, 2, 3}}), {600, 400}, measurer);
    EXPECT_NEAR(barRects(touching, 0)[0].maxX(), barRects(touching, 0)[1].x, 1e-9);
    // The gap is capped at 0.9, so at least a tenth of the category remains for the bar and it
    // cannot vanish.
    one.options.barGap = 0.95;
    ChartScene thin = ChartRenderer::scene(one, numberedSeries({{1, 2, 3}}), {600, 400}, measurer);
    EXPECT_NEAR(barRects(thin, 0)[0].width, 0.1 * thin.layout.xAxis->scale.unitLength(), 1e-9);

    // Stacked series on two axes: two stacks side by side.
    ChartSpec stacked = specFor(ChartKind::column, 3);
    stacked.options.stacking = StackMode::stacked;
    // A stack adds up values of one scale. Moving the third series to the secondary axis therefore
    // takes it out of the first stack and gives it a slot of its own.
    stacked.series[2].axis = SeriesAxis::secondary;
    ChartScene st = ChartRenderer::scene(stacked, numberedSeries({{1, 2, 3}, {2, 3, 4}, {3, 4, 5}}), {600, 400}, measurer);
    EXPECT_DOUBLE_EQ(barRects(st, 0)[0].x, barRects(st, 1)[0].x);
    // The y coordinate grows downwards, so the top of a bar is its minY. The second bar ends its
    // own height above the top of the first, which means it stands on it.
    EXPECT_NEAR(barRects(st, 1)[0].minY(), barRects(st, 0)[0].minY() - barRects(st, 1)[0].height, 1e-9);
    EXPECT_GT(barRects(st, 2)[0].x, barRects(st, 0)[0].x);
    ASSERT_TRUE(st.layout.y2Axis);
}

TEST(ColumnsTest, CornersLogBasesAndMissingValues) {
    ChartSpec spec = specFor(ChartKind::column, 1);
    SceneBuilder b(spec, {}, {400, 300}, measurer);
    auto first = [](const ChartPath& p) { return p.elements().size(); };
    // The comparison is by number of path elements, which differs between a rounded and a plain
    // rectangle. A bar 2 points high is still rounded, while one of 0.5 points must equal the
    // plain rectangle exactly.
    EXPECT_EQ(first(b.barPath({0, 0, 10, 2})), first([] { ChartPath p; p.addRoundedRect({0, 0, 10, 2}, 1); return p; }()));
    EXPECT_EQ(b.barPath({0, 0, 10, 0.5}), [] { ChartPath p; p.addRect({0, 0, 10, 0.5}); return p; }());

    ChartSpec log = spec;
    // A logarithmic scale has no position for zero, so a bar cannot start there and takes the
    // bottom of the plot as its base.
    log.yAxis.scale = AxisScale::log10;
    ChartScene s = ChartRenderer::scene(log, numberedSeries({{10, 100, 1000}}), {400, 300}, measurer);
    const Rect bar = barRects(s, 0)[0];
    EXPECT_NEAR(bar.maxY(), s.layout.plotRect.maxY(), 1e-6);  // from the bottom of the axis

    // A missing value: no bar, no hit item; the legend entry stays. A zero: a hit item, no fill.
    spec.options.dataLabels.show = true;
    ChartScene gaps = ChartRenderer::scene(spec, numberedSeries({{std::nullopt, 0, 3}}), {400, 300}, measurer);
    ASSERT_EQ(gaps.layout.hitItems.size(), 2u);
    // The first hit item belongs to point 1: pointIndex keeps the position in the data, not the
    // position among the hit items.
    EXPECT_EQ(gaps.layout.hitItems[0].pointIndex, 1);
    EXPECT_EQ(texts(gaps.layout, ChartTextRole::dataLabel), (std::vector<std::string>{"0", "3"}));
    EXPECT_EQ(countOps<DrawOps::Fill>(group(gaps.ops, "series-0")), 1u);
}

TEST(ColumnsTest, Labels) {
    ChartSpec spec = specFor(ChartKind::column, 1);
    spec.options.dataLabels.show = true;
    ChartScene s = ChartRenderer::scene(spec, numberedSeries({{12, -5, 30}}), {400, 300}, measurer);
    // Negative numbers are written with the minus sign U+2212 rather than a hyphen.
    ASSERT_EQ(texts(s.layout, ChartTextRole::dataLabel), (std::vector<std::string>{"12", "\u22125", "30"}));
    std::vector<Rect> bars = barRects(s, 0);
    std::vector<Rect> labels;
    // Here the three values all have a bar and a label, so labels and bars can be paired by index.
    for (const auto& f : s.layout.textFrames)
        if (f.role == ChartTextRole::dataLabel) labels.push_back(f.frame);
    EXPECT_NEAR(labels[0].maxY(), bars[0].minY() - 2, 1e-9);  // above a positive bar
    EXPECT_NEAR(labels[1].minY(), bars[1].maxY() + 2, 1e-9);  // below a negative one

    // Percent mode: inside the bars, the share and "%".
    ChartSpec pct = specFor(ChartKind::column, 2);
    pct.options.stacking = StackMode::percent;
    pct.options.dataLabels.show = true;
    // The first category holds 1 and 3, so its shares are 1 / 4 = 25% and 3 / 4 = 75%.
    ChartScene p = ChartRenderer::scene(pct, numberedSeries({{1, 1, 3}, {3, 1, 1}}), {400, 300}, measurer);
    auto pl = texts(p.layout, ChartTextRole::dataLabel);
    EXPECT_NE(std::find(pl.begin(), pl.end(), "25%"), pl.end());
    EXPECT_NE(std::find(pl.begin(), pl.end(), "75%"), pl.end());
    // A bar too short for its label gets none.
    ChartScene squat = ChartRenderer::scene(pct, numberedSeries({{1, 1, 3}, {99, 1, 1}}), {400, 300}, measurer);
    auto sl = texts(squat.layout, ChartTextRole::dataLabel);
    EXPECT_EQ(std::find(sl.begin(), sl.end(), "1%"), sl.end());
    EXPECT_NE(std::find(sl.begin(), sl.end(), "99%"), sl.end());
    // Horizontal bars: labels right of positive bars.
    ChartSpec horizontal = specFor(ChartKind::bar, 1);
    horizontal.options.dataLabels.show = true;
    ChartScene h = ChartRenderer::scene(horizontal, numberedSeries({{12, 20, 30}}), {400, 300}, measurer);
    // A bar chart swaps the axes, and isFlipped tells readers of the layout so. The label offset
    // is then measured along x, from the right end of the bar.
    EXPECT_TRUE(h.layout.isFlipped);
    const Rect hb = barRects(h, 0)[0];
    for (const auto& f : h.layout.textFrames)
        if (f.role == ChartTextRole::dataLabel && f.text == "12") {
            EXPECT_NEAR(f.frame.minX(), hb.maxX() + 3, 1e-9);
        }
}

TEST(DecorationsTest, DataLabelTexts) {
    ChartSpec spec;
    SceneBuilder b(spec, {}, {400, 300}, measurer);
    // NaN gives an empty text, so a caller can leave the label out without testing the number
    // itself.
    EXPECT_EQ(b.dataLabel(NAN), "");
    EXPECT_EQ(b.dataLabel(0), "0");
    EXPECT_EQ(b.dataLabel(12345.678), "12,346");
    // Very large and very small values change to powers of ten. A factor of 1 is left out, so
    // 0.00001 reads as 10 to the power of -5 without "1 ×".
    EXPECT_EQ(b.dataLabel(2e9), "2\u00D710\u2079");
    EXPECT_EQ(b.dataLabel(0.00001), "10\u207B\u2075");
    spec.options.dataLabels.numberFormat = "0.0";
    // A formatter passed to the builder takes over the number format of the specification. The
    // same format without a formatter goes through the built-in code and gives "3.0".
    SceneBuilder coded(spec, {}, {400, 300}, measurer, [](double, std::string_view) { return std::string("own"); });
    EXPECT_EQ(coded.dataLabel(3), "own");
    EXPECT_EQ(SceneBuilder(spec, {}, {400, 300}, measurer).dataLabel(3), "3.0");
}

// Each value label shows its own value with four significant digits, whatever the other values of its
// series need; a label number format given for the chart applies to all of them as it stands.
TEST(DecorationsTest, EachLabelShowsItsOwnValue) {
    // One row of the table: the chart to build, the number format for its labels, and the texts
    // expected in the order of the layout. An empty format asks for the automatic one.
    struct Case {
        const char* name;
        ChartKind kind;
        StackMode stacking;
        std::string code;
        std::vector<Values> series;
        std::vector<std::string> labels;
    };
    using enum StackMode;
    // The second value is 20 with a rounding error from floating-point arithmetic. It must read
    // "20", and its many digits must not lengthen the labels beside it.
    const Values near20 = {20.3, 19.999999999999986, 25.5, 30};
    // Category a adds up to 10, so the shares are 80% and 20%; category b adds up to 3, which
    // gives 33.33% and 66.67%. The expected list runs series by series, not category by category.
    const Values s0 = {8, 1}, s1 = {2, 2};  // category a holds 8 and 2, b holds 1 and 2
    // The missing fourth value is marked as a total below, so the chart works it out: 18400 - 7100
    // + 0.25 = 11300.25, shown as "11,300" with no sign. The steps before it carry a sign.
    const Values budget = {18400, -7100, 0.25, std::nullopt};
    const Case cases[] = {
        {"grouped columns", ChartKind::column, grouped, "", {near20}, {"20.3", "20", "25.5", "30"}},
        {"grouped bars", ChartKind::bar, grouped, "", {near20}, {"20.3", "20", "25.5", "30"}},
        {"percent stack", ChartKind::column, percent, "", {s0, s1}, {"80%", "33.33%", "20%", "66.67%"}},
        {"line", ChartKind::line, grouped, "", {near20}, {"20.3", "20", "25.5", "30"}},
        {"steps", ChartKind::waterfall, grouped, "", {budget}, {"+18,400", "\u22127100", "+0.25", "11,300"}},
        {"treemap", ChartKind::treemap, grouped, "", {{12345.678, 17.647, 0.3}}, {"12,346"}},
        {"label format", ChartKind::column, grouped, "0.00", {near20}, {"20.30", "20.00", "25.50", "30.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartSpec spec = specFor(c.kind, c.series.size());
        spec.options.stacking = c.stacking;
        spec.options.dataLabels.show = true;
        spec.options.dataLabels.numberFormat = c.code;
        // Index 3 is the fourth category, the one without a value in budget.
        if (c.kind == ChartKind::waterfall) spec.options.waterfallTotals = {3};
        const std::vector<std::string> categories = {"a", "b", "c", "d"};
        // The size is generous so that labels are not lost for lack of space. In the treemap the
        // value 17.647 still gets only about 0.14% of the area, which is why one value line is
        // expected there.
        ChartScene s = ChartRenderer::scene(spec, numberedSeries(c.series, categories), {800, 600}, measurer);
        std::vector<std::string> got;
        if (c.kind == ChartKind::treemap) {
            // The tiles' value lines, without their names.
            for (const std::string& t : texts(s.layout, ChartTextRole::markLabel))
                if (std::ranges::find(categories, t) == categories.end()) got.push_back(t);
        } else {
            got = texts(s.layout, ChartTextRole::dataLabel);
        }
        EXPECT_EQ(got, c.labels);
    }
}

TEST(DecorationsTest, ErrorBarsAndTrendlines) {
    ChartSpec spec = specFor(ChartKind::column, 1);
    spec.series[0].errorBars = ErrorBarSpec{};
    ChartData d = numberedSeries({{10, 20, 30}});
    d.series[0].errorPlus = {5, 5, 5};  // plus amounts only: one cap per bar
    ChartScene s = ChartRenderer::scene(spec, d, {400, 300}, measurer);
    std::vector<DrawOp> bars = group(s.ops, "errorbars-0");
    ASSERT_EQ(bars.size(), 1u);
    const auto& path = std::get<DrawOps::Stroke>(bars[0]).path;
    // The error bars of a series form one path. A bar with a single cap takes four elements, a
    // move and a line for the stem and the same for the cap; without the cap two remain.
    EXPECT_EQ(path.elements().size(), 3u * 4u);
    // The axis has to make room for the error amount as well: the highest bar reaches 30 + 5 = 35.
    EXPECT_GE(s.layout.yAxis->scale.domainMax, 35);
    spec.series[0].errorBars->capWidth = 0;
    EXPECT_EQ(std::get<DrawOps::Stroke>(group(ChartRenderer::scene(spec, d, {400, 300}, measurer).ops, "errorbars-0")[0])
                  .path.elements()
                  .size(),
              3u * 2u);

    ChartSpec trend = specFor(ChartKind::scatter, 1);
    trend.series[0].trendline = TrendlineSpec{};
    trend.series[0].trendline->showR2 = true;
    ChartData td;
    // The points lie exactly on y = 2x, so the fit is perfect and R² comes out as 1.0000.
    td.series.push_back(seriesData("Sales", {2, 4, 6, 8}));
    td.series[0].x = {1, 2, 3, 4};
    ChartScene t = ChartRenderer::scene(trend, td, {400, 300}, measurer);
    ASSERT_EQ(t.layout.legend.size(), 2u);
    EXPECT_EQ(t.layout.legend[1].label, "Sales trend: R\u00B2 = 1.0000");
    EXPECT_TRUE(hasGroup(t.ops, "trendline-0"));
    // A fit that fails (one point) adds neither entry nor curve.
    td.series[0].values = {2};
    td.series[0].x = {1};
    ChartScene none = ChartRenderer::scene(trend, td, {400, 300}, measurer);
    // The count is read from the model because a legend for a single series is not drawn by
    // default, so the layout could not tell a missing trend entry from a hidden legend.
    EXPECT_EQ(SceneBuilder(trend, td, {400, 300}, measurer).cartesianModel().first.legend.size(), 1u);
    EXPECT_FALSE(hasGroup(none.ops, "trendline-0"));
    // A moving average of period 1 is named for period 2; a dotted line has round caps.
    trend.series[0].trendline->kind = TrendlineKind::movingAverage;
    // An average over one point would be the series itself, so the period is raised to 2. The
    // label must name the period in use, not the one requested.
    trend.series[0].trendline->period = 1;
    trend.series[0].trendline->dash = LineDash::dot;
    td.series[0].values = {2, 4, 6, 8};
    td.series[0].x = {1, 2, 3, 4};
    ChartScene ma = ChartRenderer::scene(trend, td, {400, 300}, measurer);
    EXPECT_EQ(ma.layout.legend[1].label, "Sales, 2-period moving average");
    EXPECT_EQ(std::get<DrawOps::Stroke>(group(ma.ops, "trendline-0")[0]).style.cap, LineCap::round);
}

TEST(LinesTest, RunsMarkersAndAreas) {
    ChartSpec spec = specFor(ChartKind::line, 1);
    // The gap after the first value leaves a run of one point and a run of two.
    ChartData d = numberedSeries({{1, std::nullopt, 3, 4}}, {"a", "b", "c", "d"});
    ChartScene s = ChartRenderer::scene(spec, d, {400, 300}, measurer);
    std::vector<DrawOp> ops = group(s.ops, "series-0");
    const auto& line = std::get<DrawOps::Stroke>(ops.at(0)).path;
    // Two pieces: a lone point and a segment; markers are circles for short lines.
    EXPECT_EQ(std::count_if(line.elements().begin(), line.elements().end(),
                            [](const auto& e) { return std::holds_alternative<ChartPath::Move>(e); }),
              2);
    // The three points with values can be hit; the gap adds no hit item.
    EXPECT_EQ(s.layout.hitItems.size(), 3u);
    spec.options.connectGaps = true;
    const std::vector<DrawOp> joined = group(ChartRenderer::scene(spec, d, {400, 300}, measurer).ops, "series-0");
    // With gaps connected the path is one move and two lines, straight across the missing point.
    EXPECT_EQ(std::get<DrawOps::Stroke>(joined[0]).path.elements().size(), 3u);

    // Automatic markers: circles up to 24 points, none from 25 on, none on area charts.
    auto marker = [&](ChartKind kind, std::size_t points) {
        ChartSpec k = specFor(kind, 1);
        SceneBuilder b(k, numberedSeries({Values(points, 1.0)}), {400, 300}, measurer);
        return b.resolvedMarker(b.xySeries(0, true, points), true, points);
    };
    EXPECT_EQ(marker(ChartKind::line, 24), MarkerShape::circle);
    EXPECT_EQ(marker(ChartKind::line, 25), MarkerShape::none);
    EXPECT_EQ(marker(ChartKind::area, 3), MarkerShape::none);

    // A lone point without markers still shows as a dot.
    ChartSpec dots = specFor(ChartKind::line, 1);
    dots.series[0].style.marker = MarkerShape::none;
    ChartScene lone = ChartRenderer::scene(dots, numberedSeries({{1, std::nullopt, 3}}), {400, 300}, measurer);
    // Both points stand alone, as the value between them is missing. Their dots share a single
    // fill.
    EXPECT_EQ(countOps<DrawOps::Fill>(group(lone.ops, "series-0")), 1u);

    // An unstacked area closes to zero clamped into the domain, stacked areas to the series below.
    ChartSpec area = specFor(ChartKind::area, 1);
    // With a minimum of 5 the value zero lies below the axis. The area's base is then moved to 5,
    // the bottom of the plot, and does not run out of it.
    area.yAxis.min = 5;
    area.yAxis.max = 20;
    ChartScene a = ChartRenderer::scene(area, numberedSeries({{10, 15, 12}}), {400, 300}, measurer);
    const auto fillPath = std::get<DrawOps::Fill>(group(a.ops, "series-0")[0]).path;
    EXPECT_NEAR(fillPath.bounds().maxY(), a.layout.plotRect.maxY(), 1e-9);
    // Opacity is checked as a byte: 0.22 × 255 rounds to 56, and the 0.78 of a stacked area rounds
    // to 199.
    EXPECT_EQ(std::get<DrawOps::Fill>(group(a.ops, "series-0")[0]).color.a(), 56);  // 0.22
    ChartSpec st = specFor(ChartKind::area, 2);
    st.options.stacking = StackMode::stacked;
    ChartScene sa = ChartRenderer::scene(st, numberedSeries({{10, 10, 10}, {5, 5, 5}}), {400, 300}, measurer);
    const auto upper = std::get<DrawOps::Fill>(group(sa.ops, "series-1")[0]);
    // The lower edge of the second area lies at 10, the height of the first series, so the two do
    // not overlap.
    EXPECT_NEAR(upper.path.bounds().maxY(), sa.layout.yAxis->scale.position(10), 1e-9);
    EXPECT_EQ(upper.color.a(), 199);  // 0.78
}

TEST(LinesTest, DecimationBandsAndLabels) {
    ChartSpec spec = specFor(ChartKind::line, 1);
    Values many;
    // The sine keeps neighbouring points well apart in height, so thinning cannot succeed just
    // because points coincide.
    for (int i = 0; i < 5000; ++i) many.push_back(std::sin(i * 0.37) * 100);
    ChartScene s = ChartRenderer::scene(spec, numberedSeries({many}, {}), {400, 300}, measurer);
    const auto thinned = std::get<DrawOps::Stroke>(group(s.ops, "series-0")[0]).path;
    EXPECT_LT(thinned.elements().size(), 5000u);
    // Thinning affects the drawn path and not the hit items: each of the 5000 points can still be
    // found under the pointer.
    EXPECT_EQ(s.layout.hitItems.size(), 5000u);
    spec.options.smoothing = true;
    // With smoothing on, the path for the same points must hold more than 4000 elements.
    EXPECT_GT(std::get<DrawOps::Stroke>(group(ChartRenderer::scene(spec, numberedSeries({many}, {}), {400, 300}, measurer).ops,
                                              "series-0")[0])
                  .path.elements()
                  .size(),
              4000u);

    // Bands break where a bound is missing; a piece of one point is not drawn.
    ChartSpec band = specFor(ChartKind::line, 1);
    ChartData bd = numberedSeries({{2, 3, 4, 5, 6}}, {"a", "b", "c", "d", "e"});
    // At c the upper bound exists but the lower one is missing, which is enough to break the band.
    // That leaves a–b and d–e, and counting Close elements counts the pieces.
    bd.series[0].lower = {1, 2, std::nullopt, 4, 5};
    bd.series[0].upper = {3, 4, 5, 6, 7};
    ChartScene b = ChartRenderer::scene(band, bd, {400, 300}, measurer);
    const auto bandFill = std::get<DrawOps::Fill>(group(b.ops, "series-0")[0]).path;
    EXPECT_EQ(std::count_if(bandFill.elements().begin(), bandFill.elements().end(),
                            [](const auto& e) { return std::holds_alternative<ChartPath::Close>(e); }),
              2);

    // Labels of neighbouring points that would overlap: the first wins.
    ChartSpec labels = specFor(ChartKind::line, 1);
    labels.options.dataLabels.show = true;
    // Twenty labels across 200 points have at most 10 points each, far less than a six-digit
    // number needs. Some must go, but not all of them.
    ChartScene crowded = ChartRenderer::scene(labels, numberedSeries({Values(20, 123456.0)}, {}), {200, 200}, measurer);
    auto drawn = texts(crowded.layout, ChartTextRole::dataLabel);
    EXPECT_GT(drawn.size(), 0u);
    EXPECT_LT(drawn.size(), 20u);
}

TEST(ScatterTest, BubblesBatchesAndThinning) {
    ChartSpec bubble = specFor(ChartKind::bubble, 1);
    bubble.options.bubbleMaxDiameter = 40;
    bubble.options.bubbleMinDiameter = 6;
    ChartData bd;
    bd.series.push_back(seriesData("B", {1, 2, 3, 4, 5}));
    bd.series[0].x = {1, 2, 3, 4, 5};
    // The area, not the diameter, follows the size: 40 × √(1 / 16) = 10, 40 × √(4 / 16) = 20, and
    // 16 gets the full 40. The size 0.01 would give a diameter of 1 and is raised. A size of zero
    // has no bubble and no hit item.
    bd.series[0].size = {1, 4, 16, 0.01, 0};
    ChartScene s = ChartRenderer::scene(bubble, bd, {400, 300}, measurer);
    std::vector<double> radii;
    for (const auto& h : s.layout.hitItems) radii.push_back(std::get<ChartHitItem::PointShape>(h.shape).radius);
    EXPECT_EQ(radii, (std::vector<double>{5, 10, 20, 4}));  // diameters 10, 20, 40 and the minimum 6
    std::vector<DrawOp> ops = group(s.ops, "series-0");
    ASSERT_EQ(ops.size(), 8u);  // four bubbles, a fill and an outline each, largest first
    // Drawing the largest first keeps small bubbles visible on top of it, so the first fill is the
    // one 40 points wide.
    EXPECT_NEAR(std::get<DrawOps::Fill>(ops[0]).path.bounds().width, 40, 1e-6);
    // 0.62 × 255 rounds to 158.
    EXPECT_EQ(std::get<DrawOps::Fill>(ops[0]).color.a(), 158);  // 0.62

    ChartSpec scatter = specFor(ChartKind::scatter, 1);
    ChartData sd;
    Values xs, ys;
    for (int i = 0; i < 130; ++i) {
        xs.push_back(i);
        ys.push_back(i % 7);
    }
    sd.series.push_back(seriesData("P", ys));
    sd.series[0].x = xs;
    // Markers are drawn in batches of 64 to a fill: 130 points make 64 + 64 + 2, three fills.
    EXPECT_EQ(countOps<DrawOps::Fill>(group(ChartRenderer::scene(scatter, sd, {400, 300}, measurer).ops, "series-0")), 3u);
    scatter.series[0].style.marker = MarkerShape::none;
    ChartScene none = ChartRenderer::scene(scatter, sd, {400, 300}, measurer);
    EXPECT_TRUE(group(none.ops, "series-0").empty());
    // Points without markers draw nothing but can still be hit.
    EXPECT_EQ(none.layout.hitItems.size(), 130u);

    // 30,000 opaque points on a small plot are thinned; translucent ones are not.
    ChartSpec dense = specFor(ChartKind::scatter, 1);
    ChartData dd;
    Values dx, dy;
    // Builds a grid of 100 columns and 300 rows; the integer division gives the row.
    for (int i = 0; i < 30000; ++i) {
        dx.push_back(i % 100);
        dy.push_back(i / 100);
    }
    dd.series.push_back(seriesData("D", dy));
    dd.series[0].x = dx;
    const std::size_t opaque = countOps<DrawOps::Fill>(group(ChartRenderer::scene(dense, dd, {120, 120}, measurer).ops, "series-0"));
    // An opaque marker hidden by others can be left out unseen. Translucent markers darken where
    // they overlap, so dropping some would change the picture.
    dense.series[0].style.fillOpacity = 0.5;
    const std::size_t translucent =
        countOps<DrawOps::Fill>(group(ChartRenderer::scene(dense, dd, {120, 120}, measurer).ops, "series-0"));
    // 30000 / 64 is 468.75, rounded up to 469 batches, which shows that no point was dropped.
    EXPECT_EQ(translucent, (30000u + 63) / 64);
    EXPECT_LT(opaque, translucent);
}

// Options that are NaN or infinite must be replaced before they enter the geometry, as a single
// such value would spread through the calculations that use it. The same data serve three chart
// kinds, so that bubble size, column gap and line marker size are each put to use.
TEST(MarksTest, NonFiniteOptionsDrawFiniteGeometry) {
    ChartSpec spec = specFor(ChartKind::bubble, 1);
    spec.options.bubbleMaxDiameter = NAN;
    spec.options.barGap = INFINITY;
    spec.options.barCornerRadius = NAN;
    spec.series[0].style.markerSize = NAN;
    spec.theme.lineWidth = NAN;
    ChartData d;
    d.series.push_back(seriesData("B", {1, 2}));
    d.series[0].x = {1, 2};
    d.series[0].size = {1, 2};
    for (ChartKind kind : {ChartKind::bubble, ChartKind::column, ChartKind::line}) {
        spec.kind = kind;
        ChartScene s = ChartRenderer::scene(spec, d, {400, 300}, measurer);
        EXPECT_FALSE(s.layout.hitItems.empty());
        for (const ChartHitItem& h : s.layout.hitItems) {
            EXPECT_TRUE(std::isfinite(h.anchor.x) && std::isfinite(h.anchor.y));
            // Columns have rectangles as hit shapes, so there the check rests on the anchor alone.
            if (auto* p = std::get_if<ChartHitItem::PointShape>(&h.shape)) {
                EXPECT_TRUE(std::isfinite(p->radius));
            }
        }
    }
}

TEST(PieTest, SlicesNotesAndPercents) {
    ChartSpec pie = specFor(ChartKind::pie, 1);
    pie.options.pieLabelMode = PieLabelMode::percent;
    // The slices are shares of the positive values, 3 + 2 = 5, which gives 60% and 40%. The
    // negative value is reported in a note; the zero and the missing value are left out without
    // one.
    ChartScene s = ChartRenderer::scene(pie, numberedSeries({{3, -1, 0, std::nullopt, 2}}, {}), {400, 300}, measurer);
    ASSERT_EQ(s.layout.hitItems.size(), 2u);
    // The second slice keeps its place in the data, index 4, although three values before it were
    // skipped.
    EXPECT_EQ(s.layout.hitItems[1].pointIndex, 4);
    EXPECT_EQ(s.layout.notes, (std::vector<std::string>{"1 negative value(s) not shown"}));
    EXPECT_EQ(texts(s.layout, ChartTextRole::markLabel), (std::vector<std::string>{"60%", "40%"}));
    const auto w = std::get<ChartHitItem::WedgeShape>(s.layout.hitItems[0].shape);
    // An angle of -π / 2 points straight up, as y grows downwards; the first slice starts there
    // and covers 0.6 of the circle.
    EXPECT_NEAR(w.startAngle, -std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(w.endAngle - w.startAngle, 0.6 * 2 * std::numbers::pi, 1e-12);
    EXPECT_EQ(texts(ChartRenderer::scene(pie, numberedSeries({{1, 2}}, {}), {400, 300}, measurer).layout, ChartTextRole::markLabel),
              (std::vector<std::string>{"33.3%", "66.7%"}));

    // A start angle of whole turns beyond counting still turns the wedges, whose sweeps keep their sizes.
    ChartSpec turned = pie;
    // Neighbouring doubles near 1e300 lie much further apart than a whole turn. Adding a sweep to
    // such an angle would change nothing, so the start has to be reduced to one turn before the
    // sweeps are added.
    turned.options.pieStartAngle = 1e300;
    const auto far = ChartRenderer::scene(turned, numberedSeries({{3, 2}}, {}), {400, 300}, measurer).layout.hitItems;
    ASSERT_EQ(far.size(), 2u);
    const auto fw = std::get<ChartHitItem::WedgeShape>(far[0].shape);
    EXPECT_NEAR(fw.endAngle - fw.startAngle, 0.6 * 2 * std::numbers::pi, 1e-9);

    // When nothing can be drawn, the single note says so, and the count of negative values is not
    // added.
    EXPECT_EQ(ChartRenderer::layout(pie, numberedSeries({{0, -2}}), {400, 300}, measurer).notes,
              (std::vector<std::string>{"No positive values"}));
    EXPECT_EQ(ChartRenderer::layout(specFor(ChartKind::pie, 0), {}, {400, 300}, measurer).notes,
              (std::vector<std::string>{"No data series"}));
}

TEST(PieTest, DiscsHolesLegendAndLabels) {
    ChartSpec donut = specFor(ChartKind::donut, 1);
    ChartScene one = ChartRenderer::scene(donut, numberedSeries({{5}}, {}), {400, 300}, measurer);
    std::vector<DrawOp> ring = group(one.ops, "series-0");
    ASSERT_EQ(ring.size(), 1u);  // a full ring, no separator
    // The even-odd rule leaves the inner circle of the path empty, which makes the disc a ring.
    EXPECT_TRUE(std::get<DrawOps::Fill>(ring[0]).evenOdd);
    const auto w = std::get<ChartHitItem::WedgeShape>(one.layout.hitItems[0].shape);
    EXPECT_NEAR(w.endAngle - w.startAngle, 2 * std::numbers::pi, 1e-12);
    // The hole is held between 0.05 and 0.92 of the outer radius, so a donut keeps both a hole and
    // a visible ring.
    for (auto [hole, want] : {std::pair{0.0, 0.05}, {1.0, 0.92}}) {
        donut.options.donutHole = hole;
        const auto s = std::get<ChartHitItem::WedgeShape>(
            ChartRenderer::scene(donut, numberedSeries({{1, 2}}), {400, 300}, measurer).layout.hitItems[0].shape);
        EXPECT_NEAR(s.innerRadius, want * s.outerRadius, 1e-9);
    }

    // Names in the labels: no legend unless the position is set.
    ChartSpec pie = specFor(ChartKind::pie, 1);
    EXPECT_TRUE(ChartRenderer::layout(pie, numberedSeries({{1, 2, 3}}), {400, 300}, measurer).legend.empty());
    pie.legend.position = LegendPosition::right;
    EXPECT_EQ(ChartRenderer::layout(pie, numberedSeries({{1, 2, 3}}), {400, 300}, measurer).legend.size(), 3u);

    // Many thin slices: only as many labels as fit survive, and none overlap.
    ChartSpec thin = specFor(ChartKind::pie, 1);
    thin.options.pieLabelMode = PieLabelMode::category;
    Values many(60, 1.0);
    // One large slice leaves 59 slices of 1 / 159 of the circle, a little over 2 degrees each,
    // crowded together in a chart 160 points high.
    many[0] = 100;
    ChartLayout crowded = ChartRenderer::layout(thin, numberedSeries({many}, {}), {500, 160}, measurer);
    std::vector<Rect> frames;
    for (const auto& f : crowded.textFrames)
        if (f.role == ChartTextRole::markLabel) frames.push_back(f.frame);
    EXPECT_LT(frames.size(), 60u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::size_t j = i + 1; j < frames.size(); ++j) EXPECT_FALSE(frames[i].intersects(frames[j]));

    // A small pie puts its labels inside: category mode shows the whole percent.
    ChartScene small = ChartRenderer::scene(thin, numberedSeries({{1, 1}}), {120, 100}, measurer);
    // Labels inside the slices have the dataLabel role, while those outside have markLabel, so the
    // role shows where they were placed.
    EXPECT_EQ(texts(small.layout, ChartTextRole::dataLabel), (std::vector<std::string>{"50%", "50%"}));
    // A transparent background draws no separators.
    ChartSpec clear = specFor(ChartKind::pie, 1);
    clear.theme.background = RGBA(0xFFFFFF00u);
    EXPECT_EQ(countOps<DrawOps::Stroke>(group(ChartRenderer::scene(clear, numberedSeries({{1, 2}}), {400, 300}, measurer).ops, "series-0")),
              0u);
}

TEST(RadarTest, NotesRangesAndGaps) {
    // The notes differ by cause: too few spokes, no usable number, or no series.
    ChartSpec spec = specFor(ChartKind::radar, 1);
    EXPECT_EQ(ChartRenderer::layout(spec, numberedSeries({{1, 2}}, {"a", "b"}), {400, 300}, measurer).notes,
              (std::vector<std::string>{"A radar chart needs at least three categories"}));
    EXPECT_EQ(ChartRenderer::layout(spec, numberedSeries({{std::nullopt}}), {400, 300}, measurer).notes,
              (std::vector<std::string>{"No numeric data"}));
    EXPECT_EQ(ChartRenderer::layout(specFor(ChartKind::radar, 0), {}, {400, 300}, measurer).notes,
              (std::vector<std::string>{"No data series"}));

    ChartScene s = ChartRenderer::scene(spec, numberedSeries({{2, 4, 6}}), {400, 300}, measurer);
    ASSERT_EQ(s.layout.hitItems.size(), 3u);
    const Rect square = s.layout.plotRect;
    const Point centre{square.midX(), square.midY()};
    // Spoke 0 points up; the value 0 sits at the centre; no ring label at 0.
    const Point first = std::get<ChartHitItem::PointShape>(s.layout.hitItems[0].shape).center;
    // Spoke 0 is checked by its marker: the same x as the centre and a smaller y, which means
    // above it.
    EXPECT_NEAR(first.x, centre.x, 1e-9);
    EXPECT_LT(first.y, centre.y);
    for (const auto& f : s.layout.textFrames) EXPECT_NE(f.text, "0");
    std::vector<DrawOp> series = group(s.ops, "series-0");
    EXPECT_EQ(countOps<DrawOps::Fill>(series), 4u);  // the fill and three markers

    // A gap: no fill, the outline broken on both sides; a value past the maximum lies on the rim.
    spec.yAxis.max = 5;
    ChartScene gap = ChartRenderer::scene(spec, numberedSeries({{2, std::nullopt, 9, 3}}, {"a", "b", "c", "d"}), {400, 300}, measurer);
    std::vector<DrawOp> g = group(gap.ops, "series-0");
    // The first operation is a stroke, which shows that no fill precedes the outline. Two separate
    // segments of a move and a line make the four elements.
    const auto& outline = std::get<DrawOps::Stroke>(g[0]).path;
    EXPECT_EQ(outline.elements().size(), 4u);  // c–d and d–a
    // The missing value at b has no hit item, so index 1 is c.
    const Point rim = std::get<ChartHitItem::PointShape>(gap.layout.hitItems[1].shape).center;
    EXPECT_NEAR(std::hypot(rim.x - gap.layout.plotRect.midX(), rim.y - gap.layout.plotRect.midY()),
                gap.layout.plotRect.width / 2, 1e-9);
    // Only the position is limited; the hit item reports the value from the data.
    EXPECT_EQ(gap.layout.hitItems[1].y, 9);
}

TEST(RadarTest, AThumbnailLabelsTheSpokesThatFitAndDropsDenseMarkers) {
    const ChartSpec spec = specFor(ChartKind::radar, 1);
    // Renders the same data twice at the same size, first as a full chart and then with the last
    // argument set to true, as a thumbnail. Differences between the two scenes come from that flag
    // alone.
    auto scenes = [&](std::size_t spokes) {
        std::vector<std::optional<double>> values;
        std::vector<std::string> names;
        for (std::size_t k = 0; k < spokes; ++k) {
            values.push_back(static_cast<double>(k % 7));
            names.push_back("c" + std::to_string(k));
        }
        const ChartData data = numberedSeries({values}, names);
        return std::pair{ChartRenderer::scene(spec, data, {176, 112}, measurer),
                         ChartRenderer::scene(spec, data, {176, 112}, measurer, std::nullopt, {}, true)};
    };
    // Few spokes: the thumbnail is the chart.
    const auto [fewFull, fewThumb] = scenes(6);
    EXPECT_EQ(texts(fewThumb.layout, ChartTextRole::tickLabel), texts(fewFull.layout, ChartTextRole::tickLabel));
    EXPECT_EQ(countOps<DrawOps::Fill>(group(fewThumb.ops, "series-0")), 7u);  // the fill and six markers
    // 200 spokes: the full chart keeps every label and marker; the thumbnail every few labels, none
    // nearer to the next than a line, and no markers.
    const auto [full, thumb] = scenes(200);
    EXPECT_EQ(texts(full.layout, ChartTextRole::tickLabel).size(), 200u);
    // One fill for the area and one for each of the 200 markers.
    EXPECT_EQ(countOps<DrawOps::Fill>(group(full.ops, "series-0")), 201u);
    const auto labels = texts(thumb.layout, ChartTextRole::tickLabel);
    ASSERT_GE(labels.size(), 3u);
    EXPECT_LT(labels.size(), 50u);
    // The thinning starts from the first spoke, so its label survives.
    EXPECT_EQ(labels.front(), "c0");
    EXPECT_EQ(countOps<DrawOps::Fill>(group(thumb.ops, "series-0")), 1u);
    // Frames are gathered with the same role filter as labels, so both lists have the same order
    // and one index serves for the message.
    std::vector<Rect> frames;
    for (const auto& f : thumb.layout.textFrames)
        if (f.role == ChartTextRole::tickLabel) frames.push_back(f.frame);
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::size_t j = i + 1; j < frames.size(); ++j)
            EXPECT_FALSE(frames[i].intersects(frames[j])) << labels[i] << " overlaps " << labels[j];
}

TEST(TreemapChartTest, TilesNamesAndNotes) {
    ChartSpec spec = specFor(ChartKind::treemap, 1);
    // Padding would take space from the tiles and spoil the exact ratios checked below.
    spec.options.treemapPadding = 0;
    ChartScene s = ChartRenderer::scene(spec, numberedSeries({{50, std::nullopt, -3, 30, 20}}, {"A", "B", "C", "D"}), {400, 300}, measurer);
    ASSERT_EQ(s.layout.hitItems.size(), 3u);
    auto area = [&](std::size_t k) {
        const Rect r = std::get<ChartHitItem::RectShape>(s.layout.hitItems[k].shape).rect;
        return r.width * r.height;
    };
    // Areas follow the values: 50 / 30 = 5 / 3 and 30 / 20 = 3 / 2. The missing and the negative
    // value get no tile.
    EXPECT_NEAR(area(0) / area(1), 5.0 / 3, 1e-9);
    EXPECT_NEAR(area(1) / area(2), 3.0 / 2, 1e-9);
    // Five values meet four names, so the last tile is named by its place in the data: index 4
    // becomes "5", although it is the third tile.
    EXPECT_EQ(s.layout.hitItems[2].label, "5");
    // A blank category name is numbered by the tile's position, as one past the names is.
    ChartScene blank = ChartRenderer::scene(spec, numberedSeries({{50, 30, 20}}, {"A", "B", ""}), {400, 300}, measurer);
    ASSERT_EQ(blank.layout.hitItems.size(), 3u);
    EXPECT_EQ(blank.layout.hitItems[1].label, "B");
    EXPECT_EQ(blank.layout.hitItems[2].label, "3");
    EXPECT_TRUE(std::ranges::any_of(blank.layout.textFrames, [](const auto& f) { return f.text == "3"; }))
        << "the tile shows its number";
    EXPECT_EQ(std::get<DrawOps::Fill>(group(s.ops, "series-0")[0]).color, spec.theme.color(0));
    // Past the end of the palette the colours come round lighter, then darker: no tile repeats the colour
    // of the tile a palette's length before it.
    const std::size_t size = spec.theme.palette.size();
    std::vector<std::optional<double>> many;
    // The values fall by one from 100, which keeps the tiles in data order. They stay positive
    // while the palette has at most 33 colours, as 3 × 33 = 99; the subtraction is unsigned, so a
    // much longer palette would need a larger start.
    for (std::size_t i = 0; i < 3 * size; ++i) many.push_back(static_cast<double>(100 - i));
    ChartScene tiles = ChartRenderer::scene(spec, numberedSeries({many}), {600, 400}, measurer);
    std::vector<RGBA> fills;
    for (const DrawOp& op : group(tiles.ops, "series-0"))
        if (const auto* f = std::get_if<DrawOps::Fill>(&op)) fills.push_back(f->color);
    ASSERT_EQ(fills.size(), 3 * size);
    // Compares the three rounds pairwise: the first uses the palette as it stands, and the second
    // and third must differ from it and from each other.
    for (std::size_t i = 0; i < size; ++i) {
        EXPECT_EQ(fills[i], spec.theme.color(static_cast<std::int64_t>(i)));
        EXPECT_NE(fills[i + size], fills[i]);
        EXPECT_NE(fills[i + 2 * size], fills[i]);
        EXPECT_NE(fills[i + 2 * size], fills[i + size]);
    }
    EXPECT_EQ(ChartRenderer::layout(spec, numberedSeries({{0, -1}}), {400, 300}, measurer).notes,
              (std::vector<std::string>{"No positive values"}));
    // A series without values counts as no series, unlike one whose values are all zero or
    // negative.
    EXPECT_EQ(ChartRenderer::layout(spec, numberedSeries({{}}), {400, 300}, measurer).notes,
              (std::vector<std::string>{"No data series"}));
}
