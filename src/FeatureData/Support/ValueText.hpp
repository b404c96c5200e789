#pragma once

// Typed values read from what a user types into a filter: dates, moments and times of day. Every
// reader refuses out-of-range input instead of wrapping: a day count or a microsecond count that does not
// fit its 64-bit field is no value at all.

#include <cstdint>
#include <optional>
#include <string_view>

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

}  // namespace FeatureData::ValueText
