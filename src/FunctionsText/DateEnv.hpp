#pragma once

// The date-argument reader of the date functions, over the locale the library was registered with.

#include <cstdint>
#include <optional>
#include <string_view>

#include "FunctionsText/TextFunctions.hpp"

namespace FunctionsText {

struct DateEnv {
    FormatLocale locale;

    explicit DateEnv(FormatLocale locale) : locale(std::move(locale)) {}

    // A day serial from an argument: text is read with numberFromText (#VALUE! when it is neither a number
    // nor a date/time), any other value with Value::num; #NUM! unless 0 <= x and floor(x) <= 2958465.
    Eval<std::int64_t> day(const Value& value, EvalContext& ctx) const;
    // A number in the locale's notation, else a date and/or time text (date + time).
    std::optional<double> numberFromText(std::string_view text, EvalContext& ctx) const;
    // A number in the locale's notation.
    std::optional<double> parseLocalNumber(std::string_view text) const;
    // Days of a month in a date system (29 for February 1900 in the 1900 system).
    static std::int64_t daysInMonth(std::int64_t year, std::int64_t month, bool date1904);
    // The year of the evaluation's current instant in its time zone.
    static std::int64_t currentYear(EvalContext& ctx);
};

}  // namespace FunctionsText
