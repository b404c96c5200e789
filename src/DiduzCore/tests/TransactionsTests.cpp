// Transactions, undo groups, undo and redo, the undo limit, changeCount and suspended recording.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/CellBlock.hpp"
#include "TestSupport/Book.hpp"

using namespace DiduzCore;

namespace {

// A fresh workbook with two sheets for each test. In its helpers a last argument of 1 means
// Sheet2, and without it they work on Sheet1.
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
    // The first number after the label counts cells, not writes: three writes to A1 make one cell.
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"Typing", 1, 0, 0}));
    EXPECT_EQ(b.engine->undo(), "Typing");
    // Undo goes back to the value from before the group, 1, and redo to the last one written, 4.
    // The values 2 and 3 in between cannot be reached.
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
    // A1 is written twice and C3 once, which makes two cells.
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"One sheet", 2, 0, 0}));
    b.engine->transaction("Two sheets", [&] {
        b.number("B2", 7, 1);
        b.number("A1", 4);
        b.number("A1", 9, 1);
        b.number("B2", 8, 1);
    });
    // The same address on two sheets counts as two cells, so A1 on each sheet and B2 on Sheet2
    // make three, though there were four writes.
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"Two sheets", 3, 0, 0}));
    EXPECT_EQ(b.engine->undo(), "Two sheets");
    EXPECT_EQ(b.value("A1"), Value::num(3));
    EXPECT_EQ(b.value("A1", 1), Value::num(1));
    // B2 did not exist before the group, so undo has to take the cell out of the store. Leaving a
    // blank cell behind would not restore the earlier state.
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
    // The undo leaves a step to redo, which gives the test something that an empty transaction
    // could wrongly clear.
    b.engine->undo();
    ASSERT_TRUE(b.engine->canRedo());
    const std::int64_t count = b.engine->changeCount();
    // The transaction passes on what its body returns.
    const int result = b.engine->transaction("Nothing", [] { return 7; });
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(b.engine->canRedo());
    EXPECT_EQ(b.engine->changeCount(), count);
    EXPECT_EQ(b.engine->txDepth(), 0);
    EXPECT_FALSE(b.engine->exclusive().isLocked());
}

// A block of values written over A1 onwards in one row.
CellBlock rowBlock(std::vector<Value> values) {
    CellBlock block;
    // The area includes its last column, hence the minus one: two values cover columns 0 to 1.
    block.area = RangeRef(0, 0, 0, static_cast<std::int64_t>(values.size()) - 1);
    // The values are captured by copy because the block is used after this function has returned.
    // The area is one row high, so a column has a single slot to fill, out[0].
    block.fill = [values](std::int64_t column, std::int64_t, std::span<Value> out) {
        out[0] = values[static_cast<std::size_t>(column)];
    };
    return block;
}

