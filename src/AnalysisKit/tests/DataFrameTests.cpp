/*
 * Checks the way from worksheet cells to analysis columns and back: reference text becomes an
 * area, the area is read into a frame of columns, and rows are dropped, grouped or spread out
 * again. The column and frame tests build cells by hand, while the reader tests write them into a
 * Book and read through its engine, so the Book must outlive that engine reference. Rows, columns
 * and sheets count from 0 throughout.
 */
#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

#include "AnalysisFixture.hpp"
#include "AnalysisKit/Model/RangeReader.hpp"
#include "DiduzCore/Model/Sheet.hpp"

using namespace AnalysisKit;
using namespace AnalysisTest;
using DiduzCore::AreaRef;
using DiduzCore::RangeRef;

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// NaN marks a missing number and never equals itself, so a plain vector comparison would fail on
// two equal columns. 0 and -0 pass as equal here; a test that cares about the sign must check it
// separately.
bool sameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
}
}  // namespace

TEST(DataColumn, CountsNumbersTextsAndBlanks) {
    DataColumn c("c", 0, 0, {n(1), t("x"), Value(), t("   "), Value::boolean(true), Value::error(DiduzCore::CellError::div0), n(2)});
    EXPECT_TRUE(sameNumbers(c.numbers, {1, NaN, NaN, NaN, NaN, NaN, 2}));
    EXPECT_EQ(c.numericCount, 2);
    EXPECT_EQ(c.textCount, 1);
    EXPECT_EQ(c.blankCount, 2);
    // Whitespace-only text counts as blank, not text. The boolean and the error enter neither
    // count but are still missing as numbers: 1 text + 2 blanks + 2 others = 5 of 7 cells.
    EXPECT_EQ(c.missingCount(), 5);
    EXPECT_TRUE(c.isNumeric());
    EXPECT_FALSE(DataColumn("d", 0, 0, {n(1), t("a"), t("b")}).isNumeric());
    EXPECT_EQ(DataColumn("e", 0, 0, {t(" a "), n(3.5), Value(), Value::boolean(true)}).labels(),
              (std::vector<std::string>{"a", "3.5", "", "TRUE"}));
}

TEST(DataFrame, ListwiseGroupsAndExpand) {
    // A row survives only if every column has a number there: row 2 falls to the NaN, row 3 to the
    // shorter first column.
    const auto kept = DataFrame::listwise({{1, 2, NaN}, {4, 5, 6, 7}});
    EXPECT_EQ(kept.rows, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(kept.columns, (std::vector<std::vector<double>>{{1, 2}, {4, 5}}));
    EXPECT_EQ(DataFrame::listwise({{}, {1}}).columns.size(), 2u);

    DataColumn values("v", 0, 0, {n(1), n(2), n(3), Value(), n(5)});
    DataColumn labels("g", 1, 1, {t("b"), t("a"), t(" b"), t("a"), Value()});
    // Labels are trimmed, so " b" joins "b", and groups keep the order of first appearance. Row 3
    // drops out for its blank value, row 4 for its blank label.
    const auto g = DataFrame::groups(values, labels);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0], (Group{"b", {1, 3}}));
    EXPECT_EQ(g[1], (Group{"a", {2}}));
    EXPECT_FALSE(DataFrame::groups(values, labels, 1).has_value()) << "a second group passes the cap";

    DataFrame f;
    f.columns.push_back(DataColumn("x", 0, 0, {n(0), n(0), n(0), n(0)}));
    // Each result goes to the row listed for it: 9 to row 2, NaN to row 0, where it turns blank.
    // The output has the frame's four rows, not the two results given.
    const auto e = f.expand({9, NaN}, {2, 0});
    ASSERT_EQ(e.size(), 4u);
    EXPECT_TRUE(e[0].isBlank());
    EXPECT_EQ(e[2], n(9));
}

