/*
 * Turns small literal tables into workbook selections and checks what charts are proposed for
 * them. A table is written to a one-sheet workbook, and an oversized area around it goes to
 * `analyze` for the shape of the block, to `suggest` for the ranked list, or to `forKind` for one
 * requested kind. Kinds are compared as ordered lists, so a change of rank fails just as a missing
 * kind does. Ranges are zero-based and inclusive, in the order first row, first column, last row,
 * last column. Tests build their own books and share no state.
 */
#include <gtest/gtest.h>

#include <variant>

#include "DiduzCharts/Suggest/ChartSuggest.hpp"
#include "DiduzCore/Model/Workbook.hpp"

using namespace DiduzCharts;
using DiduzCore::Value;
using Type = SelectionAnalysis::ColumnType;

namespace {

using Cell = std::variant<std::monostate, double, std::string>;
using Table = std::vector<std::vector<Cell>>;

// A workbook with the table at the top left of its one sheet ("Data"), column A first.
struct Book {
    DiduzCore::Workbook wb{std::vector<std::string>{"Data"}};
    // An empty variant (`{}` in a table) matches neither branch below, so its cell is never set.
    // That is how a table gets gaps and blank edges.
    explicit Book(const Table& t) {
        auto& cells = wb.sheets[0]->cells();
        for (std::size_t r = 0; r < t.size(); ++r)
            for (std::size_t c = 0; c < t[r].size(); ++c) {
                const Cell& v = t[r][c];
                if (auto* d = std::get_if<double>(&v)) cells.set(static_cast<std::int64_t>(r), static_cast<std::int64_t>(c), DiduzCore::Cell(Value::num(*d)));
                if (auto* s = std::get_if<std::string>(&v)) cells.set(static_cast<std::int64_t>(r), static_cast<std::int64_t>(c), DiduzCore::Cell(Value::text(*s)));
            }
    }
    // Far larger than the test tables, 1000 rows by 51 columns, so the code under test has to find
    // the filled block itself. A table beyond those bounds would be cut off by the selection.
    DiduzCore::AreaRef all() const { return {0, DiduzCore::RangeRef(0, 0, 999, 50)}; }
};

// Keeps the order of the suggestions, best first, so callers can compare ranking and membership in
// one equality.
std::vector<ChartKind> kinds(const Table& t) {
    Book b(t);
    std::vector<ChartKind> out;
    for (const ChartSpec& s : ChartSuggest::suggest(b.all(), b.wb)) out.push_back(s.kind);
    return out;
}

// A header row, then `rows` rows of a text label and `columns` numbers (value v at row r, column c).
Table labelled(std::size_t rows, std::size_t columns, bool header, double sign = 1) {
    Table t;
    if (header) {
        std::vector<Cell> h{std::string("Item")};
        for (std::size_t c = 0; c < columns; ++c) h.emplace_back("V" + std::to_string(c));
        t.push_back(h);
    }
    for (std::size_t r = 0; r < rows; ++r) {
        std::vector<Cell> row{std::string("P") + std::to_string(r)};
        // With a negative `sign` the odd rows are flipped back, so the signs alternate by row:
        // `labelled(5, 1, true, -1)` holds -1, 2, -3, 4, -5. With the default sign the values are
        // positive and grow along both rows and columns.
        for (std::size_t c = 0; c < columns; ++c) row.emplace_back(sign * static_cast<double>(r + c + 1) * (r % 2 && sign < 0 ? -1 : 1));
        t.push_back(row);
    }
    return t;
}

// A block with neither header nor text. The first column runs 3.5, 5.5, 7.5, 4.5, 6.5 and then
// repeats, so it is neither whole nor rising and cannot pass for an index or a run of years. Such
// a first column has to be read as data.
Table numbers(std::size_t rows, std::size_t columns, double start = 3.5) {
    Table t;
    for (std::size_t r = 0; r < rows; ++r) {
        std::vector<Cell> row;
        for (std::size_t c = 0; c < columns; ++c) row.emplace_back(start + static_cast<double>(r * 7 % 5) + c * 0.5);
        t.push_back(row);
    }
    return t;
}

using K = ChartKind;

}  // namespace

