/*
 * Answers from the shared key table which shortcut an action has and which keys are taken outside
 * cell editing.
 */
#include "Shell/KeyShortcuts.hpp"

#include "DiduzUI/Shell/KeyTable.hpp"

namespace ZelkVedur {

std::optional<std::string> keyShortcut(std::string_view actionID) { return DiduzUI::shortcutFor(actionID); }

std::set<std::string> boundKeys() {
    std::set<std::string> keys;
    for (const auto& row : DiduzUI::keyTable()) {
        if (row.scope == DiduzUI::KeyScope::editing) continue;
        // An empty text means the row has no such key; the set merges keys that several rows
        // share.
        for (std::string_view k : {row.shortcut, row.alternate})
            if (!k.empty()) keys.emplace(k);
    }
    return keys;
}

}  // namespace ZelkVedur
