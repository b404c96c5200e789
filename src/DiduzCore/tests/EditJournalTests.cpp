// Journaled runs: the journal of what a run changed, committing, reverting (also after undo and redo in the
// body), nesting, suspended recording and the list of formulas waiting for calculation.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditJournal.hpp"
#include "TestSupport/Book.hpp"

using namespace DiduzCore;

namespace {

using TestSupport::Book;

// The observable undo state that a reverted run must leave unchanged.
struct UndoState {
    std::vector<std::string> undoLabels;
    std::vector<std::string> redoLabels;
    std::int64_t changeCount;

    // Copies the labels out, so the snapshot stays as taken while the engine's stacks move on. Two
    // states are equal when both label lists match in order and the change counts agree. Cell
    // contents are not part of it, so the tests check those separately.
    explicit UndoState(const CalcEngine& e) : changeCount(e.changeCount()) {
        for (const auto& g : e.undoStack()) undoLabels.push_back(g.label);
        for (const auto& g : e.redoStack()) redoLabels.push_back(g.label);
    }
    bool operator==(const UndoState&) const = default;
};

}  // namespace

// The second argument of journaled decides how the run ends: false reverts it, true commits it.
// The journal has to be read inside the body, through the scope, and is kept in an outer variable
// so it can be examined after the revert.
TEST(EditJournal, DryRunShowsTheChangeAndRevertsIt) {
    Book b;
    // Two writes and one undo leave a step on each stack, so the comparison at the end would
    // notice a lost undo step as well as a lost redo step.
    b.number("B1", 1);
    b.number("B1", 2);
    b.engine->undo();  // a redo step exists
    const UndoState before(*b.engine);

    EditJournal seen;
    const int result = b.engine->journaled("Preview", false, [&](const EditJournalScope& scope) {
        b.number("A1", 5);
        seen = scope.journal();
        return 42;
    });
    EXPECT_EQ(result, 42);
    // Asserted rather than expected, because the lines below index the first entry and would read
    // past the end of an empty list.
    ASSERT_EQ(seen.entries.size(), 1u);
    const auto* cells = seen.entries[0].cells();
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->sheetID, b.wb->sheets[0]->id());
    ASSERT_EQ(cells->edits.size(), 1u);
    EXPECT_EQ(cells->edits[0].row, 0);
    EXPECT_EQ(cells->edits[0].col, 0);
    // A1 was not stored before the run, so the edit has no earlier cell at all, which is different
    // from an earlier blank cell.
    EXPECT_FALSE(cells->edits[0].before.has_value());
    ASSERT_TRUE(cells->edits[0].after.has_value());
    EXPECT_EQ(cells->edits[0].after->value, Value::num(5));

    // The revert has to remove the cell again, not leave a blank one behind, and a depth of zero
    // shows that the run closed the transaction it opened.
    EXPECT_FALSE(b.stored("A1"));
    EXPECT_EQ(UndoState(*b.engine), before);
    EXPECT_EQ(b.engine->txDepth(), 0);
}

// Both writes go into a single group named after the run, so one undo takes back A1 and A2
// together.
TEST(EditJournal, CommittedRunIsOneStepWithItsLabel) {
    Book b;
    b.engine->journaled("Run Command", true, [&](const EditJournalScope&) {
        b.number("A1", 5);
        b.number("A2", 6);
    });
    EXPECT_EQ(b.value("A1"), Value::num(5));
    EXPECT_EQ(b.engine->undoLabel(), "Run Command");
    EXPECT_EQ(b.engine->undoStack().size(), 1u);
    b.engine->undo();
    EXPECT_FALSE(b.stored("A1"));
    EXPECT_FALSE(b.stored("A2"));
}

