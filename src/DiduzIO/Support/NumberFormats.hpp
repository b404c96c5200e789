#pragma once

// What kind of value a number-format code displays, and the built-in format ids of interchange files.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DiduzIO::NumberFormats {

enum class Kind : std::uint8_t { general, number, percent, date, time, dateTime, text, scientific, fraction };

std::string_view toString(Kind kind);

Kind kind(std::string_view code);
// True for date, time and dateTime.
bool isDateTime(std::string_view code);
// The characters (UTF-8 scalars) that decide a code's kind: literals, escapes and brackets other
// than elapsed-time ones removed.
std::vector<std::string> significantCharacters(std::string_view code);

const std::map<int, std::string>& builtin();
std::optional<int> builtinID(std::string_view code);
// The file's own code for the id, else the built-in code, else "General".
std::string code(int id, const std::map<int, std::string>& custom);

}  // namespace DiduzIO::NumberFormats
