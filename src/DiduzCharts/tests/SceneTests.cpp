/*
 * Covers the layer between chart specs and canvases: building paths, placing text boxes,
 * collecting drawing operations and replaying them. A builder is fed calls, and the tests look at
 * the operations and layout it gathered; a finished scene is replayed onto a canvas that writes
 * down the calls it receives. Text measuring is replaced by fixed character sizes, so expected
 * frames and truncations can be worked out by hand. Much of the input is deliberately degenerate,
 * such as NaN, infinity, empty text or zero width, and must leave nothing behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "Platform/Text/Unicode.hpp"

using namespace DiduzCharts;
using DiduzCore::RGBA;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Every character is 5 points wide, 8 up and 2 down.
class FixedMeasurer : public TextMeasurer {
  public:
    // Counts graphemes, not bytes or code points, so "e" with a combining accent is still 5 points
    // wide.
    TextMetrics measure(std::string_view text, const ChartFont&) const override {
        return {5.0 * static_cast<double>(Platform::graphemeCount(text)), 8, 2};
    }
};

// Records the canvas calls of a replay by name.
class RecordingCanvas : public ChartCanvas {
  public:
    // Text and group calls add their string to the name, so one comparison checks both the order
    // and the content.
    std::vector<std::string> calls;
    // Measuring draws nothing, so it is not recorded.
    TextMetrics measure(std::string_view, const ChartFont&) const override { return {}; }
    void save() override { calls.push_back("save"); }
    void restore() override { calls.push_back("restore"); }
    void translate(double, double) override { calls.push_back("translate"); }
    void clip(const ChartPath&) override { calls.push_back("clip"); }
    void fill(const ChartPath&, RGBA, bool) override { calls.push_back("fill"); }
    void stroke(const ChartPath&, RGBA, const StrokeStyle&) override { calls.push_back("stroke"); }
    void fillLinearGradient(const ChartPath&, const std::vector<GradientStop>&, Point, Point) override {
        calls.push_back("gradient");
    }
    void drawImage(const ChartImage&, const Rect&, bool) override { calls.push_back("image"); }
    void drawText(std::string_view t, Point, const ChartFont&, RGBA, TextAnchor, double) override {
        calls.push_back("text:" + std::string(t));
    }
    void beginGroup(std::string_view n) override { calls.push_back("group:" + std::string(n)); }
    void endGroup() override { calls.push_back("end"); }
};

// Lives as long as the program, so a builder that refers to it stays valid after the helper
// returns.
const FixedMeasurer measurer;

// Takes the spec by value: a test can go on editing its own copy, and builders made earlier do not
// see the change.
SceneBuilder builder(ChartSpec spec = {}, Size size = {400, 300}) {
    return SceneBuilder(std::move(spec), ChartData{}, size, measurer);
}

ChartPath square() {
    ChartPath p;
    p.addRect({0, 0, 10, 10});
    return p;
}

}  // namespace

TEST(ChartPathTest, ShapesAndNonFiniteInput) {
    ChartPath rect;
    rect.addRect({1, 2, 3, 4});
    // A move, three lines and a close.
    EXPECT_EQ(rect.elements().size(), 5u);
    EXPECT_EQ(rect.bounds(), (Rect{1, 2, 3, 4}));
    EXPECT_TRUE(ChartPath().bounds().isNull());

    ChartPath ellipse;
    ellipse.addEllipse({0, 0, 20, 10});
    // The outline starts at the rightmost point: centre (10, 5) plus a radius of 10. One move,
    // four curves and a close make six elements.
    EXPECT_EQ(std::get<ChartPath::Move>(ellipse.elements()[0]).to, (Point{20, 5}));
    EXPECT_EQ(ellipse.elements().size(), 6u);

    ChartPath rounded, plain;
    // A radius too small to see yields exactly the plain rectangle, and so does a NaN radius
    // further down.
    rounded.addRoundedRect({0, 0, 10, 4}, 0.005);
    plain.addRect({0, 0, 10, 4});
    EXPECT_EQ(rounded, plain);
    ChartPath pill;
    pill.addRoundedRect({0, 0, 10, 4}, 50);  // clamped to half the shorter side
    EXPECT_EQ(pill.bounds(), (Rect{0, 0, 10, 4}));
    ChartPath nanRadius;
    nanRadius.addRoundedRect({0, 0, 10, 4}, kNaN);
    EXPECT_EQ(nanRadius, plain);

    // A quarter circle is one curve whose end lies on the circle; a half turn two curves.
    ChartPath arc;
    arc.addArc({0, 0}, 10, 0, std::numbers::pi / 2);
    ASSERT_EQ(arc.elements().size(), 2u);
    auto end = std::get<ChartPath::Curve>(arc.elements()[1]).to;
    EXPECT_NEAR(end.x, 0, 1e-12);
    // Y grows downwards, so a positive angle turns clockwise on screen and a quarter turn ends
    // below the centre.
    EXPECT_NEAR(end.y, 10, 1e-12);
    ChartPath half;
    half.addArc({0, 0}, 10, std::numbers::pi, 0);  // backwards
    EXPECT_EQ(half.elements().size(), 3u);
    // An arc joins an open path with a line.
    ChartPath joined = ChartPath::line({0, 0}, {5, 0});
    // The line already holds a move and a line, so index 2 is the join from (5, 0) to the arc's
    // start at (10, 0).
    joined.addArc({0, 0}, 10, 0, 1);
    EXPECT_TRUE(std::holds_alternative<ChartPath::Line>(joined.elements()[2]));

    struct Case {
        Point c;
        double r, a0, a1;
    };
    // In the last case both angles are finite, but their difference overflows to infinity, so
    // checking the inputs alone would not catch it.
    const Case bad[] = {{{kNaN, 0}, 1, 0, 1}, {{0, 0}, kInf, 0, 1}, {{0, 0}, 1, kNaN, 1},
                        {{0, 0}, 1, 0, -kInf}, {{0, 0}, 1, -1.7e308, 1.7e308}};
    for (const Case& c : bad) {
        ChartPath p;
        p.addArc(c.c, c.r, c.a0, c.a1);
        EXPECT_TRUE(p.isEmpty()) << c.a0 << " " << c.a1;
    }
    // A huge but finite sweep is bounded to two full turns (eight curves).
    ChartPath wound;
    wound.addArc({0, 0}, 1, 0, 1e12);
    // One move and eight curves. Without the bound, 1e12 radians would ask for hundreds of
    // billions of curves.
    EXPECT_EQ(wound.elements().size(), 9u);

    ChartPath lines;
    lines.addPolyline({{0, 0}, {kNaN, 1}, {2, 2}}, false);
    // The remaining points are joined, so the result is a move and one line from (0, 0) to (2, 2).
    EXPECT_EQ(lines.elements().size(), 2u);  // the NaN point is left out
    ChartPath noRect;
    noRect.addRect({0, kInf, 1, 1});
    EXPECT_TRUE(noRect.isEmpty());
}

TEST(TextBoundsTest, AnchorsAndRotation) {
    // 20 wide and 8 + 2 = 10 high, with the baseline 8 below the top edge.
    const TextMetrics m{20, 8, 2};
    using H = TextAnchor::H;
    using V = TextAnchor::V;
    struct Case {
        TextAnchor anchor;
        double rotation;
        Rect expected;
    };
    // The anchor says which part of the box sits on (100, 100). On the baseline the top is 100 - 8
    // = 92; in the middle it is 100 - 5 = 95, and centring moves the left edge to 100 - 20 / 2 =
    // 90. A quarter turn swaps width and height, and a NaN rotation counts as none.
    const Case cases[] = {
        {{H::left, V::baseline}, 0, {100, 92, 20, 10}},
        {{H::center, V::middle}, 0, {90, 95, 20, 10}},
        {{H::right, V::top}, 0, {80, 100, 20, 10}},
        {{H::left, V::bottom}, 0, {100, 90, 20, 10}},
        // 90 degrees reads bottom to top: the box stands above the point.
        {{H::left, V::top}, 90, {100, 80, 10, 20}},
        {{H::left, V::top}, kNaN, {100, 100, 20, 10}},
    };
    for (const Case& c : cases) {
        Rect r = textBounds(m, {100, 100}, c.anchor, c.rotation);
        EXPECT_NEAR(r.x, c.expected.x, 1e-9) << c.rotation;
        EXPECT_NEAR(r.y, c.expected.y, 1e-9) << c.rotation;
        EXPECT_NEAR(r.width, c.expected.width, 1e-9) << c.rotation;
        EXPECT_NEAR(r.height, c.expected.height, 1e-9) << c.rotation;
    }
}

TEST(SceneBuilderTest, SizeIsNormalised) {
    struct Case {
        Size given, stored;
    };
    // A negative or non-finite side becomes 0 on its own while the other is kept, and fractions
    // are not rounded. The layout has to carry the same corrected size as the builder.
    const Case cases[] = {{{0, 300}, {0, 300}}, {{-5, 300}, {0, 300}}, {{kNaN, 300}, {0, 300}},
                          {{kInf, 2}, {0, 2}},  {{0.5, 0.5}, {0.5, 0.5}}};
    for (const Case& c : cases) {
        SceneBuilder b = builder({}, c.given);
        EXPECT_EQ(b.size(), c.stored);
        EXPECT_EQ(b.layout.size, c.stored);
    }
}

TEST(SceneBuilderTest, SeriesColours) {
    ChartSpec spec;
    spec.theme.palette = {RGBA::hex(0x111111), RGBA::hex(0x222222), RGBA::hex(0x333333)};
    for (int i = 0; i < 5; ++i) spec.series.emplace_back();
    // The palette repeats: 4 mod 3 is 1, the second colour. The same sum gives 7 mod 3 = 1 below,
    // where there is no such series to ask for a style.
    EXPECT_EQ(builder(spec).seriesColor(4), RGBA::hex(0x222222));
    spec.series[4].style.color = RGBA::hex(0xABCDEF);
    EXPECT_EQ(builder(spec).seriesColor(4), RGBA::hex(0xABCDEF));
    EXPECT_EQ(builder(spec).seriesColor(7), RGBA::hex(0x222222));  // beyond the spec's series
    spec.theme.palette.clear();
    // An empty palette needs a fixed colour, since there is nothing to take the index modulo of.
    EXPECT_EQ(builder(spec).seriesColor(0), RGBA::hex(0x2E6FDB));
}

TEST(SceneBuilderTest, PrimitivesDropWhatDrawsNothing) {
    SceneBuilder b = builder();
    // Alpha is the last byte. 00 is dropped, while 01, the smallest visible value, is kept further
    // down.
    b.fill(square(), RGBA(0x11223300));
    b.fill(ChartPath(), RGBA::black);
    for (double w : {0.0, -1.0, kNaN, kInf}) b.stroke(square(), RGBA::black, w);
    b.stroke(square(), RGBA(0x11223300), 1);
    EXPECT_TRUE(b.ops.empty());
    b.fill(square(), RGBA(0x11223301));
    b.stroke(square(), RGBA::black, 0.5);
    EXPECT_EQ(b.ops.size(), 2u);

    ChartFont font{"Liberation Sans", 10};
    // Text that cannot be placed returns a null frame and must record neither an operation nor a
    // text frame, so the two lists stay in step.
    EXPECT_TRUE(b.text("", {1, 1}, font, RGBA::black, {}, 0, ChartTextRole::title).isNull());
    EXPECT_TRUE(b.text("x", {kInf, 1}, font, RGBA::black, {}, 0, ChartTextRole::title).isNull());
    EXPECT_EQ(b.ops.size(), 2u);
    EXPECT_TRUE(b.layout.textFrames.empty());
    Rect frame = b.text("abc", {10, 20}, font, RGBA::black, {}, kNaN, ChartTextRole::tickLabel);
    // Three characters give 15 points of width; the default anchor is left and baseline, so the
    // top is 20 - 8 = 12.
    EXPECT_EQ(frame, (Rect{10, 12, 15, 10}));
    ASSERT_EQ(b.layout.textFrames.size(), 1u);
    EXPECT_EQ(b.layout.textFrames[0].role, ChartTextRole::tickLabel);
    EXPECT_EQ(std::get<DrawOps::Text>(b.ops.back()).rotation, 0);  // a NaN rotation draws unrotated
}

TEST(SceneBuilderTest, Truncation) {
    SceneBuilder b = builder();
    ChartFont font{"Liberation Sans", 10};
    struct Case {
        const char* text;
        double maxWidth;
        const char* expected;
    };
    // A width of zero or less means no limit. The ellipsis counts as one character: at 20 points
    // "abc…" fits exactly, and at 12 "日…" takes 10 while one more character would need 15. When
    // nothing fits, the ellipsis stands alone, even if it is too wide itself. An accent is never
    // cut from its letter.
    const Case cases[] = {
        {"abcdef", 0, "abcdef"},        {"abcdef", -3, "abcdef"},
        {"abcdef", 29.6, "abcdef"},     // 30 wide: within the half point
        {"ab cd", 15, "ab…"},           // the space before the ellipsis is dropped
        {"abcdef", 20, "abc…"},         {"W", 2, "…"},
        {"日本語テキスト", 12, "日…"},   {"e\u0301e\u0301e\u0301", 10, "e\u0301…"},
    };
    for (const Case& c : cases) EXPECT_EQ(b.truncate(c.text, font, c.maxWidth), c.expected) << c.text;
}

TEST(SceneBuilderTest, MarkersAndContinuousX) {
    EXPECT_TRUE(SceneBuilder::markerPath(MarkerShape::none, {0, 0}, 6).first.isEmpty());
    for (MarkerShape s : allCases<MarkerShape>()) {
        auto [path, stroked] = SceneBuilder::markerPath(s, {10, 10}, 6);
        // Cross and plus consist of open lines without an area, so the second value tells the
        // caller to stroke the path instead of filling it.
        EXPECT_EQ(stroked, s == MarkerShape::cross || s == MarkerShape::plus) << toString(s);
        if (s != MarkerShape::none) {
            // Shapes may be up to about 15% wider than the nominal size of 6.
            EXPECT_LE(path.bounds().width, 6.91) << toString(s);
        }
    }
    // A square marker has 0.88 of the nominal size as its side, 8.8 here, centred: 10 - 4.4 = 5.6.
    EXPECT_EQ(SceneBuilder::markerPath(MarkerShape::square, {10, 10}, 10).first.bounds(), (Rect{5.6, 5.6, 8.8, 8.8}));

    ChartSpec line;
    line.kind = ChartKind::line;
    line.series.emplace_back();
    EXPECT_FALSE(builder(line).hasContinuousX());
    line.xAxis.scale = AxisScale::date;
    EXPECT_TRUE(builder(line).hasContinuousX());
    // Set back to linear so that the x values alone must make the axis continuous.
    line.xAxis.scale = AxisScale::linear;
    line.series[0].x = DataRef::literal({1, 2});
    EXPECT_TRUE(builder(line).hasContinuousX());
    ChartSpec column;
    EXPECT_FALSE(builder(column).hasContinuousX());
    column.kind = ChartKind::density;
    // A density chart is continuous by its kind, without x values or a date scale.
    EXPECT_TRUE(builder(column).hasContinuousX());
}

TEST(SceneBuilderTest, LabelChain) {
    std::vector<std::string> asked;
    // Answers one code and declines the rest, which sends the builder on to its own formatting.
    LabelFormatter f = [&](double, std::string_view code) -> std::optional<std::string> {
        asked.emplace_back(code);
        if (code == "mine") return "custom";
        return std::nullopt;
    };
    SceneBuilder b(ChartSpec{}, ChartData{}, {100, 100}, measurer, f);
    EXPECT_EQ(b.format(0.5, std::string_view(""), 0.5, std::nullopt), "0.5");
    EXPECT_EQ(b.format(0.5, std::nullopt, 0.5, std::nullopt), "0.5");
    EXPECT_TRUE(asked.empty());  // no code never reaches the caller's formatter
    EXPECT_EQ(b.format(0.5, std::string_view("mine"), 0.5, std::nullopt), "custom");
    // The caller's formatter is asked first and declines, then the built-in one reads the code as
    // a percentage.
    EXPECT_EQ(b.format(0.5, std::string_view("0%"), 0.5, std::nullopt), "50%");
    EXPECT_EQ(b.format(0.5, std::string_view("General"), 0.5, std::nullopt), "0.5");
    // "mine", "0%" and "General": a code that is present goes to the caller first, even when the
    // builder knows it.
    EXPECT_EQ(asked.size(), 3u);
}

TEST(ChartSceneTest, ReplayMakesOneCallPerOperation) {
    RecordingCanvas empty;
    ChartScene().draw(empty);
    EXPECT_TRUE(empty.calls.empty());

    SceneBuilder b = builder();
    b.append(DrawOps::Save{});
    b.clip({0, 0, 100, 100});
    b.append(DrawOps::BeginGroup{"marks"});
    b.fill(square(), RGBA::black);
    b.append(DrawOps::EndGroup{});
    b.append(DrawOps::Restore{});
    b.text("t", {1, 1}, {"Liberation Sans", 9}, RGBA::black, {}, 0, ChartTextRole::title);
    // scene() is called on an rvalue, so the builder is given up here and must not be used
    // afterwards.
    ChartScene scene = std::move(b).scene();
    EXPECT_EQ(scene.operationCount(), 7u);
    RecordingCanvas c;
    scene.draw(c);
    // The second replay must match the first, so drawing may not use up or change the scene. The
    // canvas keeps adding to one list, hence the doubled expectation.
    scene.draw(c);
    const std::vector<std::string> once{"save", "clip", "group:marks", "fill", "end", "restore", "text:t"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(c.calls, twice);
}

TEST(ChartLayoutTest, LegendOrder) {
    // The second entry gets no series index and must move behind the others, which sort by index;
    // a label plays no part in the order.
    std::vector<LegendEntry> entries(4);
    entries[0].seriesIndex = 2;
    entries[0].label = "two";
    entries[1].label = "none";
    entries[2].seriesIndex = 0;
    entries[3].seriesIndex = 1;
    orderLegendEntries(entries);
    EXPECT_EQ(entries[0].seriesIndex, 0);
    EXPECT_EQ(entries[1].seriesIndex, 1);
    EXPECT_EQ(entries[2].label, "two");
    EXPECT_EQ(entries[3].label, "none");
}
