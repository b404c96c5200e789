// Moving a block of cells on a sheet, with references following.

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

// Moves blocks through engine.move and checks the cells, styles, formula text, merges and undo
// history that result. The tests work on the engine and workbook of the base fixture: they fill
// cells, move a block, read it back, and in several cases undo to see the earlier state return.
// put writes straight into the store of sheet 0 instead of making an engine edit, while cell and
// number read through the engine.
class MoveRangeTests : public EditTest::EngineFixture {
  protected:
    void put(std::string_view a1, double v, std::int32_t style = 0) {
        const CellRef c = at(a1);
        // The direct write needs the engine's lock; the guard releases it when put returns, before
        // the test calls the engine again.
        std::lock_guard guard(engine.lock());
        wb->sheets[0]->cells().set(c.row, c.col, Cell(Value::num(v), nullptr, style));
    }
    std::optional<Cell> cell(std::string_view a1) {
        const CellRef c = at(a1);
        return engine.cell(0, c.row, c.col);
    }
    // A missing cell gives -1, which no test here stores, so a lost cell fails the comparison
    // instead of dereferencing an empty optional.
    double number(std::string_view a1) {
        auto c = cell(a1);
        return c ? c->value.asNumber() : -1;
    }
};

TEST_F(MoveRangeTests, OverlappingMovesWorkInBothDirections) {
    put("A1", 1, 1);
    put("B1", 2, 2);
    put("A2", 3, 3);
    put("B2", 4, 4);
    // B2 is both the last source cell and the first destination cell. Writing 1 there before its 4
    // was read would lose the 4 meant for C3.
    engine.move(0, range("A1:B2"), at("B2"));
    EXPECT_EQ(engine.undoLabel(), "Move Cells");
    EXPECT_FALSE(cell("A1"));
    EXPECT_FALSE(cell("A2"));
    EXPECT_FALSE(cell("B1"));
    EXPECT_EQ(number("B2"), 1);
    EXPECT_EQ(number("C2"), 2);
    EXPECT_EQ(number("B3"), 3);
    EXPECT_EQ(number("C3"), 4);
    EXPECT_EQ(cell("C3")->style, 4);

    // The way back overlaps at B2 again, but now it is the first source cell and the last
    // destination cell, so the opposite copying order would be the harmful one.
    engine.move(0, range("B2:C3"), at("A1"));
    EXPECT_EQ(number("A1"), 1);
    EXPECT_EQ(number("B1"), 2);
    EXPECT_EQ(number("A2"), 3);
    EXPECT_EQ(number("B2"), 4);
    EXPECT_EQ(cell("A1")->style, 1);
    EXPECT_FALSE(cell("C3"));
    EXPECT_EQ(wb->sheets[0]->cells().count(), 4);
}

TEST_F(MoveRangeTests, TheBlockReplacesEverythingAtTheDestination) {
    put("A1", 1);  // A2 is empty
    put("D1", 8);
    put("D2", 9);
    put("E1", 10);  // outside the destination
    // The empty A2 counts as part of the block, so it clears D2 instead of leaving the 9.
    engine.move(0, range("A1:A2"), at("D1"));
    EXPECT_EQ(number("D1"), 1);
    EXPECT_FALSE(cell("D2"));
    EXPECT_EQ(number("E1"), 10);
    engine.undo();
    EXPECT_EQ(number("D2"), 9);
    EXPECT_EQ(number("A1"), 1);
    engine.redo();
    EXPECT_FALSE(cell("D2"));
}

TEST_F(MoveRangeTests, ReferencesFollowTheBlockOrBreakWhereItLanded) {
    for (const char* a1 : {"A1", "A2", "A3", "B5", "B7"}) put(a1, 1);
    formula(0, "F1", "=SUM(A1:A3)");
    formula(0, "F2", "=SUM(A1:A2)");  // wholly inside the block: follows it
    formula(0, "F3", "=B5");
    formula(0, "F4", "=B7");
    formula(1, "A1", "=Sheet1!A2");
    formula(1, "A2", "=A2");                   // another sheet's own cell
    engine.move(0, range("A1:A3"), at("B4"));  // the block now covers B4:B6
    // The block moves three rows down and one column right, so A1:A3 becomes B4:B6. B5 was
    // overwritten by it, which breaks the reference in F3, while B7 is just below it.
    EXPECT_EQ(text(0, "F1"), "=SUM(B4:B6)");
    EXPECT_EQ(text(0, "F2"), "=SUM(B4:B5)");
    EXPECT_EQ(text(0, "F3"), "=#REF!");
    EXPECT_EQ(text(0, "F4"), "=B7");
    EXPECT_EQ(text(1, "A1"), "=Sheet1!B5");
    EXPECT_EQ(text(1, "A2"), "=A2");
    engine.undo();
    EXPECT_EQ(text(0, "F3"), "=B5");
    EXPECT_EQ(text(0, "F1"), "=SUM(A1:A3)");
}

