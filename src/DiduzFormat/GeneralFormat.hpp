#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace DiduzFormat {

// The "General" format: up to 15 significant digits, plain decimal notation for 1E-9 <= |x| < 1E+15 and
// scientific notation otherwise, optionally shortened to fit a number of characters.
namespace GeneralFormat {

// x in General; maxChars limits the user-perceived characters (rounding rather than cutting). Non-finite
// x gives "#NUM!"; a width too small for any form gives "#" repeated max(maxChars, 1) times.
std::string render(double x, std::optional<int> maxChars = std::nullopt,
                   std::string_view decimalSeparator = ".");

}  // namespace GeneralFormat

}  // namespace DiduzFormat
