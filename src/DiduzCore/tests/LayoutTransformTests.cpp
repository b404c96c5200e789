// The layout record of a sheet following inserted and deleted rows and columns.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "DiduzCore/Engine/Edit/LayoutTransform.hpp"
#include "TestSupport/A1.hpp"

namespace DiduzCore {
namespace {

using TestSupport::at;
using TestSupport::range;

// Checks how inserted and deleted rows and columns rewrite the layout data of a sheet, from one
// index up to the whole record. mapRow, mapCol and mapRowSet are compared on plain indexes;
// LayoutTransform::apply changes a SheetMeta in place, so the tests keep a copy to compare with or
// start again from; LayoutTransform::table leaves its input alone and returns the new table, or
// nothing when no part of it survives. Indexes are 0-based and A1 text is 1-based, so an edit at
// row 3 starts at what A1 text calls row 4.
constexpr std::int64_t kLastRow = Limits::maxRows - 1;
constexpr std::int64_t kLastCol = Limits::maxCols - 1;

TEST(LayoutTransformTests, SetsMapRunByRunExactlyAsMemberByMember) {
    // The fixed seed gives the same engine sequence on each run, so a failing round number can be
    // reproduced with the same standard library.
    std::mt19937_64 rng(7);
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 400; ++round) {
        // Sets near the start and near the end of the grid, transforms of every kind around them.
        const std::int64_t base = round % 2 == 0 ? 0 : kLastRow - 60;
        IndexSet set;
        for (int i = 0; i < 6; ++i) {
            const std::int64_t first = base + pick(0, 50);
            // Both ends belong to the run. Starts come from 51 neighbouring rows and a run is up
            // to nine rows long, so the six runs can overlap or touch.
            set.insert(first, std::min(first + pick(0, 8), kLastRow));
        }
        // This local hides the TestSupport helper of the same name. The edit can fall before,
        // inside or after the runs.
        const std::int64_t at = base + pick(0, 60);
        const std::int64_t count = pick(1, 12);
        // Parity of the round picks the end of the grid and round % 4 the kind of edit, so each of
        // the four combinations gets 100 of the 400 rounds.
        const RefTransform t = round % 4 < 2 ? RefTransform::insertRows("S", at, count)
                                             : RefTransform::deleteRows("S", at, count);
        // The reference result moves one member at a time; a member that mapRow maps to nothing,
        // deleted or pushed off the grid, is left out.
        IndexSet expected;
        set.forEach([&](std::int64_t i) {
            if (auto m = LayoutTransform::mapRow(t, i)) expected.insert(*m);
        });
        EXPECT_EQ(LayoutTransform::mapRowSet(set, t), expected) << "round " << round;
    }
}

TEST(LayoutTransformTests, IndexMappingFollowsTheEdit) {
    // Each index goes through both mapRow and mapCol, so the axis the edit does not touch must
    // hand the index back unchanged.
    struct Case {
        RefTransform t;
        std::int64_t index;
        std::optional<std::int64_t> row;
        std::optional<std::int64_t> col;
    };
    // Deleting 3 rows at 5 removes 5 to 7, so 7 maps to nothing and 8 becomes 5. Inserting 3 at 5
    // leaves 4 alone, moves 5 to 8, and sends kLastRow - 2 to kLastRow + 1, which is off the grid
    // and so maps to nothing.
    const std::vector<Case> cases = {
        {RefTransform::insertRows("S", 5, 3), 4, 4, 4},
        {RefTransform::insertRows("S", 5, 3), 5, 8, 5},
        {RefTransform::insertRows("S", 5, 3), kLastRow - 2, std::nullopt, kLastRow - 2},
        {RefTransform::deleteRows("S", 5, 3), 5, std::nullopt, 5},
        {RefTransform::deleteRows("S", 5, 3), 7, std::nullopt, 7},
        {RefTransform::deleteRows("S", 5, 3), 8, 5, 8},
        {RefTransform::insertCols("S", 2, 1), 2, 2, 3},
        {RefTransform::insertCols("S", 2, 1), kLastCol, kLastCol, std::nullopt},
        {RefTransform::deleteCols("S", 2, 1), 2, 2, std::nullopt},
        {RefTransform::deleteCols("S", 2, 1), 3, 3, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayoutTransform::mapRow(c.t, c.index), c.row) << c.index;
        EXPECT_EQ(LayoutTransform::mapCol(c.t, c.index), c.col) << c.index;
    }
}

// Fills row and column records with entries before, at and after the indexes the tests edit. The
// page breaks are in descending order, so a transform that sorted them would fail the comparisons.
SheetMeta richMeta() {
    SheetMeta m;
    m.colWidths = {{0, 50}, {2, 60}, {5, 70}};
    m.rowHeights = {{1, 15}, {4, 30}, {9, 40}};
    m.hiddenRows = {4, 5, 6};
    m.hiddenCols = {2};
    m.filteredRows = {9};
    m.collapsedRows = {4};
    m.collapsedCols = {5};
    m.rowOutline = {{4, 1}, {9, 2}};
    m.colOutline = {{2, 1}};
    m.rowStyles = {{4, 3}};
    m.colStyles = {{2, 7}, {5, 8}};
    m.print.rowBreaks = {9, 4};
    m.print.colBreaks = {5, 2};
    m.print.repeatRows = IndexRange(0, 1);
    m.print.repeatCols = IndexRange(0, 0);
    m.frozenRows = 2;
    m.frozenCols = 1;
    m.objects.push_back(SheetObject(Platform::Uuid(), "chart", "Chart 1", 10, 20, 100, 50, {}));
    return m;
}

TEST(LayoutTransformTests, RowEditsMoveRowRecordsAndLeaveColumnRecordsAlone) {
    SheetMeta m = richMeta();
    const SheetMeta before = m;
    // Entries from row 4 on move down by two: 4 becomes 6 and 9 becomes 11, while the height at
    // row 1 stays.
    LayoutTransform::apply(m, RefTransform::insertRows("S", 4, 2));
    EXPECT_EQ(m.rowHeights, (std::map<std::int64_t, double>{{1, 15}, {6, 30}, {11, 40}}));
    EXPECT_EQ(m.hiddenRows, (IndexSet{6, 7, 8}));
    EXPECT_EQ(m.filteredRows, (IndexSet{11}));
    EXPECT_EQ(m.collapsedRows, (IndexSet{6}));
    EXPECT_EQ(m.rowOutline, (std::map<std::int64_t, std::int64_t>{{6, 1}, {11, 2}}));
    // Only the key, the row, moves; the style number stored under it stays 3.
    EXPECT_EQ(m.rowStyles, (std::map<std::int64_t, std::int32_t>{{6, 3}}));
    EXPECT_EQ(m.print.rowBreaks, (std::vector<std::int64_t>{11, 6}));  // order kept
    // Column records, frozen panes, print titles and objects are untouched.
    EXPECT_EQ(m.colWidths, before.colWidths);
    EXPECT_EQ(m.colStyles, before.colStyles);
    EXPECT_EQ(m.hiddenCols, before.hiddenCols);
    EXPECT_EQ(m.collapsedCols, before.collapsedCols);
    EXPECT_EQ(m.colOutline, before.colOutline);
    EXPECT_EQ(m.print.colBreaks, before.print.colBreaks);
    // The repeated rows 0 to 1 and the two frozen rows end above row 4, so this covers an edit
    // below them.
    EXPECT_EQ(m.print.repeatRows, before.print.repeatRows);
    EXPECT_EQ(m.frozenRows, 2);
    EXPECT_EQ(m.frozenCols, 1);
    EXPECT_EQ(m.objects, before.objects);

    // Deleting rows 4 to 5 removes what lived there and moves the rest up.
    m = before;
    LayoutTransform::apply(m, RefTransform::deleteRows("S", 4, 2));
    EXPECT_EQ(m.rowHeights, (std::map<std::int64_t, double>{{1, 15}, {7, 40}}));
    EXPECT_EQ(m.hiddenRows, (IndexSet{4}));
    EXPECT_TRUE(m.collapsedRows.empty());
    EXPECT_TRUE(m.rowStyles.empty());
    EXPECT_EQ(m.print.rowBreaks, (std::vector<std::int64_t>{7}));
}

TEST(LayoutTransformTests, ColumnEditsMoveColumnRecordsAndLeaveRowRecordsAlone) {
    SheetMeta m = richMeta();
    const SheetMeta before = m;
    // Column 0 lies before the edit and stays; 2 becomes 3 and 5 becomes 6.
    LayoutTransform::apply(m, RefTransform::insertCols("S", 2, 1));
    EXPECT_EQ(m.colWidths, (std::map<std::int64_t, double>{{0, 50}, {3, 60}, {6, 70}}));
    EXPECT_EQ(m.colStyles, (std::map<std::int64_t, std::int32_t>{{3, 7}, {6, 8}}));
    EXPECT_EQ(m.hiddenCols, (IndexSet{3}));
    EXPECT_EQ(m.collapsedCols, (IndexSet{6}));
    EXPECT_EQ(m.colOutline, (std::map<std::int64_t, std::int64_t>{{3, 1}}));
    EXPECT_EQ(m.print.colBreaks, (std::vector<std::int64_t>{6, 3}));
    EXPECT_EQ(m.rowHeights, before.rowHeights);
    EXPECT_EQ(m.hiddenRows, before.hiddenRows);
    EXPECT_EQ(m.rowStyles, before.rowStyles);
    EXPECT_EQ(m.print.rowBreaks, before.print.rowBreaks);
    EXPECT_EQ(m.print.repeatCols, before.print.repeatCols);
    EXPECT_EQ(m.frozenCols, 1);

    m = before;
    // Column 2 goes with its width, style and hidden mark, and column 5 becomes 4.
    LayoutTransform::apply(m, RefTransform::deleteCols("S", 2, 1));
    EXPECT_EQ(m.colWidths, (std::map<std::int64_t, double>{{0, 50}, {4, 70}}));
    EXPECT_TRUE(m.hiddenCols.empty());
    EXPECT_EQ(m.colStyles, (std::map<std::int64_t, std::int32_t>{{4, 8}}));
}

TEST(LayoutTransformTests, OtherTransformsLeaveTheRecordAlone) {
    SheetMeta m = richMeta();
    m.merges = {range("A1:B2")};
    const SheetMeta before = m;
    LayoutTransform::apply(m, RefTransform::renameSheet("S", "T"));
    // The moved block is exactly the merged range, yet apply leaves the merge in place. Merges do
    // travel when the engine moves cells, so that work has to happen outside apply.
    LayoutTransform::apply(m, RefTransform::move("S", range("A1:B2"), 5, 5));
    EXPECT_EQ(m.merges, before.merges);
    EXPECT_EQ(m.rowHeights, before.rowHeights);
}

TEST(LayoutTransformTests, DeletingTheOnlyHiddenRowUnhidesNothingElse) {
    SheetMeta m;
    m.hiddenRows = {3};
    LayoutTransform::apply(m, RefTransform::deleteRows("S", 3, 1));
    EXPECT_TRUE(m.hiddenRows.empty());
    // Both hidden rows lie after the deleted one, so they move up by one and stay hidden.
    m.hiddenRows = {10, 11};
    LayoutTransform::apply(m, RefTransform::deleteRows("S", 3, 1));
    EXPECT_EQ(m.hiddenRows, (IndexSet{9, 10}));
}

TEST(LayoutTransformTests, RecordsPushedPastTheLastRowAreDropped) {
    SheetMeta m;
    m.rowHeights = {{kLastRow, 30}, {kLastRow - 5, 20}};
    // Four hidden rows, of which the insert pushes two off the grid: kLastRow - 3 and kLastRow - 2
    // land on the last two rows, and the other two are dropped. The run is cut, not removed whole
    // or squeezed against the edge.
    m.hiddenRows.insert(kLastRow - 3, kLastRow);
    LayoutTransform::apply(m, RefTransform::insertRows("S", 0, 2));
    EXPECT_EQ(m.rowHeights, (std::map<std::int64_t, double>{{kLastRow - 3, 20}}));
    IndexSet expected;
    expected.insert(kLastRow - 1, kLastRow);
    EXPECT_EQ(m.hiddenRows, expected);
}

TEST(LayoutTransformTests, MergesGrowShrinkAndDisappear) {
    struct Case {
        RangeRef merge;
        RefTransform t;
        std::optional<RangeRef> expected;
    };
    // An insert at the first row of a merge moves it, and one further inside stretches it.
    // Deleting rows 3 and 4 of a merge over rows 2 to 4 leaves row 2: with two columns that is
    // still two cells and stays merged, with one column it is a single cell and the merge goes.
    const std::vector<Case> cases = {
        // Rows 2 to 4 (0-based), two columns wide.
        {RangeRef(2, 0, 4, 1), RefTransform::insertRows("S", 3, 2), RangeRef(2, 0, 6, 1)},
        {RangeRef(2, 0, 4, 1), RefTransform::insertRows("S", 2, 2), RangeRef(4, 0, 6, 1)},
        {RangeRef(2, 0, 4, 1), RefTransform::deleteRows("S", 3, 2), RangeRef(2, 0, 2, 1)},
        // One column wide: becoming one cell removes it.
        {RangeRef(2, 0, 4, 0), RefTransform::deleteRows("S", 3, 2), std::nullopt},
        {RangeRef(2, 0, 4, 1), RefTransform::deleteRows("S", 0, 10), std::nullopt},
        {range("B1:D1"), RefTransform::deleteCols("S", 2, 1), range("B1:C1")},
        {range("B1:C1"), RefTransform::deleteCols("S", 2, 1), std::nullopt},
    };
    for (const Case& c : cases) {
        SheetMeta m;
        m.merges = {range("Z1:Z2"), c.merge};
        LayoutTransform::apply(m, c.t);
        std::vector<RangeRef> expected;
        // The first merge is a bystander that checks that losing or changing its neighbour neither
        // removes nor reorders it. No case cuts it down to one cell, so the plain range transform
        // gives its full answer.
        if (auto z = c.t.apply(range("Z1:Z2"))) expected.push_back(*z);
        if (c.expected) expected.push_back(*c.expected);
        EXPECT_EQ(m.merges, expected) << c.merge.a1();
    }
}

TableDef salesTable() {
    // B2:D6 is rows 1 to 5 and columns 1 to 3 in 0-based terms, with one TableColumn for each
    // column of the range.
    return TableDef(4, "Sales", range("B2:D6"),
                    {TableColumn("Region"), TableColumn("Sales"), TableColumn("Cost")});
}

std::vector<std::string> columnNames(const TableDef& t) {
    std::vector<std::string> out;
    for (const TableColumn& c : t.columns) out.push_back(c.name);
    return out;
}

TEST(LayoutTransformTests, TablesFollowTheirRangeAndColumns) {
    const TableDef base = salesTable();

    // Every row of the range deleted: the table goes.
    EXPECT_FALSE(LayoutTransform::table(base, RefTransform::deleteRows("S", 1, 5)));

    // The header row deleted: the range starts at the row that followed; header flag unchanged.
    auto t = LayoutTransform::table(base, RefTransform::deleteRows("S", 1, 1));
    // ASSERT leaves the test here when no table came back, since the lines below dereference the
    // optional.
    ASSERT_TRUE(t);
    EXPECT_EQ(t->range, range("B2:D5"));
    EXPECT_TRUE(t->hasHeader);
    EXPECT_EQ(t->id, 4);

    // The middle column deleted.
    t = LayoutTransform::table(base, RefTransform::deleteCols("S", 2, 1));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->range, range("B2:C6"));
    EXPECT_EQ(columnNames(*t), (std::vector<std::string>{"Region", "Cost"}));

