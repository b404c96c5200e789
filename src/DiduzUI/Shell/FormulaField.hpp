#pragma once

// The one-line formula field of the formula bar, as a model. It shows the active cell's input while the
// session is idle and the edit text while a cell is edited; taking the keyboard focus begins an edit of
// the active cell in formula-bar mode (or switches a running in-cell edit to it, keeping its text);
// every keystroke writes the edit text; and while a formula is typed its references are coloured with
// the same colour slots as the outlines the grid draws. Return, Tab, Escape and the arrows go to the
// grid's editor-command handler, so the field and the in-cell editor commit and cancel alike.
//
// Text positions are UTF-16 code units, the unit of the toolkit's text fields.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

class FormulaFieldModel {
  public:
    explicit FormulaFieldModel(WorkbookSession& session) : session_(session) {}

    static double fontSize(double scale) { return 12.5 * scale; }
    // A font is rebuilt only when its size is off by more than 0.01 point.
    static bool needsNewFont(double currentSize, double scale);

    // The edit text while editing; otherwise the active cell's input text ("=" and the formula for a
    // formula cell) on the active sheet, the index clamped into the workbook.
    std::string shownText() const;

    // The field took the keyboard focus.
    void focused();
    // The user changed the field's text: begins an edit when none is open, then writes the text when it
    // differs from the edit text (clearing pointing and the entry error, and invalidating). True when
    // the edit text was written.
    bool textChanged(const std::string& text);
    // The idle field still holds the keyboard focus after an edit ended: give it to the grid.
    bool handsFocusToGrid(bool fieldHasFocus) const { return fieldHasFocus && !session_.isEditing.get(); }

    struct ColorRun {
        std::int64_t location = 0, length = 0;  // UTF-16
        std::size_t colorIndex = 0;             // into ZELK::referenceColors(), already wrapped
        friend bool operator==(const ColorRun&, const ColorRun&) = default;
    };
    // The coloured references of a formula text (one starting with "="), skipping any that reach past
    // the text's end; nothing for other texts.
    static std::vector<ColorRun> colorRuns(const std::string& text);

  private:
    WorkbookSession& session_;
};

}  // namespace DiduzUI
