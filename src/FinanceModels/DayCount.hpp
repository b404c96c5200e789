#pragma once

// Days between civil dates and year fractions under eight market conventions (four 30/360 rules, actual
// over 360 or 365, and the ISDA and ICMA actual/actual rules).

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "FinanceModels/Money.hpp"

namespace FinanceModels {

enum class DayCountConvention : std::uint8_t {
    thirty360US,
    thirty360SIA,
    thirty360ISDA,
    thirtyE360,
    actual360,
    actual365Fixed,
    actualActualISDA,
    actualActualICMA,
};

inline constexpr DayCountConvention allDayCountConventions[] = {
    DayCountConvention::thirty360US,      DayCountConvention::thirty360SIA,   DayCountConvention::thirty360ISDA,
    DayCountConvention::thirtyE360,       DayCountConvention::actual360,      DayCountConvention::actual365Fixed,
    DayCountConvention::actualActualISDA, DayCountConvention::actualActualICMA,
};

std::string_view toString(DayCountConvention c);
std::optional<DayCountConvention> dayCountFromString(std::string_view raw);
void to_json(nlohmann::ordered_json& j, DayCountConvention c);
void from_json(const nlohmann::ordered_json& j, DayCountConvention& c);

}  // namespace FinanceModels

namespace FinanceModels::DayCount {

// Negative when `to` precedes `from`; never fails.
std::int64_t days(const CalendarDate& from, const CalendarDate& to, DayCountConvention convention);
// Throws invalidInput "ACT/ACT ICMA needs the reference coupon period and the coupon frequency".
double yearFraction(const CalendarDate& from, const CalendarDate& to, DayCountConvention convention,
                    const std::optional<CalendarDate>& referenceStart = {},
                    const std::optional<CalendarDate>& referenceEnd = {},
                    std::optional<std::int64_t> frequency = {});

}  // namespace FinanceModels::DayCount
