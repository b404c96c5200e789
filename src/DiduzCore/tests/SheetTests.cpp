/*
 * Exercises the sheet model without a calculation engine: sets of row or column indexes, then a
 * sheet's sizes, styles, values, merges, tables and copies. Cells and meta are filled directly and
 * read back through the sheet's lookups, which combine the two. A sheet's whole content sits in
 * its data member, so copying that takes a snapshot and assigning it restores one.
 */
#include <gtest/gtest.h>

#include "DiduzCore/Model/IndexSet.hpp"
#include "DiduzCore/Model/Sheet.hpp"

using namespace DiduzCore;

TEST(IndexSetTest, RunsMergeSplitAndShift) {
    IndexSet s;
    s.insert(5);
    s.insert(7);
    s.insert(6);  // joins 5..7
    ASSERT_EQ(s.runs().size(), 1u);
    EXPECT_EQ(s.runs()[0], (IndexSet::Run{5, 7}));
    s.insert(0, 1'048'575);  // a whole column of rows is one run
    EXPECT_EQ(s.runs().size(), 1u);
    EXPECT_EQ(s.count(), 1'048'576);
    // Both ends are included, so ten indexes go: 1,048,576 becomes 1,048,566, and 0 to 29 keeps 20
    // of its 30.
    s.remove(10, 19);
    EXPECT_FALSE(s.contains(10));
    EXPECT_FALSE(s.contains(19));
    EXPECT_TRUE(s.contains(9));
    EXPECT_TRUE(s.contains(20));
    EXPECT_EQ(s.runs().size(), 2u);
    EXPECT_EQ(s.countIn(0, 29), 20);
    s.insert(-4);  // negative indexes are not indexes
    EXPECT_FALSE(s.contains(-4));
    s.insert(9, 3);  // inverted: nothing
    EXPECT_EQ(s.count(), 1'048'566);

    IndexSet t{1, 2, 3, 8, 9};
    // The insertion point lies inside the run 1 to 3, so the run must split: 1 stays while 2 and 3
    // move by 10.
    t.shiftForInsert(2, 10);  // 1 | 12 13 | 18 19
    EXPECT_EQ(t.indexes(), (std::vector<int64_t>{1, 12, 13, 18, 19}));
    t.shiftForDelete(0, 13);  // removes 0..12, moves the rest down by 13
    EXPECT_EQ(t.indexes(), (std::vector<int64_t>{0, 5, 6}));
    EXPECT_EQ(t.runs().size(), 2u);
    // Deleting 1 to 4 brings 5 and 6 down to 1 and 2, right next to 0. Runs that come to touch
    // must be joined, or equal sets could differ in their runs.
    t.shiftForDelete(1, 4);  // 0 and 5,6 -> 0,1,2 merge into one run
    EXPECT_EQ(t.runs(), (std::vector<IndexSet::Run>{{0, 2}}));
}

TEST(SheetTest, NewSheetDefaults) {
    Sheet sheet(4, "Data");
    EXPECT_EQ(sheet.id(), 4);
    EXPECT_EQ(sheet.name(), "Data");
    EXPECT_EQ(sheet.cells().count(), 0);
    for (int64_t i : {0, 1, 700, 16383}) {
        EXPECT_EQ(sheet.colWidth(i), 80);
        EXPECT_EQ(sheet.rowHeight(i), 20);
    }
    const SheetMeta& m = sheet.meta();
    EXPECT_TRUE(m.showGridlines);
    EXPECT_TRUE(m.showHeadings);
    EXPECT_EQ(m.zoom, 1.0);
    EXPECT_FALSE(m.tabColor.has_value());
    EXPECT_FALSE(m.isHidden);
    EXPECT_FALSE(m.isProtected);
    EXPECT_EQ(m.frozenRows, 0);
    EXPECT_TRUE(sheet.value(3, 3).isBlank());
}

TEST(SheetTest, DisplayedSizes) {
    Sheet sheet(1, "S");
    SheetMeta& m = sheet.meta();
    m.rowHeights[4] = 31;
    // Filtering and hiding each give height 0 on their own but leave the stored 31 alone, so it is
    // back once the row shows again.
    m.filteredRows.insert(4);
    EXPECT_EQ(sheet.rowHeight(4), 0);
    m.filteredRows.remove(4);
    EXPECT_EQ(sheet.rowHeight(4), 31);
    m.hiddenRows.insert(4);
    EXPECT_EQ(sheet.rowHeight(4), 0);
    m.filteredRows.insert(8);
    EXPECT_EQ(sheet.rowHeight(8), 0);

    m.colWidths[2] = 120;
    m.hiddenCols.insert(2);
    EXPECT_EQ(sheet.colWidth(2), 0);
    m.hiddenCols.remove(2);
    EXPECT_EQ(sheet.colWidth(2), 120);  // kept while hidden

    m.rowOutline[5] = 2;  // outline levels and collapsed marks do not enter sizes
    m.collapsedRows.insert(5);
    EXPECT_EQ(sheet.rowHeight(5), 20);
}

