#pragma once

// The strict test for a plain decimal number, shared by the writers that must tell numbers from text
// (CSV formula neutralising, the save preflight, the OpenDocument code).

#include <optional>
#include <string_view>

namespace DiduzIO::DecimalNumber {

// The value of a text that is a plain decimal number, or none: an optional sign, digits with at most
// one decimal point, then optionally "e" or "E", an optional sign and digits; at least one digit
// before the exponent and at least one in it; nothing else (no white space); the value finite.
std::optional<double> parse(std::string_view text);

}  // namespace DiduzIO::DecimalNumber
