/*
 * Counts days between two dates and turns them into year fractions, and maps each convention to
 * and from its name. The 30/360 conventions go through thirty, which adjusts the day numbers
 * before counting; the others start from the actual number of days and differ only in the divisor.
 * thirtyFamily decides the route for both days and yearFraction.
 */
#include "FinanceModels/DayCount.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/DateSerial.hpp"
#include "Platform/Json.hpp"
#include "Statistics/Core/StatError.hpp"

namespace FinanceModels {

std::string_view toString(DayCountConvention c) {
    switch (c) {
    case DayCountConvention::thirty360US: return "thirty360US";
    case DayCountConvention::thirty360SIA: return "thirty360SIA";
    case DayCountConvention::thirty360ISDA: return "thirty360ISDA";
    case DayCountConvention::thirtyE360: return "thirtyE360";
    case DayCountConvention::actual360: return "actual360";
    case DayCountConvention::actual365Fixed: return "actual365Fixed";
    case DayCountConvention::actualActualISDA: return "actualActualISDA";
    case DayCountConvention::actualActualICMA: return "actualActualICMA";
    }
    return "actual365Fixed";
}

std::optional<DayCountConvention> dayCountFromString(std::string_view raw) {
    // Parsing searches the list through toString, so a new convention needs both a case there and
    // an entry in allDayCountConventions.
    for (auto c : allDayCountConventions)
        if (toString(c) == raw) return c;
    return std::nullopt;
}

void to_json(nlohmann::ordered_json& j, DayCountConvention c) { j = toString(c); }

void from_json(const nlohmann::ordered_json& j, DayCountConvention& c) {
    const std::string raw = Platform::Json::getString(j);
    const auto v = dayCountFromString(raw);
    if (!v) Platform::Json::fail("Cannot initialize DayCountConvention from invalid String value " + raw);
    c = *v;
}

}  // namespace FinanceModels

namespace FinanceModels::DayCount {

namespace {

// Each rule adjusts the two day numbers, then counts 30-day months and 360-day years. From 28
// February to 31 March in a common year the US rule gives 31, SIA 30, ISDA 33 and thirtyE360 32.
std::int64_t thirty(const CalendarDate& a, const CalendarDate& b, DayCountConvention c) {
    const std::int64_t d1 = a.day, d2 = b.day;
    std::int64_t e1 = d1, e2 = d2;
    switch (c) {
    case DayCountConvention::thirty360US:
        if (a.isLastDayOfFebruary() && b.isLastDayOfFebruary()) {
            e1 = e2 = 30;
        } else {
            // The test reads the original start day d1, so a start moved from the end of February
            // to 30 does not pull an end day of 31 down with it.
            e2 = d2 == 31 && d1 >= 30 ? 30 : d2;
            e1 = d1 == 31 || a.isLastDayOfFebruary() ? 30 : d1;
        }
        break;
    case DayCountConvention::thirty360SIA:
        if (a.isLastDayOfFebruary()) {
            e1 = 30;
            e2 = d2 == 31 || (b.month == 2 && b.isLastDayOfFebruary()) ? 30 : d2;
        } else {
            e1 = d1 == 31 ? 30 : d1;
            e2 = d2 == 31 && d1 >= 30 ? 30 : d2;
        }
        break;
    case DayCountConvention::thirty360ISDA:
        e1 = d1 > 30 ? 30 : d1;
        e2 = d2 == 31 && d1 >= 30 ? 30 : d2;
        break;
    default:
        e1 = std::min<std::int64_t>(d1, 30);
        e2 = std::min<std::int64_t>(d2, 30);
        break;
    }
    return 360 * (b.year - a.year) + 30 * (b.month - a.month) + (e2 - e1);
}

bool thirtyFamily(DayCountConvention c) {
    return c == DayCountConvention::thirty360US || c == DayCountConvention::thirty360SIA ||
           c == DayCountConvention::thirty360ISDA || c == DayCountConvention::thirtyE360;
}

double yearLength(std::int64_t y) { return DiduzCore::DateSerial::isLeapYear(y) ? 366.0 : 365.0; }

}  // namespace

std::int64_t days(const CalendarDate& from, const CalendarDate& to, DayCountConvention c) {
    // The 30/360 rules treat start and end differently, so swapping the dates can change more than
    // the sign: 28 February to 31 March is 31 under the US rule, the reverse −32.
    return thirtyFamily(c) ? thirty(from, to, c) : from.days(to);
}

double yearFraction(const CalendarDate& from, const CalendarDate& to, DayCountConvention c,
                    const std::optional<CalendarDate>& refStart, const std::optional<CalendarDate>& refEnd,
                    std::optional<std::int64_t> frequency) {
    // From here on the dates are in order; the reference period is passed on unswapped.
    if (to < from) return -yearFraction(to, from, c, refStart, refEnd, frequency);
    if (thirtyFamily(c)) return static_cast<double>(thirty(from, to, c)) / 360;
    const auto actual = static_cast<double>(from.days(to));
    switch (c) {
    case DayCountConvention::actual360: return actual / 360;
    case DayCountConvention::actual365Fixed: return actual / 365;
    case DayCountConvention::actualActualISDA: {
        if (from.year == to.year) return actual / yearLength(from.year);
        // The part of the first year, the part of the last and the whole years between are added,
        // each part over its own year's length. From 1 July 2023 to 1 April 2025 that is 184/365 +
        // 1 + 90/365, about 1.751.
        const double first =
            static_cast<double>(CalendarDate{from.year + 1, 1, 1}.dayNumber() - from.dayNumber()) / yearLength(from.year);
        const double last = static_cast<double>(to.dayNumber() - CalendarDate{to.year, 1, 1}.dayNumber()) / yearLength(to.year);
        return last + (static_cast<double>(to.year - from.year - 1) + first);
    }
    default: {
        // These checks also keep the divisor positive. With a reference period of 182 days and a
        // frequency of 2, 91 days give 91 / 364 = 0.25.
        if (!frequency || *frequency < 1 || !refStart || !refEnd || !(*refStart < *refEnd))
            throw Statistics::StatError::invalidInput(
                "ACT/ACT ICMA needs the reference coupon period and the coupon frequency");
        return actual / (static_cast<double>(refStart->days(*refEnd)) * static_cast<double>(*frequency));
    }
    }
}

}  // namespace FinanceModels::DayCount
