#pragma once

// When a scheduled workflow runs: every day, on chosen weekdays or once a month, at an hour and minute.
// Weekdays are numbered 0 Sunday to 6 Saturday and always listed Monday first (by (n + 6) mod 7). The
// fields hold what the planner put in them; they are brought into range only when the timer's
// calendar lines are made. One OnCalendar= line per interval: "*-*-* 07:00:00", "Mon *-*-* 07:00:00",
// "*-*-15 07:00:00".
//
// Plain values and pure functions; any thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace FeatureAutomation {

struct ScheduleSpec {
    enum class Kind { daily, weekdays, monthly };
    Kind kind = Kind::daily;
    std::int64_t hour = 7;
    std::int64_t minute = 0;
    std::set<std::int64_t> weekdays{1, 2, 3, 4, 5};
    std::int64_t day = 1;
    friend bool operator==(const ScheduleSpec&, const ScheduleSpec&) = default;
};

std::string_view toString(ScheduleSpec::Kind kind) noexcept;
std::optional<ScheduleSpec::Kind> scheduleKindFromString(std::string_view text) noexcept;

namespace WorkflowSchedule {

// The tab's order of weekdays: 1, 2, 3, 4, 5, 6, 0.
inline constexpr std::int64_t weekdayOrder[] = {1, 2, 3, 4, 5, 6, 0};
// The sort key that puts Monday first and Sunday last; other numbers (7, -1) sort by the same rule.
std::int64_t weekdayRank(std::int64_t weekday);

// The calendar lines of the timer. hour and minute are limited to 0...23 and 0...59, a monthly day to
// 1...28 (every month has it); weekdays outside 0...6 are dropped. A weekdays spec that keeps no day
// gives no line: such a timer never fires, and requests for it are refused before anything is written.
std::vector<std::string> calendarLines(const ScheduleSpec& spec);
// Reads calendar lines back: nothing without a line or when the first is not of a form calendarLines
// writes (then the schedule is still listed, without a timetable). hour and minute come from the first
// line; weekday lines give the set of every line's weekday.
std::optional<ScheduleSpec> specFromCalendar(const std::vector<std::string>& lines);

// Whether a spec can be installed: false for a weekdays spec without a day from 0 to 6.
bool hasTrigger(const ScheduleSpec& spec);

}  // namespace WorkflowSchedule

}  // namespace FeatureAutomation