TEST(SelectionAnalysisTest, HeadersTypesAndCategories) {
    // Only the cell at row 1, column 1 is filled, so the expected range is that single cell: empty
    // leading rows and columns are trimmed as well as the empty rest of the area.
    Book one({{{}, {}}, {{}, 5.0}});
    auto a = ChartSuggest::analyze(one.all(), one.wb);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->range, DiduzCore::RangeRef(1, 1, 1, 1));
    EXPECT_FALSE(a->hasHeaderRow);
    EXPECT_EQ(a->dataRows, 1);
    // The workbook has one sheet, so sheet index 3 does not exist. The answer is an empty result,
    // the same as for a sheet without cells.
    EXPECT_FALSE(ChartSuggest::analyze({3, DiduzCore::RangeRef(0, 0, 5, 5)}, one.wb));
    Book blank({});
    EXPECT_FALSE(ChartSuggest::analyze(blank.all(), blank.wb));

    // Eight numbers and two texts are numeric; seven and three are text.
    Table mixed{{std::string("A"), std::string("B")}};
    // The two columns bracket the share of numbers a column needs: 8 of 10 counts as numeric, 7 of
    // 10 does not. The header texts "A" and "B" are not part of that count.
    for (int r = 0; r < 10; ++r) mixed.push_back({r < 8 ? Cell(1.0 * r) : Cell(std::string("x")), r < 7 ? Cell(1.0 * r) : Cell(std::string("y"))});
    Book m(mixed);
    a = ChartSuggest::analyze(m.all(), m.wb);
    EXPECT_TRUE(a->hasHeaderRow);
    EXPECT_EQ(a->columnTypes, (std::vector<Type>{Type::numeric, Type::text}));
    EXPECT_EQ(a->headers, (std::vector<std::string>{"A", "B"}));

    // Even steps alone do not make a category column: 2000, 2005, 2010 is taken but 2, 4, 6 is
    // not. Steps of one are not enough either, since 1.5, 2.5, 3.5 is refused. The second column
    // (10, 11, 12) is there so that the first has something to label.
    for (auto [first, want] : {std::pair{std::vector<double>{2019, 2020, 2021}, true}, {{2000, 2005, 2010}, true},
                               {{1, 2, 3}, true}, {{2, 4, 6}, false}, {{1, 2, 4}, false}, {{1.5, 2.5, 3.5}, false}}) {
        Table t;
        for (std::size_t r = 0; r < first.size(); ++r) t.push_back({first[r], 10.0 + static_cast<double>(r)});
        Book b(t);
        EXPECT_EQ(ChartSuggest::analyze(b.all(), b.wb)->hasCategoryColumn, want) << first[0] << " " << first[1];
    }
    // Both tables have five number columns. With three rows the block is wider than it is tall and
    // its rows become the series; with seven rows the columns do.
    Book rows(labelled(3, 5, true));
    EXPECT_TRUE(ChartSuggest::analyze(rows.all(), rows.wb)->seriesInRows);
    Book seven(labelled(7, 5, true));
    EXPECT_FALSE(ChartSuggest::analyze(seven.all(), seven.wb)->seriesInRows);
}

