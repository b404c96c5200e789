#pragma once

// Date serials to and from ISO 8601 text (no time zone), as the interchange formats write them.

#include <optional>
#include <string>
#include <string_view>

namespace DiduzIO::ISODate {

// The serial the text names: a date "yyyy-m-d", optionally followed by "T" or a space and a time
// "h:mm[:ss[.fff]]" (a final "Z" dropped, an offset ignored), or a time alone; none otherwise.
std::optional<double> serial(std::string_view text, bool date1904);

// "yyyy-mm-dd", then "Thh:mm:ss" when the serial has a time of day or forceTime is set, then ".mmm"
// when milliseconds remain. The serial must be finite.
std::string text(double serial, bool date1904, bool forceTime);

}  // namespace DiduzIO::ISODate
