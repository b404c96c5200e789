/*
 * Checks conversions between calendar dates, serial day numbers and instants in a time zone, for
 * both the 1900 and the 1904 day system. The 1900 system counts a 29 February 1900 that never
 * existed, which is why serials 59 to 61 recur in the expected values. Calendar arithmetic comes
 * first, then times of day and weekdays, and finally instants, where the zone's local clock
 * decides the serial.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DiduzCore/Model/DateSerial.hpp"

using namespace DiduzCore;
using DateSerial::CivilDate;
using DateSerial::TimeOfDay;

TEST(DateSerial, Serials1900) {
    struct Case {
        std::int64_t y, m, d;
        double expected;
    };
    // Months outside 1 to 12 carry into the year: month 14 of 2023 is February 2024, month 0 the
    // December before. Excess days are counted on the serial, fictitious day included, so 60
    // January 1900 is 60 and not 61.
    const Case cases[] = {
        {1900, 1, 1, 1},
        {1900, 2, 28, 59},
        {1900, 2, 29, 60},
        {1900, 3, 1, 61},
        {1899, 12, 31, 0},
        {1900, 1, 60, 60},
        {1900, 1, 61, 61},
        {2024, 1, 0, DateSerial::serial(2023, 12, 31, false)},
        {2023, 14, 1, DateSerial::serial(2024, 2, 1, false)},
        {2024, 0, 15, DateSerial::serial(2023, 12, 15, false)},
        {2023, -1, 1, DateSerial::serial(2022, 11, 1, false)},
        {2024, 1, 1, 45292},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateSerial::serial(c.y, c.m, c.d, false), c.expected) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(DateSerial::serial(1904, 1, 1, true), 0);
    // 1 January 1904 is 1460 real days after 1 January 1900; starting at 1 and the fictitious day
    // add one each, hence 1462.
    EXPECT_EQ(DateSerial::serial(2024, 1, 1, true), 45292 - 1462);
}

TEST(DateSerial, Components) {
    struct Case {
        double serial;
        bool date1904;
        CivilDate expected;
    };
    // The time of day is cut off, never rounded up: 59.999 is still 28 February. NaN, infinite and
    // far-off serials give the fixed date {0, 1, 1}.
    const Case cases[] = {
        {60, false, {1900, 2, 29}},     {61, false, {1900, 3, 1}},   {0, false, {1900, 1, 0}},
        {59.999, false, {1900, 2, 28}}, {-1, false, {1899, 12, 30}}, {std::nan(""), false, {0, 1, 1}},
        {2e9, false, {0, 1, 1}},        {-1e9, true, {0, 1, 1}},     {INFINITY, true, {0, 1, 1}},
        {0, true, {1904, 1, 1}},        {-1, true, {1903, 12, 31}},  {45292.75, false, {2024, 1, 1}},
        {1, false, {1900, 1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateSerial::components(c.serial, c.date1904), c.expected) << c.serial;
}

TEST(DateSerial, CivilRoundTrip) {
    EXPECT_EQ(DateSerial::daysFromCivil(1970, 1, 1), 0);
    // Covers some 2,700 years on either side of 1970. Negative day numbers matter because C++
    // integer division truncates towards zero.
    for (std::int64_t z = -1'000'000; z <= 1'000'000; ++z) {
        auto c = DateSerial::civilFromDays(z);
        ASSERT_EQ(DateSerial::daysFromCivil(c.year, c.month, c.day), z) << z;
    }
}

TEST(DateSerial, LeapYearsAndMonthLengths) {
    EXPECT_EQ(DateSerial::daysInMonth(2000, 2), 29);
    EXPECT_EQ(DateSerial::daysInMonth(1900, 2), 28);
    EXPECT_EQ(DateSerial::daysInMonth(2024, 2), 29);
    EXPECT_EQ(DateSerial::daysInMonth(2023, 2), 28);
    EXPECT_EQ(DateSerial::daysInMonth(2023, 13), 31);
    EXPECT_EQ(DateSerial::daysInMonth(2023, 9), 30);
    EXPECT_TRUE(DateSerial::isLeapYear(-4));
    EXPECT_FALSE(DateSerial::isLeapYear(2100));
}

TEST(DateSerial, TimeOfDay) {
    EXPECT_EQ(DateSerial::time(0.5), (TimeOfDay{12, 0, 0, 0}));
    EXPECT_EQ(DateSerial::time(0.9999999), (TimeOfDay{23, 59, 59, 991}));
    // Less than a millisecond before midnight must remain the last millisecond of the day, not
    // become 24:00.
    EXPECT_EQ(DateSerial::time(1 - 1e-12), (TimeOfDay{23, 59, 59, 999}));
    // The fraction is measured from the day's start below it: -0.25 lies 0.75 into day -1, so
    // 18:00.
    EXPECT_EQ(DateSerial::time(-0.25), (TimeOfDay{18, 0, 0, 0}));
    EXPECT_EQ(DateSerial::time(45292 + 13.5 / 24), (TimeOfDay{13, 30, 0, 0}));
}

TEST(DateSerial, Weekdays) {
    // Sunday is 1. The week runs on through the fictitious day, so weekdays are true from serial
    // 61, a Thursday, while serial 1 gives Sunday although 1 January 1900 was a Monday.
    EXPECT_EQ(DateSerial::weekday(1, false), 1);
    EXPECT_EQ(DateSerial::weekday(61, false), 5);
    EXPECT_EQ(DateSerial::weekday(std::nan(""), false), 1);
    EXPECT_EQ(DateSerial::weekday(0, true), 6);
    EXPECT_EQ(DateSerial::weekday(-1, false), 6);
    EXPECT_EQ(DateSerial::weekday(45292, false), 2);  // 1 January 2024 was a Monday
    EXPECT_EQ(DateSerial::weekday(45292 - 1462, true), 2);
}

namespace {
// The result is dereferenced unchecked, so the local time passed in must be one the zone can
// resolve.
Platform::Instant instantOf(std::int64_t y, std::int64_t m, std::int64_t d, std::int64_t h,
                            const char* zone) {
    Platform::CivilFields f;
    f.year = y;
    f.month = m;
    f.day = d;
    f.hour = h;
    return *Platform::instantFromCivil(f, zone);
}
}  // namespace

TEST(DateSerial, Instants) {
    // Zones at, behind and ahead of UTC: the same local clock time must give the same serial in
    // each.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        EXPECT_EQ(DateSerial::serial(instantOf(1900, 1, 1, 0, zone), zone, false), 1) << zone;
        EXPECT_EQ(DateSerial::serial(instantOf(1900, 3, 1, 12, zone), zone, false), 61.5) << zone;
        auto back = DateSerial::date(61.5, zone, false);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, instantOf(1900, 3, 1, 12, zone)) << zone;
        // The fictitious leap day and day 0 roll over.
        EXPECT_EQ(*DateSerial::date(60, zone, false), instantOf(1900, 3, 1, 0, zone));
        EXPECT_EQ(*DateSerial::date(0, zone, false), instantOf(1900, 1, 1, 0, zone));
        EXPECT_EQ(DateSerial::serial(instantOf(1904, 1, 1, 6, zone), zone, true), 0.25);
    }
    // The calendar is proleptic: no Julian dates before 1582.
    EXPECT_EQ(DateSerial::serial(instantOf(1500, 3, 1, 0, "UTC"), "UTC", false),
              DateSerial::serial(1500, 3, 1, false));
    // 1970-01-01T00:00:00.5Z.
    Platform::Instant halfSecond{std::chrono::milliseconds(500)};
    EXPECT_DOUBLE_EQ(DateSerial::serial(halfSecond, "UTC", false), 25569 + 0.5 / 86400);
}

TEST(DateSerial, DateThenSerialRoundTrips) {
    // Starts at 61 because serial 60 comes back as 61. The fractional step varies the time of day,
    // and the tolerance is one millisecond.
    for (double s = 61; s < 2'958'465; s += 997.123456) {
        auto instant = DateSerial::date(s, "Europe/Paris", false);
        ASSERT_TRUE(instant.has_value()) << s;
        EXPECT_NEAR(DateSerial::serial(*instant, "Europe/Paris", false), s, 1.0 / 86'400'000) << s;
    }
}
