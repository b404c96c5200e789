#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzFormat/FormatSection.hpp"

namespace DiduzFormat {

// Compiles number-format codes ("#,##0.00", "0%", "yyyy-mm-dd", "[Red]-0.0", "# ?/?", "@") into
// sections. Never fails: whatever is not understood becomes literal text or is ignored. Pure and
// thread-safe. A section is handled as a list of user-perceived characters (UTF-8 each).
namespace FormatParser {

using Characters = std::vector<std::string>;

// Splits a code at the ";" that are outside quotes and brackets and not escaped. At least one section.
std::vector<Characters> splitSections(std::string_view code);

// Compiles one section.
FormatSection parseSection(const Characters& chars);

// Whether a section is a date/time section.
bool isDateSection(const Characters& chars);

// Colour names ("BLACK", "BLUE", ...) to colours, opaque.
const std::map<std::string, RGBA>& namedColors();

// The 56 colours of "[Color1]" .. "[Color56]": the default indexed palette, entries 8 to 63.
const std::vector<RGBA>& indexedColors();

}  // namespace FormatParser

}  // namespace DiduzFormat
