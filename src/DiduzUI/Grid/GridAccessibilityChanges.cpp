/*
 * Turns the difference between two session states into an ordered list of notes. A sheet change
 * outranks a selection change, which outranks a content change, so one call reports the widest of
 * them; the end of an edit is checked on its own.
 */
#include "DiduzUI/Grid/GridAccessibilityChanges.hpp"

namespace DiduzUI {

std::vector<GridAccessibilityChanges::Note> GridAccessibilityChanges::post(const State& now, bool hasCellsOrElements,
                                                                           bool isFirstResponder) {
    const State last = last_;
    last_ = now;
    std::vector<Note> out;
    // A sheetID of -1 means nothing was announced yet. The new state is already stored by now, so
    // the next call has something to compare with.
    if (last.sheetID == -1) return out;
    bool selectionStep = false;
    if (now.sheetID != last.sheetID) {
        out = {Note::dropCachedElements, Note::layoutChanged, Note::titleChanged};
        selectionStep = true;
    } else if (now.selection != last.selection) {
        selectionStep = true;
    } else if (now.contentRevision != last.contentRevision) {
        out.push_back(Note::valueChanged);
        out.push_back(Note::activeCellValueChanged);
        if (hasCellsOrElements) out.push_back(Note::rowCountChanged);
    }
    if (selectionStep) {
        out.push_back(Note::selectedCellsChanged);
        out.push_back(Note::selectedChildrenChanged);
        out.push_back(Note::valueChanged);
        if (now.isEditing) return out;
        if (isFirstResponder) out.push_back(Note::activeCellFocused);
    }
    if (last.isEditing && !now.isEditing && isFirstResponder) out.push_back(Note::activeCellFocused);
    return out;
}

}  // namespace DiduzUI