TEST(ChartSuggestTest, RankingOverSelections) {
    // `want` is in rank order, and an empty list means that no chart is suggested at all. `what`
    // is printed when a case fails.
    struct Case {
        const char* what;
        Table table;
        std::vector<ChartKind> want;
    };
    // Neighbouring cases pin the limits from both sides. Treemap is absent at 5 rows and present
    // at 7; pie and donut are gone by 12 rows, where bar also overtakes column. A negative value
    // or a single row removes pie and donut. Of the four-series tables, 6 rows gives radar but 2
    // and 12 do not. The distribution charts start between 19 and 20 values, and column drops out
    // by 41.
    const std::vector<Case> cases{
        {"text only", {{std::string("a"), std::string("b")}}, {}},
        {"series in rows", labelled(3, 5, true), {K::line, K::column}},
        {"one series, 5 rows", labelled(5, 1, true), {K::column, K::bar, K::pie, K::donut, K::line}},
        {"one series, 7 rows", labelled(7, 1, true), {K::column, K::bar, K::pie, K::donut, K::treemap, K::line}},
        {"one series, 12 rows", labelled(12, 1, true), {K::bar, K::column, K::treemap, K::line}},
        {"one series with a negative", labelled(5, 1, true, -1), {K::column, K::bar, K::line}},
        {"one row", labelled(1, 1, true), {K::column, K::bar, K::line}},
        {"four series, 6 rows, no header", labelled(6, 4, false, -1), {K::column, K::line, K::bar, K::radar, K::heatmap}},
        {"four series, 12 rows", labelled(12, 4, false, -1), {K::column, K::line, K::bar, K::heatmap}},
        {"four series, 2 rows", labelled(2, 4, false, -1), {K::column, K::line, K::bar}},
        {"19 values", numbers(19, 1), {K::line, K::column}},
        {"20 values", numbers(20, 1), {K::histogram, K::boxPlot, K::density, K::line, K::column}},
        {"41 values", numbers(41, 1), {K::histogram, K::boxPlot, K::density, K::line}},
        {"5 x 5 block", numbers(5, 5), {K::heatmap, K::contour, K::surface3D, K::line, K::scatter}},
        {"two columns", numbers(5, 2), {K::scatter, K::line}},
        {"three columns", numbers(5, 3), {K::scatter, K::bubble, K::line}},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(c.table), c.want) << c.what;

    // The years 2018 to 2024 are numbers, yet they serve as the axis and not as a third series.
    // That puts line first and brings in area, which none of the cases above expects.
    Table years{{std::string("Year"), std::string("A"), std::string("B")}};
    for (int y = 2018; y <= 2024; ++y) years.push_back({1.0 * y, 1.0 * (y - 2000), 2.0});
    EXPECT_EQ(kinds(years), (std::vector<K>{K::line, K::column, K::area}));
}

TEST(ChartSuggestTest, ReferencesTitlesAndPrices) {
    Table t{{std::string("Product"), std::string("Sales")}};
    for (int r = 0; r < 4; ++r) t.push_back({std::string("P") + std::to_string(r), 10.0 + r});
    Book b(t);
    const auto list = ChartSuggest::suggest(b.all(), b.wb);
    ASSERT_FALSE(list.empty());
    const ChartSpec& c = list.front();
    // With a single series its header supplies both the chart title and the value axis title,
    // while the header of the label column names the category axis.
    EXPECT_EQ(c.title, "Sales");
    EXPECT_EQ(c.xAxis.title, "Product");
    EXPECT_EQ(c.yAxis.title, "Sales");
    ASSERT_TRUE(c.series[0].values && c.series[0].values->asRange());
    EXPECT_EQ(c.series[0].values->asRange()->sheet, "Data");
    // Four data rows under a header occupy rows 1 to 4. The header cell is referenced separately
    // through `nameRef`, so it must not appear in the values or the categories.
    EXPECT_EQ(c.series[0].values->asRange()->range, DiduzCore::RangeRef(1, 1, 4, 1));
    EXPECT_EQ(c.categories->asRange()->range, DiduzCore::RangeRef(1, 0, 4, 0));
    EXPECT_EQ(c.series[0].nameRef->asRange()->range, DiduzCore::RangeRef(0, 1, 0, 1));
    // Two calls on the same selection yield different ids, so whole specs from separate calls
    // cannot be expected to compare equal.
    EXPECT_NE(list[0].id, ChartSuggest::suggest(b.all(), b.wb)[0].id);

    // " OPEN " has padding and a different case on purpose: the price columns are still recognised
    // by their header text. The labels D0 to D4 are text, so a candlestick chart does not depend
    // on having dates.
    Table prices{{std::string("Day"), std::string(" OPEN "), std::string("High"), std::string("Low"), std::string("Close")}};
    for (int r = 0; r < 5; ++r) prices.push_back({std::string("D") + std::to_string(r), 10.0, 12.0, 9.0, 11.0});
    Book p(prices);
    const auto pl = ChartSuggest::suggest(p.all(), p.wb);
    ASSERT_FALSE(pl.empty());
    EXPECT_EQ(pl[0].kind, K::candlestick);
    // The four price columns collapse into one series with a fixed name, not one taken from a
    // header, and the legend is switched off for it.
    EXPECT_EQ(pl[0].series[0].name, "Price");
    EXPECT_EQ(pl[0].legend.position, LegendPosition::none);
    EXPECT_EQ(pl[0].series[0].open->asRange()->range, DiduzCore::RangeRef(1, 1, 5, 1));
    EXPECT_EQ(pl[1].kind, K::column);
}

