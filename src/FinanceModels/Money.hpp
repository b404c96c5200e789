#pragma once

// Money amounts as exact decimals converted from doubles through their shortest text (a typed 0.1 is 0.1),
// the rounding rule of money amounts, and civil dates with day and month arithmetic.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "DiduzCore/Model/Value.hpp"
#include "Platform/Decimal.hpp"

namespace FinanceModels {

namespace Money {

// The decimal of the double's shortest round-trip text; NaN for NaN and the infinities.
Platform::Decimal decimal(double x);
double toDouble(const Platform::Decimal& d);
// A number cell; "#NUM!" for an infinite amount, "#N/A" for NaN.
DiduzCore::Value value(const Platform::Decimal& d);

}  // namespace Money

struct MoneyRounding {
    enum class Mode : std::uint8_t { halfUp, halfEven, down, up };
    Mode mode = Mode::halfUp;
    std::int64_t scale = 2;

    static MoneyRounding cents() { return {Mode::halfUp, 2}; }
    // down truncates toward zero and up rounds away from zero, for both signs. Scales beyond the decimal
    // type's exponent range are clamped to it (an amount never has more places than that).
    Platform::Decimal round(const Platform::Decimal& amount) const;
    Platform::Decimal round(double amount) const { return round(Money::decimal(amount)); }
    bool operator==(const MoneyRounding&) const = default;
};

std::string_view toString(MoneyRounding::Mode m);
std::optional<MoneyRounding::Mode> roundingModeFromString(std::string_view raw);
void to_json(nlohmann::ordered_json& j, const MoneyRounding& r);
void from_json(const nlohmann::ordered_json& j, MoneyRounding& r);

// A civil date; nothing validates the fields, and the arithmetic works on whatever is stored.
struct CalendarDate {
    std::int64_t year = 1970;
    std::int64_t month = 1;
    std::int64_t day = 1;

    static CalendarDate fromDayNumber(std::int64_t days);
    // The date of a spreadsheet serial (fraction dropped); year 0, month 1, day 1 for non-finite or huge ones.
    static CalendarDate fromSerial(double serial, bool date1904);

    // Days since 1970-01-01.
    std::int64_t dayNumber() const;
    std::int64_t days(const CalendarDate& to) const { return to.dayNumber() - dayNumber(); }
    bool isLastDayOfMonth() const;
    bool isLastDayOfFebruary() const;
    CalendarDate addingMonths(std::int64_t months, bool endOfMonth) const;
    CalendarDate addingDays(std::int64_t days) const { return fromDayNumber(dayNumber() + days); }
    // "%04d-%02d-%02d".
    std::string description() const;

    auto operator<=>(const CalendarDate&) const = default;
};

void to_json(nlohmann::ordered_json& j, const CalendarDate& d);
void from_json(const nlohmann::ordered_json& j, CalendarDate& d);

}  // namespace FinanceModels

template <>
struct std::hash<FinanceModels::CalendarDate> {
    std::size_t operator()(const FinanceModels::CalendarDate& d) const noexcept;
};
template <>
struct std::hash<FinanceModels::MoneyRounding> {
    std::size_t operator()(const FinanceModels::MoneyRounding& r) const noexcept;
};
