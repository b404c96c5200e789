#pragma once

// The parser's byte classes and the text operations it applies to pieces of a formula.

#include <string>
#include <string_view>

namespace DiduzCore::ParserText {

inline bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
inline bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
inline bool isIdentByte(unsigned char c) {
    return isLetter(c) || isDigit(c) || c == '.' || c == '?' || c == '\\' || c == '_' || c >= 0x80;
}
inline unsigned char upperAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

bool isAscii(std::string_view bytes);

// The bytes as text, with every invalid UTF-8 sequence replaced by U+FFFD.
std::string decodeText(std::string_view bytes);

// Upper case: ASCII directly, anything else by full Unicode case mapping.
std::string upperText(std::string_view s);

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Without leading and trailing Unicode space separators and tabs (line breaks stay), for structured
// reference specifiers.
std::string_view trimSpaces(std::string_view s);

// Every apostrophe followed by a byte is replaced by that byte; a lone apostrophe at the end stays.
std::string unescapeStructured(std::string_view s);

}  // namespace DiduzCore::ParserText