TEST(ChartSuggestTest, DatedPrices) {
    Table t{{std::string("Date"), std::string("Open"), std::string("High"), std::string("Low"), std::string("Close"),
             std::string("Volume")}};
    for (int r = 0; r < 10; ++r) t.push_back({45000.0 + r, 10.0, 12.0, 9.0, 11.0, 1000.0 + r});
    Book b(t);
    DiduzCore::CellStyle dated;
    dated.numberFormat = "yyyy-mm-dd";
    const std::int32_t style = b.wb.styles.intern(dated);
    // Rewrites the first column with a style, because a plain number carries no sign of being a
    // date; the number format is what sets `categoryIsDate`. The style must be interned in the
    // same workbook first, since the cell stores only its index. The values still rise by one per
    // row.
    for (int r = 1; r <= 10; ++r) b.wb.sheets[0]->cells().set(r, 0, DiduzCore::Cell(Value::num(45000.0 + r), nullptr, style));
    const auto a = ChartSuggest::analyze(b.all(), b.wb);
    EXPECT_TRUE(a->categoryIsDate);
    const auto list = ChartSuggest::suggest(b.all(), b.wb);
    std::vector<ChartKind> got;
    for (const auto& s : list) got.push_back(s.kind);
    EXPECT_EQ(got, (std::vector<K>{K::candlestick, K::timeSeries, K::line, K::column}));
    // Every one of them labels its dates as dates, the column chart's bars too.
    for (const auto& s : list) EXPECT_EQ(s.xAxis.scale, AxisScale::date) << toString(s.kind);
    EXPECT_EQ(list[2].xAxis.numberFormat, "");  // the date line labels its own ticks
    // An area asked of these rows keeps its category axis, where it stacks, and shows the dates.
    const auto area = ChartSuggest::forKind(ChartKind::area, b.all(), b.wb).value();
    EXPECT_EQ(area.xAxis.scale, AxisScale::linear);
    EXPECT_EQ(area.xAxis.numberFormat, "yyyy-mm-dd");
    // Pie is not among the suggestions for this block, so this also shows that `forKind` can build
    // a kind outside that list.
    EXPECT_EQ(ChartSuggest::forKind(ChartKind::pie, b.all(), b.wb)->xAxis.scale, AxisScale::date);
}

