#include "DiduzUI/Design/ShortcutLabel.hpp"

#include <array>
#include <utility>

namespace DiduzUI {

std::string shortcutLabel(std::string_view symbols) {
    // In the order the label lists them.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> modifiers{{
        {"\u2318", "Ctrl+"},   // ⌘ Command
        {"\u2325", "Alt+"},    // ⌥ Option
        {"\u21E7", "Shift+"},  // ⇧ Shift
        {"\u2303", "Meta+"},   // ⌃ Control
    }};
    std::array<bool, modifiers.size()> held{};
    std::string_view rest = symbols;
    bool found = true;
    while (found && !rest.empty()) {
        found = false;
        for (std::size_t i = 0; i < modifiers.size(); ++i) {
            if (rest.starts_with(modifiers[i].first)) {
                held[i] = true;
                rest.remove_prefix(modifiers[i].first.size());
                found = true;
            }
        }
    }
    std::string out;
    for (std::size_t i = 0; i < modifiers.size(); ++i)
        if (held[i]) out += modifiers[i].second;
    return out + std::string(rest);
}

}  // namespace DiduzUI
