/*
 * Checks how a finished result is laid out in worksheet cells, with its styles, charts and undo
 * behaviour. ReportWriter places the blocks below each other from a chosen corner and reports the
 * range it filled, and ChartBinder turns literal chart data into cell columns that the chart then
 * refers to. Refused writes are tested as closely as successful ones: they must leave the workbook
 * as it was. Rows and columns are zero-based throughout, while messages use A1 notation.
 */
#include <gtest/gtest.h>

#include "AnalysisFixture.hpp"
#include "AnalysisKit/Model/ChartBinder.hpp"
#include "AnalysisKit/Model/ChartKit.hpp"
#include "AnalysisKit/Model/ReportWriter.hpp"
#include "AnalysisKit/Model/Tool.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Style.hpp"

using namespace AnalysisKit;
using namespace AnalysisTest;
using DiduzCore::RangeRef;

namespace {
// A cell that does not exist reads as style 0, so a test can ask about an untouched place. The
// reference points into the workbook's style list and should be used before the next change to the
// workbook.
const DiduzCore::CellStyle& styleAt(Book& b, std::int64_t sheet, std::int64_t row, std::int64_t col) {
    const auto& wb = b.session->workbook();
    const auto cell = wb.sheets[static_cast<std::size_t>(sheet)]->cell(row, col);
    return wb.styles[cell ? cell->style : 0];
}
ToolResult metricsResult() {
    return ToolResult("Test report", std::nullopt, {{std::vector<Metric>{Metric::number("Mean", 2.5), Metric::text("Kind", "two")}}});
}
}  // namespace

TEST(ReportWriter, AResultOnANewSheetIsOneUndoStep) {
    Book b;
    const auto outcome = ReportWriter::write(metricsResult(), ReportWriter::Destination::newSheet(), true, *b.session);
    EXPECT_EQ(outcome.sheet, 1);
    // Title in row 0, a blank row, then the metrics in rows 2 and 3. The reported range runs one
    // row further, to row 4, which is the B5 of the status message.
    EXPECT_EQ(outcome.range, (RangeRef{0, 0, 4, 1}));
    EXPECT_EQ(b.session->workbook().sheets[1]->name(), "Test report");
    EXPECT_EQ(b.at(0, 0, 1), t("Test report"));
    EXPECT_TRUE(styleAt(b, 1, 0, 0).bold);
    EXPECT_EQ(b.at(2, 0, 1), t("Mean"));
    EXPECT_EQ(b.at(2, 1, 1), n(2.5));
    // The format is stored as a number format code on the cell, and the value itself stays the
    // unrounded 2.5.
    EXPECT_EQ(styleAt(b, 1, 2, 1).numberFormat, "0.0000");
    EXPECT_EQ(styleAt(b, 1, 3, 1).hAlign, DiduzCore::HAlign::right);
    EXPECT_DOUBLE_EQ(b.session->workbook().sheets[1]->colWidth(0), 230);
    EXPECT_EQ(b.session->statusMessage.get(),
              std::optional<std::string>("Report written to 'Test report'!A1:B5"));
    // Sheet, values, styles and column widths must go in one step. If they were separate steps,
    // the new sheet would still be there after a single undo.
    b.session->undo();
    EXPECT_EQ(b.session->workbook().sheets.size(), 1u);
}

TEST(ReportWriter, TablesTextsAndTheDryPassAtTheGridsEdge) {
    Book b;
    ReportTable table("T", {{t("a"), t("b"), t("c")}, {t("x"), t("y"), t("z")}, {t("r"), n(12), n(3.5)}, {t("s"), n(3.5), n(1)}}, 2, true);
    ToolResult r("R", std::string("sub"), {{table}, ResultBlock::warning("careful")});
    // The corner {9, 2} is C10, so the title lands in row 9 and the table's first column in column
    // 2.
    const auto outcome = ReportWriter::write(r, ReportWriter::Destination::at({0, {9, 2}}), true, *b.session);
    EXPECT_EQ(outcome.range.r0, 9);
    // Title, subtitle, blank, table title, then the two heading rows.
    EXPECT_TRUE(styleAt(b, 0, 13, 2).bold);
    // With two heading rows both are bold, but the line below the heading belongs to the last one.
    EXPECT_TRUE(styleAt(b, 0, 14, 2).borders.bottom.has_value());
    EXPECT_FALSE(styleAt(b, 0, 13, 2).borders.bottom.has_value());
    EXPECT_EQ(styleAt(b, 0, 15, 3).numberFormat, "0.0000") << "12 among fractions";
    // The table ends in row 16 and a blank row follows, which puts the warning in row 18.
    EXPECT_EQ(styleAt(b, 0, 18, 2).textColor, DiduzCore::RGBA::hex(0xB86A00));

    // A report that would pass the last row is refused before anything is written.
    const auto before = b.session->engine().changeCount();
    // The report needs ten rows, as rows 9 to 18 above show, but from 1'048'570 there are six left
    // in the grid.
    EXPECT_THROW(ReportWriter::write(r, ReportWriter::Destination::at({0, {1'048'570, 0}}), true, *b.session), ToolError);
    // An unchanged counter shows more than empty cells would: nothing was written and then taken
    // back.
    EXPECT_EQ(b.session->engine().changeCount(), before);
    EXPECT_TRUE(b.at(1'048'570, 0).isBlank());
}