    // Two columns inserted inside the table get the first free "Column<n>" names.
    t = LayoutTransform::table(base, RefTransform::insertCols("S", 2, 2));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->range, range("B2:F6"));
    // Numbering starts at 4, one past the three existing columns, although no column is called
    // Column1.
    EXPECT_EQ(columnNames(*t), (std::vector<std::string>{"Region", "Column4", "Column5", "Sales", "Cost"}));

    // A name already used, in any case, is skipped.
    TableDef named = base;
    named.columns[2].name = "column5";
    t = LayoutTransform::table(named, RefTransform::insertCols("S", 2, 2));
    ASSERT_TRUE(t);
    EXPECT_EQ(columnNames(*t),
              (std::vector<std::string>{"Region", "Column4", "Column6", "Sales", "column5"}));

    // Columns inserted before the table only move it.
    t = LayoutTransform::table(base, RefTransform::insertCols("S", 0, 3));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->range, range("E2:G6"));
    EXPECT_EQ(columnNames(*t), columnNames(base));

    // Rows inserted inside the body grow it.
    t = LayoutTransform::table(base, RefTransform::insertRows("S", 3, 2));
    // Row 3 lies inside rows 1 to 5, so only the end moves, from A1 row 6 to row 8.
    ASSERT_TRUE(t);
    EXPECT_EQ(t->range, range("B2:D8"));

    // All columns deleted.
    EXPECT_FALSE(LayoutTransform::table(base, RefTransform::deleteCols("S", 1, 3)));
}

