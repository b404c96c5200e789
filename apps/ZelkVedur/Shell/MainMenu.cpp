/*
 * Builds the menu bar as a tree of plain items and answers, for one action id at a time, whether
 * it is enabled, checked or retitled. A builder looks up keys for fixed items and records them in
 * one shared set, which starts with the reserved keys; workspace actions then claim from what is
 * left, so the order in which items are created decides who gets a shortcut, not their place in
 * the bar. The finished tree can be written out as JSON or flattened to its action items. Enabling
 * depends only on the action id and the context passed in, not on the tree.
 */
#include "Shell/MainMenu.hpp"

#include <algorithm>
#include <map>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Grid/GridCommands.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace ZelkVedur::MainMenu {

namespace {

using Kind = MenuItem::Kind;

// Lives for one build() call: it refers to the caller's lookup without copying it, and its set of
// claimed keys grows as items are made. Moving an item's creation before or after the workspace
// items can therefore change which action ends up with a shortcut.
struct Builder {
    const ShortcutLookup& shortcutFor;
    std::set<std::string> claimed;  // every shortcut handed out so far

    // Makes a fixed item, whose action id alone says what to do and is also the key for its
    // shortcut. Fixed items take their keys without asking whether these are claimed; recording
    // them is what makes a later workspace action with the same keys go without.
    MenuItem item(std::string title, std::string action, bool checkable = false) {
        MenuItem m;
        m.title = std::move(title);
        m.action = std::move(action);
        m.checkable = checkable;
        // Calling an empty std::function throws, so a caller with no key table gets a bar whose
        // fixed items have no shortcuts.
        if (shortcutFor)
            if (auto keys = shortcutFor(m.action)) {
                m.shortcut = *keys;
                claimed.insert(*keys);
            }
        return m;
    }
    // Makes an item that shares its action id with others and is told apart by its id, such as the
    // panes or number formats. It does not consult the key table, since a lookup by action alone
    // would give the whole family the same keys.
    MenuItem withID(std::string title, std::string action, std::string id) {
        MenuItem m;
        m.title = std::move(title);
        m.action = std::move(action);
        m.id = std::move(id);
        return m;
    }
    static MenuItem menu(std::string title, std::vector<MenuItem> items) {
        MenuItem m;
        m.kind = Kind::submenu;
        m.title = std::move(title);
        m.items = std::move(items);
        return m;
    }
    // Appends one group's workspace actions to a menu under construction, in the order the
    // workspace returns them. An action that loses its keys still gets its item, only without a
    // shortcut.
    void workspaceItems(const DiduzUI::Workspace& w, DiduzUI::WorkspaceAction::Group group, std::vector<MenuItem>& into) {
        for (const auto& a : w.actions(group)) {
            MenuItem m = withID(a.title, "workspace.perform", a.id);
            // The insert both tests and claims the keys. If two actions ask for Ctrl+Shift+K, the
            // first insert succeeds and sets the shortcut; the second finds the text present and
            // leaves its item without one.
            if (auto keys = workspaceShortcut(a); keys && claimed.insert(*keys).second) m.shortcut = *keys;
            into.push_back(std::move(m));
        }
    }
};

}  // namespace

// An action with no shortcut, or with one whose key is empty, gives nothing, so no text made of
// modifiers alone can be claimed.
std::optional<std::string> workspaceShortcut(const DiduzUI::WorkspaceAction& action) {
    if (!action.shortcut || action.shortcut->key.empty()) return std::nullopt;
    namespace K = DiduzUI::KeyModifier;
    // Command is added before the text is built, so a shortcut declared as shift and "k" becomes
    // "Ctrl+Shift+K", and one with no modifiers becomes "Ctrl+K".
    const std::uint32_t m = action.shortcut->modifiers | K::command;
    std::string text;
    // The modifiers go in a fixed order because claimed keys are compared as whole strings: the
    // same combination must give the same text, or two items could hold the same keys unnoticed.
    if (m & K::control) text += "Meta+";
    if (m & K::command) text += "Ctrl+";
    if (m & K::option) text += "Alt+";
    if (m & K::shift) text += "Shift+";
    std::string key = action.shortcut->key;
    // The cast to unsigned char matters: toupper is undefined for negative values, which the bytes
    // of a non-ASCII key can be where char is signed.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text + key;
}

