#pragma once

// Unicode whitespace (the White_Space property, newlines included) at the ends of UTF-8 text.

#include <string_view>

namespace Platform {

bool isWhiteSpace(char32_t cp) noexcept;
// The text without the whitespace code points at its start, at its end, or at both ends. A byte that
// starts no well-formed sequence is not whitespace.
std::string_view trimLeadingWhitespace(std::string_view text) noexcept;
std::string_view trimTrailingWhitespace(std::string_view text) noexcept;
inline std::string_view trimWhitespace(std::string_view text) noexcept {
    return trimTrailingWhitespace(trimLeadingWhitespace(text));
}

}  // namespace Platform
