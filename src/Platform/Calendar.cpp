/*
 * Converts between instants and calendar fields in a named time zone, using ICU's Gregorian
 * calendar. Both directions borrow the calendar cached for the calling thread, so threads share no
 * state. ICU counts in milliseconds, so each direction splits off the finer part, lets the
 * calendar handle whole milliseconds and adds the rest back itself. A calendar that cannot be
 * made, or a value out of range, gives nothing.
 */
#include "Platform/Calendar.hpp"

#include <cmath>
#include <limits>
#include <memory>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace Platform {

namespace {

std::unique_ptr<icu::GregorianCalendar> makeCalendar(std::string_view timeZoneID) {
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(timeZoneID.data(), static_cast<int32_t>(timeZoneID.size()))));
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(zone, status);  // adopts the zone
    if (U_FAILURE(status)) return nullptr;
    // Proleptic: the Gregorian rules apply to every date.
    cal->setGregorianChange(-std::numeric_limits<double>::max(), status);
    if (U_FAILURE(status)) return nullptr;
    // Fields beyond their usual range carry over instead of failing: month 13 of 2023 becomes
    // January 2024.
    cal->setLenient(true);
    return cal;
}

// The calendar of the zone the thread used last: making one (zone data, week data) costs far more than a
// conversion, and callers ask for the same zone over and over. Every use sets the time or clears the
// fields first, so nothing carries over from one call to the next.
icu::GregorianCalendar* calendarOf(std::string_view timeZoneID) {
    thread_local std::string cachedID;
    thread_local std::unique_ptr<icu::GregorianCalendar> cached;
    if (!cached || cachedID != timeZoneID) {
        cached = makeCalendar(timeZoneID);
        cachedID = cached ? std::string(timeZoneID) : std::string();
    }
    // The cache keeps ownership: a later call on this thread with another zone destroys this
    // calendar.
    return cached.get();
}

}  // namespace

std::string defaultTimeZoneID() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out;
}

std::optional<CivilFields> civilFields(Instant instant, std::string_view timeZoneID) {
    icu::GregorianCalendar* cal = calendarOf(timeZoneID);
    if (!cal) return std::nullopt;
    const double seconds = instant.time_since_epoch().count();
    // Within this bound the milliseconds stay below about 1e18, which fits the 64-bit conversion
    // below; NaN and infinities would not convert at all.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return std::nullopt;
    // Rounding down keeps the remainder non-negative before the epoch too: -0.0005 s is -0.5 ms,
    // which splits into -1 ms and 500'000 ns.
    const double msFloor = std::floor(seconds * 1000.0);
    std::int64_t rem = static_cast<std::int64_t>(std::llround((seconds * 1000.0 - msFloor) * 1e6));
    std::int64_t ms = static_cast<std::int64_t>(msFloor);
    // Rounding can fill the remainder up to a whole millisecond, as 0.9999999 ms does; it is
    // carried so that the nanoseconds stay below one second.
    if (rem >= 1'000'000) {
        rem -= 1'000'000;
        ms += 1;
    }
    if (rem < 0) rem = 0;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(static_cast<UDate>(ms), status);
    if (U_FAILURE(status)) return std::nullopt;
    CivilFields f;
    // The extended year has no era: 1 BC is year 0, and earlier years are negative.
    f.year = cal->get(UCAL_EXTENDED_YEAR, status);
    f.month = cal->get(UCAL_MONTH, status) + 1;
    f.day = cal->get(UCAL_DATE, status);
    f.hour = cal->get(UCAL_HOUR_OF_DAY, status);
    f.minute = cal->get(UCAL_MINUTE, status);
    f.second = cal->get(UCAL_SECOND, status);
    f.nanosecond = static_cast<std::int64_t>(cal->get(UCAL_MILLISECOND, status)) * 1'000'000 + rem;
    if (U_FAILURE(status)) return std::nullopt;
    return f;
}

std::optional<Instant> instantFromCivil(const CivilFields& f, std::string_view timeZoneID) {
    icu::GregorianCalendar* cal = calendarOf(timeZoneID);
    if (!cal) return std::nullopt;
    // Half the 32-bit range leaves room for the month's - 1 and makes the casts below lossless.
    auto fits = [](std::int64_t v) { return v >= INT32_MIN / 2 && v <= INT32_MAX / 2; };
    if (!fits(f.year) || !fits(f.month) || !fits(f.day) || !fits(f.hour) || !fits(f.minute) ||
        !fits(f.second))
        return std::nullopt;
    // The nanoseconds may exceed a second: 1'500'000'000 becomes 1500 ms, and the lenient calendar
    // carries one second of it.
    const std::int64_t extraMs = f.nanosecond / 1'000'000;
    const std::int64_t subMs = f.nanosecond % 1'000'000;
    if (!fits(extraMs)) return std::nullopt;
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, static_cast<int32_t>(f.year));
    // ICU counts months from 0, hence the - 1 here and the + 1 in civilFields.
    cal->set(UCAL_MONTH, static_cast<int32_t>(f.month - 1));
    cal->set(UCAL_DATE, static_cast<int32_t>(f.day));
    cal->set(UCAL_HOUR_OF_DAY, static_cast<int32_t>(f.hour));
    cal->set(UCAL_MINUTE, static_cast<int32_t>(f.minute));
    cal->set(UCAL_SECOND, static_cast<int32_t>(f.second));
    cal->set(UCAL_MILLISECOND, static_cast<int32_t>(extraMs));
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = cal->getTime(status);
    if (U_FAILURE(status) || !std::isfinite(ms)) return std::nullopt;
    // The part below a millisecond never went through the calendar, so it is added here.
    return Instant(std::chrono::duration<double>(ms / 1000.0 + static_cast<double>(subMs) / 1e9));
}

}  // namespace Platform