bool asksInADialog(std::string_view action, std::string_view title) {
    // Workspace actions all share one action id, so only the title can tell them apart. The test
    // is for the single ellipsis character; a title ending in three dots does not count.
    if (action == "workspace.perform") return title.ends_with("\u2026");
    // Fixed actions are judged by id alone and the title is ignored. An id that is not listed
    // counts as not asking, so a new fixed action that opens a modal dialog needs an entry here.
    static const std::set<std::string_view, std::less<>> asking = {
        "file.open",         "file.close",      "file.save",       "file.saveAs",
        "file.revert",       "file.exportXLSX", "file.exportXLSM", "file.exportODS",
        "file.exportCSV",    "file.exportTSV",  "file.exportJSON", "file.exportPDF",
        "file.exportPDFAll", "file.print",      "app.quit",        "app.about",
    };
    return asking.contains(action);
}

// The result is a view of a string literal, so it stays valid for the life of the program. The ids
// must match those used in build() exactly; a renamed action quietly loses its words.
std::string_view searchWords(std::string_view action) {
    static const std::map<std::string_view, std::string_view, std::less<>> words = {
        {"file.new", "new workbook blank spreadsheet create"},
        {"file.newFromTemplate", "template gallery"},
        {"file.open", "open file load import"},
        {"file.close", "close window"},
        {"file.save", "save write store"},
        {"file.saveAs", "save as copy rename file"},
        {"file.revert", "revert discard changes"},
        {"file.exportXLSX", "export xlsx excel"},
        {"file.exportXLSM", "export xlsm macro"},
        {"file.exportODS", "export ods opendocument"},
        {"file.exportCSV", "export csv comma"},
        {"file.exportTSV", "export tsv tab"},
        {"file.exportJSON", "export json"},
        {"file.exportPDF", "export pdf"},
        {"file.exportPDFAll", "export pdf all sheets"},
        {"file.pageSetup", "page setup paper margins orientation"},
        {"file.print", "print printer"},
        {"app.quit", "quit exit"},
        {"edit.undo", "undo take back revert last"},
        {"edit.redo", "redo again repeat"},
        {"edit.cut", "cut"},
        {"edit.copy", "copy"},
        {"edit.paste", "paste"},
        {"edit.pasteValues", "paste values only"},
        {"edit.pasteFormulas", "paste formulas only"},
        {"edit.pasteFormats", "paste formats formatting only"},
        {"edit.pasteTransposed", "paste transpose"},
        {"edit.delete", "delete clear contents erase"},
        {"edit.clearAll", "clear all contents formats erase"},
        {"edit.clearFormats", "clear formats remove formatting"},
        {"edit.selectAll", "select all"},
        {"edit.fillDown", "fill down copy down"},
        {"edit.fillRight", "fill right copy right"},
        {"edit.goTo", "go to jump cell reference"},
        {"app.settings", "settings preferences options"},
        {"view.commandPalette", "command palette"},
        {"view.toggleFormulas", "show formulas view formulas"},
        {"view.fullScreen", "full screen"},
        {"insert.rows", "insert row add row new row"},
        {"insert.columns", "insert column add column new column"},
        {"insert.diduz", "insert sheet add sheet new sheet"},
        {"format.bold", "bold strong"},
        {"format.italic", "italic"},
        {"format.underline", "underline"},
        {"format.numberFormat", "number format"},
        {"format.merge", "merge cells unmerge"},
        {"format.freeze", "freeze panes lock rows columns"},
        {"format.unfreeze", "unfreeze panes unlock"},
        {"format.deleteRows", "delete row remove row"},
        {"format.hideRows", "hide row"},
        {"format.unhideRows", "unhide row show row"},
        {"format.deleteColumns", "delete column remove column"},
        {"format.hideColumns", "hide column"},
        {"format.unhideColumns", "unhide column show column"},
        {"diduz.rename", "rename sheet"},
        {"diduz.duplicate", "duplicate sheet copy sheet"},
        {"diduz.delete", "delete sheet remove sheet"},
        {"diduz.next", "next sheet"},
        {"diduz.previous", "previous sheet"},
        {"data.sortAscending", "sort ascending a to z"},
        {"data.sortDescending", "sort descending z to a"},
        {"tools.recalculate", "recalculate calculate now"},
        {"window.minimize", "minimize"},
        {"help.show", "help manual"},
        {"app.about", "about version"},
    };
    const auto it = words.find(action);
    return it == words.end() ? std::string_view() : it->second;
}

