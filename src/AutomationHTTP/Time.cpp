/*
 * Turns clock readings into text and text back into timestamps. The formatters share one step,
 * which splits a UTC millisecond count into calendar fields; parsing goes the other way and ends
 * in the same millisecond count, with any offset already removed. The only state kept between
 * calls is the per-thread cached text of the HTTP date, so nothing here needs a lock.
 */
#include "AutomationHTTP/Time.hpp"

#include <climits>
#include <cmath>
#include <cstdio>

namespace AutomationHTTP {

Timestamp wallNow() { return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()); }

// The steady clock's zero point is unspecified, so only differences between two results mean
// anything.
double monotonicSeconds() {
    return std::chrono::duration<double>(MonoClock::now().time_since_epoch()).count();
}

double toMilliseconds(Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

Duration durationFromSeconds(double s) {
    // Clamped so that a huge or non-finite setting becomes a very long span rather than undefined behaviour.
    if (!(s > 0)) return Duration::zero();
    // One billion seconds is 1e18 nanoseconds, which still fits the 64-bit count (about 9.2e18).
    // Infinity ends here too, while NaN fails the comparison above and gives zero.
    if (s > 1e9) s = 1e9;
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

namespace {

struct Civil {
    std::int64_t year, month, day, hour, minute, second, millis, weekday;
};

Civil civil(Timestamp t) {
    using namespace std::chrono;
    auto ms = t.time_since_epoch().count();
    // Rounds down rather than towards zero, so times before 1970 work: -1 ms falls on day -1
    // (1969-12-31) and leaves 86,399,999 ms within it, which reads 23:59:59.999. Plain division
    // would give negative fields.
    auto days = floor<std::chrono::days>(t);
    year_month_day ymd{days};
    auto within = ms - duration_cast<milliseconds>(days.time_since_epoch()).count();
    weekday wd{days};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
            within / 3600000, (within / 60000) % 60, (within / 1000) % 60, within % 1000, wd.c_encoding()};
}

}  // namespace

std::string ISO8601::string(Timestamp t) {
    auto c = civil(t);
    if (c.year >= 0 && c.year <= 9999) {
        // Every answer's audit line carries one: the digits are placed directly.
        char text[] = "0000-00-00T00:00:00.000Z";
        // Fills a field from its last digit backwards and pads with zeros: 7 at width 2 becomes
        // "07". The value must not be negative and must fit the width, which the year check above
        // ensures for the year.
        const auto put = [&text](std::size_t at, std::int64_t value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10) text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
        };
        put(0, c.year, 4);
        put(5, c.month, 2);
        put(8, c.day, 2);
        put(11, c.hour, 2);
        put(14, c.minute, 2);
        put(17, c.second, 2);
        put(20, c.millis, 3);
        return std::string(text, sizeof text - 1);
    }
    // The width in the format is a minimum, so a year such as 12345 keeps all five digits.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(c.year), static_cast<long long>(c.month), static_cast<long long>(c.day),
                  static_cast<long long>(c.hour), static_cast<long long>(c.minute), static_cast<long long>(c.second),
                  static_cast<long long>(c.millis));
    return buffer;
}

// The milliseconds are dropped, not rounded: 05:06:07.890 is written as 05:06:07.
std::string ISO8601::stringWholeSeconds(Timestamp t) {
    auto c = civil(t);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(c.year),
                  static_cast<long long>(c.month), static_cast<long long>(c.day), static_cast<long long>(c.hour),
                  static_cast<long long>(c.minute), static_cast<long long>(c.second));
    return buffer;
}

namespace {

// Reads exactly n ASCII digits, so signs and spaces are refused. `out` may hold a partial value
// when the answer is false.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<Timestamp> ISO8601::parse(std::string_view s) {
    using namespace std::chrono;
    int y, mo, d, h, mi, se;
    // The order of the tests matters: the length is checked before any character is indexed.
    // Twenty characters is the shortest valid text, 19 for date and time plus a "Z".
    if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
        !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se)) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int64_t millis = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        std::size_t start = at;
        // The scale runs 100, 10, 1, then 0, so digits after the third are accepted but add
        // nothing: ".5" gives 500 and ".1239" gives 123.
        int scale = 100;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            millis += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
    }
    std::int64_t offsetMinutes = 0;
    if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        int oh, om;
        if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) || oh > 23 ||
            om > 59) {
            return std::nullopt;
        }
        // Positive offsets are ahead of UTC, so the sum below subtracts them: 05:06 at +02:00 is
        // 306 - 120 = 186 minutes, or 03:06 UTC. Working on the count lets the result cross into
        // another day.
        offsetMinutes = (s[at] == '+' ? 1 : -1) * (oh * 60 + om);
        at += 6;
    } else {
        return std::nullopt;
    }
    // Trailing text is refused, and so is a leap second written as 60.
    if (at != s.size() || mo < 1 || mo > 12 || h > 23 || mi > 59 || se > 59) return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Catches days the month does not have, such as day 0, 31 April, or 29 February outside a leap
    // year.
    if (!ymd.ok()) return std::nullopt;
    auto ms = duration_cast<milliseconds>(sys_days{ymd}.time_since_epoch()).count() +
              ((h * 60 + mi - offsetMinutes) * 60 + se) * 1000LL + millis;
    return Timestamp(milliseconds(ms));
}

std::string HTTPDate::format(Timestamp t) {
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto c = civil(std::chrono::floor<std::chrono::seconds>(t));
    char buffer[64];
    // The weekday counts from Sunday as 0 and indexes its table directly; the month counts from 1,
    // hence the subtraction. The names are fixed English, independent of the locale.
    std::snprintf(buffer, sizeof buffer, "%s, %02lld %s %04lld %02lld:%02lld:%02lld GMT", weekdays[c.weekday],
                  static_cast<long long>(c.day), months[c.month - 1], static_cast<long long>(c.year),
                  static_cast<long long>(c.hour), static_cast<long long>(c.minute), static_cast<long long>(c.second));
    return buffer;
}

std::string HTTPDate::now() {
    // Every answer carries the date to the second: formatted once a second per thread.
    thread_local std::int64_t second = INT64_MIN;
    thread_local std::string text;
    const auto t = wallNow();
    const auto s = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
    // Tests for a different second, not a later one, so a clock set back also refreshes the text.
    // The starting value matches no real second, which makes a thread's first call format.
    if (s != second) {
        text = format(t);
        second = s;
    }
    return text;
}

}  // namespace AutomationHTTP
