#pragma once

// Which accessibility notifications the grid posts after a change of its session: it remembers what it
// last announced (sheet, selection, content revision, editing) and compares it with the present.
// A new sheet drops the cached cell elements and changes layout and title; a new selection changes the
// selected cells and the value, and moves the focus to the active cell unless an edit is open; new
// content changes the values (and the row count once there is anything to count); the end of an edit
// gives the focus back to the active cell. The first call posts nothing. Qt-free; main thread only.

#include <cstdint>
#include <vector>

#include "DiduzUI/Session/Selection.hpp"

namespace DiduzUI {

class GridAccessibilityChanges {
  public:
    enum class Note : std::uint8_t {
        dropCachedElements,     // not a notification: the cell element cache must be emptied first
        layoutChanged,          // of the grid
        titleChanged,           // of the grid
        selectedCellsChanged,   // of the grid
        selectedChildrenChanged,
        valueChanged,           // of the grid
        activeCellValueChanged, // of the active cell's element
        rowCountChanged,        // of the grid
        activeCellFocused,      // the active cell's element became the focused element
    };
    struct State {
        std::int64_t sheetID = -1;
        SheetSelection selection;
        std::int64_t contentRevision = 0;
        bool isEditing = false;
        friend bool operator==(const State&, const State&) = default;
    };
    // `hasCellsOrElements`: the sheet stores a cell or elements were handed out; `isFirstResponder`:
    // the grid holds the keyboard focus of its window.
    std::vector<Note> post(const State& now, bool hasCellsOrElements, bool isFirstResponder);

  private:
    State last_;
};

}  // namespace DiduzUI
