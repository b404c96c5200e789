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

// The data-style elements for `code`: the style named `name` (inserted unescaped) and, for a code of
// several sections, one more per section named `name` + "P0", "P1", …, written before it. Nothing when a
// section has no exact OpenDocument form (dates, fractions, General, digits around literal text, scaling
// commas, fill characters, locales).
std::optional<std::string> xml(std::string_view name, std::string_view code);

}  // namespace DiduzIO::NumberStyleSections
