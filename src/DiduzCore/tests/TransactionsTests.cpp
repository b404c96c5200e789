// Transactions, undo groups, undo and redo, the undo limit, changeCount and suspended recording.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "TestSupport/Book.hpp"

using namespace DiduzCore;

namespace {

struct Book : TestSupport::Book {
    Book() : TestSupport::Book({"Sheet1", "Sheet2"}) {}
};

}  // namespace

TEST(Transactions, RepeatedWritesCoalesce) {
    Book b;
    b.number("A1", 1);
    b.engine->transaction("Typing", [&] {
        b.number("A1", 2);
        b.number("A1", 3);
        b.number("A1", 4);
    });
    ASSERT_EQ(b.engine->undoLabel(), "Typing");
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"Typing", 1, 0, 0}));
    EXPECT_EQ(b.engine->undo(), "Typing");
    EXPECT_EQ(b.value("A1"), Value::num(1));
    EXPECT_EQ(b.engine->redo(), "Typing");
    EXPECT_EQ(b.value("A1"), Value::num(4));
}

TEST(Transactions, AGroupOnOneSheetAndOneOnTwoUndoEveryCellInOrder) {
    Book b;
    b.number("A1", 1);
    b.number("A1", 1, 1);
    b.engine->transaction("One sheet", [&] {
        b.number("A1", 2);
        b.number("C3", 5);
        b.number("A1", 3);
    });
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"One sheet", 2, 0, 0}));
    b.engine->transaction("Two sheets", [&] {
        b.number("B2", 7, 1);
        b.number("A1", 4);
        b.number("A1", 9, 1);
        b.number("B2", 8, 1);
    });
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"Two sheets", 3, 0, 0}));
    EXPECT_EQ(b.engine->undo(), "Two sheets");
    EXPECT_EQ(b.value("A1"), Value::num(3));
    EXPECT_EQ(b.value("A1", 1), Value::num(1));
    EXPECT_FALSE(b.stored("B2", 1));
    EXPECT_EQ(b.engine->undo(), "One sheet");
    EXPECT_EQ(b.value("A1"), Value::num(1));
    EXPECT_FALSE(b.stored("C3"));
    EXPECT_EQ(b.engine->redo(), "One sheet");
    EXPECT_EQ(b.value("A1"), Value::num(3));
    EXPECT_EQ(b.value("C3"), Value::num(5));
    EXPECT_EQ(b.engine->redo(), "Two sheets");
    EXPECT_EQ(b.value("A1"), Value::num(4));
    EXPECT_EQ(b.value("A1", 1), Value::num(9));
    EXPECT_EQ(b.value("B2", 1), Value::num(8));
}

TEST(Transactions, EmptyTransactionRecordsNothing) {
    Book b;
    b.number("A1", 1);
    b.engine->undo();
    ASSERT_TRUE(b.engine->canRedo());
    const std::int64_t count = b.engine->changeCount();
    const int result = b.engine->transaction("Nothing", [] { return 7; });
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(b.engine->canRedo());
    EXPECT_EQ(b.engine->changeCount(), count);
    EXPECT_EQ(b.engine->txDepth(), 0);
    EXPECT_FALSE(b.engine->exclusive().isLocked());
}

TEST(Transactions, NestedTransactionsJoinTheOutermost) {
    Book b;
    b.engine->transaction("Outer", [&] {
        b.number("A1", 1);
        b.engine->transaction("Inner", [&] { b.number("B1", 2); });
        EXPECT_EQ(b.engine->txDepth(), 1);
    });
    EXPECT_EQ(b.engine->undoStack().size(), 1u);
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"Outer", 2, 0, 0}));
    b.engine->undo();
    EXPECT_TRUE(b.value("A1").isBlank());
    EXPECT_TRUE(b.value("B1").isBlank());
}

TEST(Transactions, UndoLimitAndChangeCount) {
    Book b;
    for (int i = 0; i < 201; ++i) b.number("A1", i);
    EXPECT_EQ(b.engine->undoStack().size(), 200u);
    EXPECT_EQ(b.engine->changeCount(), 201);
    while (b.engine->undo()) {
    }
    EXPECT_EQ(b.value("A1"), Value::num(0));  // the first step was dropped

    Book z;
    z.number("A1", 1);
    z.engine->undo();
    z.engine->setUndoLimit(0);
    const std::int64_t count = z.engine->changeCount();
    z.number("A2", 1);
    EXPECT_TRUE(z.engine->undoStack().empty());
    EXPECT_FALSE(z.engine->canRedo());
    EXPECT_EQ(z.engine->changeCount(), count + 1);
    z.engine->setUndoLimit(-5);
    EXPECT_EQ(z.engine->undoLimit(), 0);
}

