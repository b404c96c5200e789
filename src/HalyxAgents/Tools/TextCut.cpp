#include "HalyxAgents/Tools/TextCut.hpp"

#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents {

CharacterCut cutCharacters(std::string_view text, std::size_t limit) {
    // Each grapheme takes at least one byte, so a text no longer than the limit in bytes fits.
    if (text.size() <= limit) return {std::string(text), Platform::graphemeCount(text), false};
    const auto bounds = Platform::graphemeBoundaries(text);
    const std::size_t count = bounds.size() - 1;
    if (count <= limit) return {std::string(text), count, false};
    return {std::string(text.substr(0, bounds[limit])), count, true};
}

std::string ellipsized(std::string_view text, std::size_t limit) {
    auto c = cutCharacters(text, limit);
    return c.cut ? c.prefix + "\u2026" : c.prefix;
}

}  // namespace HalyxAgents
