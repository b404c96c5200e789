/*
 * Checks how SceneBuilder turns an axis's data range and settings into bounds, ticks, labels,
 * rotation and thickness. A helper makes an AxisPlan for values or for categories, the test
 * changes a few settings, and planTicks fills the plan in place for a length in points.
 * alignSecondary and updateThickness come after that, as they work on a plan whose ticks exist.
 * Texts are measured by a fixed rule instead of a font, so the expected strides and thicknesses
 * can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DiduzCharts/Render/SceneBuilder.hpp"
#include "Platform/Text/Unicode.hpp"

using namespace DiduzCharts;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every character is 5 points wide, 8 up and 2 down: labels are 10 points high.
class FixedMeasurer : public TextMeasurer {
  public:
    // Graphemes are counted, not bytes: 10⁶ takes five bytes of UTF-8 but is three characters, so
    // 15 points wide.
    TextMetrics measure(std::string_view text, const ChartFont&) const override {
        return {5.0 * static_cast<double>(Platform::graphemeCount(text)), 8, 2};
    }
};
// Lives as long as the program, so it outlasts the builders made with it, whether or not they keep
// a reference. CountingMeasurer passes its calls on to it.
const FixedMeasurer measurer;

// An empty spec and empty data are enough, since the tests hand planTicks both the plan and the
// length to fill.
SceneBuilder builder() { return SceneBuilder(ChartSpec{}, ChartData{}, {400, 300}, measurer); }

// Sets the range of the data only; the bounds of the axis, lo and hi, are results of planTicks.
// The edge matters for spacing, because labels side by side need room for their width and labels
// above each other for their height.
AxisPlan valueAxis(double lo, double hi, AxisEdge edge = AxisEdge::left) {
    AxisPlan p;
    p.edge = edge;
    p.dataLo = lo;
    p.dataHi = hi;
    return p;
}

std::vector<double> values(const AxisPlan& p) {
    std::vector<double> out;
    for (const auto& t : p.ticks) out.push_back(t.value);
    return out;
}

std::vector<std::string> labels(const AxisPlan& p) {
    std::vector<std::string> out;
    for (const auto& t : p.ticks) out.push_back(t.label);
    return out;
}

// Category i has its centre at the whole number i and reaches half a unit to either side, so three
// categories span -0.5 to 2.5. Label texts count from 1, so index 0 holds the stem followed by
// "1".
AxisPlan categories(std::size_t n, const std::string& stem, bool numeric = false) {
    AxisPlan p;
    p.isBand = true;
    p.bandIsNumeric = numeric;
    for (std::size_t i = 0; i < n; ++i) p.bandLabels.push_back(stem + std::to_string(i + 1));
    p.dataLo = -0.5;
    p.dataHi = static_cast<double>(n) - 0.5;
    return p;
}

}  // namespace

TEST(AxisPlanTest, ShortAxesAndDegenerateRanges) {
    const SceneBuilder b = builder();
    AxisPlan tiny = valueAxis(3, 3.5);
    // Four points are too short for ticks, yet the bounds still have to be worked out: 3.5 is
    // extended to 4.
    b.planTicks(tiny, 4);
    EXPECT_TRUE(tiny.ticks.empty());
    EXPECT_EQ(tiny.hi, 4);

    // A range without width would leave nothing to divide by when values are mapped to pixels, so
    // it is widened: 5 by 0.5 on either side, 0 by 1. niceExtend is off to let these bounds show
    // unrounded.
    AxisPlan fives = valueAxis(5, 5);
    fives.niceExtend = false;
    b.planTicks(fives, 300);
    EXPECT_EQ(fives.lo, 4.5);
    EXPECT_EQ(fives.hi, 5.5);
    EXPECT_FALSE(fives.ticks.empty());
    AxisPlan zeros = valueAxis(0, 0);
    zeros.niceExtend = false;
    b.planTicks(zeros, 300);
    EXPECT_EQ(zeros.lo, -1);
    EXPECT_EQ(zeros.hi, 1);
    // One bound that is NaN discards the other too: the 7 is dropped and the axis runs from 0 to
    // 1.
    AxisPlan nan = valueAxis(kNaN, 7);
    nan.niceExtend = false;
    b.planTicks(nan, 300);
    EXPECT_EQ(nan.lo, 0);
    EXPECT_EQ(nan.hi, 1);
}

TEST(AxisPlanTest, NiceLinearBounds) {
    const SceneBuilder b = builder();
    // The data spans 96.9, so five intervals need at least 19.38 each; the next round step is 20,
    // and both ends move out to its multiples.
    AxisPlan full = valueAxis(0.3, 97.2, AxisEdge::bottom);
    b.planTicks(full, 310);  // five intervals
    EXPECT_EQ(full.lo, 0);
    EXPECT_EQ(full.hi, 100);
    EXPECT_EQ(values(full), (std::vector<double>{0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(labels(full), (std::vector<std::string>{"0", "20", "40", "60", "80", "100"}));

    // 81 lies barely beyond the tick at 80. Going on to 100 would leave much of the axis empty, so
    // the end moves by 2.5% of the range instead, to about 83.02, and the last tick stays at 80.
    AxisPlan justPast = valueAxis(0.3, 81, AxisEdge::bottom);
    b.planTicks(justPast, 310);
    EXPECT_DOUBLE_EQ(justPast.hi, 81 + 0.025 * 80.7);
    EXPECT_EQ(values(justPast), (std::vector<double>{0, 20, 40, 60, 80}));

    AxisPlan four = valueAxis(0, 100, AxisEdge::bottom);
    four.niceExtend = false;
    b.planTicks(four, 300);  // four intervals at most 25 each: the nice step is 50
    EXPECT_EQ(values(four), (std::vector<double>{0, 50, 100}));
    // Planning the same plan again replaces its ticks, so the three from before do not pile up
    // with the new six.
    b.planTicks(four, 310);  // five intervals: step 20
    EXPECT_EQ(values(four).size(), 6u);

    // The suffix is appended without scaling the value: 0.25 becomes 0.25%, not 25%. The step of
    // 0.25 gives each label two decimals, except zero, which is written bare.
    AxisPlan percent = valueAxis(0, 1, AxisEdge::left);
    percent.suffix = "%";
    percent.spec.majorStep = 0.25;
    b.planTicks(percent, 200);
    EXPECT_EQ(labels(percent), (std::vector<std::string>{"0%", "0.25%", "0.50%", "0.75%", "1.00%"}));
}

TEST(AxisPlanTest, HorizontalLabelsNeverCollide) {
    const SceneBuilder b = builder();
    // Written out with separators, 100,000,000 would be 55 points wide, so two such labels nearly
    // fill the 120 points. Ticks have to be given up to avoid a collision, but not below two,
    // which a reader needs to tell the scale.
    AxisPlan big = valueAxis(0, 123456789, AxisEdge::bottom);
    b.planTicks(big, 120);
    EXPECT_FALSE(b.labelsOverlap(big, 120));
    EXPECT_GE(big.ticks.size(), 2u);
}

TEST(AxisPlanTest, CategoryLabels) {
    const SceneBuilder b = builder();
    // Each band has 4 points, less than the 10 of a line's height, so turning the labels would not
    // make them fit. They are thinned instead: the ticks stay, one for each category, and only
    // their show flags differ.
    AxisPlan many = categories(60, "Item ");
    b.planTicks(many, 240);
    EXPECT_EQ(many.rotation, 0);
    EXPECT_EQ(many.ticks.size(), 60u);
    EXPECT_FALSE(many.ticks[1].show);
    EXPECT_TRUE(many.ticks[0].show);

    AxisPlan twelve = categories(12, "Category ");
    b.planTicks(twelve, 240);  // 20 points a band: too narrow side by side, room for a rotated line
    EXPECT_EQ(twelve.rotation, 40);
    for (const auto& t : twelve.ticks) EXPECT_TRUE(t.show);

    // A rotation of 0 that is set is not the same as none: it keeps the labels level where the
    // plan above chose 40 degrees.
    AxisPlan flat = categories(12, "Category ");
    flat.spec.labelRotation = 0;
    b.planTicks(flat, 240);
    EXPECT_EQ(flat.rotation, 0);
    EXPECT_FALSE(flat.ticks[1].show);  // thinned by width: stride ceil((55 + 8) / 20) = 4
    EXPECT_TRUE(flat.ticks[4].show);
    AxisPlan turned = categories(12, "Category ");
    turned.spec.labelRotation = 90;
    b.planTicks(turned, 240);
    EXPECT_EQ(turned.rotation, 90);

    AxisPlan wide = categories(3, "A");
    b.planTicks(wide, 300);
    EXPECT_EQ(labels(wide), (std::vector<std::string>{"A1", "A2", "A3"}));
    EXPECT_EQ(values(wide), (std::vector<double>{0, 1, 2}));
}

// A column of 100,000 numbers charted over its rows: only the labels that can be drawn are measured. With
// 700 points for 100,000 bands and labels of 5 points a digit the step is ceil((25 + 10) / 0.007) = 5000;
// "Row 94297", the widest label drawn, gives ceil((45 + 10) / 0.007) = 7858.
TEST(AxisPlanTest, ManyCategoriesAreThinnedMeasuringOnlyWhatIsShown) {
    // Counts the measurements while giving the same sizes as the fixed measurer. The count is
    // mutable because measure is const.
    class CountingMeasurer : public TextMeasurer {
      public:
        TextMetrics measure(std::string_view text, const ChartFont& font) const override {
            ++count;
            return measurer.measure(text, font);
        }
        mutable int count = 0;
    };
    struct Case {
        std::size_t n;
        bool numeric;
        std::size_t stride;
    };
    // In the third case 4000 bands share 700 points, 0.175 each, and four digits are 20 points
    // wide: (20 + 10) / 0.175 is 171.4, rounded up to 172.
    for (const Case c : {Case{100000, true, 5000}, Case{100000, false, 7858}, Case{4000, true, 172}}) {
        SCOPED_TRACE(c.n);
        const CountingMeasurer counting;
        const SceneBuilder b(ChartSpec{}, ChartData{}, {800, 500}, counting);
        AxisPlan p = categories(c.n, c.numeric ? "" : "Row ", c.numeric);
        b.planTicks(p, 700);
        ASSERT_EQ(p.ticks.size(), c.n);
        for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(p.ticks[i].show, i % c.stride == 0) << i;
        // The bound is the same for 4000 and 100,000 rows, so measuring each label once would
        // already fail.
        EXPECT_LT(counting.count, 500);
    }
}

// The stride of category labels is the room the widest label needs in bands, not rounded to a round
// step: 60 years in 280 points (4.67 a band) with labels of 25 points show every ceil(35 / 4.67) = 8th.
TEST(AxisPlanTest, CategoryStrideFromTheWidestLabel) {
    const SceneBuilder b = builder();
    struct Case {
        const char* what;
        AxisEdge edge;
        std::optional<double> rotation;
        bool numeric;
        double length;
        std::size_t stride;
    } cases[] = {
        {"years side by side", AxisEdge::bottom, std::nullopt, false, 280, 8},  // ceil((25 + 10) / 4.67)
        {"one wide number among them", AxisEdge::bottom, std::nullopt, true, 280,
         12},                                                       // ceil((45 + 10) / 4.67)
        {"turned upright", AxisEdge::bottom, 90.0, false, 100, 8},  // ceil(10 × 1.25 / 1.67), a line of 10
        {"down the side", AxisEdge::left, std::nullopt, false, 80, 9},  // ceil(10 × 1.1 / 1.33)
    };
    for (const auto& c : cases) {
        AxisPlan p = categories(60, "", c.numeric);
        for (std::size_t i = 0; i < 60; ++i)
            p.bandLabels[i] = c.numeric ? std::to_string(i + 1) : "Y" + std::to_string(1960 + i);
        // The wide number stands at index 5, which a stride of 12 does not show, but it still sets
        // the stride: the widest label counts, drawn or not.
        if (c.numeric) p.bandLabels[5] = "123456789";
        p.edge = c.edge;
        p.spec.labelRotation = c.rotation;
        b.planTicks(p, c.length);
        ASSERT_EQ(p.ticks.size(), 60u) << c.what;
        for (std::size_t i = 0; i < 60; ++i)
            EXPECT_EQ(p.ticks[i].show, i % c.stride == 0) << c.what << " " << i;
    }
}

TEST(AxisPlanTest, LogarithmicAxes) {
    const SceneBuilder b = builder();
    // A log axis cannot hold -3, so the plan picks a positive lower bound, 0.1, and takes 500 up
    // to the next power, 1000.
    AxisPlan extended = valueAxis(-3, 500);
    extended.scaleKind = AxisScale::log10;
    b.planTicks(extended, 300);
    EXPECT_DOUBLE_EQ(extended.lo, 0.1);
    EXPECT_DOUBLE_EQ(extended.hi, 1000);

    // With both ends fixed, no power of ten lies between 2 and 8, so the ticks fall on the
    // multiples 2 and 5 inside the decade.
    AxisPlan fixed = valueAxis(2, 8);
    fixed.scaleKind = AxisScale::log10;
    fixed.autoLo = fixed.autoHi = false;
    b.planTicks(fixed, 300);
    EXPECT_EQ(values(fixed), (std::vector<double>{2, 5}));

    // Between 3 and 5 the only power of two is 4, and a single tick does not show a scale. Evenly
    // spaced ticks take over, starting at the fixed bound 3.
    AxisPlan narrow = valueAxis(3, 5);
    narrow.scaleKind = AxisScale::log2;
    narrow.autoLo = narrow.autoHi = false;
    b.planTicks(narrow, 300);
    EXPECT_GE(narrow.ticks.size(), 2u);  // the linear fallback
    EXPECT_EQ(narrow.ticks.front().value, 3);
}

// Each tick of a log axis is labelled by its own value, plain text where that is short, an exponent only
// where it is needed.
TEST(AxisPlanTest, LogarithmicLabelsFollowEachTick) {
    const SceneBuilder b = builder();
    struct Case {
        AxisScale scale;
        double lo, hi;
        std::vector<std::string> labels;
    } cases[] = {
        {AxisScale::log10, 1, 1e8, {"1", "100", "10000", "10⁶", "10⁸"}},
        {AxisScale::log2, 1, 1048576, {"1", "16", "256", "4096", "2¹⁶", "2²⁰"}},
    };
    for (const auto& c : cases) {
        // Not every power fits in 200 points: of the nine from 1 to 10⁸ each second one is kept,
        // and of the 21 from 1 to 2²⁰ each fourth.
        AxisPlan p = valueAxis(c.lo, c.hi);
        p.scaleKind = c.scale;
        b.planTicks(p, 200);
        EXPECT_EQ(labels(p), c.labels) << c.hi;
        EXPECT_TRUE(p.minor.empty()) << c.hi;  // the powers between labelled ones get no marks of their own
    }
    // Minor ticks (2 to 9 in every decade) only when the axis asks for them or for their gridlines.
    for (const auto& [ticks, gridlines] : {std::pair{0, false}, {4, false}, {0, true}}) {
        AxisPlan p = valueAxis(1, 1000);
        p.scaleKind = AxisScale::log10;
        p.spec.minorTicks = ticks;
        p.spec.minorGridlines = gridlines;
        b.planTicks(p, 200);
        EXPECT_EQ(labels(p), (std::vector<std::string>{"1", "10", "100", "1000"}));
        // Three decades with eight values each make 24. The number asked for does not matter on a
        // log axis, only that it is above zero, and gridlines alone are enough.
        EXPECT_EQ(p.minor.size(), ticks > 0 || gridlines ? 24u : 0u) << ticks << gridlines;
    }
}

TEST(AxisPlanTest, MinorTicks) {
    const SceneBuilder b = builder();
    AxisPlan p = valueAxis(0, 30);
    p.niceExtend = false;
    // Four minor ticks cut the step of 10 into five parts of 2: 2, 4, 6 and 8, then 12, since 10
    // is a major tick and is left out. Index 4 is therefore 12.
    p.spec.minorTicks = 4;
    p.spec.majorStep = 10;
    b.planTicks(p, 300);
    ASSERT_GE(p.minor.size(), 4u);
    EXPECT_DOUBLE_EQ(p.minor[0], 2);
    EXPECT_DOUBLE_EQ(p.minor[4], 12);
    for (double v : p.minor) EXPECT_NE(std::fmod(v, 10), 0) << v;
    // Asking for ten gives none, and the minor ticks from the first planning are cleared as well.
    p.spec.minorTicks = 10;
    b.planTicks(p, 300);
    EXPECT_TRUE(p.minor.empty());
}

TEST(AxisPlanTest, SecondaryAlignment) {
    const SceneBuilder b = builder();
    AxisPlan primary = valueAxis(0.3, 97.2, AxisEdge::left);
    b.planTicks(primary, 200);
    ASSERT_EQ(primary.ticks.size(), 6u);  // 0, 20, ..., 100
    // The secondary axis must have as many ticks as the primary so that both share the same
    // gridlines. Five intervals over 37 need at least 7.4 each, rounded to 10, which moves the
    // upper end to 50.
    AxisPlan secondary = valueAxis(0, 37, AxisEdge::right);
    b.planTicks(secondary, 200);
    b.alignSecondary(secondary, primary);
    EXPECT_EQ(values(secondary), (std::vector<double>{0, 10, 20, 30, 40, 50}));
    EXPECT_EQ(secondary.hi, 50);

    // A bound that is fixed must not move, so the ticks stay as planTicks left them, even if they
    // do not line up with the primary.
    AxisPlan fixedBound = valueAxis(0, 37, AxisEdge::right);
    fixedBound.autoHi = false;
    b.planTicks(fixedBound, 200);
    const auto before = values(fixedBound);
    b.alignSecondary(fixedBound, primary);
    EXPECT_EQ(values(fixedBound), before);

    // A log primary is not matched either; only its scale kind is changed here, so its six ticks
    // cannot be the reason.
    AxisPlan logPrimary = primary;
    logPrimary.scaleKind = AxisScale::log10;
    AxisPlan other = valueAxis(0, 37, AxisEdge::right);
    b.planTicks(other, 200);
    const auto kept = values(other);
    b.alignSecondary(other, logPrimary);
    EXPECT_EQ(values(other), kept);
}

TEST(AxisPlanTest, ThicknessAndScale) {
    const SceneBuilder b = builder();
    AxisPlan left = valueAxis(0, 100);
    left.niceExtend = false;
    left.spec.majorStep = 50;
    b.planTicks(left, 200);
    EXPECT_EQ(left.thickness, 5 + 15);  // "100" is 15 points wide
    left.spec.title = "Revenue";
    // Works out the thickness again from the ticks already there. The title runs along the axis,
    // so it adds its line height of 10 and a gap of 6, not its width of 35.
    b.updateThickness(left);
    EXPECT_EQ(left.thickness, 5 + 15 + 10 + 6);
    // A hidden axis takes up no room but is still planned, ticks included.
    left.spec.visible = false;
    b.planTicks(left, 200);
    EXPECT_EQ(left.thickness, 0);
    EXPECT_FALSE(left.ticks.empty());

    // The rectangle starts at y 20 and is 200 high, so its lower edge is 220. Pixels count
    // downward, which is why the smallest value starts there; reversing the axis swaps the two
    // ends.
    AxisScaleMap m = left.scale({10, 20, 300, 200});
    EXPECT_EQ(m.pixelStart, 220);  // values grow upward
    EXPECT_EQ(m.pixelEnd, 20);
    left.spec.reversed = true;
    EXPECT_EQ(left.scale({10, 20, 300, 200}).pixelStart, 20);
    AxisPlan band = categories(3, "A");
    band.edge = AxisEdge::left;
    EXPECT_EQ(band.scale({10, 20, 300, 200}).pixelStart, 20);  // first category at the top
    EXPECT_TRUE(band.scale({10, 20, 300, 200}).isBand);
}

TEST(AxisPlanTest, DateAxes) {
    const SceneBuilder b = builder();
    AxisPlan days = valueAxis(45000, 45010, AxisEdge::bottom);
    days.scaleKind = AxisScale::date;
    b.planTicks(days, 400);
    EXPECT_EQ(days.dateUnit, DateTickUnit::day);
    EXPECT_FALSE(days.ticks.empty());
    EXPECT_FALSE(b.labelsOverlap(days, 400));
    // A single date is widened by one whole day on either side, not by the 0.5 used for the number
    // 5.
    AxisPlan same = valueAxis(45000, 45000, AxisEdge::left);
    same.scaleKind = AxisScale::date;
    b.planTicks(same, 300);
    EXPECT_EQ(same.lo, 44999);
    EXPECT_EQ(same.hi, 45001);
}
