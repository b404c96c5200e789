// Style edits, clearing, layout edits and merges, each undone and redone.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "TestSupport/A1.hpp"
#include "TestSupport/Book.hpp"

using namespace DiduzCore;

namespace {

using TestSupport::at;
using TestSupport::range;

// Runs style, clear, layout and merge edits through the engine, then checks the cells, the sheet
// metadata and the undo step each leaves. Starting state is often written straight into the cell
// store or metadata, which keeps it out of the undo stack, so an undo returns to exactly that
// state. Styles are compared by their index in the workbook's style table, which the two helpers
// here look up.
struct Book : TestSupport::Book {
    std::int32_t styleOf(std::string_view a1) {
        auto c = cell(a1);
        // -1 marks a cell that is not stored, which must stay distinct from 0, the index of the
        // default style.
        return c ? c->style : -1;
    }
    // Equal attributes give the same index, so a test can intern the style it expects after the
    // edit and compare numbers.
    std::int32_t intern(const std::string& format, bool bold = false) {
        CellStyle s;
        s.numberFormat = format;
        s.bold = bold;
        return wb->styles.intern(s);
    }
};

const auto makeBold = [](CellStyle& s) { s.bold = true; };

}  // namespace

TEST(StyleEdits, RangeStyleEditAndUndo) {
    Book b;
    const std::int32_t three = b.intern("0.0");
    b.wb->sheets[0]->cells().set(0, 0, Cell(Value(), nullptr, three));
    b.engine->setStyle(0, range("A1:B2"), makeBold);
    // The mutation is applied to each cell's existing style, so A1 keeps its 0.0 format and gains
    // bold, while the three absent cells start from General.
    EXPECT_EQ(b.styleOf("A1"), b.intern("0.0", true));
    const std::int32_t boldDefault = b.intern("General", true);
    for (const char* p : {"B1", "A2", "B2"}) EXPECT_EQ(b.styleOf(p), boldDefault) << p;
    // All four cells count as changed, including the three the edit had to create.
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"Format Cells", 4, 0, 0}));
    b.engine->undo();
    EXPECT_EQ(b.styleOf("A1"), three);
    // Undo removes the created cells altogether; leaving them behind with the default style would
    // not restore the sheet.
    for (const char* p : {"B1", "A2", "B2"}) EXPECT_FALSE(b.cell(p).has_value()) << p;
    b.engine->redo();
    EXPECT_EQ(b.styleOf("B2"), boldDefault);
}

TEST(StyleEdits, NoOpMutationAndColumnStyles) {
    Book b;
    // Absent cells whose style comes out as the default are not stored, and with nothing changed
    // no undo step is recorded.
    b.engine->setStyle(0, range("A1:A2"), [](CellStyle&) {});
    EXPECT_FALSE(b.engine->canUndo());
    EXPECT_FALSE(b.cell("A1").has_value());
    const std::int32_t colStyle = b.intern("0%");
    b.wb->sheets[0]->meta().colStyles[2] = colStyle;
    // An absent cell takes its column's style as the starting point, so C1 and C2 end up carrying
    // that style even though the mutation does nothing.
    b.engine->setStyle(0, range("C1:C2"), [](CellStyle&) {});
    EXPECT_EQ(b.styleOf("C1"), colStyle);
    EXPECT_EQ(b.styleOf("C2"), colStyle);
}