TEST_F(MoveRangeTests, ARangeOnlyPartlyMovedStaysWhereItWas) {
    formula(0, "F1", "=SUM(A1:A3)");
    // A3 stays behind, and no single range could cover D1:D2 and A3 alone, so the reference is
    // left as written.
    engine.move(0, range("A1:A2"), at("D1"));
    EXPECT_EQ(text(0, "F1"), "=SUM(A1:A3)");
}

TEST_F(MoveRangeTests, MovedFormulasKeepOutsideReferencesAndFollowInsideOnes) {
    put("A1", 2);
    put("H1", 5);
    formula(0, "A2", "=A1*H1");
    engine.move(0, range("A1:A2"), at("C3"));
    EXPECT_EQ(text(0, "C4"), "=C3*H1");
    engine.recalculate();
    // Row 3, column 2 is C4, which now multiplies C3 by H1: 2 * 5 = 10.
    EXPECT_EQ(engine.value(0, 3, 2), Value::num(10));
}

TEST_F(MoveRangeTests, MergesInsideTravelAndMergesAtTheDestinationGo) {
    wb->sheets[0]->meta().merges = {range("B2:C2"), range("E5:F5"), range("C1:D1"), range("J1:K1")};
    put("B2", 1);
    engine.move(0, range("A1:C3"), at("D4"));  // destination D4:F6
    // B2:C2 travels to E5:F5; the old E5:F5 lay in the destination; C1:D1 straddles the edge of the block
    // without touching the destination and stays; J1:K1 is elsewhere.
    EXPECT_EQ(wb->sheets[0]->meta().merges,
              (std::vector<RangeRef>{range("E5:F5"), range("C1:D1"), range("J1:K1")}));
    engine.undo();
    EXPECT_EQ(wb->sheets[0]->meta().merges.size(), 4u);
}

TEST_F(MoveRangeTests, MovesThatGoNowhereOrOffTheSheetDoNothing) {
    put("A1", 1);
    // A move that does nothing must not add an undo step either, so the count is taken before the
    // four calls.
    const auto steps = engine.undoStack().size();
    engine.move(0, range("A1:A2"), at("A1"));
    engine.move(0, range("A1:A2"), CellRef(-1, 0));
    engine.move(0, range("A1:A2"), CellRef(Limits::maxRows - 1, 0));  // would end at row 1,048,576 (0-based)
    engine.move(0, range("A1:B1"), CellRef(0, Limits::maxCols - 1));
    EXPECT_EQ(engine.undoStack().size(), steps);
    EXPECT_EQ(number("A1"), 1);
    engine.move(0, range("A1:A2"), CellRef(Limits::maxRows - 2, 0));  // ends exactly on the last row
    EXPECT_EQ(engine.cell(0, Limits::maxRows - 2, 0)->value, Value::num(1));
    // A sheet index that does not exist throws, unlike a bad destination, which is ignored.
    EXPECT_THROW(engine.move(5, range("A1"), at("B1")), std::out_of_range);
}

TEST_F(MoveRangeTests, InsideTheSessionTransactionTheMoveJoinsItsStep) {
    put("A1", 1);
    engine.transaction("Move", [&] {
        engine.set(0, "Z1", CellInput::value(Value::num(3)));
        engine.move(0, range("A1"), at("B1"));
    });
    // The outer label wins over the move's own "Move Cells". The step counts the move as one
    // structural change and Z1 as one cell, and a single undo takes back both.
    EXPECT_EQ(engine.undoLabel(), "Move");
    const auto stats = engine.lastUndoStep();
    EXPECT_EQ(stats->structuralCount, 1);
    EXPECT_EQ(stats->cellCount, 1);
    engine.undo();
    EXPECT_EQ(number("A1"), 1);
    EXPECT_FALSE(cell("B1"));
    EXPECT_FALSE(cell("Z1"));
}

}  // namespace
}  // namespace DiduzCore
