#pragma once

// Cell and range references written in A1 notation. A text that does not parse fails the test and gives A1
// (or an empty range), so that a typing slip in a test never reads past an empty optional.

#include <cstdint>
#include <string_view>

#include "DiduzCore/Model/Address.hpp"

namespace TestSupport {

DiduzCore::CellRef at(std::string_view a1);
DiduzCore::RangeRef range(std::string_view a1);
// A range on the sheet at position `sheet`.
DiduzCore::AreaRef area(std::int64_t sheet, std::string_view a1);

}  // namespace TestSupport
