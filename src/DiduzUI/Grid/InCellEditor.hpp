#pragma once

// The in-cell editor as a model: where the editor sits over the edited cell and how it grows with its
// text, what its editing commands do (Return, Tab, Escape, arrows in a quick edit), and the validation
// drop-down of the active cell (its items and its button). The toolkit's text field shows the session's
// edit text and reports every change back through userEdited.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzUI/Grid/GridInteraction.hpp"
#include "DiduzUI/Session/Providers.hpp"

namespace DiduzUI {

enum class EditorCommand : std::uint8_t { insertNewline, insertTab, insertBacktab, cancel, moveUp, moveDown, moveLeft, moveRight, other };

class InCellEditor {
  public:
    explicit InCellEditor(GridModel& model) : model_(model) {}

    // Where the caret goes when the edit text changes under it (references moved by a change another
    // caller made): at the same place in the text left as it was before and after the changed part,
    // at the end of the new part when it stood inside the old one or where text was put in at the caret
    // (a completion). Positions in UTF-16 code units.
    static std::int64_t keptCaret(std::u16string_view before, std::int64_t caret, std::u16string_view after);

    // Whether the edit is shown over this view's sheet (or is a formula, shown while pointing elsewhere).
    bool showsEdit() const;
    // The editor's frame for a text of `textWidth` points in a font of `fontSize` points: grows right to
    // fit the text (+18) up to 4 points before the view's edge, never narrower than the cell; parked at
    // (-2000, -2000) while another sheet is shown. Nothing when no edit is open.
    std::optional<Rect> frame(double textWidth, double fontSize) const;
    // The font size of the edited cell at the current zoom.
    double fontSize() const;
    // The font family the edited cell's style names, if any.
    std::optional<std::string> fontName() const;

    struct Outcome {
        bool handled = false;
        bool insertLineBreak = false;  // Alt-Return: the field inserts a line break itself
        bool focusGrid = false;        // the grid takes the keyboard focus back
    };
    Outcome command(EditorCommand command, Modifiers modifiers);

    // The list a list validation offers for the active cell, or nothing.
    std::optional<std::vector<DropdownItem>> dropdownItems() const;
    Rect dropdownRect() const;

  private:
    GridModel& model_;
};

}  // namespace DiduzUI
