#include "DiduzUI/Shell/KeyTable.hpp"

#include <array>

namespace DiduzUI {

namespace {

using enum KeyScope;

// The menu rows follow the menus top to bottom. Where the original key held Control and Command
// (Show Navigator, Enter Full Screen) Control became Alt, and Go To (Control alone) became Ctrl+G; the sheet
// moves take the Ctrl+PgDown/PgUp of other spreadsheets, recalculation F9, help F1. The application's
// Hide and Hide Others have no counterpart on a Linux desktop (the window manager minimises), so they
// keep their rows without a key.
constexpr KeyBinding table[] = {
    {"app.settings", "Settings…", "Ctrl+,", "", window},
    {"app.hide", "Hide Zelk Vedur", "", "", window},
    {"app.hideOthers", "Hide Others", "", "", window},
    {"app.quit", "Quit Zelk Vedur", "Ctrl+Q", "", window},

    {"file.new", "New", "Ctrl+N", "", window},
    {"file.newFromTemplate", "New from Template…", "Ctrl+Shift+N", "", window},
    {"file.open", "Open…", "Ctrl+O", "", window},
    {"file.close", "Close", "Ctrl+W", "", window},
    {"file.save", "Save…", "Ctrl+S", "", window},
    {"file.saveAs", "Save As…", "Ctrl+Shift+S", "", window},
    {"file.duplicate", "Duplicate", "", "", window},
    {"file.exportPDF", "PDF — Active Sheet…", "Ctrl+Shift+E", "", window},
    {"file.pageSetup", "Page Setup…", "Ctrl+Shift+P", "", window},
    {"file.print", "Print…", "Ctrl+P", "", window},

    {"edit.undo", "Undo", "Ctrl+Z", "", window},
    {"edit.redo", "Redo", "Ctrl+Shift+Z", "Ctrl+Y", window},
    {"edit.cut", "Cut", "Ctrl+X", "", grid},
    {"edit.copy", "Copy", "Ctrl+C", "", grid},
    {"edit.paste", "Paste", "Ctrl+V", "", grid},
    {"edit.pasteValues", "Values", "Ctrl+Shift+V", "", grid},
    {"edit.pasteFormats", "Formatting", "Ctrl+Alt+V", "", grid},
    {"edit.selectAll", "Select All", "Ctrl+A", "", grid},
    {"edit.fillDown", "Fill Down", "Ctrl+D", "", grid},
    {"edit.fillRight", "Fill Right", "Ctrl+R", "", grid},
    {"edit.find", "Find and Replace…", "Ctrl+F", "Ctrl+H", window},
    {"edit.goTo", "Go To…", "Ctrl+G", "", window},

    {"format.bold", "Bold", "Ctrl+B", "", grid},
    {"format.italic", "Italic", "Ctrl+I", "", grid},
    {"format.underline", "Underline", "Ctrl+U", "", grid},
    {"format.strikethrough", "Strikethrough", "Ctrl+Shift+X", "", grid},
    {"format.merge", "Merge or Unmerge Cells", "Ctrl+Alt+M", "", grid},

    {"diduz.rename", "Rename…", "Ctrl+Alt+R", "", window},
    {"diduz.next", "Next Sheet", "Ctrl+PgDown", "", window},
    {"diduz.previous", "Previous Sheet", "Ctrl+PgUp", "", window},

    {"tools.recalculate", "Recalculate Everything", "F9", "", window},

    {"view.toggleSidebar", "Show Navigator", "Ctrl+Alt+S", "", window},
    {"view.toggleInspector", "Show Inspector", "Ctrl+Alt+I", "", window},
    {"view.toggleBottomPane", "Show Bottom Pane", "Ctrl+Alt+B", "", window},
    {"view.commandPalette", "Command Palette…", "Ctrl+K", "", window},
    {"view.toggleFormulas", "Show Formulas", "Ctrl+`", "", window},
    {"view.zoomIn", "Zoom In", "Ctrl++", "Ctrl+=", window},
    {"view.zoomOut", "Zoom Out", "Ctrl+-", "", window},
    {"view.zoomActual", "Actual Size", "Ctrl+0", "", window},
    {"view.fullScreen", "Enter Full Screen", "Ctrl+Alt+F", "F11", window},
    {"view.toggleAI", "AI Assistant", "Ctrl+Shift+A", "", window},

    {"window.minimize", "Minimize", "Ctrl+M", "", window},
    {"help.show", "Zelk Vedur Help", "F1", "", window},

    // The grid's own shortcuts besides the menus' (its cursor, editing and deleting keys are key handling).
    {"grid.insertToday", "Insert Today's Date", "Ctrl+;", "", grid},
    {"grid.selectColumns", "Select Columns", "Ctrl+Space", "Ctrl+Shift+Space", grid},
    {"grid.selectRows", "Select Rows", "Shift+Space", "", grid},

    // The editors' keys.
    {"editing.commitDown", "Enter and Move Down", "Return", "Enter", editing},
    {"editing.commitUp", "Enter and Move Up", "Shift+Return", "Shift+Enter", editing},
    {"editing.commitFill", "Enter in Selection", "Ctrl+Return", "Ctrl+Enter", editing},
    {"editing.lineBreak", "Line Break", "Alt+Return", "Alt+Enter", editing},
    {"editing.commitRight", "Enter and Move Right", "Tab", "", editing},
    {"editing.commitLeft", "Enter and Move Left", "Shift+Tab", "Shift+Backtab", editing},
    {"editing.cancel", "Cancel Editing", "Esc", "", editing},
};

// Desktop keys that a window never sees or should not take: window switching and closing, the run
// and menu dialogs, workspace moves, screen locking, terminals, virtual terminals and the X server's
// own keys, screenshots.
constexpr std::string_view desktop[] = {
    "Alt+Tab", "Alt+Shift+Tab", "Alt+`", "Alt+Esc", "Alt+F1", "Alt+F2", "Alt+F3", "Alt+F4", "Alt+F5", "Alt+F7",
    "Alt+F8", "Alt+F9", "Alt+F10", "Alt+Space", "Ctrl+Esc", "Ctrl+Alt+Del", "Ctrl+Alt+Backspace", "Ctrl+Alt+T",
    "Ctrl+Alt+L", "Ctrl+Alt+D", "Ctrl+Alt+Esc", "Ctrl+Alt+Tab", "Ctrl+Alt+Left", "Ctrl+Alt+Right", "Ctrl+Alt+Up",
    "Ctrl+Alt+Down", "Ctrl+Alt+Shift+Left", "Ctrl+Alt+Shift+Right", "Ctrl+Alt+Shift+Up", "Ctrl+Alt+Shift+Down",
    "Ctrl+Alt+F1", "Ctrl+Alt+F2", "Ctrl+Alt+F3", "Ctrl+Alt+F4", "Ctrl+Alt+F5", "Ctrl+Alt+F6", "Ctrl+Alt+F7",
    "Ctrl+Alt+F8", "Ctrl+F1", "Ctrl+F2", "Ctrl+F3", "Ctrl+F4", "Print", "Alt+Print", "Shift+Print", "Ctrl+Print",
};

}  // namespace

std::string_view toString(KeyScope scope) {
    static constexpr std::array<std::string_view, 3> names{"window", "grid", "editing"};
    return names[static_cast<std::size_t>(scope)];
}

std::span<const KeyBinding> keyTable() { return table; }

std::span<const std::string_view> reservedDesktopKeys() { return desktop; }

const KeyBinding* keyBinding(std::string_view action) {
    for (const KeyBinding& row : table)
        if (row.action == action) return &row;
    return nullptr;
}

std::optional<std::string> shortcutFor(std::string_view action) {
    const KeyBinding* row = keyBinding(action);
    if (!row || row->shortcut.empty()) return std::nullopt;
    return std::string(row->shortcut);
}

const KeyBinding* actionForKey(std::string_view shortcut, KeyScope scope) {
    if (shortcut.empty()) return nullptr;
    const KeyBinding* fallback = nullptr;
    for (const KeyBinding& row : table) {
        if (row.shortcut != shortcut && row.alternate != shortcut) continue;
        if (row.scope == scope) return &row;
        if (row.scope == KeyScope::window && !fallback) fallback = &row;
    }
    return fallback;
}

}  // namespace DiduzUI
