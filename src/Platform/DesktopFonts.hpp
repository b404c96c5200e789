#pragma once

// The font families the desktop's font configuration chooses for its generic faces, so that text which
// names no font (or a font this machine lacks) is drawn, and named, as the rest of the desktop draws it:
// the grid draws a workbook's system face with the sans-serif family, and a file written for another
// program names that family, so that the other program draws (and counts column widths in) the same font.

#include <string>
#include <string_view>

namespace Platform {

// The family fontconfig matches for `pattern` (a fontconfig pattern such as "sans-serif"), or
// `fallback` when the configuration matches none. Asks fontconfig on every call.
std::string matchedFamily(const char* pattern, std::string_view fallback);

// The desktop's sans-serif and monospace families, asked once per process (thread-safe).
const std::string& desktopSansFamily();
const std::string& desktopMonospaceFamily();

}  // namespace Platform