TEST(StyleEdits, WholeColumnWithRowStyle) {
    Book b;
    const std::int32_t rowStyle = b.intern("0.000");
    b.wb->sheets[0]->meta().rowStyles[4] = rowStyle;
    b.number("B3", 1);
    // A whole column is styled through one entry in colStyles. Stored cells and row styles that
    // cross it are updated as well, since they carry styles of their own: B3 becomes bold, and row
    // 5 keeps its 0.000 format with bold added.
    b.engine->setStyle(0, range("B:B"), makeBold);
    const SheetMeta& meta = b.wb->sheets[0]->meta();
    EXPECT_EQ(meta.colStyles.at(1), b.intern("General", true));
    EXPECT_EQ(meta.rowStyles.at(4), b.intern("0.000", true));
    EXPECT_EQ(b.styleOf("B3"), b.intern("General", true));
    // One cell, B3, and one sheet's metadata: the empty cells of the column are not written.
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"Format Cells", 1, 1, 0}));
    b.engine->undo();
    // The entry must be gone, not set to 0, because the column had no style before.
    EXPECT_FALSE(b.wb->sheets[0]->meta().colStyles.count(1));
    EXPECT_EQ(b.wb->sheets[0]->meta().rowStyles.at(4), rowStyle);
    EXPECT_EQ(b.styleOf("B3"), 0);
}

TEST(StyleEdits, ClearModes) {
    Book b;
    // A spill from outside the cleared range keeps its values under "contents".
    ASSERT_TRUE(b.engine->setFormula(0, 0, 0, "{1;2;3}"));
    b.engine->recalculate();
    b.engine->clear(0, range("A2:A3"), ClearMode::contents);
    EXPECT_EQ(b.engine->value(0, 1, 0), Value::num(2));
    // Clearing the anchor removes the formula and its spilled values.
    b.engine->clear(0, range("A1:A3"), ClearMode::contents);
    EXPECT_FALSE(b.cell("A2").has_value());
    EXPECT_FALSE(b.cell("A1").has_value());
    b.engine->undo();
    // Undo brings back the anchor's formula; recalculating makes sure its array is spilled again
    // before A3 is read.
    b.engine->recalculate();
    EXPECT_EQ(b.engine->value(0, 2, 0), Value::num(3));

    // "all" removes cells, comments and links in the range.
    b.number("C1", 5);
    b.engine->editMeta(0, [](SheetMeta& m) {
        m.comments[CellRef(0, 2)] = CellComment();
        m.hyperlinks[CellRef(0, 2)] = Hyperlink();
        // J10 lies outside the cleared range, so its comment shows that clearing is limited to the
        // range.
        m.comments[CellRef(9, 9)] = CellComment();
    });
    b.engine->clear(0, range("C1:C2"), ClearMode::all);
    EXPECT_FALSE(b.cell("C1").has_value());
    EXPECT_FALSE(b.wb->sheets[0]->meta().comments.count(CellRef(0, 2)));
    EXPECT_FALSE(b.wb->sheets[0]->meta().hyperlinks.count(CellRef(0, 2)));
    EXPECT_TRUE(b.wb->sheets[0]->meta().comments.count(CellRef(9, 9)));
    // One undo restores the cell and its comment together, so the clear was a single step across
    // cells and metadata.
    b.engine->undo();
    EXPECT_EQ(b.engine->value(0, 0, 2), Value::num(5));
    EXPECT_TRUE(b.wb->sheets[0]->meta().comments.count(CellRef(0, 2)));

    // "formats" on whole columns drops the column styles and keeps values.
    const std::int32_t s = b.intern("0.0");
    b.engine->editMeta(0, [&](SheetMeta& m) { m.colStyles[3] = s; });
    // D1 gets a style of its own besides the column's, so clearing formats has two places to
    // reset. The cell then remains with style 0 because it still holds 8.
    b.engine->setStyle(0, 0, 3, [&] {
        CellStyle st;
        st.numberFormat = "0.0";
        return st;
    }());
    b.number("D1", 8);
    b.engine->clear(0, range("D:D"), ClearMode::formats);
    EXPECT_EQ(b.engine->value(0, 0, 3), Value::num(8));
    EXPECT_EQ(b.styleOf("D1"), 0);
    EXPECT_FALSE(b.wb->sheets[0]->meta().colStyles.count(3));
}