TEST(ReportWriter, EveryChartPlacementIsAnObjectOfItsOwn) {
    Book b;
    ChartBlock chart{"Line", ChartKit::lines({ChartKit::Line{"y", {1, 2, 3}, std::nullopt, std::nullopt, std::nullopt}}, "x", "y", "", false), "three points", 200};
    ToolResult r("Charts", std::nullopt, {{chart}});
    ReportWriter::write(r, ReportWriter::Destination::at({0, {0, 0}}), true, *b.session);
    ReportWriter::write(r, ReportWriter::Destination::at({0, {20, 0}}), true, *b.session);
    const auto& objects = b.session->workbook().sheets[0]->meta().objects;
    ASSERT_EQ(objects.size(), 2u);
    // The same chart is written twice from one result, so an id taken from the result would make
    // both objects share it.
    EXPECT_NE(objects[0].id, objects[1].id);
    EXPECT_DOUBLE_EQ(objects[0].height, 300);
    const auto spec = DiduzCharts::ChartSpec::fromSheetObject(objects[0]);
    ASSERT_TRUE(spec);
    EXPECT_TRUE(spec->series[0].values->asRange()) << "the data are bound to cells";
}

TEST(ChartBinder, LiteralDataBecomeColumnsOfCells) {
    DiduzCharts::ChartSpec spec = ChartKit::columns({"A", "B", "C"}, {{"", {1, NAN, 3}}}, "x", "y", std::nullopt, "");
    const auto bound = ChartBinder::bind(spec, "Report", {10, 0});
    // Row 10 holds the series names and rows 11 to 13 the three points, with the categories in
    // column 0 and the series in column 1.
    EXPECT_EQ(bound.range, (RangeRef{10, 0, 13, 1}));
    EXPECT_EQ(bound.spec.categories->asRange()->range, (RangeRef{11, 0, 13, 0}));
    EXPECT_EQ(bound.spec.series[0].values->asRange()->range, (RangeRef{11, 1, 13, 1}));
    std::map<std::pair<std::int64_t, std::int64_t>, Value> cells;
    for (const auto& w : bound.plan.writes) cells[{w.row, w.col}] = w.value;
    // The series has no name, and its heading cell gets a numbered one instead of staying blank.
    EXPECT_EQ((cells[std::pair{std::int64_t{10}, std::int64_t{1}}]), t("Series 1"));
    EXPECT_EQ((cells[std::pair{std::int64_t{11}, std::int64_t{0}}]), t("A"));
    EXPECT_FALSE((cells.contains(std::pair{std::int64_t{12}, std::int64_t{1}}))) << "NaN leaves its cell empty";
}

TEST(ReportWriter, AppendColumnsFindsAnEmptyBlockOrWritesNothing) {
    Book b;
    b.columns({"x"}, {{1, 2, 3}});
    b.fill({{n(9)}}, 2, 1);  // B3 is taken, so the column goes to C
    auto frame = ToolInputResolver::frame({"A1:A4", true}, *b.session);
    ASSERT_TRUE(frame);
    const auto range = ReportWriter::appendColumns(*b.session, "Write", *frame, {"Fitted"}, {{n(1.5), Value(), n(3.5)}});
    // The new column takes rows 0 to 3 like the source, heading included, so each fitted value
    // stands beside its observation. The blank in the middle keeps its place.
    EXPECT_EQ(range, (RangeRef{0, 2, 3, 2}));
    EXPECT_EQ(b.at(0, 2), t("Fitted"));
    EXPECT_EQ(b.at(3, 2), n(3.5));
    // The data changed since the frame was read: refused.
    b.fill({{n(100)}}, 1, 0);
    // Values computed from old data would stand beside new data, so the frame is compared with the
    // sheet before writing.
    EXPECT_THROW(ReportWriter::appendColumns(*b.session, "Write", *frame, {"Fitted"}, {{n(1)}}), ToolError);
    // No empty block fits inside the grid: nothing is written and nothing is returned.
    Book full;
    // Column 16'383 is XFD, the last of the grid, so there is no column to the right to try.
    full.fill({{n(1)}}, 0, 16'383);
    auto edge = ToolInputResolver::frame({"XFD1", false}, *full.session);
    ASSERT_TRUE(edge);
    // This overload works on the engine and returns an empty optional when there is no room, where
    // changed data in the call above throws.
    EXPECT_FALSE(ReportWriter::appendColumns(full.engine(), 0, *edge, {"a"}, {{n(1)}}));
}

TEST(ReportWriter, UniqueSheetNames) {
    Book b({"Report", "Report 2"});
    // Names are compared without regard to case, so "report" collides with "Report", and 2 is
    // taken as well. The spelling asked for is kept.
    EXPECT_EQ(ReportWriter::uniqueSheetName("report", b.session->workbook()), "report 3");
    EXPECT_EQ(ReportWriter::uniqueSheetName("  ", b.session->workbook()), "Report 3");
    // Characters not allowed in a sheet name become blanks, and the one left at the end by "]" is
    // trimmed. "/" gives one blank, " [" gives two.
    EXPECT_EQ(ReportWriter::uniqueSheetName("a/b [c]", b.session->workbook()), "a b  c");
    EXPECT_EQ(ReportWriter::uniqueSheetName(std::string(40, 'x'), b.session->workbook()), std::string(28, 'x'));
}
