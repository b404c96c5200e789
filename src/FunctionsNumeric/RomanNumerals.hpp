#pragma once

// Roman numerals: writing a whole number in one of the five notation forms, and reading any sequence of
// the seven symbols.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "DiduzCore/Model/Value.hpp"

namespace FunctionsNumeric::RomanNumerals {

// n in 0 ... 3999, form in 0 (classic) ... 4 (shortest). 0 gives the empty text.
std::string roman(std::int64_t n, int form);

// The value of a numeral (a leading "-" negates it); #VALUE! for any other character, a lone "-" or a text
// of 256 characters or more; the empty text is 0.
std::expected<double, DiduzCore::CellError> arabic(std::string_view text);

}  // namespace FunctionsNumeric::RomanNumerals
