/*
 * Checks the chart model records: the text names of their enums, how they compare and hash reals,
 * the shape of data references, factory defaults, and the JSON each record writes and reads back.
 * Most tests walk a local table of cases, so a new expectation is usually one more row. Reading
 * failures go through decodeFailure, which turns a thrown DecodingError into a value whose kind,
 * message or path can be compared. The tests share only constants and helpers, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "DiduzCharts/Model/Annotation.hpp"
#include "DiduzCharts/Model/AxisSpec.hpp"
#include "DiduzCharts/Model/ChartKind.hpp"
#include "DiduzCharts/Model/ChartOptions.hpp"
#include "DiduzCharts/Model/DataRef.hpp"
#include "DiduzCharts/Model/RealCompare.hpp"
#include "DiduzCharts/Model/SeriesStyle.hpp"
#include "DiduzCore/Model/RecordJSON.hpp"

using namespace DiduzCharts;
using Json = nlohmann::ordered_json;
using K = DiduzCore::DecodingError::Kind;

namespace {

// NaN is unequal to itself under plain ==, so expectations that involve it must go through the
// model's own equality, realEqual or std::isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// ordered_json keeps insertion order, so the names are sorted here and callers compare the set of
// members, not their order. Expected lists must therefore be in sorted order. The argument has to
// be a JSON object, because key() throws on array iterators.
std::vector<std::string> keys(const Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs f and hands back the DecodingError it throws, so that one helper serves every strict
// reader. Other exception types pass through and fail the test in GoogleTest. If f returns
// normally, the failure is recorded first and a placeholder error is returned; its kind may match
// what the caller expects, but the test has already failed.
template <class F>
DiduzCore::DecodingError decodeFailure(F&& f) {
    try {
        f();
    } catch (const DiduzCore::DecodingError& e) {
        return e;
    }
    ADD_FAILURE() << "decoded";
    return DiduzCore::DecodingError(K::dataCorrupted, "", "none");
}

// Every case of E survives toString and fromString; `wrong` are texts that name no case.
template <class E>
void expectNames(std::size_t count, std::initializer_list<const char*> wrong) {
    // The fixed count makes adding or removing an enum case a deliberate change here too. An
    // unknown text must give an empty result from fromString rather than a fallback case.
    auto cases = allCases<E>();
    EXPECT_EQ(cases.size(), count);
    for (E e : cases) EXPECT_EQ(fromString<E>(toString(e)), e) << toString(e);
    for (const char* w : wrong) EXPECT_FALSE(fromString<E>(w)) << w;
}

}  // namespace

TEST(ChartEnumsTest, NamesRoundTripAndAreCaseSensitive) {
    // The wrong texts cover a different case, a trailing space and the empty string, so matching
    // must be exact, with no trimming or folding.
    expectNames<ChartKind>(21, {"Line", "line ", ""});
    expectNames<SeriesAxis>(2, {"Primary"});
    expectNames<SeriesKind>(4, {"bar"});
    expectNames<LineDash>(4, {"dashed"});
    expectNames<MarkerShape>(8, {"Circle"});
    expectNames<TrendlineKind>(6, {"moving"});
    expectNames<ErrorBarKind>(5, {"stderr_"});
    expectNames<ErrorBarDirection>(3, {"Both"});
    expectNames<AxisScale>(4, {"ln"});
    expectNames<LegendPosition>(10, {"Top"});
    expectNames<AnnotationKind>(4, {"line"});
    expectNames<StackMode>(3, {"stack"});
    expectNames<BinRule>(6, {"auto_"});
    expectNames<PieLabelMode>(6, {"categorypercent"});
    expectNames<ColorMapName>(10, {"Viridis"});
    // The enumerators carry an underscore because stderr is a standard macro and auto a keyword.
    // The stored text drops it, and the spelling with the underscore is rejected above.
    EXPECT_EQ(toString(ErrorBarKind::stderr_), "stderr");
    EXPECT_EQ(toString(BinRule::auto_), "auto");
}

TEST(ChartKindTest, Properties) {
    struct Case {
        ChartKind kind;
        const char* display;
        bool matrix;
        bool axisFree;
    };
    // The two flags are independent: heatmap is matrix only, pie is axis-free only, and surface3D
    // is both.
    const Case cases[] = {
        {ChartKind::line, "Line", false, false},           {ChartKind::boxPlot, "Box plot", false, false},
        {ChartKind::heatmap, "Heatmap", true, false},      {ChartKind::contour, "Contour", true, false},
        {ChartKind::surface3D, "3D surface", true, true}, {ChartKind::radar, "Radar", false, true},
        {ChartKind::pie, "Pie", false, true},              {ChartKind::treemap, "Treemap", false, true},
        {ChartKind::density, "Density", false, false},    {ChartKind::combo, "Combination", false, false},
        {ChartKind::timeSeries, "Time series", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayName(c.kind), c.display);
        EXPECT_EQ(isMatrix(c.kind), c.matrix) << c.display;
        EXPECT_EQ(isAxisFree(c.kind), c.axisFree) << c.display;
    }
    const auto kinds = allCases<ChartKind>();
    // The table above holds four axis-free kinds, so a total of 5 also pins one kind that is not
    // listed there.
    EXPECT_EQ(std::count_if(kinds.begin(), kinds.end(), [](ChartKind k) { return isAxisFree(k); }), 5);
}

// Zeros of either sign are equal although their bits differ, and NaN equals NaN. Ordering puts NaN
// after positive infinity.
TEST(RealCompareTest, BitwiseEqualityAndNaNLast) {
    EXPECT_TRUE(realEqual(0.0, -0.0));
    EXPECT_TRUE(realEqual(kNaN, kNaN));
    EXPECT_FALSE(realEqual(kNaN, 1.0));
    EXPECT_FALSE(realEqual(1.0, 2.0));
    std::vector<double> v{3, kNaN, -kInf, 1, kNaN, -0.0, kInf, 0.0, -2};
    // std::sort needs a strict weak ordering, which plain < breaks once NaN is present. The result
    // is -inf, -2, the two zeros in either order, 1, 3, inf, NaN, NaN, which is why indexes 2 and
    // 3 are not checked.
    std::sort(v.begin(), v.end(), realLess);
    EXPECT_EQ(v[0], -kInf);
    EXPECT_EQ(v[1], -2);
    EXPECT_EQ(v[6], kInf);
    EXPECT_TRUE(std::isnan(v[7]) && std::isnan(v[8]));
    // A value must not be less than itself, NaN included, or the comparator would be invalid for
    // sorting.
    EXPECT_FALSE(realLess(kNaN, kNaN));
    EXPECT_FALSE(realLess(kNaN, kInf));
    EXPECT_TRUE(realLess(kInf, kNaN));
}

TEST(DataRefTest, ShapeAndCount) {
    struct Case {
        DataRef ref;
        std::int64_t rows, cols, count;
    };
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    // Lists are one column wide, even when empty. Range bounds are inclusive: rows 2 to 11 give 11
    // - 2 + 1 = 10, columns 1 to 3 give 3, so the count is 30. Rows 0 to big would be big + 1, one
    // more than int64 can hold, so the result stays at big.
    const Case cases[] = {
        {DataRef::literal({1, 2, 3, 4, 5}), 5, 1, 5},
        {DataRef::labels({}), 0, 1, 0},
        {DataRef::range("Data", DiduzCore::RangeRef::raw(2, 1, 11, 3)), 10, 3, 30},
        // Reversed bounds count the other way round; extremes saturate instead of overflowing.
        {DataRef::range("Data", DiduzCore::RangeRef::raw(11, 3, 2, 1)), 10, 3, 30},
        {DataRef::range("Data", DiduzCore::RangeRef::raw(-big - 1, 0, big, 0)), big, 1, big},
        {DataRef::range("Data", DiduzCore::RangeRef::raw(0, 0, big, big)), big, big, big},
    };
    for (const Case& c : cases) {
        auto [rows, cols] = c.ref.shape();
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(cols, c.cols);
        EXPECT_EQ(c.ref.count(), c.count);
    }
}

TEST(DataRefTest, EqualityAndHashing) {
    // The form is part of the value: an empty literal and an empty label list differ, and so do
    // their hashes.
    EXPECT_NE(DataRef::literal({}), DataRef::labels({}));
    EXPECT_NE(DataRef::literal({}).hash(), DataRef::labels({}).hash());
    // A NaN reference equals its copy and finds its entry again in a hash map.
    DataRef withNaN = DataRef::literal({1, kNaN});
    std::unordered_map<DataRef, int> cache{{withNaN, 7}};
    EXPECT_EQ(cache.count(DataRef::literal({1, kNaN})), 1u);
    // Since the two zeros compare equal, they must also hash equally, or a map lookup could miss
    // an existing entry.
    EXPECT_EQ(DataRef::literal({0.0}), DataRef::literal({-0.0}));
    EXPECT_EQ(DataRef::literal({0.0}).hash(), DataRef::literal({-0.0}).hash());
    // The name in a range is compared case-sensitively.
    EXPECT_NE(DataRef::range("Data", {0, 0, 1, 1}), DataRef::range("data", {0, 0, 1, 1}));
}

TEST(DataRefTest, JSONForms) {
    // Comparing the dumped text also fixes member order and number format: the whole number 1 is
    // written as 1.0.
    EXPECT_EQ(DataRef::literal({1, 2.5}).toJSON().dump(), R"({"literal":{"_0":[1.0,2.5]}})");
    EXPECT_EQ(DataRef::labels({"a"}).toJSON().dump(), R"({"labels":{"_0":["a"]}})");
    // Bounds are given as first row, first column, last row, last column, so {1, 2, 3, 4} becomes
    // r0 1, c0 2, r1 3, c1 4.
    EXPECT_EQ(DataRef::range("Data", {1, 2, 3, 4}).toJSON().dump(),
              R"({"range":{"diduz":"Data","range":{"r0":1,"c0":2,"r1":3,"c1":4}}})");
    // Non-finite reals, empty labels and reversed bounds must all come back equal to what was
    // written.
    for (const DataRef& r : {DataRef::literal({1, kNaN, -kInf}), DataRef::labels({"x", ""}),
                             DataRef::range("S", DiduzCore::RangeRef::raw(5, 5, 1, 1))})
        EXPECT_EQ(DataRef::fromJSON(r.toJSON()), r) << r.toJSON().dump();
    // Members other than the three cases are ignored.
    EXPECT_EQ(DataRef::fromJSON(Json::parse(R"({"literal":{"_0":[]},"note":1})")), DataRef::literal({}));

    struct Case {
        const char* json;
        K kind;
        const char* message;  // nullptr: not checked
    };
    // Only recognised members count towards the "expected one" rule, so {"other":1} fails just as
    // {} does, and two forms at once fail too. Once one form is chosen, a missing part is
    // keyNotFound and a wrong element type is typeMismatch.
    const Case cases[] = {
        {R"({"literal":{"_0":[]},"labels":{"_0":[]}})", K::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"other":1})", K::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({})", K::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"range":{"range":{"r0":0,"c0":0,"r1":0,"c1":0}}})", K::keyNotFound, nullptr},
        {R"({"literal":{}})", K::keyNotFound, nullptr},
        {R"({"labels":{"_0":[1]}})", K::typeMismatch, nullptr},
        {R"({"literal":{"_0":["one"]}})", K::typeMismatch, nullptr},
    };
    for (const Case& c : cases) {
        auto e = decodeFailure([&] { DataRef::fromJSON(Json::parse(c.json)); });
        EXPECT_EQ(e.kind(), c.kind) << c.json;
        if (c.message) {
            EXPECT_EQ(e.message(), c.message) << c.json;
        }
    }
}

TEST(SeriesStyleTest, DashPatterns) {
    struct Case {
        LineDash dash;
        double width;
        std::vector<double> expected;
    };
    // Lengths scale with line width: a dash at width 2 is 4 x 2 = 8 on and 2.5 x 2 = 5 off. Widths
    // 0.1, 0 and NaN all give {2, 1.25}, which is the same rule at width 0.5. A solid line has an
    // empty pattern.
    const Case cases[] = {
        {LineDash::dash, 2, {8, 5}},
        {LineDash::dot, 2, {0.2, 4.4}},
        {LineDash::dashDot, 2, {8, 4.4, 0.2, 4.4}},
        {LineDash::dash, 0.1, {2, 1.25}},
        {LineDash::dash, 0, {2, 1.25}},
        {LineDash::dash, kNaN, {2, 1.25}},  // a NaN width draws as the thinnest line
        {LineDash::solid, 3, {}},
    };
    for (const Case& c : cases) {
        auto p = pattern(c.dash, c.width);
        // ASSERT stops the test on a size mismatch, because the loop below would otherwise index
        // past the end of the expected list.
        ASSERT_EQ(p.size(), c.expected.size());
        for (std::size_t i = 0; i < p.size(); ++i) EXPECT_DOUBLE_EQ(p[i], c.expected[i]);
    }
}

TEST(SeriesStyleTest, DefaultsWriteOnlyTheirRequiredMembers) {
    // Optional members that are unset are left out of the JSON instead of being written as null.
    EXPECT_EQ(keys(SeriesStyle().toJSON()), (std::vector<std::string>{"dash", "marker"}));
    EXPECT_EQ(SeriesStyle().toJSON()["dash"], "solid");
    auto t = TrendlineSpec::linear().toJSON();
    EXPECT_EQ(keys(t), (std::vector<std::string>{"dash", "kind", "lineWidth", "order", "period", "showEquation",
                                                 "showR2"}));
    EXPECT_EQ(t["dash"], "dash");
    EXPECT_EQ(t["lineWidth"], 1.25);
    EXPECT_EQ(keys(ErrorBarSpec().toJSON()), (std::vector<std::string>{"capWidth", "direction", "kind", "value"}));

    // Each factory sets its own parameter and leaves the other at its default, order 2 or period
    // 3.
    EXPECT_EQ(TrendlineSpec::movingAverage(7).order, 2);
    EXPECT_EQ(TrendlineSpec::movingAverage(7).period, 7);
    EXPECT_EQ(TrendlineSpec::polynomial(4).period, 3);
    EXPECT_EQ(TrendlineSpec::polynomial(4).order, 4);

    SeriesStyle s;
    s.color = RGBA::hex(0x336699);
    s.lineWidth = kInf;
    s.fillOpacity = kNaN;
    EXPECT_EQ(SeriesStyle::fromJSON(s.toJSON()), s);
    // JSON has no literal for infinity or NaN, so such reals are written as strings.
    EXPECT_EQ(s.toJSON()["lineWidth"], "inf");

    ErrorBarSpec e;
    e.kind = ErrorBarKind::custom;
    e.plus = DataRef::range("Data", {0, 4, 9, 4});
    EXPECT_EQ(ErrorBarSpec::fromJSON(e.toJSON()), e);
    // Starting from a valid record and spoiling one member ensures the failure comes from that
    // member alone.
    auto bad = SeriesStyle().toJSON();
    bad["dash"] = "dashed";
    EXPECT_EQ(decodeFailure([&] { SeriesStyle::fromJSON(bad); }).kind(), K::dataCorrupted);
}

TEST(AxisSpecTest, DisplayTitle) {
    struct Case {
        const char *title, *unit, *expected;
    };
    const Case cases[] = {
        {"Revenue", "USD", "Revenue (USD)"}, {"", "USD", "USD"}, {"Revenue", "", "Revenue"}, {"", "", ""}};
    for (const Case& c : cases) {
        AxisSpec a;
        a.title = c.title;
        a.unit = c.unit;
        EXPECT_EQ(a.displayTitle(), c.expected);
    }
    EXPECT_FALSE(isLog(AxisScale::date));
    EXPECT_TRUE(isLog(AxisScale::log2));
    EXPECT_FALSE(isInside(LegendPosition::none));
    EXPECT_TRUE(isInside(LegendPosition::insideBottomLeft));
}

TEST(AxisSpecTest, JSONForm) {
    EXPECT_EQ(keys(AxisSpec().toJSON()), (std::vector<std::string>{"gridlines", "minorGridlines", "minorTicks",
                                                                  "numberFormat", "reversed", "scale", "title",
                                                                  "unit", "visible"}));
    AxisSpec a;
    a.min = 0;
    a.max = kNaN;
    a.majorStep = -kInf;
    a.labelRotation = 45;
    a.includeZero = false;
    // A negative tick count must survive the round trip unchanged, so neither writing nor reading
    // may clamp it.
    a.minorTicks = -3;
    auto j = a.toJSON();
    EXPECT_EQ(j["includeZero"], false);
    EXPECT_EQ(j["min"], 0);
    EXPECT_EQ(j["max"], "nan");
    EXPECT_EQ(AxisSpec::fromJSON(j), a);

    // The unit is required even though its default is written too; a reader that filled in a
    // default would fail here.
    auto noUnit = AxisSpec().toJSON();
    noUnit.erase("unit");
    EXPECT_EQ(decodeFailure([&] { AxisSpec::fromJSON(noUnit); }).kind(), K::keyNotFound);
    auto ln = AxisSpec().toJSON();
    ln["scale"] = "ln";
    EXPECT_EQ(decodeFailure([&] { AxisSpec::fromJSON(ln); }).kind(), K::dataCorrupted);
    auto top = LegendSpec().toJSON();
    top["position"] = "Top";
    EXPECT_EQ(decodeFailure([&] { LegendSpec::fromJSON(top); }).kind(), K::dataCorrupted);
}

TEST(AnnotationTest, Factories) {
    auto arrow = Annotation::arrow(1, 2, 3, 4, "peak", std::nullopt);
    EXPECT_EQ(arrow.dash, LineDash::solid);
    EXPECT_EQ(arrow.x2, 3);
    EXPECT_EQ(arrow.y2, 4);
    auto line = Annotation::referenceLine(AnnotationOrientation::vertical, 5, "target", std::nullopt,
                                          SeriesAxis::secondary);
    EXPECT_EQ(line.dash, LineDash::dash);
    EXPECT_EQ(line.lineWidth, 1.0);
    // The opacity default is present on a reference line as well, not just on bands.
    EXPECT_EQ(line.opacity, 0.12);
    EXPECT_EQ(line.value, 5);
    auto band = Annotation::band(AnnotationOrientation::horizontal, 5, 2, "", std::nullopt, SeriesAxis::primary);
    EXPECT_EQ(band.value, 5);  // kept in the order given
    EXPECT_EQ(band.value2, 2);
    EXPECT_EQ(band.x, 0);
    EXPECT_EQ(band.y2, 0);
    // Every call makes a fresh id, so two annotations with identical content are still distinct.
    EXPECT_NE(Annotation::makeText("a", 1, 1, std::nullopt).id, Annotation::makeText("a", 1, 1, std::nullopt).id);
}

TEST(AnnotationTest, EqualityAndJSON) {
    auto a = Annotation::makeText("note", 1, kNaN, RGBA::hex(0x336699));
    Annotation copy = a;
    EXPECT_EQ(a, copy);  // bitwise reals: a NaN member equals its own copy
    EXPECT_EQ(a.hash(), copy.hash());
    // The id takes part in equality, so changing it alone makes the copies differ.
    copy.id = Platform::Uuid::random();
    EXPECT_NE(a, copy);

    auto j = a.toJSON();
    // The colour is packed with alpha in the lowest byte: 0x336699 with alpha 255 is 0x336699FF,
    // which is 862362111.
    EXPECT_EQ(j["color"]["rgba"], 862362111u);
    EXPECT_EQ(j["y"], "nan");
    EXPECT_EQ(j.size(), 15u);
    EXPECT_EQ(Annotation::fromJSON(j), a);
    EXPECT_FALSE(Annotation(AnnotationKind::band).toJSON().contains("color"));
    // One member fewer than the 15 above, because the unset colour is omitted.
    EXPECT_EQ(Annotation(AnnotationKind::band).toJSON().size(), 14u);

    // A text of the right JSON type but with an unusable value is dataCorrupted, not typeMismatch.
    auto badId = j;
    badId["id"] = "not-a-uuid";
    EXPECT_EQ(decodeFailure([&] { Annotation::fromJSON(badId); }).kind(), K::dataCorrupted);
    auto badKind = j;
    badKind["kind"] = "Text";
    EXPECT_EQ(decodeFailure([&] { Annotation::fromJSON(badKind); }).kind(), K::dataCorrupted);
}

TEST(ChartOptionsTest, DefaultsAndJSON) {
    auto j = ChartOptions().toJSON();
    // The 41 members exclude the seven optional ones checked next, so a new required option
    // changes this number.
    EXPECT_EQ(j.size(), 41u);
    for (const char* k : {"colorMin", "colorMax", "increaseColor", "decreaseColor", "totalColor", "candleUpColor",
                          "candleDownColor"})
        EXPECT_FALSE(j.contains(k)) << k;
    EXPECT_EQ(j["dataLabels"].dump(), R"({"show":false,"position":"automatic","numberFormat":""})");
    EXPECT_EQ(j["binRule"], "auto");
    EXPECT_EQ(ChartOptions::fromJSON(j), ChartOptions());

    ChartOptions o;
    o.colorMin = 0;
    o.colorMax = kInf;
    o.contourLevels = {3, 1, kNaN};
    o.waterfallTotals = {3, -1};
    o.totalColor = RGBA::hex(0x123456);
    o.pieStartAngle = kNaN;
    auto oj = o.toJSON();
    EXPECT_EQ(oj["colorMin"], 0);
    EXPECT_EQ(oj["contourLevels"].dump(), R"([3.0,1.0,"nan"])");
    ChartOptions back = ChartOptions::fromJSON(oj);
    EXPECT_EQ(back, o);
    // Confirms that the angle itself came back as NaN, independently of the record's own equality.
    EXPECT_TRUE(std::isnan(back.pieStartAngle));

    ChartOptions reordered = o;
    // Contour levels compare as a sequence: the same values in another order make different
    // options.
    reordered.contourLevels = {1, 3, kNaN};
    EXPECT_NE(reordered, o);
    EXPECT_TRUE(isDiverging(ColorMapName::brBG));
    EXPECT_FALSE(isDiverging(ColorMapName::cividis));
}

TEST(ChartOptionsTest, StrictReaderFailures) {
    struct Case {
        const char* key;
        Json value;
        K kind;
    };
    // A wrong JSON type is typeMismatch, while a value of an acceptable type that cannot be used
    // is dataCorrupted. The number 1 is not taken as a boolean, nor true as a real. Strings can
    // stand for reals such as "nan", but "wide" is not such a spelling.
    const Case cases[] = {
        {"pieLabelMode", "categorypercent", K::dataCorrupted},
        {"binCount", 2.5, K::dataCorrupted},  // a number, but not an integer
        {"increaseColor", "red", K::typeMismatch},
        {"smoothing", 1, K::typeMismatch},
        {"waterfallTotals", Json::parse("[1.5]"), K::dataCorrupted},
        {"contourLevels", Json::parse("[true]"), K::typeMismatch},
        {"barGap", "wide", K::typeMismatch},
    };
    for (const Case& c : cases) {
        auto j = ChartOptions().toJSON();
        // Replaces the member, or adds it where the default omits it, as with increaseColor: an
        // optional member is still checked when present.
        j[c.key] = c.value;
        auto e = decodeFailure([&] { ChartOptions::fromJSON(j); });
        EXPECT_EQ(e.kind(), c.kind) << c.key << ": " << e.what();
        // The error path must name the offending member, so that a failure can be located in a
        // large record.
        EXPECT_NE(e.path().find(c.key), std::string::npos) << e.path();
    }
    auto j = ChartOptions().toJSON();
    j.erase("densityPoints");
    EXPECT_EQ(decodeFailure([&] { ChartOptions::fromJSON(j); }).kind(), K::keyNotFound);
}
