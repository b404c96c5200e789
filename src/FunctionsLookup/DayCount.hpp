#pragma once

// Calendar dates and the day-count conventions of the securities functions: the five worksheet bases, their
// day and year arithmetic, and the position of a settlement date inside a bond's coupon schedule. Pure value
// types and functions; no state, no locale, no error reporting (callers validate their inputs first).

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace FunctionsLookup {

// A calendar date as three plain fields; not validated (day 0 of January 1900 and 29 February 1900 occur,
// and are treated arithmetically).
struct CivilDate {
    std::int64_t year = 0;
    std::int64_t month = 1;
    std::int64_t day = 1;

    CivilDate() = default;
    constexpr CivilDate(std::int64_t y, std::int64_t m, std::int64_t d) : year(y), month(m), day(d) {}

    // The date of a day serial (floored first) in the workbook's date system.
    static CivilDate fromSerial(double serial, bool date1904);
    // The day serial of this date in the given date system.
    double serial(bool date1904) const;
    // Days since 1 January 1970 in the proleptic Gregorian calendar; differences are actual day counts.
    std::int64_t ordinal() const;
    std::int64_t daysInMonth() const;
    bool isEndOfMonth() const { return day >= daysInMonth(); }
    bool isEndOfFebruary() const { return month == 2 && day >= daysInMonth(); }
    // Moves by a signed number of months. The day becomes the month's last day when `endOfMonth` is set,
    // otherwise `day` (this date's day when absent) cut to the month's length.
    CivilDate adding(std::int64_t months, std::optional<std::int64_t> day, bool endOfMonth) const;

    friend bool operator==(const CivilDate&, const CivilDate&) = default;
    // By year, then month, then day.
    friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

namespace DayCount {

// The worksheet `basis` argument; the raw value is the number a formula passes.
enum class Basis : std::uint8_t {
    us30360 = 0,        // US (NASD) 30/360
    actualActual = 1,   // actual/actual
    actual360 = 2,      // actual/360
    actual365 = 3,      // actual/365
    european30360 = 4,  // European 30/360
};

inline constexpr std::array<Basis, 5> allBases = {Basis::us30360, Basis::actualActual, Basis::actual360,
                                                  Basis::actual365, Basis::european30360};

// The basis of a raw value 0 ... 4; none for any other integer.
std::optional<Basis> basisFromRaw(std::int64_t rawValue);
// True for the two 30/360 bases.
bool is30360(Basis basis);

// Which date the US 30/360 count adjusts without condition.
enum class US30360Method : std::uint8_t { modifyStartDate, modifyBothDates };

// US (NASD) 30/360 day count; negative when the end precedes the start.
std::int64_t days30US(const CivilDate& start, const CivilDate& end, US30360Method method);
// European 30/360 day count.
std::int64_t days30EU(const CivilDate& start, const CivilDate& end);
// The signed day count of the basis (US 30/360 with modifyStartDate; actual days for the actual bases).
std::int64_t days(const CivilDate& from, const CivilDate& to, Basis basis);
// The year length in days for a span whose start is not after its end.
double yearLength(const CivilDate& from, const CivilDate& to, Basis basis);
// The span as a fraction of a year, never negative (the dates are ordered first).
double yearFraction(const CivilDate& from, const CivilDate& to, Basis basis);
double yearFraction(double fromSerial, double toSerial, Basis basis, bool date1904);

// The position of a settlement date in the coupon schedule that runs backwards from maturity.
struct CouponPeriod {
    CivilDate previous;            // latest coupon date on or before the settlement
    CivilDate next;                // first coupon date after the settlement
    std::int64_t remaining = 0;    // coupons still payable, up to and including maturity
    CivilDate settlement;          // as passed in
    std::int64_t frequency = 2;    // coupons a year: 1, 2 or 4
    Basis basis = Basis::us30360;  // as passed in

    CouponPeriod() = default;
    // Requires a frequency of 1, 2 or 4. A settlement on or after maturity gives previous = next = maturity
    // and no remaining coupons.
    CouponPeriod(const CivilDate& settlement, const CivilDate& maturity, std::int64_t frequency, Basis basis);

    // Days from the previous coupon to the settlement (A).
    double daysFromPrevious() const;
    // Days in the coupon period (E).
    double daysInPeriod() const;
    // Days from the settlement to the next coupon (DSC).
    double daysToNext() const;
    // (E - A) / E.
    double remainingFraction() const;

    friend bool operator==(const CouponPeriod&, const CouponPeriod&) = default;
    std::size_t hash() const;
};

}  // namespace DayCount
}  // namespace FunctionsLookup

template <>
struct std::hash<FunctionsLookup::DayCount::CouponPeriod> {
    std::size_t operator()(const FunctionsLookup::DayCount::CouponPeriod& p) const { return p.hash(); }
};