// build() turns each row into an item of the Number Format submenu, with the code as the item's
// id. The code is thus what reaches the dispatcher, and changing a title does not change the
// format applied.
const std::vector<NumberFormatEntry>& numberFormats() {
    static const std::vector<NumberFormatEntry> table = {
        {"General", "General"}, {"Number", "#,##0.00"},       {"Currency", "$#,##0.00"}, {"Percent", "0.00%"},
        {"Scientific", "0.00E+00"}, {"Date", "yyyy-mm-dd"}, {"Time", "hh:mm:ss"},        {"Text", "@"},
    };
    return table;
}

// Creates the fixed items of the menus first, then lets the workspace actions claim keys, and only
// then assembles the later part of the bar. Insert, Data, Analyze and Tools stay separate vectors
// until their workspace items have been appended.
std::vector<MenuItem> build(const DiduzUI::Workspace& w, const ShortcutLookup& shortcutFor, std::optional<MenuItem> aiMenu,
                            std::set<std::string> reserved) {
    using Group = DiduzUI::WorkspaceAction::Group;
    using Placement = DiduzUI::WorkspacePane::Placement;
    // Reserved keys count as claimed from the start, so a workspace action asking for one of them
    // is listed without a shortcut.
    Builder b{shortcutFor, std::move(reserved)};
    const MenuItem sep = MenuItem::separator();
    std::vector<MenuItem> bar;

    // Filled by hand because its kind is not a plain submenu: the kind marks where recent files
    // belong, and the only item supplied here is the one that clears them.
    MenuItem recent;
    recent.kind = Kind::recentDocuments;
    recent.title = "Open Recent";
    recent.items = {b.item("Clear Menu", "file.clearRecent")};
    std::vector<MenuItem> exportItems = {
        b.item("Excel Workbook (.xlsx)…", "file.exportXLSX"),
        b.item("Excel Macro-Enabled Workbook (.xlsm)…", "file.exportXLSM"),
        b.item("OpenDocument Spreadsheet (.ods)…", "file.exportODS"),
        b.item("CSV — Active Sheet…", "file.exportCSV"),
        b.item("TSV — Active Sheet…", "file.exportTSV"),
        b.item("JSON — Active Sheet…", "file.exportJSON"),
        sep,
        b.item("PDF — Active Sheet…", "file.exportPDF"),
        b.item("PDF — All Sheets…", "file.exportPDFAll"),
    };
    bar.push_back(Builder::menu("File", {b.item("New", "file.new"), b.item("New from Template…", "file.newFromTemplate"),
                                         b.item("Open…", "file.open"), recent, sep, b.item("Close", "file.close"),
                                         b.item("Save", "file.save"), b.item("Save As…", "file.saveAs"),
                                         b.item("Revert To Saved", "file.revert"), sep,
                                         Builder::menu("Export To", std::move(exportItems)),
                                         b.item("Import Report…", "file.importReport"), sep,
                                         b.item("Page Setup…", "file.pageSetup"), b.item("Print…", "file.print"), sep,
                                         b.item("Quit", "app.quit")}));

    bar.push_back(Builder::menu(
        "Edit", {b.item("Undo", "edit.undo"), b.item("Redo", "edit.redo"), sep, b.item("Cut", "edit.cut"), b.item("Copy", "edit.copy"),
                 b.item("Paste", "edit.paste"),
                 Builder::menu("Paste Special", {b.item("Values", "edit.pasteValues"), b.item("Formulas", "edit.pasteFormulas"),
                                                 b.item("Formatting", "edit.pasteFormats"), b.item("Transposed", "edit.pasteTransposed")}),
                 b.item("Delete", "edit.delete"),
                 Builder::menu("Clear", {b.item("All", "edit.clearAll"), b.item("Formatting", "edit.clearFormats")}),
                 b.item("Select All", "edit.selectAll"), sep, b.item("Fill Down", "edit.fillDown"), b.item("Fill Right", "edit.fillRight"),
                 sep, b.item("Find and Replace…", "edit.find"), b.item("Go To…", "edit.goTo"), sep,
                 b.item("Settings…", "app.settings")}));

    // Created well before it is added to the bar, so that the keys of View are recorded before the
    // workspace actions claim theirs, although View stands after Tools.
    std::vector<MenuItem> view = {b.item("Show Navigator", "view.toggleSidebar", true),
                                  b.item("Show Inspector", "view.toggleInspector", true),
                                  b.item("Show Bottom Pane", "view.toggleBottomPane", true),
                                  b.item("Command Palette…", "view.commandPalette"),
                                  b.item("Show Formulas", "view.toggleFormulas", true),
                                  sep,
                                  b.item("Zoom In", "view.zoomIn"),
                                  b.item("Zoom Out", "view.zoomOut"),
                                  b.item("Actual Size", "view.zoomActual"),
                                  sep,
                                  b.item("Back to Sheet", "view.backToDiduz")};
    // The separator is added only along with studios, so without them View does not show two
    // separators in a row before Enter Full Screen.
    if (const auto studios = w.panes(Placement::studio); !studios.empty()) {
        view.push_back(sep);
        for (const auto& p : studios) view.push_back(b.withID(p.plainTitle, "view.openStudio", p.id));
    }
    // An empty pane list adds no submenu at all, here and for the inspector below, so the user
    // never opens an empty Navigator or Inspector menu.
    if (const auto sidebars = w.panes(Placement::sidebar); !sidebars.empty()) {
        std::vector<MenuItem> panes;
        for (const auto& p : sidebars) panes.push_back(b.withID(p.plainTitle, "view.openSidebarPane", p.id));
        view.push_back(Builder::menu("Navigator", std::move(panes)));
    }
    if (const auto inspectors = w.panes(Placement::inspector); !inspectors.empty()) {
        std::vector<MenuItem> panes;
        for (const auto& p : inspectors) panes.push_back(b.withID(p.plainTitle, "view.openInspectorPane", p.id));
        view.push_back(Builder::menu("Inspector", std::move(panes)));
    }
    view.push_back(sep);
    view.push_back(b.item("Enter Full Screen", "view.fullScreen", true));

    std::vector<MenuItem> insert = {b.item("Rows", "insert.rows"), b.item("Columns", "insert.columns"),
                                    b.item("Sheet", "insert.diduz"), sep};
    std::vector<MenuItem> numberItems;
    for (const auto& f : numberFormats()) numberItems.push_back(b.withID(std::string(f.title), "format.numberFormat", std::string(f.code)));
    std::vector<MenuItem> format = {
        b.item("Bold", "format.bold"),
        b.item("Italic", "format.italic"),
        b.item("Underline", "format.underline"),
        sep,
        Builder::menu("Number Format", std::move(numberItems)),
        b.item("Merge or Unmerge Cells", "format.merge"),
        sep,
        b.item("Freeze Panes at Selection", "format.freeze"),
        b.item("Unfreeze Panes", "format.unfreeze"),
        sep,
        Builder::menu("Rows", {b.item("Delete", "format.deleteRows"), b.item("Hide", "format.hideRows"), b.item("Unhide", "format.unhideRows")}),
        Builder::menu("Columns",
                      {b.item("Delete", "format.deleteColumns"), b.item("Hide", "format.hideColumns"), b.item("Unhide", "format.unhideColumns")}),
        Builder::menu("Sheet", {b.item("Rename…", "diduz.rename"), b.item("Duplicate", "diduz.duplicate"),
                                b.item("Delete", "diduz.delete"), b.item("Next Sheet", "diduz.next"),
                                b.item("Previous Sheet", "diduz.previous")}),
    };
    std::vector<MenuItem> data = {b.item("Sort Ascending", "data.sortAscending"), b.item("Sort Descending", "data.sortDescending"), sep};
    // Has no fixed items, so it stays empty unless the workspace has actions in this group; that
    // emptiness later decides whether the menu appears.
    std::vector<MenuItem> analyze;
    std::vector<MenuItem> tools = {b.item("Recalculate Everything", "tools.recalculate"), sep};
    // Window and Help are built here although they come last in the bar, because their keys too
    // must be recorded before the workspace actions make their claims.
    MenuItem window = Builder::menu("Window", {b.item("Minimize", "window.minimize"), b.item("Zoom", "window.zoom"), sep,
                                               b.item("Bring All to Front", "window.bringAllToFront")});
    MenuItem help = Builder::menu("Help", {b.item("Zelk Vedur Help", "help.show"), b.item("About Zelk Vedur", "app.about")});
    // Claims in menu order, after every fixed item has taken its keys.
    b.workspaceItems(w, Group::insert, insert);
    b.workspaceItems(w, Group::data, data);
    b.workspaceItems(w, Group::analyze, analyze);
    b.workspaceItems(w, Group::tools, tools);
    tools.insert(tools.end(), {sep, b.item("Automation & API Settings…", "tools.automationSettings"),
                               b.item("Stop Automation API Now", "tools.stopAutomationAPI")});

    // The vectors are moved into the bar, so anything meant for these menus has to be appended
    // above this point.
    bar.push_back(Builder::menu("Insert", std::move(insert)));
    bar.push_back(Builder::menu("Format", std::move(format)));
    bar.push_back(Builder::menu("Data", std::move(data)));
    if (!analyze.empty()) bar.push_back(Builder::menu("Analyze", std::move(analyze)));
    bar.push_back(Builder::menu("Tools", std::move(tools)));
    bar.push_back(Builder::menu("View", std::move(view)));
    // The menu is taken as it was handed in: its items do not pass through the builder, so their
    // keys are not recorded here.
    if (aiMenu) bar.push_back(std::move(*aiMenu));
    bar.push_back(std::move(window));
    bar.push_back(std::move(help));
    return bar;
}