TEST(StyleEdits, MergeAndUnmerge) {
    Book b;
    b.number("B2", 1);
    const std::int32_t style = b.intern("0.0");
    b.wb->sheets[0]->cells().set(2, 2, Cell(Value::num(2), nullptr, style));
    b.engine->editMeta(0, [](SheetMeta& m) {
        // B3:D4 shares B3 and C3 with the coming merge of B2:C3 and is replaced by it, since
        // merges may not overlap. F1:G1 touches nothing and stays first in the list.
        m.merges = {*RangeRef::fromA1("F1:G1"), *RangeRef::fromA1("B3:D4")};
    });
    b.engine->merge(0, range("B2:C3"));
    // Only the top-left value survives a merge. C3 loses its 2 but keeps its style, so the cell
    // stays stored as a blank.
    EXPECT_EQ(b.engine->value(0, 1, 1), Value::num(1));
    ASSERT_TRUE(b.cell("C3").has_value());
    EXPECT_TRUE(b.cell("C3")->value.isBlank());
    EXPECT_EQ(b.styleOf("C3"), style);
    const std::vector<RangeRef> expected = {range("F1:G1"), range("B2:C3")};
    EXPECT_EQ(b.wb->sheets[0]->meta().merges, expected);
    EXPECT_EQ(b.engine->undoLabel(), "Merge Cells");
    b.engine->undo();
    EXPECT_EQ(b.engine->value(0, 2, 2), Value::num(2));
    EXPECT_EQ(b.wb->sheets[0]->meta().merges.size(), 2u);
    // The merge has to be in place again for the unmerge below to have something to remove.
    b.engine->redo();

    const std::size_t steps = b.engine->undoStack().size();
    // Merging a single cell has no effect and must not leave an undo step.
    b.engine->merge(0, range("E5"));
    EXPECT_EQ(b.engine->undoStack().size(), steps);

    // Naming one cell of a merged area is enough: B2 removes the whole of B2:C3.
    b.engine->unmerge(0, range("B2"));
    EXPECT_EQ(b.wb->sheets[0]->meta().merges, std::vector<RangeRef>{range("F1:G1")});
    EXPECT_EQ(b.engine->undoLabel(), "Change Sheet");
}

TEST(StyleEdits, LayoutEditRecordsEvenWithoutChange) {
    Book b;
    // Unlike a style edit that changes nothing, a metadata edit is recorded whatever its callback
    // did.
    b.engine->editMeta(0, [](SheetMeta&) {});
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"Change Sheet", 0, 1, 0}));
    b.engine->editMeta(0, [](SheetMeta& m) { m.colWidths[1] = 40; });
    b.engine->undo();
    EXPECT_FALSE(b.wb->sheets[0]->meta().colWidths.count(1));
    b.engine->redo();
    EXPECT_EQ(b.wb->sheets[0]->meta().colWidths.at(1), 40);
}

// Each call has a bad sheet index or a range or row off the grid. Rows are zero-based, so maxRows
// is already one past the last valid row.
TEST(StyleEdits, BadTargetsAreRefusedBeforeAnythingChanges) {
    Book b;
    b.number("A1", 1);
    const std::size_t steps = b.engine->undoStack().size();
    EXPECT_THROW(b.engine->setStyle(3, range("A1:B2"), makeBold), std::out_of_range);
    EXPECT_THROW(b.engine->setStyle(0, RangeRef(-1, 0, 2, 2), makeBold), std::out_of_range);
    EXPECT_THROW(b.engine->clear(0, RangeRef(0, 0, Limits::maxRows, 0), ClearMode::all), std::out_of_range);
    EXPECT_THROW(b.engine->editMeta(-1, [](SheetMeta&) {}), std::out_of_range);
    EXPECT_THROW(b.engine->merge(9, range("A1:B2")), std::out_of_range);
    EXPECT_THROW(b.engine->writeCell(0, Limits::maxRows, 0, Cell(Value::num(1))), std::out_of_range);
    EXPECT_EQ(b.engine->undoStack().size(), steps);
    // A throw must not leave a transaction open or the engine locked, or later edits would be
    // affected.
    EXPECT_EQ(b.engine->txDepth(), 0);
    EXPECT_FALSE(b.engine->exclusive().isLocked());
    EXPECT_EQ(b.engine->value(0, 0, 0), Value::num(1));
}
