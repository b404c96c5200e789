/*
 * Checks the JSON form of charts and figures by moving specs through encoding and decoding and
 * comparing the results. Encoded text has to be canonical, decoding has to fill in whatever a
 * definition leaves out, and malformed input has to surface as a DecodingError of a definite kind.
 * Further tests cover the wrapping of a chart in a sheet object and the rewriting of the sheet
 * ranges it refers to. Small helpers build sample specs and turn a thrown error into a value; the
 * tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Model/SpecCoding.hpp"

using namespace DiduzCharts;
using Json = nlohmann::ordered_json;
using K = DiduzCore::DecodingError::Kind;
using DiduzCore::RangeRef;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Catches the exception and hands it back as a value, so a test can compare its kind or message in
// one expression. If decoding succeeds, ADD_FAILURE marks the test as failed without stopping it.
// That mark matters because the placeholder returned afterwards has the kind dataCorrupted, which
// many callers expect and would otherwise accept.
DiduzCore::DecodingError decodeFailure(std::string_view bytes) {
    try {
        ChartSpec::decoded(bytes);
    } catch (const DiduzCore::DecodingError& e) {
        return e;
    }
    ADD_FAILURE() << bytes << " decoded";
    return DiduzCore::DecodingError(K::dataCorrupted, "", "none");
}

// Each call draws a new random id, so two series built with the same name still differ. Compare
// against the same object or a copy of it, not against a second call.
SeriesSpec series(std::string name) {
    SeriesSpec s;
    s.id = Platform::Uuid::random();
    s.name = std::move(name);
    return s;
}

// A chart that sets something in every part of the definition.
ChartSpec fullChart() {
    ChartSpec c;
    c.kind = ChartKind::combo;
    c.title = "Revenue";
    c.subtitle = "by quarter";
    c.categories = DataRef::range("Data", {0, 0, 0, 3});
    c.rowLabels = DataRef::labels({"a", "b"});
    SeriesSpec s = series("North");
    s.values = DataRef::range("Data", {1, 0, 1, 3});
    s.kind = SeriesKind::column;
    s.trendline = TrendlineSpec::polynomial(3, true);
    s.errorBars = ErrorBarSpec{};
    s.showDataLabels = true;
    s.style.color = RGBA::hex(0x336699);
    c.series.push_back(s);
    // Left at its defaults, so that one chart carries both a series with its optional members set
    // and one with them absent.
    c.series.push_back(series("South"));
    c.y2Axis = AxisSpec{};
    c.y2Axis->title = "Share";
    c.annotations.push_back(Annotation::band(AnnotationOrientation::vertical, 1, 2, "Q2", std::nullopt,
                                             SeriesAxis::primary));
    c.theme = ChartTheme::financial();
    c.options.colorMin = -1;
    c.options.waterfallTotals = {3};
    return c;
}

}  // namespace

TEST(SpecCodingTest, WriterSortsKeysAndIsStable) {
    ChartSpec c = fullChart();
    std::string once = c.encoded();
    EXPECT_EQ(once, c.encoded());
    EXPECT_EQ(once.find('\n'), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(once.rfind("{\"annotations\":", 0), 0u) << once.substr(0, 40);
    // The ordered JSON type keeps keys in the order they were read, so the sorted result must come
    // from the writer. The order is by byte value, which puts "B" before "a", and it reaches
    // objects nested inside arrays.
    EXPECT_EQ(SpecCoding::encode(Json::parse(R"({"b":{"z":1,"a":[{"y":0,"x":0}]},"a":true,"B":null})")),
              R"({"B":null,"a":true,"b":{"a":[{"x":0,"y":0}],"z":1}})");
    // A non-finite number left in a tree is written as text too, never as null.
    Json t = Json::object();
    t["v"] = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(SpecCoding::encode(t), R"({"v":"-inf"})");
}

TEST(SpecCodingTest, RoundTrips) {
    ChartSpec c = fullChart();
    EXPECT_EQ(ChartSpec::decoded(c.encoded()), c);
    ChartSpec plain;
    EXPECT_EQ(ChartSpec::decoded(plain.encoded()), plain);
    // Running through every kind catches one whose written name is not accepted on reading.
    for (ChartKind k : allCases<ChartKind>()) {
        ChartSpec one;
        one.kind = k;
        EXPECT_EQ(ChartSpec::decoded(one.encoded()).kind, k);
    }
    // NaN is written as "nan" and reads back as NaN; with bitwise comparison the chart still
    // equals itself, so a re-map that changes nothing does not mark it changed.
    ChartSpec n = fullChart();
    n.options.pieStartAngle = kNaN;
    n.xAxis.min = std::numeric_limits<double>::infinity();
    std::string bytes = n.encoded();
    EXPECT_NE(bytes.find(R"("pieStartAngle":"nan")"), std::string::npos);
    EXPECT_NE(bytes.find(R"("min":"inf")"), std::string::npos);
    ChartSpec back = ChartSpec::decoded(bytes);
    EXPECT_TRUE(std::isnan(back.options.pieStartAngle));
    EXPECT_EQ(back, n);
    // Equal charts must hash alike, and NaN is where a hash and a comparison can most easily
    // disagree.
    EXPECT_EQ(back.hash(), n.hash());
}

TEST(SpecCodingTest, PartialDefinitionsAreCompleted) {
    ChartSpec empty = ChartSpec::decoded("{}");
    EXPECT_EQ(empty.kind, ChartKind::column);
    EXPECT_EQ(empty.theme, ChartTheme::light());
    EXPECT_EQ(empty.schema, 1);
    // A missing id is generated on each decode rather than taken from a fixed default, so the same
    // text gives two different charts.
    EXPECT_NE(empty.id, ChartSpec::decoded("{}").id);
    EXPECT_FALSE(empty.y2Axis);

    // A data reference is an object with a single key that names its case, here "literal", with
    // the payload under "_0". The second series is empty, to show that defaults are completed
    // within array elements too.
    ChartSpec line = ChartSpec::decoded(R"({"kind":"line","series":[{"values":{"literal":{"_0":[1,2]}}},{}]})");
    EXPECT_EQ(line.kind, ChartKind::line);
    ASSERT_EQ(line.series.size(), 2u);
    const SeriesSpec& s = line.series[0];
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.style, SeriesStyle());
    EXPECT_EQ(s.axis, SeriesAxis::primary);
    EXPECT_EQ(s.values, DataRef::literal({1, 2}));
    EXPECT_NE(line.series[0].id, line.series[1].id);
    EXPECT_EQ(line.xAxis, AxisSpec());
    EXPECT_EQ(line.options, ChartOptions());

    const std::string id = "0D2B6A4E-3C1F-4B8E-9A77-1E2D3C4B5A69";
    // The chart and its series are given the same id on purpose: decoding keeps what is written
    // and does not replace a duplicate.
    ChartSpec kept = ChartSpec::decoded(R"({"id":")" + id + R"(","series":[{"id":")" + id + R"("}]})");
    EXPECT_EQ(kept.id.string(), id);
    EXPECT_EQ(kept.series[0].id.string(), id);

    // A partial theme is laid over the light theme member by member, and fonts are merged the same
    // way, so only the title size changes. The palette is an array and is replaced whole, leaving
    // one colour.
    ChartSpec theme = ChartSpec::decoded(R"({"theme":{"name":"Mine","palette":[{"rgba":255}],"fonts":{"title":20}}})");
    ChartTheme expected = ChartTheme::light();
    expected.name = "Mine";
    expected.palette = {RGBA(255)};
    expected.fonts.title = 20;
    EXPECT_EQ(theme.theme, expected);

    // An empty object means an axis that is present with default settings, while null means no
    // axis. This holds for optional members; a null theme is an error in the failures table.
    EXPECT_EQ(ChartSpec::decoded(R"({"y2Axis":{}})").y2Axis, AxisSpec());
    EXPECT_FALSE(ChartSpec::decoded(R"({"y2Axis":null})").y2Axis);
    // The schema number in the text is not carried over: 7 reads back as 1.
    EXPECT_EQ(ChartSpec::decoded(R"({"schema":7})").schema, 1);

    ChartSpec decorated = ChartSpec::decoded(
        R"({"series":[{"trendline":{"kind":"power"},"errorBars":{"kind":"percent","value":10}}]})");
    TrendlineSpec power;
    power.kind = TrendlineKind::power;
    // The expected trendline is a default one with only its kind changed, so this also covers the
    // members the JSON leaves out.
    EXPECT_EQ(decorated.series[0].trendline, power);
    ASSERT_TRUE(decorated.series[0].errorBars);
    EXPECT_EQ(decorated.series[0].errorBars->direction, ErrorBarDirection::both);
    EXPECT_EQ(decorated.series[0].errorBars->capWidth, 5);
    EXPECT_EQ(decorated.series[0].errorBars->value, 10);

    ChartSpec notes = ChartSpec::decoded(R"({"annotations":[{"kind":"band","value2":4},{"kind":"text"}]})");
    ASSERT_EQ(notes.annotations.size(), 2u);
    EXPECT_EQ(notes.annotations[0].opacity, 0.12);
    EXPECT_EQ(notes.annotations[0].value2, 4);
    EXPECT_NE(notes.annotations[0].id, notes.annotations[1].id);
    // Unknown members are carried through and ignored.
    EXPECT_EQ(ChartSpec::decoded(R"({"kind":"pie","future":{"x":1}})").kind, ChartKind::pie);
}

TEST(SpecCodingTest, FailuresTable) {
    struct Case {
        const char* json;
        K kind;
    };
    // Text that cannot be parsed, a bare number at the top and a value of the right type but
    // outside the accepted set are dataCorrupted: "Line" fails because names are case-sensitive,
    // and 1.5 because a bin count is whole. A JSON value of the wrong type is typeMismatch, and
    // null where a value is required is valueNotFound.
    const Case cases[] = {
        {"not json", K::dataCorrupted},
        {"42", K::dataCorrupted},
        {"[]", K::typeMismatch},
        {R"({"kind":"Line"})", K::dataCorrupted},
        {R"({"series":{}})", K::typeMismatch},
        {R"({"theme":null})", K::valueNotFound},
        {R"({"series":[{"id":null}]})", K::valueNotFound},
        {R"({"id":"nope"})", K::dataCorrupted},
        {R"({"series":[{"values":{}}]})", K::typeMismatch},
        {R"({"title":5})", K::typeMismatch},
        {R"({"options":{"binCount":1.5}})", K::dataCorrupted},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeFailure(c.json).kind(), c.kind) << c.json;
    // An empty reference object has no key to name its case, so the message speaks of the number
    // of keys.
    EXPECT_EQ(decodeFailure(R"({"series":[{"values":{}}]})").message(),
              "Invalid number of keys found, expected one.");
}

TEST(SpecCodingTest, NestingDepthIsCappedAtParse) {
    // Gives depth opening brackets followed by as many closing ones, which is valid JSON nested
    // exactly that deep. 256 levels are accepted and 257 are refused.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(SpecCoding::parse(nested(256)));
    // A shallow array at the top fails with typeMismatch, so dataCorrupted here shows that the
    // depth limit is applied before the chart is read.
    EXPECT_EQ(decodeFailure(nested(257)).kind(), K::dataCorrupted);
    // The case that used to crash the writer: a 200,000-deep array inside a chart.
    std::string deep = R"({"future":)" + nested(200000) + "}";
    // The array sits in a member that decoding ignores, so the limit has to cover the whole text
    // and not just the members that are used.
    EXPECT_EQ(decodeFailure(deep).kind(), K::dataCorrupted);
    // Brackets inside strings do not count.
    EXPECT_EQ(ChartSpec::decoded(R"({"title":")" + std::string(1000, '[') + R"("})").title, std::string(1000, '['));
    // An escaped quote does not end the string, so the brackets after it still belong to the
    // title.
    EXPECT_EQ(ChartSpec::decoded(R"({"title":"a\"[[["})").title, "a\"[[[");
}

TEST(ChartSpecTest, OptionalMembersAreLeftOut) {
    // An absent optional has no key at all, not a key with null.
    Json j = ChartSpec().toJSON();
    for (const char* k : {"categories", "rowLabels", "y2Axis"}) EXPECT_FALSE(j.contains(k)) << k;
    Json s = series("x").toJSON();
    EXPECT_EQ(s.size(), 4u);  // axis, id, name, style
}

TEST(ChartSpecTest, MapRangesAndReferencedRanges) {
    ChartSpec c;
    c.categories = DataRef::range("Data", {0, 1, 0, 4});
    c.rowLabels = DataRef::labels({"r"});
    SeriesSpec s = series("s");
    s.categories = DataRef::range("Data", {0, 1, 0, 4});
    s.values = DataRef::literal({1, 2});
    s.upper = DataRef::range("Other", {5, 5, 6, 6});
    s.errorBars = ErrorBarSpec{};
    s.errorBars->plus = DataRef::range("Data", {7, 0, 7, 0});
    s.errorBars->minus = DataRef::range("Data", {8, 0, 8, 0});
    c.series.push_back(s);

    // Five of the seven references are ranges; the labels and the literal values point at no sheet
    // and are not listed.
    auto listed = c.referencedRanges();
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0], (SheetRange{"Data", RangeRef(0, 1, 0, 4)}));
    EXPECT_EQ(listed[1], listed[0]);  // duplicates kept, chart categories first
    EXPECT_EQ(listed[2].sheet, "Other");
    EXPECT_EQ(listed[3].range.r0, 7);  // plus after upper, minus last
    EXPECT_EQ(listed[4].range.r0, 8);

    ChartSpec same = c;
    // Returning nullopt from the callback means "leave this range as it is", so the chart must
    // stay equal to its copy.
    same.mapRanges([](const std::string&, const RangeRef&) { return std::nullopt; });
    EXPECT_EQ(same, c);

    ChartSpec moved = c;
    moved.mapRanges([](const std::string& sheet, const RangeRef& r) -> std::optional<SheetRange> {
        if (sheet != "Data") return std::nullopt;
        return SheetRange{"Input", r};
    });
    for (const SheetRange& r : moved.referencedRanges()) EXPECT_NE(r.sheet, "Data");
    // The range on "Other", the literal values and the labels must come through the renaming of
    // "Data" untouched.
    EXPECT_EQ(moved.series[0].upper, c.series[0].upper);
    EXPECT_EQ(moved.series[0].values, c.series[0].values);
    EXPECT_EQ(moved.rowLabels, c.rowLabels);
    EXPECT_EQ(moved.referencedRanges()[0].sheet, "Input");
}

TEST(ChartSpecTest, SheetObjects) {
    ChartSpec revenue;
    revenue.title = "Revenue";
    // With no name passed, the object takes the chart's title.
    auto obj = revenue.sheetObject(std::nullopt, 1, 2, 300, 200);
    EXPECT_EQ(obj.name, "Revenue");
    EXPECT_EQ(obj.id, revenue.id);
    EXPECT_EQ(obj.kind, "chart");
    EXPECT_EQ(obj.width, 300);
    EXPECT_EQ(ChartSpec::fromSheetObject(obj), revenue);

    ChartSpec pie;
    pie.kind = ChartKind::pie;
    // Without a title the name falls back to that of the kind. An explicitly passed empty string
    // counts as a name and is kept.
    EXPECT_EQ(pie.sheetObject(std::nullopt, 0, 0, 1, 1).name, "Pie");
    EXPECT_EQ(pie.sheetObject(std::string(), 0, 0, 1, 1).name, "");

    // The kind is matched exactly, case included; anything but "chart" gives an empty result.
    auto figure = obj;
    figure.kind = "figure";
    EXPECT_FALSE(ChartSpec::fromSheetObject(figure));
    figure.kind = "Chart";
    EXPECT_FALSE(ChartSpec::fromSheetObject(figure));
    auto broken = obj;
    // The payload is valid JSON with a member of the wrong type. The decoding error is turned into
    // an empty result and does not reach the caller.
    broken.payload = DiduzCore::SheetObject::bytes("{\"kind\":7}");
    EXPECT_FALSE(ChartSpec::fromSheetObject(broken));
}

TEST(FigureSpecTest, DecodingCompletesFromDefaults) {
    FigureSpec a = FigureSpec::decoded("{}");
    EXPECT_EQ(a.rows, 1);
    EXPECT_EQ(a.width, 480);
    EXPECT_EQ(a.hGutter, 14);
    EXPECT_EQ(a.panelLabelStyle, PanelLabelStyle::parenLower);
    EXPECT_EQ(a.exportPreset.dpi, 300);
    EXPECT_EQ(a.theme, ChartTheme::light());
    EXPECT_NE(a.id, FigureSpec::decoded("{}").id);

    // Nested objects are completed one by one: the typography keeps its default family beside the
    // new size, and the export preset its 300 dpi beside the new format.
    FigureSpec b = FigureSpec::decoded(
        R"({"schema":7,"typography":{"baseSize":9},"exportPreset":{"format":"png"},)"
        R"("panels":[{"chart":{"kind":"pie"}},{"row":1,"label":"x"}]})");
    EXPECT_EQ(b.schema, 1);
    EXPECT_EQ(b.typography.family, "Helvetica Neue");
    EXPECT_EQ(b.typography.baseSize, 9);
    EXPECT_EQ(b.exportPreset.format, FigureFormat::png);
    EXPECT_EQ(b.exportPreset.dpi, 300);
    ASSERT_EQ(b.panels.size(), 2u);
    EXPECT_EQ(b.panels[0].chart.kind, ChartKind::pie);
    EXPECT_EQ(b.panels[0].rowSpan, 1);
    EXPECT_EQ(b.panels[1].row, 1);
    EXPECT_NE(b.panels[0].id, b.panels[1].id);
    // A panel chart without "id" takes the template chart's identifier, the same for each.
    EXPECT_EQ(b.panels[0].chart.id, b.panels[1].chart.id);

    for (const char* bad : {R"({"panelLabelStyle":"Upper"})", R"({"title":null})",
                            R"({"exportPreset":{"format":"gif"}})", R"({"rows":1.5})"})
        EXPECT_THROW(FigureSpec::decoded(bad), DiduzCore::DecodingError) << bad;
}

TEST(FigureSpecTest, RoundTripAndRangeMapping) {
    FigureSpec f;
    f.title = "Overview";
    f.rows = 2;
    FigurePanel p1;
    p1.chart = fullChart();
    FigurePanel p2;
    p2.chart = fullChart();
    p2.row = 1;
    f.panels = {p1, p2};
    EXPECT_EQ(FigureSpec::decoded(f.encoded()), f);

    // Both ranges in the sample chart lie on "Data", so after mapping every range in every panel
    // has to be on "Sales".
    f.mapRanges([](const std::string& sheet, const RangeRef& r) -> std::optional<SheetRange> {
        if (sheet != "Data") return std::nullopt;
        return SheetRange{"Sales", r};
    });
    for (const FigurePanel& p : f.panels)
        for (const SheetRange& r : p.chart.referencedRanges()) EXPECT_EQ(r.sheet, "Sales");
}
