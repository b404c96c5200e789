#pragma once

// Keyboard shortcuts are written in the symbols of their definitions ("⇧⌘Z"); on this system the
// Command key is Ctrl, Option is Alt and Control is Meta, so what the interface shows is
// "Ctrl+Shift+Z".

#include <string>
#include <string_view>

namespace DiduzUI {

// The shortcut as shown: leading ⌘ ⌥ ⇧ ⌃ in any order become "Ctrl+", "Alt+", "Shift+" and "Meta+" (in
// that order), followed by the key as written. Text without those symbols comes back unchanged.
std::string shortcutLabel(std::string_view symbols);

// Help text with its shortcuts in parentheses shown the same way: "Bold (⌘B)" becomes "Bold (Ctrl+B)".
// Parentheses that do not start with a modifier symbol are left as they are.
std::string withShortcutLabels(std::string_view text);

}  // namespace DiduzUI