TEST(LayoutTransformTests, ConditionalFormatsAndValidationsKeepTheirSurvivingRanges) {
    SheetMeta m;
    m.conditionalFormats.push_back(ConditionalFormat({range("A1:A5"), range("C1:C5")},
                                                     ConditionalRuleKind::formula("A1>0"), DiffStyle(), 3));
    m.conditionalFormats.push_back(
        ConditionalFormat({range("A7:A9")}, ConditionalRuleKind::blanks(true), DiffStyle(), 5));
    m.validations.push_back(DataValidation({range("A1:A2"), range("D4")}, DataValidation::Kind::whole));
    m.validations.push_back(DataValidation({range("A3")}, DataValidation::Kind::list));
    // Deleting column A drops the ranges that lie in it and shifts the others left: C1:C5 becomes
    // B1:B5 and D4 becomes C4. A format or validation left with no range, like the second of each,
    // is removed entirely.
    LayoutTransform::apply(m, RefTransform::deleteCols("S", 0, 1));

    ASSERT_EQ(m.conditionalFormats.size(), 1u);
    EXPECT_EQ(m.conditionalFormats[0].ranges, (std::vector<RangeRef>{range("B1:B5")}));
    EXPECT_EQ(m.conditionalFormats[0].priority, 3);  // not renumbered
    ASSERT_EQ(m.validations.size(), 1u);
    EXPECT_EQ(m.validations[0].ranges, (std::vector<RangeRef>{range("C4")}));
    EXPECT_EQ(m.validations[0].kind, DataValidation::Kind::whole);
}

