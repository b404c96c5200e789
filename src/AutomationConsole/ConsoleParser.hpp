#pragma once

// The console line parser: one line of text to a ConsoleLine, to nothing for a blank or comment line, or
// to a ConsoleError with the message and the column where the line went wrong. It reads the form of the
// line only: commands are looked up, and "$" and "@" names resolved, by the resolver.
//
// Columns count user-perceived characters (extended grapheme clusters) from 0; only the space and the
// tab separate the parts of a line. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AutomationConsole/ConsoleLine.hpp"

namespace AutomationConsole {

// The deepest nesting of arrays and objects a JSON value in a line may have.
inline constexpr int maxConsoleJSONDepth = 256;

namespace ConsoleParser {

// Throws ConsoleError; absent for a blank line and a line whose first non-blank character is "#".
std::optional<ConsoleLine> parse(std::string_view line);

// A non-empty text whose first character is a letter or "_" and whose every character is a letter, a
// number or "_" (Unicode classes: «größe» is one, «1x» is not).
bool isIdentifier(std::string_view text);

// Reads a "$" token (name, then ".member" and "[index]" steps) into a reference value; `column` is the
// column of its "$" in the line. Throws ConsoleError.
ConsoleValue reference(std::string_view token, std::int64_t column);

// The user-perceived characters of a text, in order.
std::vector<std::string_view> characters(std::string_view text);
// Whether a character is a blank (space or tab), a letter, a number, a name character.
bool isBlank(std::string_view character);
bool isLetter(std::string_view character);
bool isNumber(std::string_view character);
bool isNameCharacter(std::string_view character);

}  // namespace ConsoleParser
}  // namespace AutomationConsole
