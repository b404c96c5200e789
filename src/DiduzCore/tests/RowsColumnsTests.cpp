// Inserting and deleting whole rows and columns as undoable steps.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "EditTestSupport.hpp"

namespace DiduzCore {
namespace {

using TestSupport::at;
using TestSupport::range;

// Runs each test on a workbook with two sheets, Data at index 0 and Other at index 1. Most edits
// go to Data, while formulas on Other show that references from another sheet follow and that
// references to its own cells stay. Row and column positions given to the engine are 0-based,
// unlike the A1 texts.
class RowsColumnsTests : public EditTest::EngineFixture {
  protected:
    RowsColumnsTests() : EditTest::EngineFixture({"Data", "Other"}) {}

    // Writes through the engine, so tests that count undo steps read the stack size after their
    // last put.
    void put(std::int64_t sheet, std::string_view a1, double v) {
        engine.set(sheet, a1, CellInput::value(Value::num(v)));
    }
    // Gives the stored cells themselves, for checks of counts and extents that the engine's value
    // calls do not show.
    const CellStore& store(std::int64_t sheet) {
        return wb->sheets[static_cast<std::size_t>(sheet)]->cells();
    }
    // The reference is writable: tests set layout and feature records directly on the sheet,
    // without an engine edit.
    SheetMeta& meta(std::int64_t sheet) { return wb->sheets[static_cast<std::size_t>(sheet)]->meta(); }
};

TEST_F(RowsColumnsTests, InsertingRowsMovesCellsAndReferencesAndUndoesAsOneStep) {
    for (int r = 1; r <= 10; ++r) put(0, "A" + std::to_string(r), r);
    formula(0, "C1", "=SUM(A1:A10)");
    formula(1, "C1", "=SUM(Data!A1:A10)");
    // Names the same range as the other two but means Other's own cells, so an edit on Data must
    // leave it alone.
    formula(1, "C2", "=SUM(A1:A10)");
    engine.recalculate();
    const std::int64_t steps = static_cast<std::int64_t>(engine.undoStack().size());

    // Index 5 is row 6, so A6 to A10 move down by three to A9 to A13, and a range ending at A10
    // now ends at A13.
    engine.insertRows(0, 5, 3);  // before A6
    EXPECT_EQ(engine.undoLabel(), "Insert Rows");
    EXPECT_EQ(static_cast<std::int64_t>(engine.undoStack().size()), steps + 1);
    EXPECT_EQ(engine.lastUndoStep()->structuralCount, 1);
    EXPECT_EQ(value(0, "A5"), Value::num(5));
    EXPECT_EQ(value(0, "A6"), Value());
    EXPECT_EQ(value(0, "A9"), Value::num(6));
    EXPECT_EQ(value(0, "A13"), Value::num(10));
    EXPECT_EQ(text(0, "C1"), "=SUM(A1:A13)");
    EXPECT_EQ(text(1, "C1"), "=SUM(Data!A1:A13)");
    EXPECT_EQ(text(1, "C2"), "=SUM(A1:A10)");
    // Ten numbers and the formula in C1: the inserted rows store no cells. The largest row is
    // 0-based, so 12 means row 13.
    EXPECT_EQ(store(0).count(), 11);
    EXPECT_EQ(store(0).maxRow(), 12);
    engine.recalculate();
    // The three blank rows inside the widened range add nothing, so the sum stays at 55.
    EXPECT_EQ(value(0, "C1"), Value::num(55));
    EXPECT_EQ(value(1, "C1"), Value::num(55));

    // undo() returns the label of the step it took back, so this also confirms which step was
    // undone.
    ASSERT_EQ(engine.undo(), "Insert Rows");
    EXPECT_EQ(value(0, "A6"), Value::num(6));
    EXPECT_EQ(value(0, "A9"), Value::num(9));
    EXPECT_EQ(text(0, "C1"), "=SUM(A1:A10)");
    EXPECT_EQ(text(1, "C1"), "=SUM(Data!A1:A10)");
    EXPECT_EQ(store(0).count(), 11);
    engine.recalculate();
    EXPECT_EQ(value(1, "C1"), Value::num(55));

    ASSERT_EQ(engine.redo(), "Insert Rows");
    EXPECT_EQ(value(0, "A9"), Value::num(6));
    EXPECT_EQ(text(1, "C1"), "=SUM(Data!A1:A13)");
}

TEST_F(RowsColumnsTests, DeletingRowsDestroysReferencesAndTheirFormulas) {
    put(0, "A2", 1);
    put(0, "A3", 2);
    formula(0, "B4", "=A2*10");  // lives in a deleted row
    put(0, "A6", 7);
    formula(1, "A1", "=Data!A3");
    formula(1, "A2", "=Data!A6");
    formula(1, "A3", "=SUM(Data!A1:A6)");
    // A3 is deleted, so a reference to it becomes #REF!. A6 moves up by three to A3, and A1:A6
    // only shrinks to A1:A3 because part of it survives.
    engine.deleteRows(0, 1, 3);  // rows 2 to 4
    EXPECT_EQ(text(1, "A1"), "=#REF!");
    EXPECT_EQ(text(1, "A2"), "=Data!A3");
    EXPECT_EQ(text(1, "A3"), "=SUM(Data!A1:A3)");
    // Row 3, column 1 is B4, whose formula went with its row, so the formula count falls from four
    // to three.
    EXPECT_FALSE(engine.cell(0, 3, 1).has_value());
    EXPECT_EQ(engine.formulaCount(), 3);
    engine.recalculate();
    EXPECT_EQ(value(1, "A1"), Value::error(CellError::ref));
    EXPECT_EQ(value(1, "A2"), Value::num(7));

    engine.undo();
    EXPECT_EQ(text(1, "A1"), "=Data!A3");
    EXPECT_EQ(text(0, "B4"), "=A2*10");
    EXPECT_EQ(engine.formulaCount(), 4);
}

TEST_F(RowsColumnsTests, DeletingEveryStoredRowLeavesAnEmptyStore) {
    put(0, "A2", 1);
    put(0, "C4", 2);
    engine.deleteRows(0, 1, 3);
    EXPECT_EQ(store(0).count(), 0);
    // An empty store reports -1 for both extents, since 0 would mean the first row or column.
    EXPECT_EQ(store(0).maxRow(), -1);
    EXPECT_EQ(store(0).maxCol(), -1);
}

TEST_F(RowsColumnsTests, InsertingDropsStyleOnlyCellsAtTheEdgeButRefusesToPushContentOff) {
    constexpr std::int64_t last = Limits::maxRows - 1;
    {
        // This write bypasses the engine, so the test takes the engine's lock itself. The inner
        // block releases it before the engine calls that follow.
        std::lock_guard guard(engine.lock());
        wb->sheets[0]->cells().set(last, 2, Cell(Value(), nullptr, 3));
    }
    put(0, "A1", 1);
    // Everything moves down by one, so the blank cell in the last row has no place left and is
    // dropped instead of blocking the insert.
    engine.insertRows(0, 0, 1);
    EXPECT_FALSE(engine.cell(0, last, 2).has_value());
    EXPECT_EQ(value(0, "A2"), Value::num(1));

    // Now the last row holds a real value, which must not be lost in the same way.
    engine.set(0, last, 0, CellInput::value(Value::num(9)));
    const auto steps = engine.undoStack().size();
    // The refusal has to leave no trace: the cells stay put, no undo step is added and no
    // transaction is left open.
    EXPECT_THROW(engine.insertRows(0, 0, 1), std::invalid_argument);
    EXPECT_EQ(engine.value(0, last, 0), Value::num(9));
    EXPECT_EQ(value(0, "A2"), Value::num(1));
    EXPECT_EQ(engine.undoStack().size(), steps);
    EXPECT_EQ(engine.txDepth(), 0);

    // The same rule for columns: inserting at column 5 would still push the value in the last
    // column off the sheet.
    engine.set(0, 0, Limits::maxCols - 1, CellInput::value(Value::num(9)));
    EXPECT_THROW(engine.insertCols(0, 5, 1), std::invalid_argument);
}

TEST_F(RowsColumnsTests, BadArgumentsAreRefusedWithoutAnyChange) {
    put(0, "A1", 1);
    const auto steps = engine.undoStack().size();
    // Only sheets 0 and 1 exist. A bad sheet index gives out_of_range, while a bad position or
    // count gives invalid_argument.
    EXPECT_THROW(engine.insertRows(2, 0, 1), std::out_of_range);
    EXPECT_THROW(engine.deleteCols(-1, 0, 1), std::out_of_range);
    EXPECT_THROW(engine.insertRows(0, -1, 1), std::invalid_argument);
    EXPECT_THROW(engine.deleteRows(0, 0, -2), std::invalid_argument);
    // The start is the last valid row, so a count of 2 reaches one row past the end.
    EXPECT_THROW(engine.deleteRows(0, Limits::maxRows - 1, 2), std::invalid_argument);
    // The position equals the number of columns, one past the last valid index.
    EXPECT_THROW(engine.insertCols(0, Limits::maxCols, 1), std::invalid_argument);
    EXPECT_EQ(engine.undoStack().size(), steps);
    EXPECT_EQ(value(0, "A1"), Value::num(1));
}

TEST_F(RowsColumnsTests, AFailingObserverLeavesTheWorkbookAsItWas) {
    put(0, "A1", 1);
    put(0, "A5", 5);
    formula(1, "A1", "=Data!A5");
    meta(0).hiddenRows = {4};
    // An observer that ran before the failing one takes back what it changed beyond the sheets.
    engine.workbook().attachments["kept"] = {1};
    // Makes its own change and registers how to repeat or reverse it; the callback writes 2 for a
    // redo and 1 for an undo. The test relies on this observer running before the one that throws.
    engine.structuralObservers["a-first"] = [&](const RefTransform&, Workbook& wb) {
        wb.attachments["kept"] = {2};
        engine.followStructuralStep([](Workbook& w, bool redo) { w.attachments["kept"] = {redo ? std::uint8_t{2} : std::uint8_t{1}}; });
    };
    engine.structuralObservers["broken"] = [](const RefTransform&, Workbook&) {
        throw std::runtime_error("observer failed");
    };
    const auto steps = engine.undoStack().size();
    // The observer's own exception type reaches the caller, after the engine has taken the edit
    // back.
    EXPECT_THROW(engine.insertRows(0, 2, 2), std::runtime_error);
    EXPECT_EQ(engine.undoStack().size(), steps);
    // The failed edit ran the registered callback in the undo direction, which put 1 back.
    EXPECT_EQ(engine.workbook().attachments["kept"], (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(value(0, "A5"), Value::num(5));
    // A7 is where the value of A5 would stand had the two rows stayed inserted.
    EXPECT_EQ(value(0, "A7"), Value());
    EXPECT_EQ(text(1, "A1"), "=Data!A5");
    EXPECT_EQ(meta(0).hiddenRows, (IndexSet{4}));
    engine.recalculate();
    EXPECT_EQ(value(1, "A1"), Value::num(5));
}

TEST_F(RowsColumnsTests, ColumnEditsMoveCellsReferencesAndColumnLayout) {
    put(0, "A1", 1);
    put(0, "B1", 2);
    put(0, "C1", 3);
    formula(0, "A3", "=SUM(A1:C1)");
    formula(1, "A1", "=Data!C1");
    // Layout is keyed by 0-based index: the width belongs to column B, the hidden column is C and
    // the height belongs to row 1.
    meta(0).colWidths = {{1, 120}};
    meta(0).hiddenCols = {2};
    meta(0).rowHeights = {{0, 33}};
    meta(0).frozenCols = 1;

    // B and C move to D and E, so the width key goes from 1 to 3 and the hidden index from 2 to 4.
    // Row heights do not change, and the insert starts just after the single frozen column, so
    // that count stays too.
    engine.insertCols(0, 1, 2);  // before B
    EXPECT_EQ(engine.undoLabel(), "Insert Columns");
    EXPECT_EQ(value(0, "A1"), Value::num(1));
    EXPECT_EQ(value(0, "D1"), Value::num(2));
    EXPECT_EQ(value(0, "E1"), Value::num(3));
    EXPECT_EQ(text(0, "A3"), "=SUM(A1:E1)");
    EXPECT_EQ(text(1, "A1"), "=Data!E1");
    EXPECT_EQ(meta(0).colWidths, (std::map<std::int64_t, double>{{3, 120}}));
    EXPECT_EQ(meta(0).hiddenCols, (IndexSet{4}));
    EXPECT_EQ(meta(0).rowHeights, (std::map<std::int64_t, double>{{0, 33}}));
    EXPECT_EQ(meta(0).frozenCols, 1);
    EXPECT_EQ(store(0).maxCol(), 4);

    // Only E1 survives and becomes A1. The formula in A3 goes with column A, the width at index 3
    // is deleted, and the hidden index 4 becomes 0.
    engine.deleteCols(0, 0, 4);  // A to D
    EXPECT_EQ(engine.undoLabel(), "Delete Columns");
    EXPECT_EQ(value(0, "A1"), Value::num(3));
    EXPECT_EQ(text(1, "A1"), "=Data!A1");
    EXPECT_EQ(store(0).count(), 1);
    EXPECT_EQ(meta(0).hiddenCols, (IndexSet{0}));
    EXPECT_TRUE(meta(0).colWidths.empty());

    // The two edits are separate steps, so it takes two undos to get back to the first layout.
    engine.undo();
    engine.undo();
    EXPECT_EQ(value(0, "B1"), Value::num(2));
    EXPECT_EQ(text(0, "A3"), "=SUM(A1:C1)");
    EXPECT_EQ(meta(0).colWidths, (std::map<std::int64_t, double>{{1, 120}}));
    EXPECT_EQ(meta(0).hiddenCols, (IndexSet{2}));
}

TEST_F(RowsColumnsTests, FeatureRecordsFollowTheRowsAndUndoBringsThemBack) {
    SheetMeta& m = meta(0);
    m.merges = {range("B2:C4")};
    m.hiddenRows = {5};
    m.tables.push_back(TableDef(1, "Sales", range("E2:F6"), {TableColumn("Item"), TableColumn("Qty")}));
    m.conditionalFormats.push_back(
        ConditionalFormat({range("A1:A10")}, ConditionalRuleKind::formula("A1>$H$8"), DiffStyle(), 1));
    m.validations.push_back(
        DataValidation({range("G3:G4")}, DataValidation::Kind::whole, "lessThan", "$H$9"));
    m.print.printArea = range("A1:F20");
    m.frozenRows = 2;
    wb->setDefinedName(DefinedName("Target", "Data!$H$8"));
    // A copy, because m refers to the live sheet and would change with the edit.
    const SheetMeta before = m;

    // Ranges that span the insertion point grow, such as B2:C4 to B2:C6, while G3:G4 starts at it
    // and moves whole to G5:G6. Absolute references in rules, validations and names shift as well,
    // so $H$8 becomes $H$10.
    engine.insertRows(0, 2, 2);  // before row 3
    const SheetMeta& after = meta(0);
    EXPECT_EQ(after.merges, (std::vector<RangeRef>{range("B2:C6")}));
    EXPECT_EQ(after.hiddenRows, (IndexSet{7}));
    ASSERT_EQ(after.tables.size(), 1u);
    EXPECT_EQ(after.tables[0].range, range("E2:F8"));
    EXPECT_EQ(after.conditionalFormats[0].ranges, (std::vector<RangeRef>{range("A1:A12")}));
    EXPECT_EQ(after.conditionalFormats[0].kind, ConditionalRuleKind::formula("A1>$H$10"));
    EXPECT_EQ(after.validations[0].ranges, (std::vector<RangeRef>{range("G5:G6")}));
    EXPECT_EQ(after.validations[0].formula1, "$H$11");
    EXPECT_EQ(after.print.printArea, range("A1:F22"));
    // The insert begins right below the two frozen rows, so their number does not grow.
    EXPECT_EQ(after.frozenRows, 2);
    // Names are keyed in upper case, whatever spelling they were defined with.
    EXPECT_EQ(wb->names.at("TARGET").formula, "Data!$H$10");

    engine.undo();
    EXPECT_EQ(meta(0).merges, before.merges);
    EXPECT_EQ(meta(0).hiddenRows, before.hiddenRows);
    EXPECT_EQ(meta(0).tables, before.tables);
    EXPECT_EQ(meta(0).conditionalFormats, before.conditionalFormats);
    EXPECT_EQ(meta(0).validations, before.validations);
    EXPECT_EQ(meta(0).print, before.print);
    EXPECT_EQ(wb->names.at("TARGET").formula, "Data!$H$8");
    engine.redo();
    EXPECT_EQ(meta(0).merges, (std::vector<RangeRef>{range("B2:C6")}));
}

TEST_F(RowsColumnsTests, EveryKindOfReferenceFollowsEachEditThroughUndoAndRedo) {
    enum class Op { insertRows, deleteRows, insertCols, deleteCols };
    // The edit is applied to sheet 0 in every case; the sheet field only says where the formula
    // stands. On sheet 1 an unqualified reference must therefore stay as it is.
    struct Case {
        Op op;
        std::int64_t at;
        std::int64_t count;
        std::int64_t sheet;  // where the formula stands
        const char* before;
        const char* after;
    };
    const std::vector<Case> cases = {
        {Op::insertRows, 2, 2, 0, "=SUM(A1:A5)", "=SUM(A1:A7)"},
        {Op::insertRows, 2, 2, 0, "=SUM(3:5)", "=SUM(5:7)"},
        {Op::insertRows, 2, 2, 0, "=SUM(C:C)", "=SUM(C:C)"},
        {Op::insertRows, 2, 2, 1, "=Data!A3+A3", "=Data!A5+A3"},
        {Op::deleteRows, 2, 2, 0, "=A3+A4", "=#REF!+#REF!"},
        {Op::deleteRows, 2, 2, 1, "=SUM(Data!A3:A4)", "=SUM(#REF!)"},
        {Op::deleteRows, 2, 2, 0, "=SUM(2:9)", "=SUM(2:7)"},
        {Op::deleteRows, 2, 2, 0, "=$B$10", "=$B$8"},
        {Op::insertCols, 1, 1, 0, "=SUM(A1:C1)", "=SUM(A1:D1)"},
        {Op::insertCols, 1, 1, 0, "=SUM(1:1)", "=SUM(1:1)"},
        {Op::insertCols, 1, 1, 1, "=Data!B1", "=Data!C1"},
        {Op::deleteCols, 1, 1, 0, "=SUM(B:B)", "=SUM(#REF!)"},
        {Op::deleteCols, 1, 1, 0, "=SUM(A:C)", "=SUM(A:B)"},
        {Op::deleteCols, 1, 1, 1, "=B1", "=B1"},
    };
    for (const Case& c : cases) {
        // Z100 lies beyond every edit point, so the formula cell is moved by an edit on its own
        // sheet but never deleted.
        formula(c.sheet, "Z100", c.before);
        switch (c.op) {
            case Op::insertRows:
                engine.insertRows(0, c.at, c.count);
                break;
            case Op::deleteRows:
                engine.deleteRows(0, c.at, c.count);
                break;
            case Op::insertCols:
                engine.insertCols(0, c.at, c.count);
                break;
            case Op::deleteCols:
                engine.deleteCols(0, c.at, c.count);
                break;
        }
        // The formula cell itself moved with its row or column when it stands on the edited sheet.
        const bool moved = c.sheet == 0;
        std::string where = "Z100";
        // Rows shift by the case's count, so inserting two moves the formula to Z102. The column
        // branches name AA and Y outright, which holds only for a count of 1.
        if (moved && c.op == Op::insertRows) where = "Z" + std::to_string(100 + c.count);
        if (moved && c.op == Op::deleteRows) where = "Z" + std::to_string(100 - c.count);
        if (moved && c.op == Op::insertCols) where = "AA100";
        if (moved && c.op == Op::deleteCols) where = "Y100";
        EXPECT_EQ(text(c.sheet, where), c.after) << c.before;
        engine.undo();
        EXPECT_EQ(text(c.sheet, "Z100"), c.before) << c.before;
        engine.redo();
        EXPECT_EQ(text(c.sheet, where), c.after) << c.before << " (redone)";
        // Takes the redone edit back, so the next case starts from the same layout.
        engine.undo();
    }
}

TEST_F(RowsColumnsTests, UndoRestoresTheActiveSheet) {
    // The active sheet is not the edited one, and it is changed after the edit, so undo has to
    // bring back the sheet recorded with the step.
    wb->activeSheet = 1;
    engine.insertRows(0, 0, 1);
    wb->activeSheet = 0;
    engine.undo();
    EXPECT_EQ(wb->activeSheet, 1);
}

TEST_F(RowsColumnsTests, InsideATransactionEditsJoinTheOuterStep) {
    put(0, "A1", 1);
    const auto steps = engine.undoStack().size();
    // A1 moves to A2 and then to B2. Both edits share one undo step under the outer label, and a
    // single undo reverts them together.
    engine.transaction("Reshape", [&] {
        engine.insertRows(0, 0, 1);
        engine.insertCols(0, 0, 1);
    });
    ASSERT_EQ(engine.undoStack().size(), steps + 1);
    EXPECT_EQ(engine.undoLabel(), "Reshape");
    EXPECT_EQ(value(0, "B2"), Value::num(1));
    engine.undo();
    EXPECT_EQ(value(0, "A1"), Value::num(1));
    EXPECT_EQ(store(0).count(), 1);
}

TEST_F(RowsColumnsTests, ColumnsTheEditLeavesAloneKeepSharingStorageWithTheUndoSnapshot) {
    put(0, "A1", 1);  // above the edit point
    put(0, "B1", 2);
    put(0, "B20", 3);  // below it
    engine.insertRows(0, 10, 1);
    // Reaches the snapshot in the last operation of the newest step. The pointer is asserted
    // before use, and the store taken from it lives in the undo stack, so the checks come before
    // any further edit.
    const UndoOp::Snapshot* snap = engine.undoStack().back().ops.back().snapshot();
    ASSERT_NE(snap, nullptr);
    const CellStore& before = snap->before.sheets[0].second.cells;
    // Column A has nothing at or below row 11, so its storage is still shared with the snapshot.
    // Column B had to move B20 to B21 and therefore has storage of its own.
    EXPECT_TRUE(store(0).sharesColumnWith(before, 0));
    EXPECT_FALSE(store(0).sharesColumnWith(before, 1));
    EXPECT_EQ(value(0, "B21"), Value::num(3));
}

TEST_F(RowsColumnsTests, ACountOfZeroMovesNothing) {
    put(0, "A1", 1);
    // Zero is accepted as a count, unlike the negative count that is refused above.
    engine.insertRows(0, 0, 0);
    EXPECT_EQ(value(0, "A1"), Value::num(1));
    EXPECT_EQ(store(0).count(), 1);
}

}  // namespace
}  // namespace DiduzCore
