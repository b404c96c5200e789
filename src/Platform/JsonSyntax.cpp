/*
 * Turns a parser's byte position into a line and column by walking the text before it, and tells
 * an empty or cut-off text from a malformed one.
 */
#include "Platform/JsonSyntax.hpp"

#include <algorithm>

namespace Platform::Json {

namespace {

bool blank(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

}  // namespace

std::string syntaxError(std::string_view text, std::size_t byte) {
    if (blank(text)) return "The text is empty.";
    const std::size_t stop = std::min(byte == 0 ? 0 : byte - 1, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < stop; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {  // a UTF-8 continuation byte belongs to the character before it
            ++column;
        }
    }
    const std::string where = "line " + std::to_string(line) + ", column " + std::to_string(column);
    // Nothing but blanks from the stopping point on also counts as a text that ended early.
    if (byte > text.size() || blank(text.substr(stop)))
        return "The text ends before its JSON is complete (" + where + ").";
    return "The text is not JSON at " + where + ".";
}

}  // namespace Platform::Json
