#include "HalyxCore/Transport/HTTPTypes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <strings.h>

#include "HalyxCore/Domain/JSONValue.hpp"

namespace HalyxCore {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "EEE, dd MMM yyyy HH:mm:ss zzz" in the POSIX locale; the zone must be GMT or UTC (what servers send).
std::optional<Date> parseHTTPDate(std::string_view text) {
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char weekday[4] = {}, month[4] = {}, zone[8] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    const std::string s(text);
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

std::optional<double> saneDelay(double seconds) noexcept {
    if (std::isnan(seconds)) return std::nullopt;
    return std::clamp(seconds, 0.0, 86400.0);
}

std::optional<double> HTTPResponse::retryAfter(Date now) const {
    if (auto v = header("retry-after")) {
        std::string_view text = *v;
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        if (auto seconds = parseFloatingLiteral(text)) return saneDelay(*seconds);
        if (auto date = parseHTTPDate(text)) return saneDelay(std::chrono::duration<double>(*date - now).count());
    }
    if (auto ms = header("retry-after-ms"))
        if (auto value = parseFloatingLiteral(*ms)) return saneDelay(*value / 1000.0);
    return std::nullopt;
}

}  // namespace HalyxCore
