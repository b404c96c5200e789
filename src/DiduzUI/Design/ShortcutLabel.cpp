/*
 * Rewrites modifier symbols into key names, either for a bare shortcut or for those found in
 * parentheses within a longer text.
 */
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
    // Passes repeat until one strips nothing, since symbols may come in any order. For "⇧⌘Z" the
    // first pass takes ⇧, the second ⌘, the third nothing, leaving "Z" and the label
    // "Ctrl+Shift+Z".
    while (found && !rest.empty()) {
        found = false;
        for (std::size_t i = 0; i < modifiers.size(); ++i) {
            if (rest.starts_with(modifiers[i].first)) {
                held[i] = true;
                // Symbols take several bytes in UTF-8, so the whole length of the match is
                // removed.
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

std::string withShortcutLabels(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t open = text.find('(');
        const std::size_t close = open == std::string_view::npos ? open : text.find(')', open);
        // An unclosed parenthesis ends the loop, and the remaining text is appended unchanged
        // below.
        if (close == std::string_view::npos) break;
        const std::string_view inside = text.substr(open + 1, close - open - 1);
        out += text.substr(0, open + 1);
        out += shortcutLabel(inside);  // unchanged unless it starts with a modifier symbol
        out += ')';
        text.remove_prefix(close + 1);
    }
    return out + std::string(text);
}

}  // namespace DiduzUI
