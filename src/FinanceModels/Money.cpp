/*
 * Converts money between doubles and decimals, rounds amounts by a mode and a scale, and does
 * calendar arithmetic on civil dates. Rounding translates the mode into one of the decimal type's
 * own, taking the sign of the amount into account. Dates rely on the DateSerial routines, with a
 * day count as the common form for differences. The text names of the rounding modes serve JSON,
 * parsing and hashing alike, so they must stay distinct.
 */
#include "FinanceModels/Money.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/DateSerial.hpp"
#include "Platform/Hash.hpp"
#include "Platform/Json.hpp"
#include "Statistics/Core/Report.hpp"

namespace FinanceModels {

namespace Money {

Platform::Decimal decimal(double x) { return Platform::Decimal::fromDouble(x); }
double toDouble(const Platform::Decimal& d) { return d.toDouble(); }
DiduzCore::Value value(const Platform::Decimal& d) { return Statistics::Report::num(d.toDouble()); }

}  // namespace Money

Platform::Decimal MoneyRounding::round(const Platform::Decimal& amount) const {
    using R = Platform::DecimalRounding;
    const bool negative = amount.isNegative();
    R r = R::plain;
    switch (mode) {
    case Mode::halfUp: r = R::plain; break;
    case Mode::halfEven: r = R::bankers; break;
    // The decimal type's up and down follow the number line, so they are swapped for negative
    // amounts: at scale 2, down takes −1.239 to −1.23 and up takes −1.231 to −1.24.
    case Mode::down: r = negative ? R::up : R::down; break;
    case Mode::up: r = negative ? R::down : R::up; break;
    }
    // Clamped while still 64 bits wide, since narrowing a huge scale to int first could change its
    // value.
    const auto s = static_cast<int>(std::clamp<std::int64_t>(scale, -Platform::Decimal::kMaxExponent - 1,
                                                             -Platform::Decimal::kMinExponent + 1));
    return amount.rounded(s, r);
}

std::string_view toString(MoneyRounding::Mode m) {
    switch (m) {
    case MoneyRounding::Mode::halfUp: return "halfUp";
    case MoneyRounding::Mode::halfEven: return "halfEven";
    case MoneyRounding::Mode::down: return "down";
    case MoneyRounding::Mode::up: return "up";
    }
    return "halfUp";
}

std::optional<MoneyRounding::Mode> roundingModeFromString(std::string_view raw) {
    using M = MoneyRounding::Mode;
    // Searching through toString keeps the names in one place, but a new mode must be added to
    // this list to be parsed.
    for (M m : {M::halfUp, M::halfEven, M::down, M::up})
        if (toString(m) == raw) return m;
    return std::nullopt;
}

void to_json(nlohmann::ordered_json& j, const MoneyRounding& r) {
    j = nlohmann::ordered_json{{"mode", toString(r.mode)}, {"scale", r.scale}};
}

void from_json(const nlohmann::ordered_json& j, MoneyRounding& r) {
    using namespace Platform::Json;
    const std::string raw = getString(member(j, "mode"));
    const auto m = roundingModeFromString(raw);
    // Tested before r is touched, so an unknown mode name leaves the rule unchanged.
    if (!m) fail("Cannot initialize Mode from invalid String value " + raw);
    r.mode = *m;
    r.scale = getInteger(member(j, "scale"));
}

CalendarDate CalendarDate::fromDayNumber(std::int64_t days) {
    const auto c = DiduzCore::DateSerial::civilFromDays(days);
    return {c.year, c.month, c.day};
}

CalendarDate CalendarDate::fromSerial(double serial, bool date1904) {
    const auto c = DiduzCore::DateSerial::components(serial, date1904);
    return {c.year, c.month, c.day};
}

std::int64_t CalendarDate::dayNumber() const { return DiduzCore::DateSerial::daysFromCivil(year, month, day); }

bool CalendarDate::isLastDayOfMonth() const { return day == DiduzCore::DateSerial::daysInMonth(year, month); }

bool CalendarDate::isLastDayOfFebruary() const { return month == 2 && isLastDayOfMonth(); }

CalendarDate CalendarDate::addingMonths(std::int64_t n, bool endOfMonth) const {
    // Months are counted from January of year 0, so adding n can cross years freely. 2023-01-31
    // plus one month gives index 24277, hence year 2023 and month 2.
    const std::int64_t index = year * 12 + (month - 1) + n;
    // Rounds down for negative indexes too: −1 gives year −1 and month 12, where plain integer
    // division would give year 0 and month 0.
    const std::int64_t y = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const std::int64_t m = index - 12 * y + 1;
    const std::int64_t last = DiduzCore::DateSerial::daysInMonth(y, m);
    // A day past the end of the target month is cut to its last day, so January 31 becomes
    // February 28 or 29. endOfMonth moves to the last day whatever the starting day.
    return {y, m, endOfMonth ? last : std::min(day, last)};
}

std::string CalendarDate::description() const {
    // Room for three 64-bit numbers of up to 20 characters each, two dashes and the terminator.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    return buffer;
}

void to_json(nlohmann::ordered_json& j, const CalendarDate& d) {
    j = nlohmann::ordered_json{{"year", d.year}, {"month", d.month}, {"day", d.day}};
}

void from_json(const nlohmann::ordered_json& j, CalendarDate& d) {
    using namespace Platform::Json;
    d.year = getInteger(member(j, "year"));
    d.month = getInteger(member(j, "month"));
    d.day = getInteger(member(j, "day"));
}

}  // namespace FinanceModels

std::size_t std::hash<FinanceModels::CalendarDate>::operator()(const FinanceModels::CalendarDate& d) const noexcept {
    // Mixes in all the fields that the defaulted equality compares, so equal dates hash alike.
    return Platform::hashMix(Platform::hashMix(Platform::hashMix(std::size_t{0}, d.year), d.month), d.day);
}

std::size_t std::hash<FinanceModels::MoneyRounding>::operator()(const FinanceModels::MoneyRounding& r) const noexcept {
    return Platform::hashMix(std::hash<std::string_view>{}(FinanceModels::toString(r.mode)), r.scale);
}
