/*
 * Converts attribute texts of OpenDocument spreadsheets to values and writes several of them back:
 * lengths, borders, durations, dates, counts, instants, numbers and protection keys. The readers
 * answer text they refuse with an empty optional instead of throwing, so the caller decides on the
 * fallback. The functions share no changing state and can be called in any order; the unit table
 * is constant. Some build on others: a border takes its width from the length reader, and the
 * date-time reader runs one strict parser up to twice, the second time on a shortened text.
 */
#include "DiduzIO/ODS/Detail/ODFValues.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "DiduzCore/Model/DateSerial.hpp"
#include "DiduzCore/Model/RGBA.hpp"
#include "DiduzIO/Support/DecimalNumber.hpp"
#include "DiduzIO/Support/ISODate.hpp"
#include "DiduzIO/XML/XMLText.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzIO::ODF {

namespace {

// A length suffix and the points in one such unit. The reader of lengths cuts two characters off
// the text whichever suffix matched, so a suffix of another size would need that cut changed too.
struct Unit {
    std::string_view suffix;
    double factor;
};
// An inch is 72 points and 2.54 cm, hence 72 / 2.54 = 28.346… for a centimetre; a pixel is 1/96
// inch, hence 0.75.
constexpr std::array<Unit, 6> units = {{{"cm", 28.346456692913385},
                                        {"mm", 2.834645669291339},
                                        {"in", 72},
                                        {"pt", 1},
                                        {"pc", 12},
                                        {"px", 0.75}}};

// Halves move away from zero on both sides, so a value and its negative round alike: 2.5 gives 3
// and -2.5 gives -3, where a plain floor(x + 0.5) would give -2.
double roundHalfAway(double x) {
    return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
}

// Accepts "#" and six hexadecimal digits, nothing shorter or longer. The size is tested first
// because t[0] must exist, and the cast is needed because isxdigit is undefined for negative char
// values.
bool isHexColor(std::string_view t) {
    if (t.size() != 7 || t[0] != '#') return false;
    for (char c : t.substr(1))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::optional<double> readDouble(std::string_view text) {
    // Lengths and numbers inside attribute values: plain decimal text; a leading "+" is allowed.
    return DecimalNumber::parse(text);
}

using Days = std::chrono::sys_days;

// Days since 1970-01-01 of a proleptic Gregorian date, or nothing when the date does not exist.
std::optional<std::int64_t> civilDays(int y, unsigned m, unsigned d) {
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    // The calendar type accepts impossible dates without complaint, so 2023-02-29 has to be caught
    // here before it is turned into a day count.
    if (!ymd.ok()) return std::nullopt;
    return Days(ymd).time_since_epoch().count();
}

// Reads exactly n ASCII digits starting at `at`. The value has meaning only when the result is
// true: it is untouched when the text is too short, and partly built when a character is no digit.
bool digits(std::string_view t, std::size_t at, std::size_t n, int& value) {
    if (at + n > t.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        value = value * 10 + (t[i] - '0');
    }
    return true;
}

// The strict internet form: YYYY-MM-DDThh:mm:ss[.f+](Z|+hh:mm|-hh:mm).
std::optional<Platform::Instant> internet(std::string_view t) {
    int y, mo, d, h, mi, s;
    // The tests run left to right and stop at the first failure. The size test comes before t[4]
    // and the later indexes, and 20 is the shortest complete form: 19 characters up to the
    // seconds, then "Z".
    if (!digits(t, 0, 4, y) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
        !digits(t, 8, 2, d) || (t[10] != 'T' && t[10] != 't') || !digits(t, 11, 2, h) || t[13] != ':' ||
        !digits(t, 14, 2, mi) || t[16] != ':' || !digits(t, 17, 2, s))
        return std::nullopt;
    std::size_t i = 19;
    double fraction = 0;
    if (i < t.size() && t[i] == '.') {
        // Adds up the digits after the point by falling powers of ten: ".25" gives 2 * 0.1 + 5 *
        // 0.01. A point without a digit after it is refused.
        std::size_t j = i + 1;
        double scale = 0.1;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') {
            fraction += (t[j] - '0') * scale;
            scale /= 10;
            ++j;
        }
        if (j == i + 1) return std::nullopt;
        i = j;
    }
    int offsetMinutes = 0;
    if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
        ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        int oh, om;
        if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' || !digits(t, i + 4, 2, om))
            return std::nullopt;
        // The offset tells how far local time is ahead of UTC, so it is subtracted below:
        // 12:00:00+02:00 gives 120 minutes and the instant 10:00:00 UTC.
        offsetMinutes = (t[i] == '-' ? -1 : 1) * (oh * 60 + om);
        i += 6;
    } else {
        return std::nullopt;
    }
    // Nothing may follow the zone. Second 60 is let through for leap seconds, and the sum below
    // carries it into the next minute.
    if (i != t.size() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    const auto days = civilDays(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    if (!days) return std::nullopt;
    const double seconds = static_cast<double>(*days) * 86400.0 + h * 3600.0 + mi * 60.0 + s -
                           offsetMinutes * 60.0 + fraction;
    return Platform::Instant(std::chrono::duration<double>(seconds));
}

}  // namespace

std::optional<double> points(std::optional<std::string_view> text) {
    if (!text || text->size() < 3) return std::nullopt;
    for (const Unit& unit : units) {
        if (!text->ends_with(unit.suffix)) continue;
        const auto value = readDouble(text->substr(0, text->size() - 2));
        if (!value) return std::nullopt;
        // Rounds to four decimals: "2.258cm" is 64.006299… points and becomes 64.0063. An
        // overflowing product ends up infinite and is refused next.
        const double result = roundHalfAway(*value * unit.factor * 10000) / 10000;
        if (!std::isfinite(result)) return std::nullopt;
        return result;
    }
    return std::nullopt;
}

Border border(std::optional<std::string_view> text) {
    using DiduzCore::BorderStyle;
    if (!text) return std::nullopt;
    // The outer optional is filled and the inner one left empty, which says "no border". Returning
    // a bare nullopt would say that nothing was stated.
    if (*text == "none" || *text == "hidden") return Border(std::in_place, std::nullopt);
    // Splits at blanks and drops empty pieces, so repeated blanks do no harm. The pieces count by
    // position: width, line, colour.
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < text->size()) {
        const std::size_t space = text->find(' ', i);
        const std::size_t end = space == std::string_view::npos ? text->size() : space;
        if (end > i) pieces.push_back(text->substr(i, end - i));
        i = end + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    // A width that is no length, such as a keyword, counts as 0.74 points, which makes a solid
    // line thin.
    const double width = points(pieces[0]).value_or(0.74);
    const std::string_view line = pieces[1];
    DiduzCore::BorderEdge edge;
    edge.color = DiduzCore::RGBA::black;
    if (pieces.size() > 2 && isHexColor(pieces[2]))
        edge.color = DiduzCore::RGBA::fromHexString(pieces[2]).value_or(DiduzCore::RGBA::black);
    // Only the dashed families have a medium variant to choose by width; double and dotted lines
    // ignore it. Any line name not listed is treated as solid and graded by width alone: 0.05pt is
    // hair, 0.74pt thin, 1.5pt medium and 2.5pt thick.
    const bool wide = width > 1.2;
    if (line == "double" || line == "double-thin")
        edge.style = BorderStyle::double_;
    else if (line == "dashed" || line == "fine-dashed")
        edge.style = wide ? BorderStyle::mediumDashed : BorderStyle::dashed;
    else if (line == "dotted")
        edge.style = BorderStyle::dotted;
    else if (line == "dash-dot")
        edge.style = wide ? BorderStyle::mediumDashDot : BorderStyle::dashDot;
    else if (line == "dash-dot-dot")
        edge.style = wide ? BorderStyle::mediumDashDotDot : BorderStyle::dashDotDot;
    else if (line == "none")
        return Border(std::in_place, std::nullopt);
    else
        edge.style = width < 0.3   ? BorderStyle::hair
                     : width < 1.2 ? BorderStyle::thin
                     : width < 2.2 ? BorderStyle::medium
                                   : BorderStyle::thick;
    return Border(std::in_place, edge);
}

// Collects number characters until a unit letter arrives, then adds that number in seconds:
// "P1DT12H" is 86400 + 43200 = 129600 seconds, or 1.5 days. The leading sign is taken off first
// and applied to the total.
std::optional<double> duration(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string_view t = *text;
    const bool negative = !t.empty() && t.front() == '-';
    if (negative) t.remove_prefix(1);
    if (t.empty() || t.front() != 'P') return std::nullopt;
    const std::string_view rest = t.substr(1);
    bool timePart = false;
    double seconds = 0;
    std::string pending;
    std::size_t i = 0;
    while (i < rest.size()) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        // The "T" decides what a later "M" means: months before it, minutes after it.
        if (c == 'T') {
            timePart = true;
            ++i;
            continue;
        }
        if ((c >= '0' && c <= '9') || c == '.' || c == ',' || c == '-') {
            // ISO 8601 allows a comma as the decimal sign, so it is turned into a point for the
            // number parser.
            pending.push_back(c == ',' ? '.' : static_cast<char>(c));
            ++i;
            continue;
        }
        if (c >= 0x80) return std::nullopt;  // digits of other scripts are not read as numbers here
        const auto value = Platform::parseDouble(pending);
        if (!value) return std::nullopt;
        // Emptied after each unit letter, or the digits of one part would run into the next.
        pending.clear();
        switch (c) {
            case 'D':
                seconds += *value * 86400;
                break;
            case 'H':
                seconds += *value * 3600;
                break;
            case 'M':
                if (timePart)
                    seconds += *value * 60;
                else if (*value != 0)
                    return std::nullopt;  // months have no fixed length
                break;
            case 'S':
                seconds += *value;
                break;
            case 'Y':
            case 'W':
                if (*value != 0) return std::nullopt;
                break;
            default:
                return std::nullopt;
        }
        ++i;
    }
    const double days = seconds / 86400;
    if (!std::isfinite(days)) return std::nullopt;
    return negative ? -days : days;
}