TEST(SheetTest, EffectiveStyle) {
    Sheet sheet(1, "S");
    sheet.meta().colStyles[1] = 7;  // column B
    // A row entry of 0 still counts as an entry and masks the column's 7. A cell style other than
    // 0 wins over both, and without any entry the result is 0.
    sheet.meta().rowStyles[2] = 0;  // row 3: explicit default row style
    EXPECT_EQ(sheet.styleID(2, 1), 0);
    EXPECT_EQ(sheet.styleID(3, 1), 7);
    sheet.cells().set(2, 1, Cell(Value::num(1), nullptr, 5));
    EXPECT_EQ(sheet.styleID(2, 1), 5);
    sheet.cells().set(3, 1, Cell(Value::num(1)));  // a cell's own 0 hides nothing
    EXPECT_EQ(sheet.styleID(3, 1), 7);
    EXPECT_EQ(sheet.styleID(9, 9), 0);
}

TEST(SheetTest, ValuesReadThroughFormulaRecords) {
    Sheet sheet(1, "S");
    auto f = makeFormula(Expr::number(42));
    f->value = Value::num(42);
    // The cell's own value is left blank; 42 is held by the formula record alone, so reading it
    // proves that the lookup goes through the record.
    sheet.cells().set(0, 0, Cell(Value(), f));
    sheet.cells().set(1, 0, Cell(Value::text("t")));
    EXPECT_EQ(sheet.value(0, 0), Value::num(42));
    EXPECT_EQ(sheet.value(1, 0), Value::text("t"));
    EXPECT_TRUE(sheet.value(5, 5).isBlank());
    EXPECT_EQ(sheet.cell(0, 0)->formula.get(), f.get());
    EXPECT_FALSE(sheet.cell(5, 5).has_value());
}

TEST(SheetTest, MergeAndTableLookups) {
    Sheet sheet(1, "S");
    // The two areas overlap at (2,2) and (3,3), so the lookup's answer there depends on list
    // order.
    sheet.meta().merges = {RangeRef(0, 0, 3, 3), RangeRef(2, 2, 5, 5)};
    EXPECT_EQ(sheet.merge(2, 2), RangeRef(0, 0, 3, 3));  // first in list order
    EXPECT_EQ(sheet.merge(5, 5), RangeRef(2, 2, 5, 5));
    EXPECT_FALSE(sheet.merge(6, 0).has_value());

    sheet.meta().tables.push_back(TableDef(1, "Sales", RangeRef(0, 0, 10, 2), {TableColumn{"Amount"}}));
    sheet.meta().tables.push_back(TableDef(2, "Straße", RangeRef(20, 0, 30, 2), {}));
    EXPECT_EQ(sheet.table(10, 2)->name, "Sales");  // totals and header rows count
    EXPECT_FALSE(sheet.table(11, 0).has_value());
    EXPECT_EQ(sheet.table("sales")->id, 1);
    EXPECT_EQ(sheet.table("STRASSE")->id, 2);  // full case folding
    EXPECT_FALSE(sheet.table("Sale").has_value());
}

TEST(SheetTest, DataCopiesAreIndependentAndShareStorage) {
    Sheet sheet(1, "S");
    for (int64_t r = 0; r < 300; ++r) sheet.cells().set(r, 0, Cell(Value::num(static_cast<double>(r))));
    sheet.meta().hiddenRows.insert(3);
    SheetData snapshot = sheet.data;
    EXPECT_TRUE(snapshot.cells.sharesColumnWith(sheet.cells(), 0));
    // The column is still shared with the snapshot at this point. The write has to separate the
    // two first, or the snapshot's 0 would turn into -1.
    sheet.cells().set(0, 0, Cell(Value::num(-1)));
    sheet.meta().hiddenRows.clear();
    sheet.name() = "Renamed";
    EXPECT_EQ(snapshot.cells.cell(0, 0)->value, Value::num(0));
    EXPECT_TRUE(snapshot.meta.hiddenRows.contains(3));
    EXPECT_EQ(snapshot.name, "S");
    sheet.data = snapshot;  // restoring a snapshot
    EXPECT_EQ(sheet.value(0, 0), Value::num(0));
    EXPECT_EQ(sheet.name(), "S");
}
