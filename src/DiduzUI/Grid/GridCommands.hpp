#pragma once

// The grid's keyboard and command side, free of any toolkit: the keys (by their hardware identity, not
// by the layout's characters), the context menu as a list of items, and the actions that the context
// menu, the window's key bindings and the application's menus send, by the action ids of the key
// table (DiduzUI/Shell/KeyTable.hpp), which also holds their shortcuts. Every command calls the workbook
// session, which performs it as one undoable step; every command is disabled while a cell is edited.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzUI/Grid/Autofit.hpp"
#include "DiduzUI/Grid/GridInteraction.hpp"

namespace DiduzUI {

enum class GridKey : std::uint8_t {
    returnKey, enter, tab, space, backspace, forwardDelete, escape, home, end, pageUp, pageDown, left, right, down,
    up, f2, other,
};

struct KeyEvent {
    GridKey key = GridKey::other;
    Modifiers modifiers;
    std::string text;  // the characters the key typed (UTF-8), for typing
    std::string charactersIgnoringModifiers;  // lower-cased by the caller's toolkit or here
};

// The actions of menus and the context menu.
enum class GridAction : std::uint8_t {
    copy, cut, paste, pasteValues, pasteFormats, pasteTransposed, selectAll, clearContents, clearFormats,
    insertRows, insertColumns, deleteRows, deleteColumns, hideRows, unhideRows, hideColumns, unhideColumns,
    toggleMerge, sortAscending, sortDescending, autofitSelection, fillDown, fillRight, toggleBold, toggleItalic,
    toggleUnderline, toggleStrikethrough, toggleFormulas, insertToday, selectColumns, selectRows,
    openSelectedObject, deleteSelectedObject, editNote, deleteNote, editLink,
};

// The action of a key-table id ("edit.copy", "format.bold"), or none for ids that are not the grid's.
std::optional<GridAction> gridActionFor(std::string_view actionID);
// The key-table id of an action ("edit.copy"); empty for actions without one.
std::string_view actionID(GridAction action);

struct MenuItem {
    std::string title;  // localised
    std::optional<GridAction> action;  // none: a separator
};

// What editing a note or a link needs of the desktop: a modal prompt for one text (the title, a message,
// the text to start from, one line or several; none when the user cancels), and the user's full name,
// the author of a new note.
struct TextPrompt {
    std::function<std::optional<std::string>(const std::string& title, const std::string& message, const std::string& value,
                                             bool multiline)>
        ask;
    std::function<std::string()> userName;
};

class GridCommands {
  public:
    GridCommands(GridModel& model, GridInteraction& interaction, TextCache& cache)
        : model_(model), interaction_(interaction), cache_(cache) {}

    // True when the key was used; false passes it on to the toolkit. Shortcuts with Ctrl are not
    // keys here: the window binds them from the key table and calls perform().
    bool keyDown(const KeyEvent& event);
    // Empty while a cell is edited; otherwise adjusts the selection to the clicked place first.
    std::vector<MenuItem> contextMenu(double x, double y);
    bool isEnabled(GridAction) const { return !model_.session().isEditing.get(); }
    void perform(GridAction action);
    // The action of a key-table id; false when the id is not one of the grid's.
    bool perform(std::string_view actionID);

    TextPrompt prompt;

    // Stores the value of the item picked from a validation drop-down in the active cell.
    void pickDropdownItem(const DiduzCore::Value& value);

  private:
    void insertToday();
    void editNote();
    void deleteNote();
    void editLink();
    void deleteSelection();
    void selectCell(DiduzCore::CellRef cell, bool extend);
    void pageMove(bool down, bool extend);

    GridModel& model_;
    GridInteraction& interaction_;
    TextCache& cache_;
};

}  // namespace DiduzUI
