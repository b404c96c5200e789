/*
 * Checks the arithmetic behind chart axes: mapping values to pixels and back, and choosing tick
 * steps and tick positions on linear, logarithmic and date axes. The cases are mostly tables of
 * inputs and expected results, weighted towards the edges: equal, reversed, infinite and NaN
 * bounds, and ranges that would give far too many ticks. Tick values are compared as exact
 * doubles, while mapped positions get a small tolerance. How bad input is answered differs between
 * overloads, some giving the bounds back and others an empty list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DiduzCharts/Scales/AxisScaleMap.hpp"
#include "DiduzCharts/Scales/Ticks.hpp"
#include "DiduzCore/Model/DateSerial.hpp"

using namespace DiduzCharts;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// p0 may be greater than p1, as on a vertical axis whose values grow upwards while pixels grow
// downwards.
AxisScaleMap map(AxisScale s, double d0, double d1, double p0, double p1) {
    return AxisScaleMap{.scale = s, .isBand = false, .domainMin = d0, .domainMax = d1, .pixelStart = p0, .pixelEnd = p1};
}

// Expected tick values given as decimals, compared exactly: the ticks must be the doubles
// nearest those decimals.
void expectValues(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    // ASSERT leaves just this helper, not the calling test, but that is enough to keep the loop
    // from indexing past the shorter list.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << what << " [" << i << "]";
}

}  // namespace

TEST(AxisScaleMapTest, PositionsAndValues) {
    struct Case {
        AxisScaleMap m;
        double value;
        double position;  // NaN: no position
    };
    // On 0..100 over pixels 400..0, 25 lands at 400 - 0.25 * 400 = 300, and 150 runs on to -200,
    // as nothing is clamped. An empty domain puts any value in the middle, 150 of 300. On log axes
    // 10 is a third of the way from 1 to 1000; a domain that touches 0 has no positions, even for
    // a valid 10. The domain -0.5..2.5 gives three slots of 100 pixels centred on 0, 1 and 2.
    const Case cases[] = {
        {map(AxisScale::linear, 0, 100, 400, 0), 25, 300},
        {map(AxisScale::linear, 0, 100, 400, 0), 150, -200},
        {map(AxisScale::linear, 5, 5, 0, 300), 123, 150},
        {map(AxisScale::log10, 1, 1000, 0, 300), 10, 100},
        {map(AxisScale::log10, 1, 1000, 0, 300), 0, kNaN},
        {map(AxisScale::log10, 1, 1000, 0, 300), -1, kNaN},
        {map(AxisScale::log2, 1, 16, 0, 400), 4, 200},
        {map(AxisScale::log10, 0, 100, 0, 300), 10, kNaN},
        {map(AxisScale::linear, -0.5, 2.5, 0, 300), 0, 50},
        {map(AxisScale::linear, -0.5, 2.5, 0, 300), 2, 250},
        {map(AxisScale::date, 45000, 45010, 0, 100), 45005, 50},
    };
    for (const Case& c : cases) {
        double p = c.m.position(c.value);
        // NaN is unequal to everything, so a missing position needs its own check instead of a
        // tolerance.
        if (std::isnan(c.position)) {
            EXPECT_TRUE(std::isnan(p)) << c.value;
        } else {
            EXPECT_NEAR(p, c.position, 1e-9) << c.value;
        }
    }
    // value() reverses position(): pixel 100 is 300 of 400 from the start, so 75. On the log axis,
    // 200 of 300 is two of three decades, so 100.
    EXPECT_NEAR(map(AxisScale::linear, 0, 100, 400, 0).value(100), 75, 1e-12);
    EXPECT_NEAR(map(AxisScale::log10, 1, 1000, 0, 300).value(200), 100, 1e-9);
    EXPECT_TRUE(std::isnan(map(AxisScale::log10, 0, 100, 0, 300).value(10)));
    // An axis without pixel length cannot be divided by, so the lower domain bound comes back.
    EXPECT_EQ(map(AxisScale::linear, 3, 9, 50, 50).value(80), 3);
    EXPECT_EQ(map(AxisScale::linear, 5, 5, 0, 300).unitLength(), 0);
    EXPECT_EQ(map(AxisScale::linear, -0.5, 2.5, 0, 300).unitLength(), 100);
    EXPECT_EQ(map(AxisScale::linear, 0, 1, 300, 20).pixelLength(), 280);
}

TEST(AxisScaleMapTest, Contains) {
    // The bounds may come in either order and both ends count as inside.
    AxisScaleMap reversed = map(AxisScale::linear, 10, 0, 0, 100);
    for (double v : {0.0, 5.0, 10.0}) EXPECT_TRUE(reversed.contains(v)) << v;
    for (double v : {10.5, -0.1, kNaN}) EXPECT_FALSE(reversed.contains(v)) << v;
}

TEST(TicksTest, NiceSteps) {
    struct Case {
        double range;
        int maxIntervals;
        NiceStep expected;
    };
    // A step is a pair of 1, 2 or 5 and a power of ten. For range 7 and 5 intervals, 7 / 5 = 1.4
    // rounds up to 2, or {2, 0}; 30 / 5 = 6 rounds up to 10, or {1, 1}. Zero, negative and
    // non-finite ranges fall back to {1, 0}, and zero intervals count as one.
    const Case cases[] = {
        {7, 5, {2, 0}},    {1, 5, {2, -1}},  {0, 5, {1, 0}},     {-3, 5, {1, 0}},   {kNaN, 5, {1, 0}},
        {kInf, 5, {1, 0}}, {10, 1, {1, 1}},  {10, 0, {1, 1}},    {100, 10, {1, 1}}, {30, 5, {1, 1}},
        {0.3, 1, {5, -1}}, {1e-300, 3, {5, -301}}, {1.7e308, 2, {1, 308}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ticks::niceStep(c.range, c.maxIntervals), c.expected) << c.range << " / " << c.maxIntervals;
    // With bounds given, the step also has to fit where they lie: 0.5 would put a single multiple
    // into 0.3..0.7, while 0.2 gives 0.4 and 0.6.
    EXPECT_EQ(Ticks::niceStep(0.3, 0.7, 1), (NiceStep{2, -1}));
    // A reversed range starts from (1, 0) and refines four times, as no multiple can lie inside.
    EXPECT_EQ(Ticks::niceStep(5.0, 1.0, 5), (NiceStep{5, -2}));
}

TEST(TicksTest, LinearTicks) {
    // Plain multiplication would not pass: 3 * 0.2 is 0.6000000000000001, not the double nearest
    // 0.6.
    expectValues(Ticks::linear(0, 1, 5, false), {0, 0.2, 0.4, 0.6, 0.8, 1}, "0..1");
    // With the last argument true the ticks reach out to enclose the bounds; with false they stay
    // inside. The "bracketing" case is the exception: no multiple of 1 lies in 0.1..0.2, so the
    // two around it are returned.
    expectValues(Ticks::linear(0.05, 0.95, NiceStep{2, -1}, true), {0, 0.2, 0.4, 0.6, 0.8, 1}, "extend");
    expectValues(Ticks::linear(0.05, 0.95, NiceStep{2, -1}, false), {0.2, 0.4, 0.6, 0.8}, "inside");
    expectValues(Ticks::linear(0.1, 0.2, NiceStep{1, 0}, false), {0, 1}, "bracketing");
    expectValues(Ticks::linear(5, 5, 5, true), {5}, "equal bounds");
    expectValues(Ticks::linear(10, 0, 5, false), {0, 2, 4, 6, 8, 10}, "reversed bounds");
    // The span overflows to infinity: the bounds come back rather than a conversion out of range.
    expectValues(Ticks::linear(-1.7e308, 1.7e308, 5, false), {-1.7e308, 1.7e308}, "span beyond the doubles");
    EXPECT_TRUE(Ticks::linear(kNaN, 1, 5, false).empty());
    EXPECT_TRUE(Ticks::linear(0, kInf, 5, false).empty());
    // Too many ticks, or indexes beyond exact integers, give the bounds unchanged.
    expectValues(Ticks::linear(0, 1, NiceStep{1, -6}, false), {0, 1}, "too many");
    expectValues(Ticks::linear(1e20, 1e20 + 1e5, NiceStep{1, 0}, false), {1e20, 1e20 + 1e5}, "huge indexes");
    // NaN bounds reach no integer conversion: the bounds come back as they were.
    auto withNaN = Ticks::linear(kNaN, 1, NiceStep{1, 0}, false);
    // expectValues cannot be used, as NaN never equals NaN.
    ASSERT_EQ(withNaN.size(), 2u);
    EXPECT_TRUE(std::isnan(withNaN[0]));
}

TEST(TicksTest, ExplicitSteps) {
    expectValues(Ticks::linear(0, 1, 0.25), {0, 0.25, 0.5, 0.75, 1}, "quarters");
    expectValues(Ticks::linear(0.1, 0.9, 0.5), {0.5}, "one inside");
    struct Case {
        double min, max, step;
    };
    // An explicit step is never adjusted, so what cannot be honoured gives no ticks: too many of
    // them (10001 in the first case), a step that is zero, negative or NaN, reversed or infinite
    // bounds, or no multiple inside. In the last two cases the bounds and step are finite, but the
    // span or the index overflows.
    const Case empty[] = {{0, 1, 0.0001}, {0, 1, 0}, {0, 1, -1}, {0, 1, kNaN}, {1, 0, 0.5},
                          {0, kInf, 1},   {0.1, 0.2, 0.5}, {-1.7e308, 1.7e308, 1e305}, {1e300, 1e300, 1e-300}};
    for (const Case& c : empty) EXPECT_TRUE(Ticks::linear(c.min, c.max, c.step).empty()) << c.min << " " << c.step;
}

TEST(TicksTest, LogTicks) {
    LogTicks a = Ticks::log(1, 1000, 10, 10);
    expectValues(a.major, {1, 10, 100, 1000}, "majors");
    std::vector<double> minors;
    // Minor ticks are 2 to 9 times each power of ten below the last major, 24 in all.
    for (double d : {1.0, 10.0, 100.0})
        for (int m = 2; m <= 9; ++m) minors.push_back(m * d);
    expectValues(a.minor, minors, "minors");

    LogTicks b = Ticks::log(1, 1e12, 10, 5);
    // 1 to 1e12 holds 13 powers of ten, and at most 5 are wanted. Taking every second leaves 7,
    // every third leaves 5.
    expectValues(b.major, {1, 1e3, 1e6, 1e9, 1e12}, "stride 3");
    EXPECT_TRUE(b.minor.empty());

    LogTicks c = Ticks::log(2, 8, 10, 5);
    // No power of ten lies in 2..8, so multiples by 1, 2 and 5 step in.
    expectValues(c.major, {2, 5}, "1-2-5");
    EXPECT_TRUE(c.minor.empty());

    // Negative exponents count as multiples of the stride too: 1e-3 is a major of stride 3.
    LogTicks d = Ticks::log(1e-6, 1e6, 10, 5);
    expectValues(d.major, {1e-6, 1e-3, 1, 1e3, 1e6}, "negative powers");

    LogTicks two = Ticks::log(1, 64, 2, 10);
    expectValues(two.major, {1, 2, 4, 8, 16, 32, 64}, "base 2");
    EXPECT_TRUE(two.minor.empty());

    struct Case {
        double min, max, base;
    };
    // The first two ranges would get a single tick, 2 and 4 in turn. Next come bounds that have no
    // logarithm, are reversed or infinite, and unusable bases. The last base is so close to 1 that
    // the range spans more than 1e17 powers.
    const Case none[] = {{2, 3, 10}, {3, 5, 2}, {0, 10, 10}, {-1, 10, 10}, {10, 1, 10},
                         {1, kInf, 10}, {1, 10, 1}, {1, 10, kNaN}, {1, 1e300, 1 + 1e-15}};
    for (const Case& n : none) {
        LogTicks t = Ticks::log(n.min, n.max, n.base, 10);
        EXPECT_TRUE(t.major.empty() && t.minor.empty()) << n.min << " " << n.max << " " << n.base;
    }
    // However many ticks are asked for, the majors stay bounded.
    EXPECT_LE(Ticks::log(1e-300, 1e300, 2, 1'000'000'000).major.size(), 2001u);
}

TEST(TicksTest, DateTicks) {
    struct Case {
        double min, max;
        int maxTicks;
        DateTickUnit unit;
        std::int64_t step;
        std::size_t count;
        double first;
    };
    // Steps grow until the count fits: 45000..45010 has 11 days, so every second day gives 6.
    // Ticks align to the calendar and not to the lower bound, which is why 45001 starts at 45002.
    // The 0.01 day range is 14.4 minutes, so a step of 2 gives 0, 2, up to 14, or 8 ticks.
    const Case cases[] = {
        {45000, 45010, 6, DateTickUnit::day, 2, 6, 45000},
        {45001, 45011, 6, DateTickUnit::day, 2, 5, 45002},
        {45292, 45383, 14, DateTickUnit::week, 1, 14, 45292},
        {45292, 45383, 8, DateTickUnit::week, 2, 7, 45292},
        {45000.3, 45000.31, 8, DateTickUnit::minute, 2, 8, 45000.3},
        {45292, 45657, 12, DateTickUnit::month, 1, 12, 45292},
        {45292, 45657, 5, DateTickUnit::month, 3, 4, 45292},
        {36526, 45658, 10, DateTickUnit::year, 5, 6, 36526},
    };
    for (const Case& c : cases) {
        DateTicks t = Ticks::date(c.min, c.max, c.maxTicks, false);
        EXPECT_EQ(t.unit, c.unit) << c.min << ".." << c.max;
        EXPECT_EQ(t.step, c.step) << c.min << ".." << c.max;
        ASSERT_EQ(t.values.size(), c.count) << c.min << ".." << c.max;
        EXPECT_NEAR(t.values[0], c.first, 1e-9);
        EXPECT_TRUE(std::is_sorted(t.values.begin(), t.values.end()));
    }
    DateTicks weeks = Ticks::date(45292, 45383, 14, false);
    // Weekday 2 is Monday, so week ticks must fall on Mondays.
    for (double v : weeks.values) EXPECT_EQ(DiduzCore::DateSerial::weekday(v, false), 2) << v;
    DateTicks minutes = Ticks::date(45000.3, 45000.31, 8, false);
    EXPECT_NEAR(minutes.values.back(), 45000.3 + 14.0 / 1440, 1e-9);  // 07:26

    // An empty, NaN or out-of-range span gives this one value, with a valid unit and step, so a
    // caller can still read both.
    const DateTicks nothing{{}, DateTickUnit::day, 1};
    EXPECT_EQ(Ticks::date(45000, 45000, 8, false), nothing);
    EXPECT_EQ(Ticks::date(45000, 2958466, 8, false), nothing);
    EXPECT_EQ(Ticks::date(kNaN, 45000, 8, false), nothing);
    EXPECT_EQ(Ticks::date(-700000, 45000, 8, false), nothing);
    // A caller's step below 1 counts as 1 instead of repeating one tick.
    EXPECT_EQ(Ticks::dateTicks(45000, 45003, DateTickUnit::day, 0, false).size(), 4u);
    // Listing stops at 5000 values.
    EXPECT_EQ(Ticks::dateTicks(0, 2958000, DateTickUnit::second, 1, false).size(), 5000u);
}