// The position names what the undoable steps have made of the workbook: undo and redo come back to the
// same position with the same content, a step dropped at the limit still names the state it left, and a
// cleared history names a state no earlier position did.
TEST(Transactions, TheHistoryPositionComesBackWithTheSameContent) {
    Book b;
    const auto empty = b.engine->historyPosition();
    b.number("A1", 1);
    const auto first = b.engine->historyPosition();
    EXPECT_NE(first, empty);
    b.number("A2", 2);
    b.engine->undo();
    EXPECT_EQ(b.engine->historyPosition(), first);
    b.engine->undo();
    EXPECT_EQ(b.engine->historyPosition(), empty);
    b.engine->redo();
    EXPECT_EQ(b.engine->historyPosition(), first);
    b.number("A3", 3);  // in place of the redo of A2
    const auto third = b.engine->historyPosition();
    b.engine->undo();
    EXPECT_EQ(b.engine->historyPosition(), first);
    b.engine->redo();
    EXPECT_EQ(b.engine->historyPosition(), third);

    Book limited;
    limited.engine->setUndoLimit(2);
    limited.number("A1", 1);
    const auto one = limited.engine->historyPosition();
    limited.number("A1", 2);
    limited.number("A1", 3);  // the step that wrote 1 is dropped
    while (limited.engine->undo()) {
    }
    EXPECT_EQ(limited.value("A1"), Value::num(1));
    EXPECT_EQ(limited.engine->historyPosition(), one);
    limited.engine->clearUndoHistory();
    EXPECT_NE(limited.engine->historyPosition(), one);
}

TEST(Transactions, NewEditClearsRedoButSuspendedRecordingDoesNot) {
    Book b;
    b.number("A1", 1);
    b.number("A1", 2);
    b.engine->undo();
    ASSERT_TRUE(b.engine->canRedo());
    b.engine->withoutUndoRecording([&] { b.number("B1", 5); });
    EXPECT_TRUE(b.engine->canRedo());
    EXPECT_FALSE(b.engine->recordingSuspended());
    EXPECT_EQ(b.value("B1"), Value::num(5));
    b.number("C1", 1);
    EXPECT_FALSE(b.engine->canRedo());
}

TEST(Transactions, ThrowingBodyKeepsItsChangesAsOneStep) {
    Book b;
    EXPECT_THROW(b.engine->transaction("Edit Cell",
                                       [&] {
                                           b.number("A1", 9);
                                           throw std::runtime_error("stop");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(b.value("A1"), Value::num(9));
    EXPECT_EQ(b.engine->txDepth(), 0);
    EXPECT_FALSE(b.engine->exclusive().isLocked());
    ASSERT_TRUE(b.engine->canUndo());
    b.engine->undo();
    EXPECT_TRUE(b.value("A1").isBlank());
}

TEST(Transactions, EmptyStacksAndMissingSheets) {
    Book b;
    EXPECT_EQ(b.engine->undo(), std::nullopt);
    EXPECT_EQ(b.engine->redo(), std::nullopt);
    EXPECT_EQ(b.engine->undoLabel(), std::nullopt);
    EXPECT_EQ(b.engine->lastUndoStep(), std::nullopt);

    // A group whose cells op names a removed sheet applies its other operations.
    b.engine->transaction("Mixed", [&] {
        b.engine->set(1, "A1", CellInput::value(Value::num(1)));
        b.engine->editMeta(0, [](SheetMeta& m) { m.frozenRows = 2; });
    });
    b.engine->structural("Delete Sheet", [&] { b.wb->sheets.erase(b.wb->sheets.begin() + 1); });
    UndoGroup mixed = b.engine->undoStack().front();
    b.engine->applyGroup(mixed, false);
    EXPECT_EQ(b.wb->sheets[0]->meta().frozenRows, 0);
}

TEST(Transactions, StructuralStepKeepsSheetIdentityAndClampsActiveSheet) {
    Book b;
    b.engine->set(1, "A1", CellInput::value(Value::num(3)));
    ASSERT_TRUE(b.engine->setFormula(0, 0, 0, "Sheet2!A1*2"));
    b.engine->recalculate();
    const SheetPtr second = b.wb->sheets[1];
    b.engine->structural("Delete Sheet", [&] {
        b.wb->sheets.erase(b.wb->sheets.begin() + 1);
        b.wb->activeSheet = 0;
    });
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"Delete Sheet", 0, 0, 1}));
    b.engine->recalculate();
    EXPECT_EQ(b.engine->value(0, 0, 0), Value::error(CellError::ref));
    b.engine->undo();
    ASSERT_EQ(b.wb->sheets.size(), 2u);
    EXPECT_EQ(b.wb->sheets[1], second);
    EXPECT_EQ(b.engine->pendingCount(), 1);  // every formula dirty after a restore
    b.engine->recalculate();
    EXPECT_EQ(b.value("A1"), Value::num(6));

    // A snapshot whose active sheet lies beyond the sheet list is clamped.
    WorkbookSnapshot snap = b.engine->captureSnapshot();
    snap.activeSheet = 9;
    b.engine->restore(snap);
    EXPECT_EQ(b.wb->activeSheet, 1);
}

TEST(Transactions, ANewStepFreesTheRedoHistoryItDrops) {
    Book b;
    b.number("A1", 1);
    ASSERT_TRUE(b.engine->setFormula(0, 1, 0, "A1*2"));
    std::weak_ptr<Formula> undone = b.wb->sheets[0]->cells().find(1, 0)->formula;
    b.engine->undo();
    EXPECT_FALSE(undone.expired());  // the redo step holds it
    b.number("A3", 3);               // drops the redo step
    EXPECT_FALSE(b.engine->canRedo());
    EXPECT_TRUE(undone.expired());
}
