#pragma once

// The calendar of the working-day functions: which weekdays are days off, which dates are holidays, and the
// date system that numbers the weekdays.

#include <array>
#include <cstdint>
#include <unordered_set>

#include "FunctionsText/TextFunctions.hpp"

namespace FunctionsText {

struct WorkCalendar {
    // Index 0 = Sunday ... 6 = Saturday; true for a day off.
    std::array<bool, 7> weekendDays = {true, false, false, false, false, false, true};
    std::unordered_set<std::int64_t> holidaySet;
    bool date1904 = false;

    static constexpr std::array<bool, 7> defaultWeekend = {true, false, false, false, false, false, true};

    // The days off of a weekend argument: a seven-character mask of "0"/"1" (Monday first), or a code
    // 1 ... 7, 11 ... 17. #VALUE! for a bad mask, #NUM! for any other number.
    static Eval<std::array<bool, 7>> weekend(const Value& value);

    int workdaysPerWeek() const;
    bool isDayOff(std::int64_t day) const;
    bool isWorkday(std::int64_t day) const { return !isDayOff(day) && !holidaySet.contains(day); }
    // Working days in start ... end inclusive (0 when end < start).
    std::int64_t count(std::int64_t start, std::int64_t end) const;
};

}  // namespace FunctionsText
