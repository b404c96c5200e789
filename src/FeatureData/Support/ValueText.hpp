#pragma once

// Typed values read from what a user types into a filter or a step form: dates, moments and times of
// day, and any data value in one text syntax. Every reader refuses out-of-range input instead of
// wrapping: a day count or a microsecond count that does not fit its 64-bit field is no value at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzData/Engine/DataValue.hpp"

namespace FeatureData::ValueText {

// "YYYY-MM-DD" (month and day of one or two digits, a year of one to six digits, optionally signed):
// days since 1970-01-01; nothing for text that is not a real calendar day.
std::optional<std::int64_t> date(std::string_view text);
// A date, then " " or "T", then a time of day: microseconds since 1970-01-01 00:00 UTC, computed with
// checked arithmetic; nothing when it overflows.
std::optional<std::int64_t> timestamp(std::string_view text);
// The midnight of a date as microseconds, or nothing when the day lies beyond what 64 bits hold.
std::optional<std::int64_t> midnight(std::int64_t days);
// "HH:MM" or "HH:MM:SS" with an optional fraction of up to six digits: microseconds since midnight.
std::optional<std::int64_t> time(std::string_view text);

// An optional sign and decimal digits only, fitting 64 bits ("+5", "-12"); nothing otherwise.
std::optional<std::int64_t> wholeNumber(std::string_view text);

// One data value in the form syntax, trimmed of blanks first: "" and "null" (any case) are null; a text
// in double quotes is that string (doubled quotes inside made single); "true"/"false" a bool; "nan",
// "inf", "-inf" a double; "dec:..." a decimal; "hex:..." with an even count of hex digits a blob; a text
// starting with a digit, "+", "-" or "." is tried as an integer, a date, a timestamp, a time, then a
// double; anything else is the trimmed text as a string.
DiduzData::DataValue parse(std::string_view text);
// Splits at commas outside double quotes and parses each piece; blank text is the empty list.
std::vector<DiduzData::DataValue> parseList(std::string_view text);
// The text parse() reads back as the same value (strings quoted only where they would not).
std::string encode(const DiduzData::DataValue& value);
// The values encoded and joined by ", ".
std::string encodeList(const std::vector<DiduzData::DataValue>& values);

}  // namespace FeatureData::ValueText
