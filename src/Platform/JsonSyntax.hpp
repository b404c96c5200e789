#pragma once

// Why a parser refused a text as JSON, in a sentence a user can act on, in place of the parser's own
// diagnostic: "The text is empty.", "The text ends before its JSON is complete (line 3, column 9)." or
// "The text is not JSON at line 1, column 1."

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform::Json {

// `byte` is the parser's position of the character it stopped at, counted from 1 (nlohmann's
// parse_error::byte, or the position a SAX handler's parse_error receives); one past the end means the
// text ended too early. The column counts characters, not bytes.
std::string syntaxError(std::string_view text, std::size_t byte);

}  // namespace Platform::Json