TEST(RangeReader, ResolveClipAndRead) {
    Book b({"Data", "Other"});
    b.fill({{t(" Sales ")}, {n(1), n(10)}, {n(2), n(20)}, {n(3), n(30)}});
    auto& e = b.engine();
    EXPECT_EQ(RangeReader::resolve("  A1:B3  ", e, 0), (AreaRef{0, RangeRef{0, 0, 2, 1}}));
    EXPECT_EQ(RangeReader::resolve("Other!B2", e, 0), (AreaRef{1, RangeRef{1, 1, 1, 1}}));
    for (const char* bad : {"", "1+1", "A1:"}) EXPECT_FALSE(RangeReader::resolve(bad, e, 0)) << bad;
    EXPECT_FALSE(RangeReader::resolve("A1", e, 2)) << "a sheet index past the sheets";

    const auto frame = RangeReader::read(e, {0, RangeRef{0, 0, 3, 1}}, true, 1'000'000);
    ASSERT_TRUE(frame);
    // B1 was never filled, so that column takes its letter as its name.
    EXPECT_EQ(frame->names(), (std::vector<std::string>{"Sales", "B"}));
    EXPECT_EQ(frame->rowCount(), 3);
    EXPECT_EQ(frame->firstDataRow(), 1);
    EXPECT_EQ(frame->label(), "Data!A1:B4");
    EXPECT_EQ(frame->cutRows, 0);
    // The limit counts data rows, the header aside; the rows below it are counted as cut.
    const auto limited = RangeReader::read(e, {0, RangeRef{0, 0, 3, 1}}, true, 2);
    EXPECT_EQ(limited->rowCount(), 2);
    EXPECT_EQ(limited->range, (RangeRef{0, 0, 2, 1}));
    EXPECT_EQ(limited->cutRows, 1);
    // Without a header all four rows are data, which just fits the limit.
    EXPECT_EQ(RangeReader::read(e, {0, RangeRef{0, 0, 3, 1}}, false, 4)->cutRows, 0);
    // Whole columns clip to the data.
    EXPECT_EQ(RangeReader::read(e, {0, RangeRef{0, 0, 1'048'575, 2}}, true, 100)->range, (RangeRef{0, 0, 3, 1}));
    EXPECT_FALSE(RangeReader::read(e, {1, RangeRef{0, 0, 5, 5}}, true, 100)) << "nothing on an empty sheet";
}

