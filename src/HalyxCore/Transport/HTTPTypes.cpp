/*
 * Handles headers without regard to case, percent-encodes text, and turns text into dates and
 * delays. These meet in retryAfter, which finds a header, tries it as a number and then as an HTTP
 * date measured against the given time, and limits the result with saneDelay. The date parsers
 * return nothing for text they refuse, and both convert with timegm, so the machine's time zone
 * has no effect.
 */
#include "HalyxCore/Transport/HTTPTypes.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <strings.h>

#include "HalyxCore/Domain/JSONValue.hpp"

namespace HalyxCore {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The sizes must match first: a string_view need not end in a null, and comparing only
    // a.size() characters would let a prefix match or read past b.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "EEE, dd MMM yyyy HH:mm:ss zzz" in the POSIX locale; the zone must be GMT or UTC (what servers send).
std::optional<Date> parseHTTPDate(std::string_view text) {
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Each buffer is one longer than the width in its sscanf conversion, leaving room for the
    // terminating null.
    char weekday[4] = {}, month[4] = {}, zone[8] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    const std::string s(text);
    // %n is not counted in sscanf's result, hence 8 for nine arguments. Comparing consumed with
    // the length refuses text after the zone.
    if (std::sscanf(s.c_str(), "%3[A-Za-z], %2d %3s %4d %2d:%2d:%2d %7s%n", weekday, &day, month, &year, &hour, &minute,
                    &second, zone, &consumed) != 8 ||
        static_cast<std::size_t>(consumed) != s.size())
        return std::nullopt;
    int m = -1;
    for (int i = 0; i < 12; ++i)
        if (months[i] == month) m = i;
    if (m < 0 || (std::string_view(zone) != "GMT" && std::string_view(zone) != "UTC")) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = m;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t t = timegm(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

}  // namespace

void HTTPRequest::setHeader(std::string_view name, std::string value) {
    for (auto& [k, v] : headers)
        if (sameName(k, name)) {
            // Only the first match is replaced, and it keeps its position and the spelling of its
            // name.
            v = std::move(value);
            return;
        }
    headers.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string> HTTPResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return std::nullopt;
}

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes above 127 non-negative, as isalnum and the table index need. A
    // space, 0x20, becomes %20.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<Date> parseInternetDateTime(std::string_view text) {
    int y, mo, d, h, mi, s, consumed = 0;
    const std::string t(text);
    // %2d also accepts a single digit, so the count of 19 enforces full-width fields:
    // "2026-2-19T10:00:00" stops at 18 and is refused.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &consumed) != 6 || consumed != 19)
        return std::nullopt;
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    const std::string_view zone = std::string_view(t).substr(19);
    long offset = 0;
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' && std::isdigit(zone[1]) &&
               std::isdigit(zone[2]) && std::isdigit(zone[4]) && std::isdigit(zone[5])) {
        // "+01:30" gives 3600 + 1800 = 5400 seconds. The offset is subtracted at the end, so 10:00
        // at +01:00 becomes 09:00 UTC.
        offset = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 3600 + ((zone[4] - '0') * 10 + (zone[5] - '0')) * 60;
        if (zone[0] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    const std::time_t when = timegm(&tm);
    return std::chrono::system_clock::from_time_t(when - offset);
}

std::optional<double> saneDelay(double seconds) noexcept {
    // NaN is tested first because clamp would pass it through. Infinity becomes 86400.
    if (std::isnan(seconds)) return std::nullopt;
    return std::clamp(seconds, 0.0, 86400.0);
}

std::optional<double> HTTPResponse::retryAfter(Date now) const {
    if (auto v = header("retry-after")) {
        std::string_view text = *v;
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        if (auto seconds = parseFloatingLiteral(text)) return saneDelay(*seconds);
        // A date already past gives a negative difference, which becomes a delay of 0.
        if (auto date = parseHTTPDate(text)) return saneDelay(std::chrono::duration<double>(*date - now).count());
    }
    // Also reached when "retry-after" is present but unreadable. A value of 1500 gives 1.5
    // seconds.
    if (auto ms = header("retry-after-ms"))
        if (auto value = parseFloatingLiteral(*ms)) return saneDelay(*value / 1000.0);
    return std::nullopt;
}

}  // namespace HalyxCore
