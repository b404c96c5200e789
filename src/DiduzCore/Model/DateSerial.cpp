/*
 * Converts between calendar dates, clock times and day serials in the 1900 and 1904 systems. Dates
 * pass through a count of days from 1 January 1970, which daysFromCivil and civilFromDays map to
 * and from year, month and day, and which two constants shift to a serial. The 1900 system has one
 * extra day, put in by daySerial and taken out by components. The overloads for instants leave the
 * time zone to Platform.
 */
#include "DiduzCore/Model/DateSerial.hpp"

#include <cmath>

namespace DiduzCore::DateSerial {

namespace {
constexpr std::int64_t kDay1900 = 25'568;  // 1900 serial of a day count, without the fictitious day
constexpr std::int64_t kDay1904 = 24'107;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division truncates toward zero, so an inexact negative quotient is lowered by one: -1 /
    // 12 gives 0 and becomes -1, and floorMod(-1, 12) is then 11.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    return a - floorDiv(a, b) * b;
}

// Day part of a serial for a date already normalised to month 1 ... 12.
double daySerial(std::int64_t year, std::int64_t month, std::int64_t day, bool date1904) {
    // Carries months outside 1 to 12 into the year: month 0 of 2024 becomes December 2023, month
    // 14 becomes February 2025.
    const std::int64_t y = year + floorDiv(month - 1, 12);
    const std::int64_t m = floorMod(month - 1, 12) + 1;
    const std::int64_t first = daysFromCivil(y, m, 1);
    if (date1904) return static_cast<double>(first + kDay1904 + day - 1);
    std::int64_t s = first + kDay1900;
    // Tests the first of the month, not the day itself: 1 March 1900 moves from 60 to 61, while 29
    // February counts on from 32 and lands on 60.
    if (s >= 60) s += 1;
    return static_cast<double>(s + day - 1);
}
}  // namespace

std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
    // Years are counted from March, which puts the leap day at the very end of the year.
    if (m <= 2) y -= 1;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // The 153 term gives the days before each month: 0 for March, 31 for April, 61 for May.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

CivilDate civilFromDays(std::int64_t z) {
    z += 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    // The corrections take out the leap days before dividing. On the last day of an era, 146,096,
    // the final term makes it 145,999 / 365 = 399 instead of 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

bool isLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int64_t daysInMonth(std::int64_t year, std::int64_t month) {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return isLeapYear(year) ? 29 : 28;
        default:
            return 31;
    }
}

double serial(std::int64_t year, std::int64_t month, std::int64_t day, bool date1904) {
    return daySerial(year, month, day, date1904);
}

CivilDate components(double serial, bool date1904) {
    // Must precede the cast, since converting a double that the integer can't hold is undefined.
    if (!std::isfinite(serial) || std::fabs(serial) >= 1e9) return {0, 1, 1};
    std::int64_t n = static_cast<std::int64_t>(std::floor(serial));
    if (date1904) return civilFromDays(n - kDay1904);
    // Serials 60 and 0 name days the calendar lacks, so they are answered before the shift. Serial
    // 61 becomes 60, then day count -25,508, which is 1 March 1900.
    if (n == 60) return {1900, 2, 29};
    if (n == 0) return {1900, 1, 0};
    if (n > 60) n -= 1;
    return civilFromDays(n - kDay1900);
}

TimeOfDay time(double serial) {
    if (!std::isfinite(serial)) return {};
    const double fraction = serial - std::floor(serial);
    std::int64_t ms =
        static_cast<std::int64_t>(std::round(fraction * static_cast<double>(millisecondsPerDay)));
    // Rounding can reach a full day; the cap keeps the time within the day that components finds
    // by flooring.
    if (ms > millisecondsPerDay - 1) ms = millisecondsPerDay - 1;
    if (ms < 0) ms = 0;
    TimeOfDay t;
    t.hour = ms / 3'600'000;
    t.minute = ms / 60'000 - t.hour * 60;
    t.second = ms / 1000 - (ms / 60'000) * 60;
    t.millisecond = ms % 1000;
    return t;
}

int weekday(double serial, bool date1904) {
    if (!std::isfinite(serial) || std::fabs(serial) >= 1e9) return 1;
    const std::int64_t n = static_cast<std::int64_t>(std::floor(serial));
    // Serial 61, 1 March 1900, gives 60 mod 7 = 4 and so 5, Thursday.
    const std::int64_t r = date1904 ? floorMod(n - 24'103, 7) : floorMod(n - 1, 7);
    return static_cast<int>(r) + 1;
}

double serial(Platform::Instant from, std::string_view timeZone, bool date1904) {
    Platform::CivilFields f;
    if (auto fields = Platform::civilFields(from, timeZone)) f = *fields;
    const double dayPart = daySerial(f.year, f.month, f.day, date1904);
    const double seconds = static_cast<double>(f.hour * 3600 + f.minute * 60 + f.second) +
                           static_cast<double>(f.nanosecond) / 1e9;
    return dayPart + seconds / 86'400.0;
}

std::optional<Platform::Instant> date(double from, std::string_view timeZone, bool date1904) {
    if (!std::isfinite(from)) return std::nullopt;
    const CivilDate d = components(from, date1904);
    const TimeOfDay t = time(from);
    Platform::CivilFields f;
    f.year = d.year;
    f.month = d.month;
    // Serial 0 comes back as day 0 of January 1900 and is read as the 1st.
    f.day = d.day < 1 ? 1 : d.day;
    f.hour = t.hour;
    f.minute = t.minute;
    f.second = t.second;
    f.nanosecond = t.millisecond * 1'000'000;
    return Platform::instantFromCivil(f, timeZone);
}

}  // namespace DiduzCore::DateSerial
