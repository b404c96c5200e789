/*
 * Measures nesting with a plain scan of the characters, and parses only text that stays within the
 * limit.
 */
#include "HalyxAgents/Tools/JsonText.hpp"

#include <algorithm>

namespace HalyxAgents {

int jsonNestingDepth(std::string_view text) noexcept {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> parseJSONText(std::string_view text, int maxDepth) {
    // A depth equal to maxDepth passes: {"a":[1]} has depth 2, so a limit of 2 accepts it and 1
    // refuses it.
    if (jsonNestingDepth(text) > maxDepth) return std::nullopt;
    try {
        auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
        if (j.is_discarded()) return std::nullopt;
        return j;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace HalyxAgents
