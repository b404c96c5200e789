/*
 * Feeds one GridAccessibilityChanges a sequence of grid states and checks which notes each post
 * returns, and in which order. A call is judged against the state left by the one before, so the
 * steps form a chain: inserting or moving one changes what its successors should expect.
 */
#include <gtest/gtest.h>

#include "DiduzUI/Grid/GridAccessibilityChanges.hpp"

using namespace DiduzUI;
using Note = GridAccessibilityChanges::Note;
using Notes = std::vector<Note>;

namespace {

// Builds a state with a single selected cell in column A. Active cell, anchor and range agree, so
// two states differ only in the arguments given here.
GridAccessibilityChanges::State state(std::int64_t sheet, std::int64_t activeRow, std::int64_t content, bool editing) {
    GridAccessibilityChanges::State s;
    s.sheetID = sheet;
    s.selection.active = {activeRow, 0};
    s.selection.anchor = {activeRow, 0};
    s.selection.ranges = {DiduzCore::RangeRef{activeRow, 0, activeRow, 0}};
    s.contentRevision = content;
    s.isEditing = editing;
    return s;
}

TEST(GridAccessibilityChanges, NotesFollowWhatChanged) {
    const Notes selection{Note::selectedCellsChanged, Note::selectedChildrenChanged, Note::valueChanged};
    Notes selectionFocused = selection;
    selectionFocused.push_back(Note::activeCellFocused);
    struct Step {
        GridAccessibilityChanges::State now;
        bool hasCells, firstResponder;
        Notes expected;
    } steps[] = {
        {state(1, 0, 0, false), true, true, {}},  // the first call posts nothing
        {state(1, 0, 0, false), true, true, {}},  // nothing changed
        {state(1, 2, 0, false), true, true, selectionFocused},
        {state(1, 3, 0, false), true, false, selection},  // not focused: no focus change
        {state(1, 3, 1, false), true, true, {Note::valueChanged, Note::activeCellValueChanged, Note::rowCountChanged}},
        {state(1, 3, 2, false), false, true, {Note::valueChanged, Note::activeCellValueChanged}},
        {state(1, 3, 2, true), true, true, {}},           // an edit begins
        {state(1, 4, 2, true), true, true, selection},    // editing: the focus stays with the editor
        {state(1, 4, 3, false), true, true,               // the edit ends with a commit
         {Note::valueChanged, Note::activeCellValueChanged, Note::rowCountChanged, Note::activeCellFocused}},
        {state(2, 4, 3, false), true, true,
         {Note::dropCachedElements, Note::layoutChanged, Note::titleChanged, Note::selectedCellsChanged,
          Note::selectedChildrenChanged, Note::valueChanged, Note::activeCellFocused}},
    };
    // One object serves all steps because it carries the previous state. In the last step only the
    // sheet goes from 1 to 2, yet the selection notes are expected too, although the active row
    // stays 4.
    GridAccessibilityChanges changes;
    int i = 0;
    for (const auto& s : steps) EXPECT_EQ(changes.post(s.now, s.hasCells, s.firstResponder), s.expected) << "step " << i++;
}

}  // namespace
