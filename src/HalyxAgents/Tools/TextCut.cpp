/*
 * Finds the borders between characters in UTF-8 text and cuts only there, so limits count
 * characters, not bytes.
 */
#include "HalyxAgents/Tools/TextCut.hpp"

#include <unicode/uchar.h>

#include "Platform/Text/Unicode.hpp"

namespace HalyxAgents {

CharacterCut cutCharacters(std::string_view text, std::size_t limit) {
    // Each grapheme takes at least one byte, so a text no longer than the limit in bytes fits.
    if (text.size() <= limit) return {std::string(text), Platform::graphemeCount(text), false};
    const auto bounds = Platform::graphemeBoundaries(text);
    // The borders include both ends, so there is one more than characters. "héllo" with limit 2
    // has borders 0, 1, 3, 4, 5, 6: count is 5 and the prefix is the first 3 bytes.
    const std::size_t count = bounds.size() - 1;
    if (count <= limit) return {std::string(text), count, false};
    return {std::string(text.substr(0, bounds[limit])), count, true};
}

std::string ellipsized(std::string_view text, std::size_t limit) {
    auto c = cutCharacters(text, limit);
    return c.cut ? c.prefix + "\u2026" : c.prefix;
}

std::string_view trimmed(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!u_isUWhiteSpace(UChar32(Platform::decodeUTF8(text, next)))) break;
        start = next;
    }
    std::size_t end = start;
    for (std::size_t i = start; i < text.size();) {
        const bool space = u_isUWhiteSpace(UChar32(Platform::decodeUTF8(text, i)));
        // Moves only past characters that are not white space, so inner spaces stay and trailing
        // ones fall off.
        if (!space) end = i;
    }
    return text.substr(start, end - start);
}

}  // namespace HalyxAgents
