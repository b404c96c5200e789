/*
 * Words a timetable for display. describe formats the time, picks the sentence by kind and, for
 * weekdays, joins the labels that weekdayLabel takes from ICU for the default locale. The fields
 * are shown as the spec holds them, without the limits calendarLines applies.
 */
#include "FeatureAutomation/Schedule/ScheduleTexts.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation::WorkflowSchedule {

std::string weekdayLabel(std::int64_t n) {
    if (n < 0 || n > 6) return std::to_string(n);
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(icu::Locale::getDefault(), status);
    std::int32_t count = 0;
    // The names belong to symbols, so the chosen one is copied out as UTF-8 before this function
    // returns.
    const icu::UnicodeString* names = symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
    // ICU numbers the days from 1 (Sunday); entry 0 is empty.
    if (U_FAILURE(status) || !names || count < 8) {
        static constexpr const char* english[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        return english[n];
    }
    std::string out;
    names[n + 1].toUTF8String(out);
    return out;
}

std::string describe(const ScheduleSpec& spec) {
    char time[32];
    std::snprintf(time, sizeof time, "%02lld:%02lld", static_cast<long long>(spec.hour), static_cast<long long>(spec.minute));
    switch (spec.kind) {
        case ScheduleSpec::Kind::daily:
            return AT("Every day at %@", {std::string(time)});
        case ScheduleSpec::Kind::weekdays: {
            std::vector<std::int64_t> days(spec.weekdays.begin(), spec.weekdays.end());
            // Numbers outside 0 to 6 can share a rank, as 0 and 7 do; a stable sort keeps those in
            // the set's ascending order. {0, 1, 3} comes out as 1, 3, 0.
            std::ranges::stable_sort(days, {}, weekdayRank);
            std::string joined;
            for (std::int64_t d : days) joined += (joined.empty() ? "" : ", ") + weekdayLabel(d);
            return AT("%@ at %@", {joined, std::string(time)});
        }
        case ScheduleSpec::Kind::monthly:
            return AT("Day %d of each month at %@", {static_cast<long long>(spec.day), std::string(time)});
    }
    return {};
}

}  // namespace FeatureAutomation::WorkflowSchedule
