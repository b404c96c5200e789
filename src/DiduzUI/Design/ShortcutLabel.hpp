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

}  // namespace DiduzUI
