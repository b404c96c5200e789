#pragma once

// The font families the desktop's font configuration chooses for its generic faces, so that text which
// names no font (or a font this machine lacks) is drawn, and named, as the rest of the desktop draws it.

#include <string>
#include <string_view>

namespace DiduzUI {

// The family fontconfig matches for `pattern` (a fontconfig pattern such as "sans-serif"), or
// `fallback` when the configuration matches none. Asks fontconfig on every call.
std::string matchedFamily(const char* pattern, std::string_view fallback);

// The desktop's sans-serif and monospace families, asked once per process.
const std::string& desktopSansFamily();
const std::string& desktopMonospaceFamily();

}  // namespace DiduzUI