// The reader keeps a column of numbers and blanks as its numbers alone and every other column cell by
// cell: either way each cell reads back as written, with the counts the constructor gives the same cells.
TEST(RangeReader, EveryCellReadsBackAsWrittenInSmallAndLargeFrames) {
    for (const std::int64_t rows : {6, 80'000}) {  // the larger frame is shared out among threads
        Book b;
        std::vector<std::vector<Value>> cells(3);
        for (std::int64_t r = 0; r < rows; ++r) {
            // Row 1 must stay blank and row 0 of the next column a number, because the edits at
            // the end of the loop change exactly those cells.
            cells[0].push_back(r % 3 == 1 ? Value() : n(r == 0 ? -0.0 : r * 0.5));  // numbers and blanks
            cells[1].push_back(r == rows / 2 ? t("text") : n(double(r)));  // a text amid numbers
            cells[2].push_back(r % 2 ? t(" ") : Value::boolean(r % 4 == 0));        // no number at all
        }
        // The cells are held column by column, the transpose of what fill() takes, so they are
        // written one at a time.
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                if (!cells[c][static_cast<std::size_t>(r)].isBlank())
                    b.engine().set(0, r, static_cast<std::int64_t>(c), DiduzCore::CellInput::value(cells[c][static_cast<std::size_t>(r)]));
        const RangeRef all(0, 0, rows - 1, 2);
        const auto frame = RangeReader::read(b.engine(), {0, all}, false, 1'000'000);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(std::signbit(frame->columns[0].value(0).asNumber())) << "-0 stays -0";
        for (std::size_t c = 0; c < 3; ++c) {
            const DataColumn& got = frame->columns[c];
            const DataColumn want("w", 0, 0, cells[c]);
            ASSERT_EQ(got.count(), rows);
            // ASSERT ends the test at the first mismatch instead of reporting up to 80,000 of
            // them.
            for (std::size_t i = 0; i < cells[c].size(); ++i) ASSERT_EQ(got.value(i), cells[c][i]) << c << " row " << i;
            EXPECT_EQ(std::tuple(got.numericCount, got.textCount, got.blankCount),
                      std::tuple(want.numericCount, want.textCount, want.blankCount)) << c;
            EXPECT_TRUE(sameNumbers(got.numbers, want.numbers)) << c;
            EXPECT_EQ(got.labels(), want.labels()) << c;
        }
        // What a result action compares before writing: the same cells match, blanks included; a changed
        // number or a blank turned 0 does not.
        EXPECT_TRUE(frame->columns[0].sameCells(RangeReader::read(b.engine(), {0, all}, false, 1'000'000)->columns[0]));
        // The frame keeps the cells as first read, so each new read is compared with the state
        // before the edits.
        b.fill({{n(0)}}, 1, 0);
        EXPECT_FALSE(frame->columns[0].sameCells(RangeReader::read(b.engine(), {0, all}, false, 1'000'000)->columns[0]));
        b.fill({{n(7)}}, 0, 1);
        EXPECT_FALSE(frame->columns[1].sameCells(RangeReader::read(b.engine(), {0, all}, false, 1'000'000)->columns[1]));
    }
}

TEST(RangeReader, HugeAreasAreRefusedBeforeAnythingIsAllocated) {
    Book b;
    b.fill({{n(1)}});
    // A value in the last corner keeps clipping from shrinking the area: 1,048,576 × 16,384 is
    // about 17 billion cells. The read must fail outright, not return a frame cut to the row
    // limit.
    b.fill({{n(2)}}, 1'048'575, 16'383);  // the data span the whole grid
    const auto frame = RangeReader::read(b.engine(), {0, RangeRef{0, 0, 1'048'575, 16'383}}, false, 1'000'000);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), RangeReader::ReadFailure::tooLarge);
}

TEST(RangeReader, HeaderGuessAndCellLists) {
    Book b({"Data", "Sheet2"});
    b.fill({{t("a"), t("b")}, {n(1), t("x")}, {n(2), n(3)}});
    // Stretches the data to J10, so A1:J10 below lies within it and has its full 100 cells, one
    // over the limit of 99.
    b.fill({{n(0)}}, 9, 9);
    b.fill({{n(0)}}, 4, 4, 1);
    auto& e = b.engine();
    EXPECT_TRUE(RangeReader::guessHeader(e, {0, RangeRef{0, 0, 2, 1}}));
    EXPECT_FALSE(RangeReader::guessHeader(e, {0, RangeRef{1, 0, 2, 1}})) << "a number in the first row";
    EXPECT_FALSE(RangeReader::guessHeader(e, {0, RangeRef{0, 1, 1, 1}})) << "only text below";
    EXPECT_FALSE(RangeReader::guessHeader(e, {0, RangeRef{0, 0, 0, 1}})) << "one row";

    auto cells = RangeReader::cells("A1, B2:C3; Sheet2!D4", e, 0, 10'000);
    ASSERT_TRUE(cells);
    std::vector<std::string> names;
    for (const auto& c : *cells) names.push_back(std::to_string(c.sheet) + c.cell.a1());
    // Ranges unfold row by row, and a sheet prefix applies to its own item.
    EXPECT_EQ(names, (std::vector<std::string>{"0A1", "0B2", "0C2", "0B3", "0C3", "1D4"}));
    EXPECT_EQ(RangeReader::cells("A1,,B1", e, 0, 10)->size(), 2u);
    // An empty item is skipped, but one holding only a space fails the whole list.
    EXPECT_FALSE(RangeReader::cells("A1, ,B1", e, 0, 10));
    EXPECT_FALSE(RangeReader::cells("A1:J10", e, 0, 99)) << "more cells than the limit";
    // A single cell is returned even far outside the sheet's data, which ends at E5.
    EXPECT_EQ(RangeReader::cells("Z999", e, 1, 10)->size(), 1u);
}