// Returns a reference to one function-local static, so assigning through it installs the lookup
// for the whole program, and it exists from the first call whatever the order of static
// initialisation. It starts empty; test it before calling, since an empty function throws.
std::function<std::string(const std::string&)>& stepAuthorName() {
    static std::function<std::string(const std::string&)> name;
    return name;
}

// The first matching rule wins, so the order is part of the behaviour: actions that need no
// document come first, then the missing document, then an open cell edit, then the rules for
// single actions. While a cell is edited, Show Formulas is disabled as a grid command would be but
// keeps its check mark, so the mark does not flicker off during typing.
MenuState validate(std::string_view action, const MenuContext& c) {
    static const std::set<std::string_view, std::less<>> always = {
        "file.new", "file.newFromTemplate", "file.open", "file.clearRecent", "app.quit",
        "app.settings", "help.show", "app.about", "window.bringAllToFront", "tools.automationSettings",
        "ai.perform"};  // the AI feature validates each of its items itself
    if (always.contains(action)) return {};
    // The kill switch needs no document: it is there while the API is starting or running.
    if (action == "tools.stopAutomationAPI") return MenuState{c.apiActive, std::nullopt};
    // From here on a document exists, so the rules below need not test for one. Without it,
    // toggles lose their check marks as well.
    if (!c.hasDocument) return MenuState{false, std::nullopt};
    // Every command of the grid is off while a cell is edited (the editor keeps its own keys).
    if (c.editing && DiduzUI::gridActionFor(action)) return MenuState{false, action == "view.toggleFormulas" ? std::optional(c.showFormulas) : std::nullopt};
    if (action == "view.toggleFormulas") return MenuState{true, c.showFormulas};
    if (action == "view.toggleSidebar") return MenuState{true, c.showSidebar};
    if (action == "view.toggleInspector") return MenuState{true, c.inspectorShown};
    if (action == "view.toggleBottomPane") return MenuState{true, c.bottomShown};
    if (action == "view.backToDiduz") return MenuState{c.studioShown, std::nullopt};
    if (action == "file.importReport") return MenuState{c.hasImportIssues, std::nullopt};
    // Keeps the last sheet from being deleted: with one sheet the item is off, with two it is on.
    if (action == "diduz.delete") return MenuState{c.sheetCount > 1, std::nullopt};
    // Both are needed: without a file there is nothing to go back to, and without edits nothing to
    // discard.
    if (action == "file.revert") return MenuState{c.hasFile && c.edited, std::nullopt};
    // Undo and Redo name the step they act on, as the step's undo label says ("Undo Typing"), and the
    // program that made it when it was not the user ("Undo Write cells by rw"): the history is shared,
    // and the user's Ctrl+Z may take back a client's change first.
    const auto stepTitle = [](std::string_view verb, bool can, const std::optional<std::string>& label,
                              const std::string& author) {
        // The verb becomes part of the translation key, giving "Undo", "Undo %@" or "Undo %@ by
        // %@", so a translation can order the whole phrase its own way. The label is translated
        // before it is put in; the author is a name and goes in unchanged.
        const std::string v(verb);
        // A label is ignored when the step is not available, so a disabled item reads plain "Undo"
        // and not the name of an old step.
        if (!can || !label) return DiduzUI::L(v);
        if (author.empty()) return DiduzUI::L(v + " %@", {DiduzUI::L(*label)});
        return DiduzUI::L(v + " %@ by %@", {DiduzUI::L(*label), author});
    };
    if (action == "edit.undo") return MenuState{c.canUndo, std::nullopt, stepTitle("Undo", c.canUndo, c.undoLabel, c.undoAuthor)};
    if (action == "edit.redo") return MenuState{c.canRedo, std::nullopt, stepTitle("Redo", c.canRedo, c.redoLabel, c.redoAuthor)};
    // An action without a rule of its own is enabled whenever a document is open, and so is an
    // unknown id; an action that depends on more needs a rule above.
    return {};
}

