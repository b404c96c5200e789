#pragma once

// Number-format codes of numbers, percentages, currencies and text, with their sections, colours and
// conditions, as OpenDocument data styles: one style per section, the one named as asked choosing among
// the others with style:map, as other spreadsheet programs write them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzIO::NumberStyleSections {

// The sections of a code, split at the semicolons outside quotes, escapes and brackets.
std::vector<std::string_view> split(std::string_view code);

// The condition of a style:map that every number meets (its value is the largest double), under which
// the style of a number section is chosen from the text style of a code such as "m/d/yy;@" (as other
// spreadsheet programs write it).
inline constexpr std::string_view everyNumber = "value()<=1.7976931348623157E+308";

// A style:map element choosing the data style `style` under `condition` (unescaped).
std::string map(const std::string& condition, std::string_view style);

// The text style named `name` of a text section ("@", "\"Note: \"@"), with `maps` at its end; nothing
// for a section that is not one.
std::optional<std::string> textSection(std::string_view name, std::string_view section, const std::string& maps);
// Whether the section is one that textSection writes.
bool isTextSection(std::string_view section);

// The data-style elements for `code`: the style named `name` (inserted unescaped) and, for a code of
// several sections, one more per section named `name` + "P0", "P1", …, written before it. Nothing when a
// section has no OpenDocument form (dates, fractions, texts between decimals, two fills, locales).
// General is a number element without a count of decimals. Integer digits padded with spaces ("??0")
// are written as optional digits, and `unpadded`, when given, is set.
std::optional<std::string> xml(std::string_view name, std::string_view code, bool* unpadded = nullptr);

}  // namespace DiduzIO::NumberStyleSections