// A step whose writes leave every position as it was files nothing: no undo step, no change counted, and
// the redo history stays. Writes that do change a position still file a step of just those positions.
TEST(Transactions, WritesThatChangeNothingFileNoStep) {
    struct Case {
        const char* name;
        std::function<void(Book&)> write;
        bool changes;
    };
    // The comparison is stricter than ==. Value treats -0.0 and 0.0 as equal, yet writing one over
    // the other counts as a change here, because the stored content differs. Text of another case
    // and a number turned into text count as well.
    const Case cases[] = {
        {"the same text", [](Book& b) { b.put("A1", Value::text("seven")); }, false},
        {"the same number", [](Book& b) { b.number("B1", 2.5); }, false},
        {"a blank into an empty cell", [](Book& b) { b.put("Z99", CellInput::blank()); }, false},
        {"the same formula", [](Book& b) { b.formula("C1", "B1*2"); }, false},
        {"a block of what is there",
         [](Book& b) {
             b.engine->writeBlock("Write", 0, rowBlock({Value::text("seven"), Value::num(2.5)}));
         },
         false},
        {"a block with one new value",
         [](Book& b) {
             b.engine->writeBlock("Write", 0, rowBlock({Value::text("seven"), Value::num(3)}));
         },
         true},
        // The steps of commands and of the window's edits leave out layout edits that change nothing.
        {"the same column width",
         [](Book& b) {
             // Called inside the transaction, so that it applies to the step being recorded.
             b.engine->omitUnchangedLayout();
             b.engine->editMeta(0, [](SheetMeta& m) { m.colWidths[2] = 50; });
         },
         false},
        {"another column width",
         [](Book& b) {
             b.engine->omitUnchangedLayout();
             b.engine->editMeta(0, [](SheetMeta& m) { m.colWidths[2] = 60; });
         },
         true},
        {"a value and its way back",
         [](Book& b) {
             // What matters is the content before the step against the content after it. The value
             // 3 in between leaves no trace.
             b.number("B1", 3);
             b.number("B1", 2.5);
         },
         false},
        {"text of another case", [](Book& b) { b.put("A1", Value::text("Seven")); }, true},
        {"a number as text", [](Book& b) { b.put("B1", Value::text("2.5")); }, true},
        {"minus zero over zero", [](Book& b) { b.number("D1", -0.0); }, true},
        {"another formula", [](Book& b) { b.formula("C1", "B1*3"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book b;
        b.put("A1", Value::text("seven"));
        b.number("B1", 2.5);
        b.formula("C1", "B1*2");
        b.number("D1", 0);
        b.engine->editMeta(0, [](SheetMeta& m) { m.colWidths[2] = 50; });
        // Writing E1 and undoing it puts a step on the redo side. No case touches E1, so whether
        // redo survives depends on the step under test alone.
        b.number("E1", 1);
        b.engine->undo();
        ASSERT_TRUE(b.engine->canRedo());
        // Taken after the set-up and its undo, so the checks below see the effect of the one
        // transaction.
        const std::int64_t count = b.engine->changeCount();
        const std::size_t steps = b.engine->undoStack().size();
        const auto label = b.engine->undoLabel();
        b.engine->transaction("Write", [&] { c.write(b); });
        if (c.changes) {
            EXPECT_EQ(b.engine->changeCount(), count + 1);
            const EditStepStats step = b.engine->lastUndoStep().value();
            EXPECT_EQ(step.label, "Write");
            // A changed width counts as a layout edit and a changed value as a cell. Adding the
            // two lets one check serve both sorts of case, and also shows that the unchanged cell
            // of the two-value block was left out.
            EXPECT_EQ(step.cellCount + step.metaCount, 1);
            EXPECT_FALSE(b.engine->canRedo());
        } else {
            EXPECT_EQ(b.engine->changeCount(), count);
            EXPECT_EQ(b.engine->undoStack().size(), steps);
            EXPECT_EQ(b.engine->undoLabel(), label);
            EXPECT_TRUE(b.engine->canRedo());
        }
    }
    // Of a step that writes a changed and an unchanged cell, only the changed one is kept.
    Book b;
    b.put("A1", Value::text("seven"));
    b.engine->transaction("Both", [&] {
        b.put("A1", Value::text("seven"));
        b.number("A2", 1);
    });
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"Both", 1, 0, 0}));
}

TEST(Transactions, NestedTransactionsJoinTheOutermost) {
    Book b;
    b.engine->transaction("Outer", [&] {
        b.number("A1", 1);
        b.engine->transaction("Inner", [&] { b.number("B1", 2); });
        // The inner transaction has closed and the outer one is still open. The step is filed when
        // the depth returns to 0, under the outer label.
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
    // The values run from 0 to 200, one step each, and the stack keeps 200. The step that wrote 0
    // is the one lost, so undoing all the rest stops at 0 and not at an empty cell. The change
    // count goes on to 201 regardless of the limit.
    for (int i = 0; i < 201; ++i) b.number("A1", i);
    EXPECT_EQ(b.engine->undoStack().size(), 200u);
    EXPECT_EQ(b.engine->changeCount(), 201);
    while (b.engine->undo()) {
    }
    EXPECT_EQ(b.value("A1"), Value::num(0));  // the first step was dropped

    Book z;
    // Leaves a step to redo before the limit becomes 0, so the test can show that none remains
    // after the next edit.
    z.number("A1", 1);
    z.engine->undo();
    z.engine->setUndoLimit(0);
    const std::int64_t count = z.engine->changeCount();
    z.number("A2", 1);
    EXPECT_TRUE(z.engine->undoStack().empty());
    EXPECT_FALSE(z.engine->canRedo());
    // With a limit of 0 the edit cannot be undone, but it is still counted as a change.
    EXPECT_EQ(z.engine->changeCount(), count + 1);
    // A negative limit is held at 0.
    z.engine->setUndoLimit(-5);
    EXPECT_EQ(z.engine->undoLimit(), 0);
}

// The position names what the undoable steps have made of the workbook: undo and redo come back to the
// same position with the same content, a step dropped at the limit still names the state it left, and a
// cleared history names a state no earlier position did.
TEST(Transactions, TheHistoryPositionComesBackWithTheSameContent) {
    Book b;
    // Taken before any edit, as the position that undoing everything must return to.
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
    // A3 was written from the same position as A2, so this is a second branch from "first". Undo
    // has to lead back to "first", and redo to this branch.
    const auto third = b.engine->historyPosition();
    b.engine->undo();
    EXPECT_EQ(b.engine->historyPosition(), first);
    b.engine->redo();
    EXPECT_EQ(b.engine->historyPosition(), third);

    Book limited;
    // With room for two steps and three writes, undo can go back no further than the state the
    // dropped step left: A1 holds 1, at the position recorded in "one".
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
    // The cells are the same as before the clearing, but the position must differ, since positions
    // from the old history no longer stand for a state that can be reached.
    EXPECT_NE(limited.engine->historyPosition(), one);
}

TEST(Transactions, NewEditClearsRedoButSuspendedRecordingDoesNot) {
    Book b;
    b.number("A1", 1);
    b.number("A1", 2);
    b.engine->undo();
    ASSERT_TRUE(b.engine->canRedo());
    // The write to B1 takes effect without a step of its own, and the step waiting for redo stays.
    // Recording is on again once the body returns, so the write to C1 below clears the redo side.
    b.engine->withoutUndoRecording([&] { b.number("B1", 5); });
    EXPECT_TRUE(b.engine->canRedo());
    EXPECT_FALSE(b.engine->recordingSuspended());
    EXPECT_EQ(b.value("B1"), Value::num(5));
    b.number("C1", 1);
    EXPECT_FALSE(b.engine->canRedo());
}

TEST(Transactions, ThrowingBodyKeepsItsChangesAsOneStep) {
    Book b;
    // The exception reaches the caller, but the transaction is still closed on the way out: the
    // depth returns to 0, the lock is released and the write made before the throw is filed.
    // Without that, A1 would hold 9 with no way to undo it.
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
        // One operation goes to Sheet2, which is about to be removed, and one to Sheet1, which
        // stays.
        b.engine->set(1, "A1", CellInput::value(Value::num(1)));
        b.engine->editMeta(0, [](SheetMeta& m) { m.frozenRows = 2; });
    });
    b.engine->structural("Delete Sheet", [&] { b.wb->sheets.erase(b.wb->sheets.begin() + 1); });
    // The front of the stack is the oldest step, here "Mixed". Applying it directly gets round the
    // usual order, in which the sheet would be restored first. It is a copy, so the stack itself
    // is not touched.
    UndoGroup mixed = b.engine->undoStack().front();
    // The false argument applies the group backwards: frozenRows goes from 2 to 0, although the
    // cell operation has no sheet to act on.
    b.engine->applyGroup(mixed, false);
    EXPECT_EQ(b.wb->sheets[0]->meta().frozenRows, 0);
}

