#pragma once

// The reader of dates and times written as text: a fixed set of shapes (numeric dates month first, or year
// first when the first number has four digits; month names in English or the locale; a time of day at the
// end), everything else rejected.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DiduzFormat/FormatLocale.hpp"

namespace FunctionsText::DateText {

// What a text holds: a day serial, a time of day as a fraction of a day (1 or more for times such as
// 25:00), or both; never neither.
struct Result {
    std::optional<double> date;
    std::optional<double> time;
};

struct SplitTime {
    double time = 0;
    std::string rest;  // the text before the time, trailing spaces, "T" and "," dropped
};

// The date and time a text holds, or none when it is not a date or time text. Never fails otherwise.
std::optional<Result> parse(std::string_view text, const DiduzFormat::FormatLocale& locale, bool date1904,
                            std::int64_t currentYear);

// The time of day at the end of a text, with the text before it.
std::optional<SplitTime> splitTime(std::string_view text);

// The month (1 ... 12) a token names, in English or in the locale.
std::optional<int> month(std::string_view token, const DiduzFormat::FormatLocale& locale);

}  // namespace FunctionsText::DateText
