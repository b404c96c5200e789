#pragma once

// The wildcard dialect of SEARCH: "?" one character, "*" any run, "~" escapes the next "?", "*" or "~".

#include <string>
#include <string_view>

namespace FunctionsText::Wildcard {

// Whether the text holds "?", "*" or "~".
bool isPattern(std::string_view text) noexcept;
// An equivalent regular expression; "*" becomes a lazy run when `lazy`.
std::string regexSource(std::string_view pattern, bool lazy);

}  // namespace FunctionsText::Wildcard
