#pragma once

// The references written in formula text, with their place in the text and a colour slot: the grid
// outlines each referenced range in its colour while the formula is edited, and the formula field
// colours the same references. References inside text literals are not references. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Model/Address.hpp"

namespace DiduzUI {

namespace ReferenceScanner {

struct Item {
    std::optional<std::string> sheet;  // the sheet name before "!", unquoted
    DiduzCore::RangeRef range;
    std::int64_t location = 0, length = 0;  // UTF-16 offsets of the whole match
    std::int64_t colorIndex = 0;            // one slot per distinct (sheet, range), in order of appearance
    friend bool operator==(const Item&, const Item&) = default;
};

std::vector<Item> scan(std::string_view text);

}  // namespace ReferenceScanner

}  // namespace DiduzUI
