#pragma once

// The menu bar as data: File, Edit, Insert, Format, Data, Analyze (only when features registered
// analysis actions), Tools, View, the AI menu (when that feature provides one), Window and Help. Insert,
// Data, Analyze and Tools end with the workspace actions of their group, and View lists the studio and
// inspector panes, all read from the registry when the bar is built. Every item carries an action id;
// the toolkit layer turns items into actions and sends their ids to one dispatcher.
//
// Shortcuts of fixed items come from the key table through `shortcutFor` (portable text such as
// "Ctrl+Shift+S"); they are never spelled here. A workspace action's own shortcut is claimed in menu
// order (Insert, Data, Analyze, Tools; registry order within a group): a later action with the same
// keys, or keys a fixed item already uses, gets none, so no two items ever share a shortcut.
//
// Enabling and check marks are worked out from a MenuContext on every document or revision change,
// since shortcuts fire without a menu opening.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace DiduzUI {
class Workspace;
struct WorkspaceAction;
}  // namespace DiduzUI

namespace ZelkVedur {

struct MenuItem {
    enum class Kind : std::uint8_t { action, separator, submenu, recentDocuments };
    Kind kind = Kind::action;
    std::string title;
    std::string action;               // the action id sent to the dispatcher
    std::optional<std::string> id;    // an action's argument: a workspace action, a pane, a number format
    std::optional<std::string> shortcut;  // portable key text
    bool checkable = false;
    std::vector<MenuItem> items;      // a submenu's

    static MenuItem separator() { return MenuItem{Kind::separator, {}, {}, {}, {}, false, {}}; }
};

// What enabling and check marks depend on.
struct MenuContext {
    bool hasDocument = false;
    std::int64_t sheetCount = 0;
    bool showFormulas = false, showSidebar = false, inspectorShown = false, bottomShown = false, studioShown = false;
    bool hasImportIssues = false, hasFile = false, canUndo = false, canRedo = false, edited = false;
    bool apiActive = false;  // the automation API is starting or running
    // The undo labels of the steps that Undo and Redo would take back or do again (untranslated keys).
    std::optional<std::string> undoLabel, redoLabel;
    // Who made those steps when it was another program, by the name the user gave it ("rw"); empty for
    // the user's own steps.
    std::string undoAuthor, redoAuthor;
    bool editing = false;    // a cell edit is open: the grid's commands wait for its end
    friend bool operator==(const MenuContext&, const MenuContext&) = default;
};

struct MenuState {
    bool enabled = true;
    std::optional<bool> checked;  // for checkable items
    std::optional<std::string> title = std::nullopt;  // an item whose title follows the document ("Undo Typing")
    friend bool operator==(const MenuState&, const MenuState&) = default;
};

namespace MainMenu {

using ShortcutLookup = std::function<std::optional<std::string>(std::string_view actionID)>;

// The whole bar, each top-level item a submenu. `aiMenu` is placed after Tools when given.
// `reserved`: keys already bound elsewhere in the window, which no workspace action may claim.
std::vector<MenuItem> build(const DiduzUI::Workspace& workspace, const ShortcutLookup& shortcutFor,
                            std::optional<MenuItem> aiMenu = std::nullopt, std::set<std::string> reserved = {});
// The portable key text of a workspace action's shortcut ("Ctrl+Shift+K"); the command modifier is
// always added.
std::optional<std::string> workspaceShortcut(const DiduzUI::WorkspaceAction& action);
// The enabling and check mark of one action.
MenuState validate(std::string_view action, const MenuContext& context);
// The name by which the user knows the program that made an undo step, from the step's author (the
// actor's text, "api:<token id>"); the automation host answers with its clients' names. Unset, or
// answering empty, the author's text stands.
std::function<std::string(const std::string& author)>& stepAuthorName();
// {"title", "shortcut", "action", "id", "items"} per item ({"separator": true} for separators), in
// the form of a menu inventory: {"language": "en", "menus": [...]}.
nlohmann::ordered_json dump(const std::vector<MenuItem>& bar);
// Every action item of the bar, depth first.
std::vector<const MenuItem*> actionItems(const std::vector<MenuItem>& bar);

// Whether the action asks the user something in a modal dialog of its own (a file chooser, a question, the
// print dialog) before it acts, or may: such an action runs after the press that started it is answered.
// `title` is the title of the workspace action a "workspace.perform" item runs: a feature's action asks
// when its title ends with an ellipsis, the menus' mark of an item that asks for more before it acts.
bool asksInADialog(std::string_view action, std::string_view title = {});

// Other words users search the command palette with for a menu action ("remove row" for
// format.deleteRows); empty for actions their title describes well enough.
std::string_view searchWords(std::string_view action);

// The number formats of Format > Number Format: title and code.
struct NumberFormatEntry {
    std::string_view title, code;
};
const std::vector<NumberFormatEntry>& numberFormats();

}  // namespace MainMenu

}  // namespace ZelkVedur
