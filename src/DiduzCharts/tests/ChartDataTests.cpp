/*
 * Checks how chart references, either literal lists or sheet ranges, become the numbers, labels,
 * matrices and error bars that a chart draws. Data sources answer with cell values and shapes,
 * ChartData::resolve turns those into plain series data, and the renderer takes the result from
 * there. The tests follow that order, and the last one runs the whole path from a workbook to
 * layout, PNG and SVG. Much of the attention goes to input that is missing, blank, too short or
 * not numeric.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCharts/tests/ChartTestSupport.hpp"
#include "DiduzCore/Model/Workbook.hpp"

using namespace DiduzCharts;
using namespace ChartTesting;
using DiduzCore::Value;

namespace {

const FixedMeasurer measurer;
// Rows are counted from zero, so a range from 0 to this row covers a whole column.
constexpr std::int64_t lastRow = DiduzCore::Limits::maxRows - 1;

// Both corners are zero-based and inclusive: 0, 0, 2, 1 means three rows by two columns.
DataRef range(std::string sheet, std::int64_t r0, std::int64_t c0, std::int64_t r1, std::int64_t c1) {
    return DataRef::range(std::move(sheet), DiduzCore::RangeRef::raw(r0, c0, r1, c1));
}

// A workbook with one empty sheet and one whose used area ends at its tenth row. The first column
// holds 1 to 10, and the third has text at the top, a number at the bottom and blanks between.
struct Book {
    DiduzCore::Workbook wb{std::vector<std::string>{"Data", "Empty"}};
    Book() {
        auto& cells = wb.sheets[0]->cells();
        for (int r = 0; r < 10; ++r) cells.set(r, 0, DiduzCore::Cell(Value::num(r + 1)));
        cells.set(0, 2, DiduzCore::Cell(Value::text("corner")));
        cells.set(9, 2, DiduzCore::Cell(Value::num(3)));
    }
};

}  // namespace

TEST(ChartDataSourceTest, RangesClippingAndPlaceholders) {
    Book b;
    WorkbookDataSource source(b.wb);
    // A missing sheet doesn't fail: a bounded range keeps its size and comes back as placeholders,
    // here 3 by 2, so a chart keeps its structure.
    EXPECT_EQ(source.values(range("Nowhere", 0, 0, 2, 1)).size(), 6u);
    EXPECT_EQ(source.shape(range("Nowhere", 0, 0, 2, 1)), (std::pair<std::int64_t, std::int64_t>{3, 2}));
    // A whole column is cut to the used rows; on a missing or empty sheet it is empty.
    EXPECT_EQ(source.values(range("data", 0, 0, lastRow, 0)).size(), 10u);
    // The shape must report the same cut as the values, or rows and values would no longer match.
    // The lower-case name above finds the sheet too, so case doesn't matter.
    EXPECT_EQ(source.shape(range("Data", 0, 0, lastRow, 0)), (std::pair<std::int64_t, std::int64_t>{10, 1}));
    EXPECT_TRUE(source.values(range("Empty", 0, 0, lastRow, 0)).empty());
    EXPECT_EQ(source.shape(range("Nowhere", 0, 0, lastRow, 0)), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    // Below the used area: blanks of the range's own size.
    EXPECT_EQ(source.values(range("Data", 19, 0, 29, 0)).size(), 11u);
    // A range of 50,000 rows still gets its full size, padded with blanks, while one of 200,000 is
    // cut to the ten used rows. This keeps huge ranges from filling memory with blanks.
    EXPECT_EQ(source.values(range("Data", 0, 0, 49'999, 0)).size(), 50'000u);
    EXPECT_EQ(source.values(range("Data", 0, 0, 199'999, 0)).size(), 10u);
    const auto v = source.values(range("Data", 0, 0, 2, 0));
    EXPECT_EQ(v[2].asNumber(), 3);

    LiteralDataSource literal(true);
    EXPECT_TRUE(literal.date1904());
    // This source has no workbook behind it, so a sheet range yields ten rows by four columns of
    // blanks.
    EXPECT_EQ(literal.values(range("Data", 0, 0, 9, 3)).size(), 40u);
    // NaN and infinity have no place on an axis, so they are turned into blanks before any chart
    // code sees them.
    const auto inlineValues = literal.values(DataRef::literal({1, NAN, INFINITY}));
    EXPECT_TRUE(inlineValues[1].isBlank() && inlineValues[2].isBlank());
    EXPECT_TRUE(literal.values(DataRef::labels({"a"}))[0].isText());

    int entered = 0;
    // The callbacks bracket access to the workbook. Only the sheet range needs it; the literal
    // list is answered without entering, which is why the count stays at 1.
    WorkbookDataSource locked(b.wb, [&] { ++entered; }, [] {});
    locked.values(range("Data", 0, 0, 1, 0));
    locked.values(DataRef::literal({1}));
    EXPECT_EQ(entered, 1);
}

TEST(ChartDataTest, NumbersLabelsNamesAndSkips) {
    ChartSpec spec;
    spec.kind = ChartKind::column;
    SeriesSpec s;
    s.values = DataRef::labels({"x"});  // replaced below
    spec.series = {s, s, s};
    DiduzCore::Workbook wb(std::vector<std::string>{"S"});
    auto& cells = wb.sheets[0]->cells();
    cells.set(0, 0, DiduzCore::Cell(Value::num(1)));
    cells.set(1, 0, DiduzCore::Cell(Value::text("n/a")));
    cells.set(3, 0, DiduzCore::Cell(Value::boolean(true)));
    cells.set(4, 0, DiduzCore::Cell(Value::num(5)));
    cells.set(0, 1, DiduzCore::Cell(Value::num(7)));
    spec.series[0].values = range("S", 0, 0, 4, 0);
    spec.series[0].x = range("S", 0, 0, 4, 0);
    // The name comes from a cell that holds the number 7, so it has to be converted to text. The
    // series without a name are numbered from one instead.
    spec.series[1].nameRef = range("S", 0, 1, 0, 1);
    spec.series[1].values.reset();
    spec.series[2].values.reset();
    // Four significant digits, no separators.
    spec.categories = DataRef::literal({2020, 2021, 12345.5, 0.00001234, 2.5e9, 0});
    WorkbookDataSource source(wb);
    const ChartData d = ChartData::resolve(spec, source);
    // Text, the untouched third cell and the Boolean all become gaps, so later values keep their
    // positions. The blank isn't counted as skipped, since nothing was lost there.
    EXPECT_EQ(d.series[0].values, (Values{1, std::nullopt, std::nullopt, std::nullopt, 5}));
    EXPECT_EQ(d.skippedCells, 4);  // the text and the Boolean, read twice
    EXPECT_EQ(d.series[0].name, "Series 1");
    EXPECT_EQ(d.series[1].name, "7");
    EXPECT_EQ(d.series[2].name, "Series 3");
    EXPECT_EQ(d.categories, (std::vector<std::string>{"2020", "2021", "12346", "1.234\u00D710\u207B\u2075",
                                                      "2.5\u00D710\u2079", "0"}));
    // There are six categories, so index 7 is past the end and is named by its one-based position.
    EXPECT_EQ(d.categoryLabel(7), "8");
    // A blank category cell is labelled blank, not with its position.
    ChartData blank;
    blank.categories = {"North", "", "South"};
    EXPECT_EQ(blank.categoryLabel(1), "");
    EXPECT_EQ(blank.categoryLabel(3), "4");

    ChartSpec dates = spec;
    dates.xAxis.scale = AxisScale::date;
    // On a date axis the numbers are day counts, so the half in 45000.5 is noon. A whole day is
    // written without a time.
    dates.categories = DataRef::literal({45000, 45000.5});
    EXPECT_EQ(ChartData::resolve(dates, source).categories, (std::vector<std::string>{"2023-03-15", "2023-03-15 12:00"}));
}

TEST(ChartDataTest, MatricesAndErrorBars) {
    ChartSpec heat;
    heat.kind = ChartKind::heatmap;
    heat.series.emplace_back();
    heat.series[0].values = range("Nowhere", 0, 0, 1, 2);
    LiteralDataSource literal;
    ChartData m = ChartData::resolve(heat, literal);
    // The missing range still gives a matrix of two rows by three columns, all gaps. For a heatmap
    // the cells go into the matrix, and the series' own list stays empty.
    ASSERT_EQ(m.matrix.size(), 2u);
    EXPECT_EQ(m.matrix[0].size(), 3u);
    EXPECT_TRUE(m.series[0].values.empty());
    heat.series[0].values = DataRef::literal({1, 2, 3, 4, 5, 6});
    // A literal list has no columns to split on, so its six values make six rows.
    EXPECT_EQ(ChartData::resolve(heat, literal).matrix.size(), 6u);
    // With several series, each becomes one row. Shorter rows are padded to the longest, here four
    // cells, and the series without values still keeps its row and label.
    heat.series = {SeriesSpec{}, SeriesSpec{}, SeriesSpec{}};
    heat.series[0].values = DataRef::literal({1, 2, 3, 4});
    heat.series[1].values = DataRef::literal({1, 2});
    heat.series[1].name = "Second";
    const ChartData rows = ChartData::resolve(heat, literal);
    ASSERT_EQ(rows.matrix.size(), 3u);
    EXPECT_EQ(rows.matrix[1], (Values{1, 2, std::nullopt, std::nullopt}));
    EXPECT_EQ(rows.rowLabels, (std::vector<std::string>{"Series 1", "Second", "Series 3"}));
    heat.series = {SeriesSpec{}};
    EXPECT_TRUE(ChartData::resolve(heat, literal).matrix.empty());

    ChartSpec bars;
    bars.series.emplace_back();
    bars.series[0].values = DataRef::literal({4});
    bars.series[0].errorBars = ErrorBarSpec{};
    bars.series[0].errorBars->kind = ErrorBarKind::stddev;
    // One value has no spread to measure, so the error is a gap and not zero.
    EXPECT_EQ(ChartData::resolve(bars, literal).series[0].errorPlus, (Values{std::nullopt}));
    bars.series[0].values = DataRef::literal({2, 4, NAN});
    bars.series[0].errorBars->kind = ErrorBarKind::percent;
    bars.series[0].errorBars->value = 10;
    bars.series[0].errorBars->direction = ErrorBarDirection::plus;
    const SeriesData pct = ChartData::resolve(bars, literal).series[0];
    // Ten percent is taken of each value, and a gap stays a gap. The direction is plus only, so
    // the other side holds three gaps; the parentheses in Values(3) matter, as braces would make a
    // single value of 3.
    EXPECT_EQ(pct.errorPlus, (Values{0.2, 0.4, std::nullopt}));
    EXPECT_EQ(pct.errorMinus, (Values(3)));
    bars.series[0].errorBars->kind = ErrorBarKind::custom;
    bars.series[0].errorBars->direction = ErrorBarDirection::both;
    bars.series[0].errorBars->plus = DataRef::literal({-1});
    const SeriesData custom = ChartData::resolve(bars, literal).series[0];
    // The sign of a custom error is dropped, and the one-entry list is padded with gaps. Both
    // directions are wanted but only plus is given, so minus repeats it.
    EXPECT_EQ(custom.errorPlus, (Values{1, std::nullopt, std::nullopt}));
    EXPECT_EQ(custom.errorMinus, custom.errorPlus);
}

// A chart drawn from a sheet range: the data are read through the source and reach the marks.
TEST(ChartDataTest, ChartFromASheetRange) {
    Book b;
    ChartSpec spec;
    spec.kind = ChartKind::column;
    spec.series.emplace_back();
    spec.series[0].values = range("Data", 0, 0, lastRow, 0);
    spec.categories = range("Data", 0, 2, 9, 2);
    WorkbookDataSource source(b.wb);
    const ChartData d = ChartData::resolve(spec, source);
    ChartLayout l = ChartRenderer::layout(spec, d, {500, 300}, measurer);
    // The whole-column reference must be cut to the ten used rows before layout, which leaves ten
    // columns to hit.
    ASSERT_EQ(l.hitItems.size(), 10u);
    EXPECT_EQ(l.hitItems[0].label, "corner");
    EXPECT_EQ(l.hitItems[9].y, 10);
    EXPECT_TRUE(ChartRenderer::pngData(spec, source, {200, 100}, 1));
    // An infinite width can't be turned into a pixel buffer, so the call reports failure through
    // an empty result.
    EXPECT_FALSE(ChartRenderer::pngData(spec, source, {INFINITY, 100}, 1));
    EXPECT_NE(ChartRenderer::svgString(spec, source, {200, 100}).find("series-0"), std::string::npos);
}