// The run asks for a commit, but an exception leaving the body reverts it all the same and still
// reaches the caller.
TEST(EditJournal, ThrowingBodyRevertsCellsSheetsAndSheetCounter) {
    Book b;
    b.number("A1", 1);
    const auto sheets = b.wb->sheets.size();
    // The counter is checked apart from the sheet list: removing the added sheet alone would leave
    // the next id advanced.
    const auto nextID = b.wb->nextSheetID();
    const UndoState before(*b.engine);
    EXPECT_THROW(b.engine->journaled("Preview", true,
                                     [&](const EditJournalScope&) {
                                         b.number("A1", 2);
                                         b.engine->addSheet();
                                         throw std::runtime_error("failed");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(b.wb->sheets.size(), sheets);
    EXPECT_EQ(b.wb->nextSheetID(), nextID);
    EXPECT_EQ(b.value("A1"), Value::num(1));
    EXPECT_EQ(UndoState(*b.engine), before);
}

// Reading the journal closes the entry being filled. The second write to A1 therefore gets its own
// entry, whose before value is 1, instead of being merged into the first. Without a read in
// between, neighbouring writes share an entry, as in the nested run below.
TEST(EditJournal, CellWrittenAgainAfterAJournalStartsANewEntry) {
    Book b;
    b.engine->journaled("Preview", false, [&](const EditJournalScope& scope) {
        b.number("A1", 1);
        EXPECT_EQ(scope.journal().entries.size(), 1u);
        b.number("A1", 2);
        const EditJournal j = scope.journal();
        ASSERT_EQ(j.entries.size(), 2u);
        const auto* second = j.entries[1].cells();
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(second->edits.size(), 1u);
        EXPECT_EQ(second->edits[0].before->value, Value::num(1));
        EXPECT_EQ(second->edits[0].after->value, Value::num(2));
    });
    EXPECT_FALSE(b.stored("A1"));
}

// Entries come in the order of the edits, the column width first and the new sheet second. Each
// holds the state before and after: the structure entry lists one sheet before and two after.
TEST(EditJournal, MetaAndStructureEntries) {
    Book b;
    b.engine->journaled("Preview", false, [&](const EditJournalScope& scope) {
        b.engine->editMeta(0, [](SheetMeta& m) { m.colWidths[2] = 80; });
        b.engine->addSheet(std::string("Extra"));
        const EditJournal j = scope.journal();
        ASSERT_EQ(j.entries.size(), 2u);
        const auto* meta = j.entries[0].meta();
        ASSERT_NE(meta, nullptr);
        EXPECT_TRUE(meta->before.colWidths.empty());
        EXPECT_EQ(meta->after.colWidths.at(2), 80);
        const auto* structure = j.entries[1].structure();
        ASSERT_NE(structure, nullptr);
        EXPECT_EQ(structure->before.sheets.size(), 1u);
        ASSERT_EQ(structure->after.sheets.size(), 2u);
        EXPECT_EQ(structure->after.sheets[1].data.name, "Extra");
        EXPECT_EQ(structure->after.sheets[0].id, b.wb->sheets[0]->id());
    });
    EXPECT_EQ(b.wb->sheets.size(), 1u);
    EXPECT_TRUE(b.wb->sheets[0]->meta().colWidths.empty());
    // A reverted run must not leave an empty step on the undo stack.
    EXPECT_FALSE(b.engine->canUndo());
}

TEST(EditJournal, NestedRunRevertsOnlyWhatFollowsItsMark) {
    Book b;
    b.engine->transaction("Outer", [&] {
        b.number("A1", 1);
        b.engine->journaled("Inner", false, [&](const EditJournalScope& scope) {
            // The mark is the number of entries the open group already had. Writing A1 = 1 made
            // one, so the inner journal starts after it and shows just the inner writes.
            EXPECT_EQ(scope.mark, 1);
            b.number("A1", 2);
            b.number("A2", 3);
            EXPECT_EQ(scope.journal().entries.size(), 1u);
        });
        // A1 goes back to the outer transaction's 1, not to its state before that transaction.
        EXPECT_EQ(b.value("A1"), Value::num(1));
        EXPECT_FALSE(b.stored("A2"));
    });
    EXPECT_EQ(b.engine->undoLabel(), "Outer");
    b.engine->undo();
    EXPECT_FALSE(b.stored("A1"));
}

TEST(EditJournal, SuspendedRecordingStillJournalsButLeavesNoStep) {
    Book b;
    b.engine->withoutUndoRecording([&] {
        b.engine->journaled("Preview", true, [&](const EditJournalScope& scope) {
            b.number("A1", 7);
            EXPECT_EQ(scope.journal().entries.size(), 1u);
        });
        // The run must leave the suspension of the surrounding call in force when it ends.
        EXPECT_TRUE(b.engine->recordingSuspended());
    });
    EXPECT_EQ(b.value("A1"), Value::num(7));
    EXPECT_FALSE(b.engine->canUndo());
}

// Undo and redo inside a previewed run move groups between the stacks without recording into the open
// group; the revert must bring the workbook, both stacks and the change count back to the mark.
TEST(EditJournal, RevertRestoresStacksAfterUndoAndRedoInTheBody) {
    Book b;
    b.number("A1", 1);
    b.number("A1", 2);
    b.number("A1", 3);
    b.engine->undo();  // A1 = 2, one redo step
    const UndoState before(*b.engine);

    b.engine->journaled("Preview Undo", false, [&](const EditJournalScope&) {
        // The two undos empty the undo stack and leave three redo steps. The write to B1 then
        // comes on top of that, so the revert has to undo the write and also move the groups back.
        b.engine->undo();
        b.engine->undo();
        EXPECT_EQ(b.value("A1"), Value::blank());
        b.number("B1", 9);
    });
    EXPECT_EQ(UndoState(*b.engine), before);
    EXPECT_EQ(b.value("A1"), Value::num(2));
    EXPECT_FALSE(b.stored("B1"));

    b.engine->journaled("Preview Redo", false, [&](const EditJournalScope&) { b.engine->redo(); });
    EXPECT_EQ(UndoState(*b.engine), before);
    EXPECT_EQ(b.value("A1"), Value::num(2));

    // The history still works afterwards.
    EXPECT_TRUE(b.engine->redo().has_value());
    EXPECT_EQ(b.value("A1"), Value::num(3));
}

// A formula stays on the pending list from the moment it is set until recalculate runs. Positions
// count from zero, so sheet 0, row 0, column 1 is B1.
TEST(EditJournal, PendingFormulasUntilRecalculation) {
    Book b;
    b.number("A1", 2);
    EXPECT_TRUE(b.engine->pendingFormulas().empty());
    ASSERT_TRUE(b.engine->setFormula(0, 0, 1, "A1*2"));
    const auto pending = b.engine->pendingFormulas();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].sheet, 0);
    EXPECT_EQ(pending[0].row, 0);
    EXPECT_EQ(pending[0].col, 1);
    EXPECT_EQ(pending[0].formula, b.engine->cell(0, 0, 1)->formula);
    b.engine->recalculate();
    EXPECT_TRUE(b.engine->pendingFormulas().empty());
}

TEST(EditJournal, ReferenceResultsPassThrough) {
    Book b;
    int target = 1;
    // The explicit return type matters: without it the lambda would return an int by value, and
    // the result could not bind to a reference. Comparing addresses shows that no copy was made on
    // the way.
    int& r = b.engine->journaled("Preview", false, [&](const EditJournalScope&) -> int& { return target; });
    EXPECT_EQ(&r, &target);
}
