#pragma once

// Range text as typed on the command line: an optional sheet part and a reference, a range, or the whole
// sheet.

#include <optional>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Address.hpp"

namespace CLI {

struct RangeText {
    std::optional<std::string> sheet;          // the sheet named before the last "!", unquoted
    std::optional<DiduzCore::RangeRef> range;  // none: the whole sheet
};

// Trims white space; an optional sheet part ends at the last "!" (single quotes removed, doubled quotes
// undone; an empty sheet part is refused); the rest is "*" or nothing (the whole sheet) or an A1 reference
// or range. Nothing for any other text.
std::optional<RangeText> readRangeText(std::string_view text);

}  // namespace CLI
