#pragma once

// Counting and cutting texts in user-perceived characters, the unit of every limit the agent engine
// shows to a model or a user.

#include <cstddef>
#include <string>
#include <string_view>

namespace HalyxAgents {

struct CharacterCut {
    std::string prefix;      // the first `limit` characters (the whole text when it fits)
    std::size_t count = 0;   // characters of the whole text
    bool cut = false;        // whether prefix is shorter than the text
};

CharacterCut cutCharacters(std::string_view text, std::size_t limit);
// The first `limit` characters followed by "…" when the text is longer.
std::string ellipsized(std::string_view text, std::size_t limit);
// The text without leading and trailing white space and line breaks (Unicode White_Space).
std::string_view trimmed(std::string_view text);

}  // namespace HalyxAgents
