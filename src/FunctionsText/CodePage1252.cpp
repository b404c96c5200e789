/*
 * Maps codes to characters and back through one shared table: character indexes it for codes 128
 * to 159, code searches it, so 0x20AC gives 128.
 */
#include "FunctionsText/CodePage1252.hpp"

namespace FunctionsText::CodePage1252 {

char32_t character(int code) noexcept {
    if (code >= 128 && code <= 159) return table[static_cast<std::size_t>(code - 128)];
    return static_cast<char32_t>(code);
}

int code(char32_t scalar) noexcept {
    if (scalar < 128 || (scalar >= 160 && scalar <= 255)) return static_cast<int>(scalar);
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == scalar) return 128 + static_cast<int>(i);
    return 63;
}

}  // namespace FunctionsText::CodePage1252
