/*
 * Measures the time between dates under five day-count bases and locates the coupon period around
 * a settlement date. CivilDate supplies month arithmetic and day ordinals. On top of it, days and
 * yearLength give the numerator and denominator of yearFraction. CouponPeriod works out its
 * previous and next coupon dates and the remaining count once, in the constructor, and its other
 * methods only measure within them. The 30/360 bases treat months as 30 days long, while the
 * actual ones subtract ordinals.
 */
#include "FunctionsLookup/DayCount.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>

#include "DiduzCore/Model/DateSerial.hpp"

namespace FunctionsLookup {

namespace DS = DiduzCore::DateSerial;

// The same date1904 flag has to be used here and in serial, or a date converted there and back
// shifts.
CivilDate CivilDate::fromSerial(double serial, bool date1904) {
    const DS::CivilDate c = DS::components(serial, date1904);
    return CivilDate(c.year, c.month, c.day);
}

double CivilDate::serial(bool date1904) const {
    return DS::serial(year, month, day, date1904);
}

std::int64_t CivilDate::ordinal() const {
    return DS::daysFromCivil(year, month, day);
}

std::int64_t CivilDate::daysInMonth() const {
    return DS::daysInMonth(year, month);
}

// The day is cut to the length of the target month: 31 January plus one month is the last day of
// February. With endOfMonth the last day is used whatever the day was, so 28 February 2023 plus
// one month is 31 March.
CivilDate CivilDate::adding(std::int64_t months, std::optional<std::int64_t> newDay, bool endOfMonth) const {
    // Months are counted from year 0 with January as 0, so one division splits off the year.
    // January 2024 minus one month is 24287, giving year 2023 and month 24287 - 24276 + 1 = 12.
    const std::int64_t t = year * 12 + (month - 1) + months;
    // Floor division in double precision, so that a negative month index rounds downwards.
    const auto y = static_cast<std::int64_t>(std::floor(static_cast<double>(t) / 12.0));
    const std::int64_t m = t - 12 * y + 1;
    const std::int64_t length = DS::daysInMonth(y, m);
    const std::int64_t d = endOfMonth ? length : std::min(length, newDay.value_or(day));
    return CivilDate(y, m, d);
}

namespace DayCount {

std::optional<Basis> basisFromRaw(std::int64_t rawValue) {
    // The range check comes before the cast, because the switches over Basis have no branch for
    // other values.
    if (rawValue < 0 || rawValue > 4) return std::nullopt;
    return static_cast<Basis>(rawValue);
}

bool is30360(Basis basis) {
    return basis == Basis::us30360 || basis == Basis::european30360;
}

// The end of February counts as day 30 for the start date. The end date moves to 30 only if the
// start is late enough in its month, or if the method changes both dates. From 15 January to 31
// March is 76 days when only the start is modified, and 75 when both are.
std::int64_t days30US(const CivilDate& start, const CivilDate& end, US30360Method method) {
    const bool startFeb = start.month == 2 && start.day >= DS::daysInMonth(start.year, 2);
    const bool endFeb = end.month == 2 && end.day >= DS::daysInMonth(end.year, 2);
    const bool both = method == US30360Method::modifyBothDates;
    std::int64_t d2 = end.day;
    if (endFeb && (startFeb || both)) {
        d2 = 30;
    } else if (end.day == 31 && (both || start.day >= 30)) {
        d2 = 30;
    }
    const std::int64_t d1 = (start.day == 31 || startFeb) ? 30 : start.day;
    return (end.year - start.year) * 360 + (end.month - start.month) * 30 + (d2 - d1);
}

// Only day 31 is changed and February is left alone, so 28 February to 31 March 2023 is 30 + (30 -
// 28) = 32 days.
std::int64_t days30EU(const CivilDate& start, const CivilDate& end) {
    const std::int64_t d1 = std::min<std::int64_t>(start.day, 30);
    const std::int64_t d2 = std::min<std::int64_t>(end.day, 30);
    return (end.year - start.year) * 360 + (end.month - start.month) * 30 + (d2 - d1);
}

// The result is signed under the actual bases: it is negative when to lies before from.
std::int64_t days(const CivilDate& from, const CivilDate& to, Basis basis) {
    switch (basis) {
        case Basis::european30360:
            return days30EU(from, to);
        case Basis::us30360:
            return days30US(from, to, US30360Method::modifyStartDate);
        case Basis::actualActual:
        case Basis::actual360:
        case Basis::actual365:
            break;
    }
    return to.ordinal() - from.ordinal();
}

namespace {

// Whether some 29 February lies within a ... b, both ends included (b's year not before a's).
bool containsLeapDay(const CivilDate& a, const CivilDate& b) {
    assert(b.year >= a.year);
    const std::int64_t lo = a.ordinal();
    const std::int64_t hi = b.ordinal();
    for (std::int64_t y = a.year; y <= b.year; ++y) {
        // The test has to come first, since 29 February exists only in leap years.
        if (!DS::isLeapYear(y)) continue;
        const std::int64_t leapDay = DS::daysFromCivil(y, 2, 29);
        if (leapDay >= lo && leapDay <= hi) return true;
    }
    return false;
}

}  // namespace

// Only actual/actual depends on the dates, and it needs from not to be after to. Within one
// calendar year it takes that year's length, and up to one full year it asks whether a 29 February
// falls inside. Beyond that it averages the calendar years touched.
double yearLength(const CivilDate& from, const CivilDate& to, Basis basis) {
    switch (basis) {
        case Basis::us30360:
        case Basis::actual360:
        case Basis::european30360:
            return 360;
        case Basis::actual365:
            return 365;
        case Basis::actualActual:
            break;
    }
    if (from.year == to.year) return DS::isLeapYear(from.year) ? 366 : 365;
    // Exactly one year still belongs here: 1 March 2023 to 1 March 2024 contains 29 February 2024
    // and so counts 366 days.
    const bool withinOneYear =
        to.year == from.year + 1 && (to.month < from.month || (to.month == from.month && to.day <= from.day));
    if (withinOneYear) return containsLeapDay(from, to) ? 366 : 365;
    // From 1 January of the first year to 1 January after the last. For 2023 to 2025 that is 1096
    // days over 3 years, about 365.33.
    const double span =
        static_cast<double>(DS::daysFromCivil(to.year + 1, 1, 1) - DS::daysFromCivil(from.year, 1, 1));
    return span / static_cast<double>(to.year - from.year + 1);
}

double yearFraction(const CivilDate& from, const CivilDate& to, Basis basis) {
    // The dates are put in order first, so swapping the arguments gives the same fraction. This
    // matters because the US count treats start and end differently and yearLength needs them
    // ascending.
    const CivilDate& a = to < from ? to : from;
    const CivilDate& b = to < from ? from : to;
    return static_cast<double>(days(a, b, basis)) / yearLength(a, b, basis);
}

double yearFraction(double fromSerial, double toSerial, Basis basis, bool date1904) {
    return yearFraction(CivilDate::fromSerial(fromSerial, date1904),
                        CivilDate::fromSerial(toSerial, date1904), basis);
}

CouponPeriod::CouponPeriod(const CivilDate& settlementDate, const CivilDate& maturity,
                           std::int64_t couponsPerYear, Basis dayBasis)
    : settlement(settlementDate), frequency(couponsPerYear), basis(dayBasis) {
    // These frequencies divide 12 without remainder, so a period is a whole number of months.
    assert(couponsPerYear == 1 || couponsPerYear == 2 || couponsPerYear == 4);
    const std::int64_t months = 12 / couponsPerYear;
    const bool endOfMonth = maturity.isEndOfMonth();
    // Coupon date k is reckoned from maturity in one step, not from its neighbour. For a
    // half-yearly bond maturing on 30 August, date(1) is the end of February but date(2) is 30
    // August again; chained steps would stay on the shortened day.
    auto date = [&](std::int64_t k) { return maturity.adding(-k * months, std::nullopt, endOfMonth); };
    const std::int64_t estimate =
        ((maturity.year - settlementDate.year) * 12 + (maturity.month - settlementDate.month)) / months;
    // The estimate ignores days of the month, so the loops settle on the smallest p whose date is
    // not after the settlement. For half-yearly coupons to 15 November 2026 and settlement on 20
    // January 2025, 22 months give an estimate of 3 and p starts at 2. It moves on to 4, which is
    // 15 November 2024. A settlement on a coupon date makes that date the previous one.
    std::int64_t p = std::max<std::int64_t>(estimate, 1) - 1;
    while (date(p) > settlementDate) ++p;
    while (p > 0 && date(p - 1) <= settlementDate) --p;
    previous = date(p);
    // At or after maturity p is 0, so both dates are the maturity and no coupon remains.
    next = date(std::max<std::int64_t>(p - 1, 0));
    remaining = p;
}

double CouponPeriod::daysFromPrevious() const {
    switch (basis) {
        case Basis::us30360:
            return static_cast<double>(days30US(previous, settlement, US30360Method::modifyStartDate));
        case Basis::european30360:
            return static_cast<double>(days30EU(previous, settlement));
        case Basis::actualActual:
        case Basis::actual360:
        case Basis::actual365:
            break;
    }
    return static_cast<double>(settlement.ordinal() - previous.ordinal());
}

// Only actual/actual counts the real days; the others use a nominal length, such as 182.5 days for
// actual/365 with two coupons a year.
double CouponPeriod::daysInPeriod() const {
    const auto f = static_cast<double>(frequency);
    switch (basis) {
        case Basis::actualActual:
            return static_cast<double>(next.ordinal() - previous.ordinal());
        case Basis::actual365:
            return 365.0 / f;
        case Basis::us30360:
        case Basis::actual360:
        case Basis::european30360:
            break;
    }
    return 360.0 / f;
}

double CouponPeriod::daysToNext() const {
    switch (basis) {
        case Basis::us30360:
            // Taken as the whole period less the elapsed days, so that the two parts add up to it;
            // counting directly from the settlement could round month ends differently.
            return static_cast<double>(days30US(previous, next, US30360Method::modifyBothDates) -
                                       days30US(previous, settlement, US30360Method::modifyStartDate));
        case Basis::european30360:
            return static_cast<double>(days30EU(settlement, next));
        case Basis::actualActual:
        case Basis::actual360:
        case Basis::actual365:
            break;
    }
    // Real days even for actual/360 and actual/365, so together with daysFromPrevious they need
    // not equal daysInPeriod.
    return static_cast<double>(next.ordinal() - settlement.ordinal());
}

// Built from the elapsed days and not from daysToNext, so it stays in step with the nominal
// period. It can fall slightly below zero: 183 days into a half-year under actual/360 gives (180 -
// 183) / 180.
double CouponPeriod::remainingFraction() const {
    const double e = daysInPeriod();
    return (e - daysFromPrevious()) / e;
}

std::size_t CouponPeriod::hash() const {
    std::size_t h = 0;
    // The shifted copies of h make the result depend on the order of the values. With a plain xor,
    // equal numbers in two fields, such as month 4 and day 4, would cancel out.
    auto mix = [&h](std::int64_t x) {
        h ^= std::hash<std::int64_t>{}(x) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    };
    for (const CivilDate* d : {&previous, &next}) {
        mix(d->year);
        mix(d->month);
        mix(d->day);
    }
    mix(remaining);
    mix(settlement.year);
    mix(settlement.month);
    mix(settlement.day);
    mix(frequency);
    mix(static_cast<std::int64_t>(basis));
    return h;
}

}  // namespace DayCount
}  // namespace FunctionsLookup
