#pragma once

// The one table of the application's actions and their default keys. The menus, the palette, the
// tooltips and the window's key bindings all read it, so a key shown anywhere is the key that works.
//
// Keys are written as Qt's portable key-sequence text ("Ctrl+Shift+Z", "Ctrl+PgDown", "F9"), modifiers
// in the order Ctrl, Alt, Shift. The Command key of the original desktop is Ctrl here and Option is
// Alt; combinations that held Control and Command take a free Ctrl+Alt or Ctrl+Shift combination
// instead, because Linux desktops keep the Super (Meta) key for themselves. No row uses Meta.
//
// Scopes say where a key fires:
//   window  - anywhere in the workbook window (text fields keep their own editing keys first);
//   grid    - while the grid itself has the keyboard (not while a cell is edited);
//   editing - inside the in-cell editor or the formula field, handled by the editor's key handler.
// The window binds the window and grid rows; the editors handle the editing rows themselves.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace DiduzUI {

enum class KeyScope : std::uint8_t { window, grid, editing };
std::string_view toString(KeyScope scope);

struct KeyBinding {
    std::string_view action;     // stable id, "edit.undo"
    std::string_view title;      // English title, also the localisation key
    std::string_view shortcut;   // the default key, portable text; empty: no key on this desktop
    std::string_view alternate;  // a second key that does the same (Ctrl+Y for redo); often empty
    KeyScope scope = KeyScope::window;
};

// Every row, in menu order (application, file, edit, format, sheet, tools, view, window, help), then
// the grid's own keys and the editors' keys.
std::span<const KeyBinding> keyTable();

// The row of an action id, or null.
const KeyBinding* keyBinding(std::string_view action);

// The default key of an action (portable text); none for unknown actions and actions without a key.
std::optional<std::string> shortcutFor(std::string_view action);

// The action a key fires in a scope: an exact match of the portable text against the row's shortcut
// or alternate. Window rows also fire in the grid and editing scopes' places, so a lookup in grid or
// editing scope falls back to window rows. None when no row matches.
const KeyBinding* actionForKey(std::string_view shortcut, KeyScope scope);

// The keys that Linux desktops (GNOME, KDE Plasma, Xfce, the X server) commonly take for themselves,
// as portable text. An application binding one of them never receives it.
std::span<const std::string_view> reservedDesktopKeys();

}  // namespace DiduzUI