TEST(LayoutTransformTests, CommentsHyperlinksAutofilterAndPrintArea) {
    SheetMeta m;
    m.comments[at("B7")] = CellComment("ann", "check");
    m.hyperlinks[at("B7")] = Hyperlink("https://example.com");
    m.autoFilter = range("A3:C10");
    m.print.printArea = range("A5:B6");

    SheetMeta inserted = m;
    LayoutTransform::apply(inserted, RefTransform::insertRows("S", 3, 2));
    // Together with the size check below, this shows that the comment moved and left no copy under
    // its old key.
    EXPECT_EQ(inserted.comments.count(at("B9")), 1u);
    EXPECT_EQ(inserted.comments.size(), 1u);
    EXPECT_EQ(inserted.hyperlinks.begin()->first, at("B9"));
    EXPECT_EQ(inserted.autoFilter, range("A3:C12"));
    EXPECT_EQ(inserted.print.printArea, range("A7:B8"));

    SheetMeta deleted = m;
    // Removes 0-based rows 4 to 6, which hold B7 and the whole print area. The filter range loses
    // three of its eight rows and keeps its start.
    LayoutTransform::apply(deleted, RefTransform::deleteRows("S", 4, 3));  // rows 5 to 7
    EXPECT_TRUE(deleted.comments.empty());
    EXPECT_TRUE(deleted.hyperlinks.empty());
    EXPECT_EQ(deleted.autoFilter, range("A3:C7"));
    EXPECT_FALSE(deleted.print.printArea.has_value());

    SheetMeta gone = m;
    LayoutTransform::apply(gone, RefTransform::deleteRows("S", 0, 12));
    EXPECT_FALSE(gone.autoFilter.has_value());
}

}  // namespace
}  // namespace DiduzCore
