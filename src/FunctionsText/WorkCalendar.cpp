/*
 * Turns a weekend argument into seven day-off flags and counts working days with them. Counting
 * uses whole weeks plus a short remainder, then takes off holidays, so its cost does not grow with
 * the length of the span.
 */
#include "FunctionsText/WorkCalendar.hpp"

#include <cmath>

#include "DiduzCore/Model/DateSerial.hpp"

namespace FunctionsText {

Eval<std::array<bool, 7>> WorkCalendar::weekend(const Value& value) {
    std::array<bool, 7> flags{};
    if (value.isText()) {
        const std::string_view mask = value.textView();
        if (mask.size() != 7) return std::unexpected(CellError::value);
        for (char c : mask)
            if (c != '0' && c != '1') return std::unexpected(CellError::value);
        // Shifts a Monday-first mask to Sunday-first flags: "0000011" sets index 6 from mask[5]
        // and index 0 from mask[6].
        for (std::size_t i = 0; i < 7; ++i) flags[i] = mask[(i + 6) % 7] == '1';
        return flags;
    }
    auto n = value.num();
    if (!n) return std::unexpected(n.error());
    const double t = std::trunc(*n);
    if (t >= 1 && t <= 7) {
        const auto code = static_cast<int>(t);
        // Code 1 gives indexes 6 and 0, Saturday and Sunday; code 7 gives 5 and 6.
        flags[static_cast<std::size_t>((code + 5) % 7)] = true;
        flags[static_cast<std::size_t>((code + 6) % 7)] = true;
        return flags;
    }
    if (t >= 11 && t <= 17) {
        flags[static_cast<std::size_t>(static_cast<int>(t) - 11)] = true;
        return flags;
    }
    return std::unexpected(CellError::num);
}

int WorkCalendar::workdaysPerWeek() const {
    int n = 0;
    for (bool off : weekendDays)
        if (!off) ++n;
    return n;
}

bool WorkCalendar::isDayOff(std::int64_t day) const {
    const int w = DiduzCore::DateSerial::weekday(static_cast<double>(day), date1904);
    return weekendDays[static_cast<std::size_t>(w - 1)];
}

std::int64_t WorkCalendar::count(std::int64_t start, std::int64_t end) const {
    if (end < start) return 0;
    // Any seven consecutive days hold each weekday once, so a 10-day span counts one full week and
    // tests three days.
    const std::int64_t weeks = (end - start + 1) / 7;
    std::int64_t n = weeks * workdaysPerWeek();
    for (std::int64_t d = start + 7 * weeks; d <= end; ++d)
        if (!isDayOff(d)) ++n;
    // Holidays on days off were never counted, so they are not subtracted.
    for (std::int64_t h : holidaySet)
        if (h >= start && h <= end && !isDayOff(h)) --n;
    return n;
}

}  // namespace FunctionsText
