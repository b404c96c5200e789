/*
 * Recognises Unicode whitespace and strips it from either end of UTF-8 text, one decoded code
 * point at a time, returning views into the caller's bytes.
 */
#include "Platform/Text/Whitespace.hpp"

#include <unicode/uchar.h>

#include "Platform/Text/Unicode.hpp"

namespace Platform {

bool isWhiteSpace(char32_t cp) noexcept {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

std::string_view trimLeadingWhitespace(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        const char32_t cp = decodeUTF8(text, next);
        if (cp == 0xFFFD || !isWhiteSpace(cp)) break;
        i = next;
    }
    return text.substr(i);
}

std::string_view trimTrailingWhitespace(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;  // back to the lead byte of the last sequence
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t next = start;
        const char32_t cp = decodeUTF8(text, next);
        // The decoded sequence must reach exactly to the old end. For the bytes 20 80 the step
        // back lands on the space, which decodes to one byte only, so nothing is trimmed.
        if (next != end || cp == 0xFFFD || !isWhiteSpace(cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

}  // namespace Platform