std::string durationText(double days) {
    if (days < 0) {
        std::string positive = durationText(-days);
        // A tiny negative value can round to zero milliseconds, and zero is written without a
        // sign.
        return positive == "PT00H00M00S" ? positive : "-" + positive;
    }
    // Rounding to whole milliseconds comes before the split into parts. Otherwise 59.9996 seconds
    // would print as "60.000"; this way it carries over and gives "PT00H01M00S".
    const double ms = roundHalfAway(days * 86400000.0);
    double secs = ms / 1000;
    const double hours = std::trunc(secs / 3600);
    secs -= hours * 3600;
    const double minutes = std::trunc(secs / 60);
    secs -= minutes * 60;
    char buffer[96];
    int n = std::snprintf(buffer, sizeof buffer, "PT%02.0fH%02.0fM", hours, minutes);
    std::string out(buffer, static_cast<std::size_t>(n));
    if (secs == std::trunc(secs))
        n = std::snprintf(buffer, sizeof buffer, "%02.0fS", secs);
    else
        n = std::snprintf(buffer, sizeof buffer, "%06.3fS", secs);
    out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

std::optional<DateSerial> dateSerial(std::string_view text) {
    // White space around the value is ignored, and the time may follow a blank instead of "T", as the
    // ISO reader takes them.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    const std::size_t t = text.find_first_of("T ");
    const std::string_view day = text.substr(0, t);
    // The size test guards day[4], and comparing the year as text works because both sides are
    // exactly four digits.
    const bool before1900 = day.size() >= 8 && day[4] == '-' &&
                            day.substr(0, 4).find_first_not_of("0123456789") == std::string_view::npos &&
                            day.substr(0, 4) < "1900";
    if (!before1900) {
        if (auto s = ISODate::serial(text, false)) return DateSerial{*s, false};
        return std::nullopt;
    }
    // Years before 1900: the calendar's own day count, taken from the 1904 system's (which counts every day).
    const std::size_t dash = day.find('-', 5);
    if (day[4] != '-' || dash == std::string_view::npos) return std::nullopt;
    const auto y = Platform::parseInt64(day.substr(0, 4)), m = Platform::parseInt64(day.substr(5, dash - 5)),
               d = Platform::parseInt64(day.substr(dash + 1));
    if (!y || !m || !d || *y < 1 || *m < 1 || *m > 12 || day.substr(dash + 1).size() > 2 || *d < 1 ||
        *d > DiduzCore::DateSerial::daysInMonth(*y, *m))
        return std::nullopt;
    double fraction = 0;
    if (t != std::string_view::npos) {
        std::string_view clock = text.substr(t + 1);
        if (!clock.empty() && clock.back() == 'Z') clock.remove_suffix(1);
        // A clock time with an offset is refused, since applying it could move the value to
        // another day; a closing "Z" was simply dropped above.
        if (clock.find_first_of("+-") != std::string_view::npos) return std::nullopt;
        const auto f = ISODate::serial(clock, false);
        if (!f || *f >= 1) return std::nullopt;
        fraction = *f;
    }
    const double days = DiduzCore::DateSerial::serial(*y, *m, *d, true) - DiduzCore::DateSerial::serial(1899, 12, 30, true);
    // 1899-12-31 would be day 1, the serial 1900-01-01 has in the 1900 system: it has no number of its own.
    if (days == 1) return std::nullopt;
    // The time of day is added even to negative days: 1899-12-29T12:00:00 is -1 + 0.5 = -0.5 and
    // flagged, while 1899-12-30T06:00:00 is 0.25 and not flagged.
    return DateSerial{days + fraction, days != 0};
}

std::optional<std::int64_t> integer(std::optional<std::string_view> text) {
    // An absent repeat or span attribute means once, unlike an empty one, which is refused below.
    if (!text) return 1;
    std::string_view t = *text;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return std::nullopt;
    if (t.front() == '-' && (t.size() == 1 || t[1] < '0' || t[1] > '9')) return std::nullopt;
    return Platform::parseInt64(t);
}

std::optional<Platform::Instant> dateTime(std::string_view text) {
    if (auto t = internet(text)) return t;
    // The first 19 characters are date and time up to the seconds, so "2024-03-05T10:20:30.5" is
    // read as "2024-03-05T10:20:30Z". A bare date stays too short and still gives nothing.
    std::string cut(text.substr(0, std::min<std::size_t>(text.size(), 19)));
    cut.push_back('Z');
    return internet(cut);
}

std::string isoUTC(Platform::Instant t) {
    // Floor rather than truncation keeps instants before 1970 in their own second: half a second
    // before the epoch is 1969-12-31T23:59:59Z, not 1970-01-01T00:00:00Z.
    const auto secs = std::chrono::sys_seconds(
        std::chrono::seconds(static_cast<std::int64_t>(std::floor(t.time_since_epoch().count()))));
    const auto days = std::chrono::floor<std::chrono::days>(secs);
    const std::chrono::year_month_day ymd{days};
    const std::chrono::hh_mm_ss hms{secs - days};
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()),
                                unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                                int(hms.minutes().count()), int(hms.seconds().count()));
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string numberText(double x) {
    if (std::isnan(x)) return "0";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    // The bound lies below the largest 64-bit integer, about 9.22e18, so the cast that follows
    // cannot overflow. Zero is handled apart because the cast would lose its sign.
    if (x == std::trunc(x) && std::fabs(x) < 9e18) {
        if (x == 0) return std::signbit(x) ? "-0" : "0";
        return Platform::formatInt(static_cast<std::int64_t>(x));
    }
    const double m = std::fabs(x);
    char buffer[64];
    // Very small and very large values take the exponent form, such as "1e-05", which also keeps
    // them within the buffer: 1e300 in fixed form would need 301 characters.
    const auto format = m < 1e-4 || m >= 1e16 ? std::chars_format::scientific : std::chars_format::fixed;
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, format);
    return std::string(buffer, r.ptr);
}


