/*
 * Turns a timetable into the OnCalendar values of a systemd timer and reads such values back.
 * calendarLines is where fields are limited or dropped, so a spec that was out of range comes back
 * from specFromCalendar in its limited form. readLine accepts the shapes that calendarLines and
 * clock write, so a change to the written format has to be made in both directions.
 */
#include "FeatureAutomation/Schedule/ScheduleSpec.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace FeatureAutomation {

namespace {

// systemd's names, indexed by weekday number (0 Sunday).
constexpr std::string_view dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Both numbers arrive already limited, so the text has the 8 characters readLine insists on: 7 and
// 5 give "07:05:00".
std::string clock(std::int64_t h, std::int64_t m) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:00", static_cast<int>(h), static_cast<int>(m));
    return text;
}

// Two characters at most, so the value cannot overflow; the check of the end pointer refuses
// trailing text such as "1x".
std::optional<std::int64_t> number(std::string_view s) {
    if (s.empty() || s.size() > 2) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

struct Line {
    std::optional<std::int64_t> weekday, day;
    std::int64_t hour = 0, minute = 0;
};

// "[Www ]*-*-<* or DD> HH:MM:00", as calendarLines writes it.
std::optional<Line> readLine(std::string_view s) {
    Line out;
    // A blank in fourth place marks a weekday prefix; in "*-*-15 07:00:00" that place holds a '-'.
    if (s.size() > 4 && s[3] == ' ') {
        const auto it = std::find(std::begin(dayNames), std::end(dayNames), s.substr(0, 3));
        if (it == std::end(dayNames)) return std::nullopt;
        out.weekday = it - std::begin(dayNames);
        s.remove_prefix(4);
    }
    if (!s.starts_with("*-*-")) return std::nullopt;
    s.remove_prefix(4);
    const std::size_t blank = s.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view date = s.substr(0, blank), time = s.substr(blank + 1);
    if (date != "*") {
        // A weekday together with a day of the month is a form calendarLines does not write.
        if (out.weekday) return std::nullopt;
        out.day = number(date);
        if (!out.day) return std::nullopt;
    }
    if (time.size() != 8 || time[2] != ':' || time[5] != ':' || time.substr(6) != "00") return std::nullopt;
    const auto h = number(time.substr(0, 2)), m = number(time.substr(3, 2));
    if (!h || !m) return std::nullopt;
    out.hour = *h;
    out.minute = *m;
    return out;
}

}  // namespace

std::string_view toString(ScheduleSpec::Kind kind) noexcept {
    switch (kind) {
        case ScheduleSpec::Kind::daily: return "daily";
        case ScheduleSpec::Kind::weekdays: return "weekdays";
        case ScheduleSpec::Kind::monthly: return "monthly";
    }
    return "daily";
}

std::optional<ScheduleSpec::Kind> scheduleKindFromString(std::string_view text) noexcept {
    for (auto k : {ScheduleSpec::Kind::daily, ScheduleSpec::Kind::weekdays, ScheduleSpec::Kind::monthly})
        if (toString(k) == text) return k;
    return std::nullopt;
}

namespace WorkflowSchedule {

// The added 7 matters below -6, because % keeps the sign in C++: -8 gives -2 and then 5, while 0
// gives 6 and 1 gives 0.
std::int64_t weekdayRank(std::int64_t weekday) {
    return ((weekday + 6) % 7 + 7) % 7;
}

std::vector<std::string> calendarLines(const ScheduleSpec& spec) {
    const std::int64_t h = std::clamp<std::int64_t>(spec.hour, 0, 23), m = std::clamp<std::int64_t>(spec.minute, 0, 59);
    switch (spec.kind) {
        case ScheduleSpec::Kind::daily:
            return {"*-*-* " + clock(h, m)};
        case ScheduleSpec::Kind::weekdays: {
            std::vector<std::int64_t> days;
            // This filter also keeps the index into dayNames within bounds.
            for (std::int64_t d : spec.weekdays)
                if (d >= 0 && d <= 6) days.push_back(d);
            std::ranges::sort(days, {}, weekdayRank);
            std::vector<std::string> out;
            for (std::int64_t d : days) out.push_back(std::string(dayNames[d]) + " *-*-* " + clock(h, m));
            return out;
        }
        case ScheduleSpec::Kind::monthly: {
            // A day of 31 becomes 28, and 5 is written as "05".
            const std::int64_t d = std::clamp<std::int64_t>(spec.day, 1, 28);
            return {"*-*-" + std::string(d < 10 ? "0" : "") + std::to_string(d) + " " + clock(h, m)};
        }
    }
    return {};
}

std::optional<ScheduleSpec> specFromCalendar(const std::vector<std::string>& lines) {
    if (lines.empty()) return std::nullopt;
    const auto first = readLine(lines.front());
    if (!first) return std::nullopt;
    ScheduleSpec spec;
    spec.hour = first->hour;
    spec.minute = first->minute;
    if (first->day) {
        spec.kind = ScheduleSpec::Kind::monthly;
        spec.day = *first->day;
    } else if (first->weekday) {
        spec.kind = ScheduleSpec::Kind::weekdays;
        // The default is Monday to Friday; without clearing it, a lone "Sat" line would read back
        // as six days.
        spec.weekdays.clear();
        // Later lines add only their weekday; one that does not parse or names no weekday is
        // passed over.
        for (const std::string& l : lines)
            if (const auto line = readLine(l); line && line->weekday) spec.weekdays.insert(*line->weekday);
    }
    return spec;
}

bool hasTrigger(const ScheduleSpec& spec) {
    // Asks calendarLines itself, so the answer cannot differ from what would be written.
    return !calendarLines(spec).empty();
}

}  // namespace WorkflowSchedule

}  // namespace FeatureAutomation
