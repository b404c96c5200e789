/*
 * Checks the date arithmetic under the bond functions, from single dates up to coupon schedules.
 * CivilDate moves by months and converts to and from serial numbers. DayCount measures the days
 * and year fractions between two dates under a chosen basis. CouponPeriod combines both: it finds
 * the coupon dates around a settlement and counts the days on either side by the same basis.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "FunctionsLookup/DayCount.hpp"

namespace FunctionsLookup {
namespace {

using DayCount::Basis;
using DayCount::CouponPeriod;
using DayCount::US30360Method;

constexpr CivilDate d(std::int64_t y, std::int64_t m, std::int64_t day) {
    return CivilDate(y, m, day);
}

// The arguments are the months to add, an optional day to use instead of the current one, and
// whether to move to the month end. Without that move the day is only cut when the month is too
// short, so 31 January becomes 28 or 29 February. With it, 30 June less six months becomes 31
// December.
TEST(CivilDateTest, MonthArithmeticCutsOrMovesToTheMonthEnd) {
    EXPECT_EQ(d(2023, 1, 31).adding(1, std::nullopt, false), d(2023, 2, 28));
    EXPECT_EQ(d(2024, 1, 31).adding(1, std::nullopt, false), d(2024, 2, 29));
    EXPECT_EQ(d(2025, 6, 30).adding(-6, std::nullopt, true), d(2024, 12, 31));
    EXPECT_EQ(d(2025, 3, 15).adding(-15, std::nullopt, false), d(2023, 12, 15));
    EXPECT_EQ(d(2025, 3, 15).adding(0, 31, false), d(2025, 3, 31));
    EXPECT_EQ(d(2008, 2, 29).adding(12, std::nullopt, false), d(2009, 2, 28));
    EXPECT_TRUE(d(2024, 2, 29).isEndOfFebruary());
    EXPECT_FALSE(d(2024, 2, 28).isEndOfFebruary());
    EXPECT_TRUE(d(2023, 4, 30).isEndOfMonth());
    EXPECT_LT(d(2023, 4, 30), d(2023, 5, 1));
}

// The flag selects the system that starts at 1 January 1904, whose serials are 1462 lower for the
// same day. The fraction of a serial is the time of day and is dropped.
TEST(CivilDateTest, SerialsInBothDateSystems) {
    EXPECT_EQ(CivilDate::fromSerial(43845, false), d(2020, 1, 15));
    EXPECT_EQ(CivilDate::fromSerial(43845.9, false), d(2020, 1, 15));
    EXPECT_EQ(d(2020, 1, 15).serial(false), 43845);
    EXPECT_EQ(d(2020, 1, 15).serial(true), 43845 - 1462);
    EXPECT_EQ(CivilDate::fromSerial(0, true), d(1904, 1, 1));
    EXPECT_EQ(d(2020, 3, 1).ordinal() - d(2020, 2, 1).ordinal(), 29);
}

TEST(DayCountTest, Thirty360Counts) {
    struct Case {
        CivilDate from, to;
        std::int64_t startOnly, both, european;
    };
    // From 29 January to 31 March the first method keeps the 31st, 60 + 2 = 62, while the others
    // cut it to 30 and get 61. From 28 February the US methods raise the start to 30, but the
    // European one keeps 28 and counts 30 + 2 = 32. Reversed dates give a negative count.
    const Case cases[] = {
        {d(2019, 1, 31), d(2019, 3, 31), 60, 60, 60},    {d(2019, 1, 30), d(2019, 3, 31), 60, 60, 60},
        {d(2019, 1, 29), d(2019, 3, 31), 62, 61, 61},    {d(2019, 2, 28), d(2019, 3, 31), 31, 30, 32},
        {d(2019, 2, 28), d(2020, 2, 29), 360, 360, 361}, {d(2019, 1, 31), d(2019, 2, 28), 28, 30, 28},
        {d(2019, 3, 31), d(2019, 1, 31), -60, -60, -60},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DayCount::days30US(c.from, c.to, US30360Method::modifyStartDate), c.startOnly);
        EXPECT_EQ(DayCount::days30US(c.from, c.to, US30360Method::modifyBothDates), c.both);
        EXPECT_EQ(DayCount::days30EU(c.from, c.to), c.european);
    }
}

TEST(DayCountTest, YearFractionsOfTheFiveBases) {
    struct Case {
        CivilDate from, to;
        double fraction[5];
    };
    const Case cases[] = {
        // 182 actual days, 180 days on 30/360, in a leap year.
        {d(2020, 1, 15), d(2020, 7, 15), {0.5, 182.0 / 366, 182.0 / 360, 182.0 / 365, 0.5}},
        // Month ends: 31 Jan to 31 Mar.
        {d(2019, 1, 31), d(2019, 3, 31), {60.0 / 360, 59.0 / 365, 59.0 / 360, 59.0 / 365, 60.0 / 360}},
        // End of February to the 31st of March.
        {d(2019, 2, 28), d(2019, 3, 31), {31.0 / 360, 31.0 / 365, 31.0 / 360, 31.0 / 365, 32.0 / 360}},
        // Over a year, actual/actual averages the years touched: (365 + 366) / 2.
        {d(2019, 1, 1), d(2020, 1, 2), {361.0 / 360, 366.0 / 365.5, 366.0 / 360, 366.0 / 365, 361.0 / 360}},
    };
    for (const auto& c : cases) {
        for (Basis b : DayCount::allBases) {
            // The integer value of the basis is the index, so each row lists its fractions in the
            // order of the enumeration. Unlike the day counts, fractions stay positive when the
            // dates are swapped, which the second check confirms.
            const double want = c.fraction[static_cast<int>(b)];
            EXPECT_NEAR(DayCount::yearFraction(c.from, c.to, b), want, 1e-15) << static_cast<int>(b);
            EXPECT_NEAR(DayCount::yearFraction(c.to, c.from, b), want, 1e-15) << "reversed";
        }
    }
}

// For a span of up to one year, a 29 February inside it makes the year 366 days: ending on 29
// February 2020 gives 366, a day earlier 365. One day beyond a full year switches to the average
// over the calendar years touched. 2100 is not a leap year.
TEST(DayCountTest, ActualActualYearLength) {
    EXPECT_EQ(DayCount::yearLength(d(2019, 3, 1), d(2020, 2, 29), Basis::actualActual), 366);
    EXPECT_EQ(DayCount::yearLength(d(2019, 3, 1), d(2020, 2, 28), Basis::actualActual), 365);
    EXPECT_EQ(DayCount::yearLength(d(2019, 1, 1), d(2020, 1, 1), Basis::actualActual), 365);
    EXPECT_EQ(DayCount::yearLength(d(2019, 1, 1), d(2020, 1, 2), Basis::actualActual), 365.5);
    EXPECT_EQ(DayCount::yearLength(d(2024, 1, 1), d(2024, 6, 1), Basis::actualActual), 366);
    EXPECT_EQ(DayCount::yearLength(d(2100, 1, 1), d(2100, 6, 1), Basis::actualActual), 365);
}

// Values outside 0 to 4 give an empty optional instead of being moved to the nearest basis.
TEST(DayCountTest, BasisFromRaw) {
    EXPECT_EQ(DayCount::basisFromRaw(0), Basis::us30360);
    EXPECT_EQ(DayCount::basisFromRaw(4), Basis::european30360);
    EXPECT_FALSE(DayCount::basisFromRaw(5).has_value());
    EXPECT_FALSE(DayCount::basisFromRaw(-1).has_value());
    EXPECT_TRUE(DayCount::is30360(Basis::european30360));
    EXPECT_FALSE(DayCount::is30360(Basis::actual360));
}

// Coupon dates are found by stepping back from maturity. A maturity on a month end keeps all
// coupons on month ends, so 31 December pairs with 30 June.
TEST(CouponPeriodTest, LocatesTheSettlementInTheSchedule) {
    const CouponPeriod a(d(2020, 1, 15), d(2025, 12, 31), 2, Basis::us30360);
    EXPECT_EQ(a.previous, d(2019, 12, 31));
    EXPECT_EQ(a.next, d(2020, 6, 30));
    EXPECT_EQ(a.remaining, 12);
    EXPECT_EQ(a.daysFromPrevious(), 15);
    EXPECT_EQ(a.daysInPeriod(), 180);
    EXPECT_EQ(a.daysToNext(), 165);

    const CouponPeriod b(d(2024, 1, 15), d(2025, 8, 30), 2, Basis::actualActual);
    // Maturity on 30 August is not a month end, so February is cut to the 29th but August stays on
    // the 30th. Stepping on from the cut date would have lost that day.
    EXPECT_EQ(b.previous, d(2023, 8, 30));
    EXPECT_EQ(b.next, d(2024, 2, 29));
    EXPECT_EQ(b.remaining, 4);
    EXPECT_EQ(b.daysFromPrevious(), 138);
    EXPECT_EQ(b.daysInPeriod(), 183);
    EXPECT_EQ(b.daysToNext(), 45);
    EXPECT_DOUBLE_EQ(b.remainingFraction(), 45.0 / 183);

    const CouponPeriod c(d(2024, 3, 10), d(2025, 8, 30), 4, Basis::us30360);
    EXPECT_EQ(c.previous, d(2024, 2, 29));
    EXPECT_EQ(c.next, d(2024, 5, 30));
    EXPECT_EQ(c.remaining, 6);
    // The last day of February counts as the 30th on US 30/360, so 10 March is 10 days later, not
    // 11.
    EXPECT_EQ(c.daysFromPrevious(), 10);
    EXPECT_EQ(c.daysToNext(), 80);

    // A settlement on a coupon date: that date is the previous one, nothing accrued.
    const CouponPeriod e(d(2020, 6, 30), d(2025, 12, 31), 2, Basis::actual365);
    EXPECT_EQ(e.previous, d(2020, 6, 30));
    EXPECT_EQ(e.next, d(2020, 12, 31));
    EXPECT_EQ(e.daysFromPrevious(), 0);
    // Under actual/365 the period is a fixed share of the year, 365 / 2 = 182.5, not the days
    // between the two coupon dates.
    EXPECT_EQ(e.daysInPeriod(), 182.5);

    // Annual coupons under European 30/360.
    const CouponPeriod f(d(2021, 5, 31), d(2030, 3, 31), 1, Basis::european30360);
    EXPECT_EQ(f.previous, d(2021, 3, 31));
    EXPECT_EQ(f.next, d(2022, 3, 31));
    EXPECT_EQ(f.remaining, 9);
    EXPECT_EQ(f.daysFromPrevious(), 60);
    EXPECT_EQ(f.daysToNext(), 300);
}

// Past maturity the period shrinks to the maturity date itself with no coupons left, so callers
// must expect a period of zero length.
TEST(CouponPeriodTest, SettlementOnOrAfterMaturity) {
    const CouponPeriod p(d(2026, 1, 1), d(2025, 12, 31), 2, Basis::us30360);
    EXPECT_EQ(p.previous, d(2025, 12, 31));
    EXPECT_EQ(p.next, d(2025, 12, 31));
    EXPECT_EQ(p.remaining, 0);
}

// The two periods differ only in their basis, so the checks fail if equality or the hash leaves it
// out; otherwise a set could confuse them. The repeated a must collapse, leaving two entries.
TEST(CouponPeriodTest, EqualityAndHashCoverEveryField) {
    const CouponPeriod a(d(2020, 1, 15), d(2025, 12, 31), 2, Basis::us30360);
    const CouponPeriod b(d(2020, 1, 15), d(2025, 12, 31), 2, Basis::actual360);
    EXPECT_EQ(a, CouponPeriod(d(2020, 1, 15), d(2025, 12, 31), 2, Basis::us30360));
    EXPECT_NE(a, b);
    EXPECT_NE(a.hash(), b.hash());
    const std::unordered_set<CouponPeriod> set = {a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace FunctionsLookup