namespace {
// Writes one item and, through recursion, everything below it. Absent shortcuts, ids and actions
// are left out instead of written as null, and the ordered JSON type keeps the keys in the order
// they are set here.
nlohmann::ordered_json describe(const MenuItem& m) {
    nlohmann::ordered_json j;
    if (m.kind == Kind::separator) {
        j["separator"] = true;
        return j;
    }
    j["title"] = m.title;
    if (m.shortcut) j["shortcut"] = *m.shortcut;
    if (!m.action.empty()) j["action"] = m.action;
    if (m.id) j["id"] = *m.id;
    // Decided by kind and not by whether there are items, so an empty submenu still has an "items"
    // array and a reader can tell it from an action.
    if (m.kind == Kind::submenu || m.kind == Kind::recentDocuments) {
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (const auto& i : m.items) items.push_back(describe(i));
        j["items"] = items;
    }
    return j;
}

// Adds an item before its children, which gives the order of the menus read from top to bottom.
// Submenus and separators are not added themselves, but the items inside a submenu are.
void collect(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out) {
    for (const auto& m : items) {
        if (m.kind == Kind::action) out.push_back(&m);
        collect(m.items, out);
    }
}
}  // namespace

// The language is fixed because titles are written as the tree holds them, without translation
// here.
nlohmann::ordered_json dump(const std::vector<MenuItem>& bar) {
    nlohmann::ordered_json menus = nlohmann::ordered_json::array();
    for (const auto& m : bar) menus.push_back(describe(m));
    nlohmann::ordered_json out;
    out["language"] = "en";
    out["menus"] = menus;
    return out;
}

// The pointers refer to items inside the given bar. They dangle once it is destroyed or its
// vectors change, so keep the bar alive and never pass a temporary whose result is used later.
std::vector<const MenuItem*> actionItems(const std::vector<MenuItem>& bar) {
    std::vector<const MenuItem*> out;
    collect(bar, out);
    return out;
}

}  // namespace ZelkVedur::MainMenu
