#pragma once

// Date serials: days since the start of the workbook's date system, with the time of day as fraction.
// 1900 system: serial 1 is 1 January 1900 and serial 60 the fictitious 29 February 1900.
// 1904 system: serial 0 is 1 January 1904.

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Calendar.hpp"

namespace DiduzCore {

namespace DateSerial {

struct CivilDate {
    std::int64_t year = 0;
    std::int64_t month = 1;
    std::int64_t day = 1;
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

struct TimeOfDay {
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t millisecond = 0;
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

inline constexpr std::int64_t millisecondsPerDay = 86'400'000;

// Day count (days since 1 January 1970) of a proleptic Gregorian date; a day outside the month is added.
std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d);
// Civil date of a day count.
CivilDate civilFromDays(std::int64_t z);
bool isLeapYear(std::int64_t year);
// 30 for April, June, September and November, 28/29 for February, 31 for every other month number.
std::int64_t daysInMonth(std::int64_t year, std::int64_t month);

// Serial of a civil date (always whole); month and day may lie outside their ranges.
double serial(std::int64_t year, std::int64_t month, std::int64_t day, bool date1904);
// Civil date of a serial's day; (0, 1, 1) for non-finite serials and magnitudes of 1e9 or more.
CivilDate components(double serial, bool date1904);
// Time of day of a serial's fraction, never rolling over to 24:00. Requires a finite serial.
TimeOfDay time(double serial);
// Day of the week, 1 = Sunday ... 7 = Saturday; 1 for non-finite serials and magnitudes of 1e9 or more.
int weekday(double serial, bool date1904);

// Serial of an instant read in a time zone (an ICU/IANA identifier such as "UTC" or "Europe/Paris").
double serial(Platform::Instant from, std::string_view timeZone, bool date1904);
// Instant of a serial in a time zone; nothing when the calendar cannot build it. Requires a finite serial.
std::optional<Platform::Instant> date(double from, std::string_view timeZone, bool date1904);

}  // namespace DateSerial

}  // namespace DiduzCore
