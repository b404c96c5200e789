#pragma once

// Proleptic Gregorian calendar fields of instants in a time zone (ICU underneath).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// A point in time: seconds since 1970-01-01T00:00:00Z as a double (sub-microsecond resolution for present-day
// instants, range far beyond the years 1 to 9999). std::chrono::system_clock::now() converts implicitly.
using Instant = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

struct CivilFields {
    std::int64_t year = 1970;  // astronomical numbering: 0 is 1 BC
    std::int64_t month = 1;    // 1 ... 12
    std::int64_t day = 1;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;
    std::int64_t nanosecond = 0;
};

// The identifier of the process's default time zone ("Europe/Berlin", "UTC", ...).
std::string defaultTimeZoneID();

// Splits an instant into proleptic Gregorian fields in the time zone (an unknown identifier reads as GMT).
// Nothing when the calendar cannot represent the instant.
std::optional<CivilFields> civilFields(Instant instant, std::string_view timeZoneID);

// The instant of the fields in the time zone; out-of-range fields roll over (month 13, day 0, hour 25...).
// Nothing when the calendar cannot build such an instant.
std::optional<Instant> instantFromCivil(const CivilFields& fields, std::string_view timeZoneID);

}  // namespace Platform