// The hash alone decides whether there is a key; an empty one counts as none. The hash and the
// algorithm names are kept as read, without checking them.
std::optional<DiduzCore::ProtectionKey> protectionKey(const XMLAttributes& a) {
    const auto hash = a.find("table:protection-key");
    if (!hash || hash->empty()) return std::nullopt;
    DiduzCore::ProtectionKey key;
    key.kind = DiduzCore::ProtectionKey::Kind::odf;
    key.hash = std::string(*hash);
    key.algorithm = std::string(a.value("table:protection-key-digest-algorithm"));
    key.secondAlgorithm = std::string(a.value("loext:protection-key-digest-algorithm-2"));
    return key;
}

void appendProtectionKey(std::string& out, const DiduzCore::ProtectionKey& key) {
    if (key.kind != DiduzCore::ProtectionKey::Kind::odf || key.hash.empty()) return;
    // Each attribute starts with a blank, so the output must stand inside an open tag, after its
    // name or another attribute. The values are escaped, the names are not.
    auto attribute = [&out](std::string_view name, std::string_view value) {
        out += ' ';
        out += name;
        out += "=\"";
        XMLText::appendEscaped(out, value);
        out += '"';
    };
    attribute("table:protection-key", key.hash);
    if (!key.algorithm.empty()) attribute("table:protection-key-digest-algorithm", key.algorithm);
    if (!key.secondAlgorithm.empty()) attribute("loext:protection-key-digest-algorithm-2", key.secondAlgorithm);
}

}  // namespace DiduzIO::ODF