// A grid chart asked of a block that has no grid suggestion reads the block as the sheet shows it: one
// series over the numbers, the header row as column labels and the first column as row labels.
TEST(ChartSuggestTest, GridChartsAskedOfAnIndexedBlockKeepTheSheetsRows) {
    Table t{{std::string("Row"), std::string("A"), std::string("B"), std::string("C")}};
    // The first column runs 1 to 5 in steps of one, which makes it an index. The last column is
    // negative, so the grid must accept values of either sign.
    for (int r = 1; r <= 5; ++r) t.push_back({double(r), r * 1.5, r * 2.5, -double(r)});
    Book b(t);
    EXPECT_EQ(kinds(t).front(), ChartKind::line);  // an index column: no grid suggestion of its own
    for (ChartKind k : {ChartKind::heatmap, ChartKind::contour, ChartKind::surface3D}) {
        const ChartSpec c = ChartSuggest::forKind(k, b.all(), b.wb).value();
        EXPECT_EQ(c.kind, k);
        ASSERT_EQ(c.series.size(), 1u) << toString(k);
        // The values leave out both the header row and the index column: rows 1 to 5, columns 1 to
        // 3. The two label references cover exactly those edges, without the corner cell.
        EXPECT_EQ(c.series[0].values->asRange()->range, DiduzCore::RangeRef(1, 1, 5, 3));
        ASSERT_TRUE(c.categories && c.rowLabels);
        EXPECT_EQ(c.categories->asRange()->range, DiduzCore::RangeRef(0, 1, 0, 3));
        EXPECT_EQ(c.rowLabels->asRange()->range, DiduzCore::RangeRef(1, 0, 5, 0));
    }
    // Text labels on both sides already give the category heatmap, which is kept as it is.
    const Table text = labelled(4, 3, true);
    Book tb(text);
    const ChartSpec h = ChartSuggest::forKind(ChartKind::heatmap, tb.all(), tb.wb).value();
    ASSERT_EQ(h.series.size(), 1u);
    EXPECT_EQ(h.series[0].values->asRange()->range, DiduzCore::RangeRef(1, 1, 4, 3));
    EXPECT_EQ(h.rowLabels->asRange()->range, DiduzCore::RangeRef(1, 0, 4, 0));
    // A surface of the same rows is built the same way instead of from the column series.
    const ChartSpec s = ChartSuggest::forKind(ChartKind::surface3D, tb.all(), tb.wb).value();
    ASSERT_EQ(s.series.size(), 1u);
    EXPECT_EQ(s.series[0].values->asRange()->range, DiduzCore::RangeRef(1, 1, 4, 3));
}

// A scatter or bubble chart asked of columns the suggestions read otherwise (a numeric first column
// taken as an index) reads them as coordinates: X, Y, Size give one bubble series with its x and size,
// and a scatter series whose x is the first column.
TEST(ChartSuggestTest, ScatterAndBubbleAskedOfIndexedColumnsReadCoordinates) {
    Table t{{std::string("X"), std::string("Y"), std::string("Size")}};
    // X runs 1 to 12 and would pass for an index. Y is uneven (3, 6, 6 for the first three rows)
    // and Size stays between 1 and 5, so neither of them could be mistaken for one.
    for (int r = 1; r <= 12; ++r) t.push_back({static_cast<double>(r), 2.0 * r + (r % 3), static_cast<double>(r % 5 + 1)});
    Book b(t);
    // Builds the reference expected for one whole data column, rows 1 to 12, so that sheet and
    // range are compared together.
    const auto at = [](std::int64_t c) { return DataRef::range("Data", DiduzCore::RangeRef(1, c, 12, c)); };
    const ChartSpec bubble = ChartSuggest::forKind(K::bubble, b.all(), b.wb).value();
    ASSERT_EQ(bubble.series.size(), 1u);
    EXPECT_EQ(bubble.series[0].name, "Y");
    ASSERT_TRUE(bubble.series[0].x && bubble.series[0].size && bubble.series[0].values);
    EXPECT_EQ(*bubble.series[0].x, at(0));
    EXPECT_EQ(*bubble.series[0].values, at(1));
    EXPECT_EQ(*bubble.series[0].size, at(2));
    EXPECT_FALSE(bubble.categories);
    const ChartSpec scatter = ChartSuggest::forKind(K::scatter, b.all(), b.wb).value();
    // Without a size role the third column becomes a second series, and both series point to the
    // same x column. The categories stay empty because the positions come from `x`.
    ASSERT_EQ(scatter.series.size(), 2u);
    for (const auto& s : scatter.series) {
        ASSERT_TRUE(s.x);
        EXPECT_EQ(*s.x, at(0)) << s.name;
    }
    EXPECT_FALSE(scatter.categories);
}
