/*
 * Turns ISO 8601 text into a date serial, a count of days whose fraction is the time of day, and
 * back. Parsing trims the text, cuts it at the first "T" or space, reads the date on the left and
 * the time on the right, and adds the seconds divided by 86400 to the day. A refusal in either
 * half refuses the whole text. Writing rounds the fraction to whole milliseconds first and takes
 * hours, minutes and seconds from that integer. No state is kept between calls.
 */
#include "DiduzIO/Support/ISODate.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "DiduzCore/Model/DateSerial.hpp"

namespace DiduzIO::ISODate {

namespace {

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The caller must have checked the digits and bounded their number, as nothing here stops an
// overflow. The longest run passed in is six digits, the hours of a time alone.
std::int64_t digitsValue(std::string_view s) {
    std::int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Splits at `sep` into at most N pieces; none when there are more.
template <size_t N>
struct Pieces {
    // Views into the split text, valid only as long as its characters are.
    std::string_view items[N];
    size_t count = 0;
};

template <size_t N>
std::optional<Pieces<N>> split(std::string_view s, char sep) {
    Pieces<N> out;
    size_t start = 0;
    while (true) {
        size_t p = s.find(sep, start);
        // Tested before storing, so a piece too many is refused instead of written past the array:
        // with N = 3, "1-2-3-4" fails here on "4".
        if (out.count == N) return std::nullopt;
        if (p == std::string_view::npos) {
            out.items[out.count++] = s.substr(start);
            return out;
        }
        out.items[out.count++] = s.substr(start, p - start);
        start = p + 1;
    }
}

std::optional<double> dateSerial(std::string_view s, bool date1904) {
    auto pieces = split<3>(s, '-');
    if (!pieces || pieces->count != 3) return std::nullopt;
    const auto& parts = pieces->items;
    if (parts[0].size() != 4 || !allDigits(parts[0])) return std::nullopt;
    if (parts[1].empty() || parts[1].size() > 2 || !allDigits(parts[1])) return std::nullopt;
    if (parts[2].empty() || parts[2].size() > 2 || !allDigits(parts[2])) return std::nullopt;
    std::int64_t y = digitsValue(parts[0]), m = digitsValue(parts[1]), d = digitsValue(parts[2]);
    if (m < 1 || m > 12 || d < 1) return std::nullopt;
    double serial;
    // In the 1900 system 29 February 1900 is serial 60, given directly so that the month length
    // below does not decide about it.
    if (!date1904 && y == 1900 && m == 2 && d == 29) {
        serial = 60;
    } else {
        if (d > DiduzCore::DateSerial::daysInMonth(y, m)) return std::nullopt;
        serial = DiduzCore::DateSerial::serial(y, m, d, date1904);
    }
    if (serial < 0) return std::nullopt;
    return serial;
}

// After a date the hour must be below 24; a time alone may run longer, up to six hour digits, so
// "36:00" gives 129600 seconds. Minutes are required, seconds are not.
std::optional<double> timeSeconds(std::string_view s, bool afterDate) {
    if (!s.empty() && s.back() == 'Z') s.remove_suffix(1);
    // The offset is cut off, not applied: "10:00+02:00" gives the 36000 seconds of 10:00.
    if (size_t p = s.find_first_of("+-"); p != std::string_view::npos) s = s.substr(0, p);
    auto pieces = split<3>(s, ':');
    if (!pieces || pieces->count < 2) return std::nullopt;
    const auto& parts = pieces->items;
    const size_t partCount = pieces->count;
    if (!allDigits(parts[0])) return std::nullopt;
    if (afterDate ? parts[0].size() > 2 : parts[0].size() > 6) return std::nullopt;
    std::int64_t h = digitsValue(parts[0]);
    if (afterDate && h >= 24) return std::nullopt;
    if (parts[1].empty() || parts[1].size() > 2 || !allDigits(parts[1])) return std::nullopt;
    std::int64_t m = digitsValue(parts[1]);
    if (m >= 60) return std::nullopt;
    double sec = 0;
    if (partCount == 3) {
        std::string_view t = parts[2];
        if (t.empty()) return std::nullopt;
        // from_chars would also accept an exponent, "inf" or "nan", so other characters are
        // refused first.
        for (char c : t)
            if (!(c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
        auto r = std::from_chars(t.data(), t.data() + t.size(), sec);
        // The number must use up the whole piece: "1.2.3" stops after "1.2" and is refused.
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !(sec < 60)) return std::nullopt;
    }
    return static_cast<double>(h * 3600 + m * 60) + sec;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<double> serial(std::string_view text, bool date1904) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    // Searched after trimming, so that an outer blank is not taken for the separator. A second
    // space between date and time stays before the hour and fails the digit check.
    size_t sep = text.find_first_of("T ");
    if (sep == std::string_view::npos) {
        bool timeAlone = text.find(':') != std::string_view::npos && text.find('-') == std::string_view::npos;
        if (timeAlone) {
            auto secs = timeSeconds(text, false);
            if (!secs) return std::nullopt;
            return *secs / 86400.0;
        }
        return dateSerial(text, date1904);
    }
    auto day = dateSerial(text.substr(0, sep), date1904);
    if (!day) return std::nullopt;
    auto secs = timeSeconds(text.substr(sep + 1), true);
    if (!secs) return std::nullopt;
    return *day + *secs / 86400.0;
}

namespace {
// The width counts digits without the sign: -5 at width 4 gives "-0005". Longer numbers are not
// cut.
void appendPadded(std::string& out, std::int64_t v, int width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    int len = static_cast<int>(r.ptr - buf);
    if (v < 0) out.push_back('-');
    for (int i = len; i < width; ++i) out.push_back('0');
    out.append(buf, r.ptr);
}
}  // namespace

std::string text(double serial, bool date1904, bool forceTime) {
    auto civil = DiduzCore::DateSerial::components(serial, date1904);
    std::string out;
    out.reserve(24);
    appendPadded(out, civil.year, 4);
    out.push_back('-');
    appendPadded(out, civil.month, 2);
    out.push_back('-');
    appendPadded(out, civil.day < 1 ? 1 : civil.day, 2);
    double fraction = serial - std::floor(serial);
    double msD = std::round(fraction * 86'400'000.0);  // half away from zero
    // The date is already written, so a fraction that rounds up to a full day is held at
    // 23:59:59.999 instead of giving hour 24.
    std::int64_t ms = msD >= 86'399'999.0 ? 86'399'999 : static_cast<std::int64_t>(msD);
    if (ms < 0) ms = 0;
    if (ms != 0 || forceTime) {
        out.push_back('T');
        appendPadded(out, ms / 3'600'000, 2);
        out.push_back(':');
        appendPadded(out, ms / 60'000 % 60, 2);
        out.push_back(':');
        appendPadded(out, ms / 1000 % 60, 2);
        if (ms % 1000 != 0) {
            out.push_back('.');
            appendPadded(out, ms % 1000, 3);
        }
    }
    return out;
}

}  // namespace DiduzIO::ISODate
