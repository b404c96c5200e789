#pragma once

// Digit strings of at most ten digits in a radix, ten-digit strings being two's complement: the reading and
// writing behind the number-base conversion functions.

#include <cstdint>
#include <expected>
#include <optional>

#include "DiduzCore/Model/Value.hpp"

namespace FunctionsNumeric::RadixCodec {

// The two's-complement width in bits of ten digits of a radix: 10 for 2, 30 for 8, 40 otherwise.
int width(int radix);

// Reads an argument as a non-negative digit string (a whole number below 1e15 is read by its decimal
// digits; blank is "0"); ten-digit strings with the top bit set are negative. #NUM! for anything that is
// not such a string, #VALUE! for a logical value or lambda, an error value's own error.
std::expected<std::int64_t, DiduzCore::CellError> parse(const DiduzCore::Value& value, int radix);

// Writes n in the radix with upper-case digits: negative n as its ten-digit two's complement (places
// ignored); otherwise padded with zeros to `places` when given and not blank. #NUM! for n outside the
// width's range or a bad places count.
std::expected<DiduzCore::Value, DiduzCore::CellError> format(std::int64_t n, int radix,
                                                             const std::optional<DiduzCore::Value>& places);

}  // namespace FunctionsNumeric::RadixCodec