TEST(Transactions, StructuralStepKeepsSheetIdentityAndClampsActiveSheet) {
    Book b;
    b.engine->set(1, "A1", CellInput::value(Value::num(3)));
    ASSERT_TRUE(b.engine->setFormula(0, 0, 0, "Sheet2!A1*2"));
    b.engine->recalculate();
    // Held so that the test can check that undo brings back this very sheet object and not an
    // equal one.
    const SheetPtr second = b.wb->sheets[1];
    b.engine->structural("Delete Sheet", [&] {
        b.wb->sheets.erase(b.wb->sheets.begin() + 1);
        b.wb->activeSheet = 0;
    });
    EXPECT_EQ(b.engine->lastUndoStep(), (EditStepStats{"Delete Sheet", 0, 0, 1}));
    b.engine->recalculate();
    // The formula refers to a sheet that has gone, so after a recalculation it gives the reference
    // error. Undo followed by another recalculation brings back 3·2 = 6.
    EXPECT_EQ(b.engine->value(0, 0, 0), Value::error(CellError::ref));
    b.engine->undo();
    ASSERT_EQ(b.wb->sheets.size(), 2u);
    EXPECT_EQ(b.wb->sheets[1], second);
    EXPECT_EQ(b.engine->pendingCount(), 1);  // every formula dirty after a restore
    b.engine->recalculate();
    EXPECT_EQ(b.value("A1"), Value::num(6));

    // A snapshot whose active sheet lies beyond the sheet list is clamped.
    WorkbookSnapshot snap = b.engine->captureSnapshot();
    // Two sheets give the indexes 0 and 1, so 9 comes down to 1.
    snap.activeSheet = 9;
    b.engine->restore(snap);
    EXPECT_EQ(b.wb->activeSheet, 1);
}

TEST(Transactions, ANewStepFreesTheRedoHistoryItDrops) {
    Book b;
    b.number("A1", 1);
    ASSERT_TRUE(b.engine->setFormula(0, 1, 0, "A1*2"));
    // A weak pointer watches the formula in A2 without keeping it alive. A shared one held here
    // would make the last check fail.
    std::weak_ptr<Formula> undone = b.wb->sheets[0]->cells().find(1, 0)->formula;
    b.engine->undo();
    EXPECT_FALSE(undone.expired());  // the redo step holds it
    b.number("A3", 3);               // drops the redo step
    EXPECT_FALSE(b.engine->canRedo());
    EXPECT_TRUE(undone.expired());
}
