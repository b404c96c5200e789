/*
 * Turns numbers and date serials into the text of ticks and labels. printFixed prints only a
 * magnitude, and the functions that build a label from it add the sign afterwards, which lets
 * fixed leave it out once the digits show zero. automatic and logLabel choose between fixed and
 * scientific notation, while apply takes a format code apart and hands the value to date,
 * scientificNumber or fixed. The date functions read calendar and clock through parts, which
 * rounds the serial first. No state is kept between calls.
 */
#include "DiduzCharts/Scales/AxisFormatter.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "DiduzCharts/Stats/TrendFit.hpp"
#include "DiduzCore/Model/DateSerial.hpp"

namespace DiduzCharts::AxisFormatter {

namespace {

// Takes several bytes in UTF-8, so code that strips it must use minus.size(), as apply does, and
// not one character.
constexpr std::string_view minus = "\u2212";
// Tied to the buffer in printFixed: 309 digits, the point and 100 decimals make 410 of its 512
// characters. Conversion errors are not tested there, so raising this limit means enlarging the
// buffer too.
constexpr int maxDecimals = 100;

constexpr std::array<std::string_view, 12> monthNames{"January", "February", "March",     "April",
                                                      "May",     "June",     "July",      "August",
                                                      "September", "October", "November", "December"};

// Months outside 1 to 12 are clamped, so the table index stays in range.
std::string_view monthName(std::int64_t month) {
    return monthNames[static_cast<std::size_t>(std::clamp<std::int64_t>(month, 1, 12) - 1)];
}
std::string_view monthAbbreviation(std::int64_t month) { return monthName(month).substr(0, 3); }

// printf's "%.Nf" of a non-negative magnitude.
std::string printFixed(double magnitude, int decimals) {
    // 309 integer digits at most, the point and up to maxDecimals decimals.
    std::array<char, 512> buf{};
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::fixed,
                           std::clamp(decimals, 0, maxDecimals));
    return std::string(buf.data(), r.ptr);
}

// |v| ÷ 10^e; for subnormal magnitudes 10^e itself would underflow, so the value is scaled up first.
double mantissaOf(double v, int e) {
    // For 2e-310 the exponent is -310: the value becomes 2e-10, the divisor 10^-10, and the
    // mantissa 2.
    if (e < -300) return (std::fabs(v) * 1e300) / std::pow(10.0, e + 300);
    return std::fabs(v) / std::pow(10.0, e);
}

// The decimal exponent of a finite, non-zero value.
int decimalExponent(double v) { return static_cast<int>(std::floor(std::log10(std::fabs(v)))); }

// Tells a printed zero such as "0.00" from a real amount, so the minus sign can depend on the
// rounded text and not on the value.
bool hasNonZeroDigit(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// ASCII only and independent of the locale; bytes of multi-byte characters pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The serial rounded to the millisecond, half away from zero.
double toMillisecond(double serial) {
    const double ms = static_cast<double>(DiduzCore::DateSerial::millisecondsPerDay);
    return std::round(serial * ms) / ms;
}

struct DateParts {
    DiduzCore::DateSerial::CivilDate day;
    DiduzCore::DateSerial::TimeOfDay time;
};

// Day and time come from the same rounded serial, so a value less than half a millisecond before
// midnight counts as the next day for both.
DateParts parts(double serial, bool date1904) {
    const double s = toMillisecond(serial);
    return {DiduzCore::DateSerial::components(s, date1904), DiduzCore::DateSerial::time(s)};
}

}  // namespace

std::string fixed(double value, int decimals, bool grouping) {
    std::string text = printFixed(std::fabs(value), std::max(decimals, 0));
    if (grouping) {
        // Without a decimal point the whole text is the integer part.
        const std::size_t point = std::min(text.find('.'), text.size());
        std::string grouped;
        for (std::size_t i = 0; i < point; ++i) {
            // A comma goes in where the number of integer digits still to come is a multiple of
            // three: 1234567 has six left after the 1, giving "1,234,567".
            if (i > 0 && (point - i) % 3 == 0) grouped += ',';
            grouped += text[i];
        }
        text = grouped + text.substr(point);
    }
    // The sign is decided after rounding: -0.004 with two decimals prints as "0.00", without a
    // minus.
    if (std::signbit(value) && value != 0 && hasNonZeroDigit(text)) return std::string(minus) + text;
    return text;
}

int significantDecimals(double value, int digits) {
    if (value == 0 || !std::isfinite(value)) return 0;
    // For 0.25 and four digits the exponent is -1, so four decimals are tried; "0.2500" then loses
    // two zeros and the result is 2.
    const double d = static_cast<double>(digits) - decimalExponent(value) - 1;
    if (d <= 0) return 0;
    int n = static_cast<int>(std::min<double>(d, maxDecimals));
    std::string text = printFixed(std::fabs(value), n);
    // The count n stops the loop at the decimal point, so zeros of the integer part are not
    // removed.
    while (n > 0 && !text.empty() && text.back() == '0') {
        text.pop_back();
        --n;
    }
    return n;
}

std::string scientific(double value, std::optional<double> step) {
    if (value == 0 || !std::isfinite(value)) return "0";
    int e = decimalExponent(value);
    int d = 3;
    if (step && std::isfinite(*step) && *step > 0) {
        // Decades between the value and the step: 1.5e9 with step 5e8 gives 9 - 8 = 1, hence two
        // decimals, enough to tell neighbouring ticks apart. The 1e-9 keeps a step that rounding
        // left just under a power of ten in its proper decade.
        const double below = e - std::floor(std::log10(*step) + 1e-9);
        d = static_cast<int>(std::clamp(below, 0.0, 6.0)) + 1;
    }
    double m = mantissaOf(value, e);
    std::string text = printFixed(m, d);
    // Rounding can carry the mantissa to ten: 9.9996 prints as "10.000" with three decimals.
    // Raising the exponent and printing again gives "1.000", so the mantissa keeps one integer
    // digit.
    if (text.starts_with("10")) {
        ++e;
        m /= 10;
        text = printFixed(m, d);
    }
    text = TrendFit::trimZeros(text);
    std::string out = value < 0 ? std::string(minus) : std::string();
    out += text == "1" ? "10" : text + "×10";
    return out + TrendFit::superscript(e);
}

std::string automatic(double value, std::optional<double> step, std::optional<double> maxAbs) {
    if (!std::isfinite(value)) return "";
    if (value == 0) return "0";
    // Notation follows the larger of this value and the axis maximum, so a small tick on an axis
    // reaching 1e9 is written scientifically like its neighbours.
    const double g = maxAbs ? std::max(std::fabs(value), *maxAbs) : std::fabs(value);
    if (g >= 1e9 || g < 1e-4) return scientific(value, step);
    int d = 0;
    if (step && std::isfinite(*step) && *step > 0) {
        // Decimals needed to reach the first digit of the step; steps of 1 or more start at none.
        d = static_cast<int>(std::clamp(-std::floor(std::log10(*step) + 1e-9), 0.0, 400.0));
        const double scaled = std::pow(10.0, d) * *step;
        // One more decimal when the step has a further digit: 0.25 starts with one decimal, scales
        // to 2.5, which is not whole, and so gets two. A step of 0.5 scales to 5 and keeps one.
        if (std::fabs(scaled - std::round(scaled)) > 1e-6) ++d;
    } else {
        d = significantDecimals(value, 4);
    }
    return fixed(value, std::min(d, 10), g >= 10000);
}

std::string logLabel(double value, double base) {
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // values.
    if (!(value > 0)) return "";
    if (base != 2) {
        if (value >= 0.001 && value <= 10000) return fixed(value, significantDecimals(value, 3), false);
        return scientific(value);
    }
    const double l = std::log2(value);
    // Whole powers of two beyond 2^13 in either direction are written as powers: 8192 stays
    // "8192", 16384 becomes "2¹⁴". Other values, such as 20000, continue to the plain forms below.
    if (std::isfinite(l) && std::fabs(l) > 13 && std::fabs(l - std::round(l)) <= 1e-9)
        return "2" + TrendFit::superscript(static_cast<std::int64_t>(std::round(l)));
    if (!std::isfinite(value)) return "";
    if (value >= 1e-4 && value < 1e9) return fixed(value, std::min(significantDecimals(value, 4), 10), value >= 10000);
    return scientific(value);
}

bool isDateCode(std::string_view code) {
    const std::string c = lower(code);
    // A digit placeholder outweighs date letters, so a numeric code whose unit text contains d or
    // s, such as 0 "days", still formats a number.
    if (c.find('0') != std::string::npos || c.find('#') != std::string::npos || c == "general") return false;
    return c.find_first_of("ymdhs") != std::string::npos;
}

namespace {

// Whether the m run ending before `next` reads as minutes: an "s" follows (skipping ":" and " "),
// or the last date token was an hour.
bool minutesFollow(const std::string& code, std::size_t next, bool afterHour) {
    // An earlier hour settles it, as in "h:mm"; otherwise the next character that is neither colon
    // nor space decides, so "mm:ss" means minutes and "dd/mm" a month.
    if (afterHour) return true;
    for (std::size_t i = next; i < code.size(); ++i) {
        if (code[i] == ':' || code[i] == ' ') continue;
        return code[i] == 's';
    }
    return false;
}

// Pads to two digits once the run of letters is at least twoDigitsFrom long: "d" gives 5, "dd"
// gives 05.
std::string number(std::int64_t v, std::size_t run, std::size_t twoDigitsFrom) {
    return run >= twoDigitsFrom ? fmt::format("{:02d}", v) : fmt::format("{}", v);
}

}  // namespace

std::string date(double serial, std::string_view code, bool date1904) {
    if (!std::isfinite(serial)) return "";
    const DateParts p = parts(serial, date1904);
    const std::string c = lower(code);
    std::string out;
    bool afterHour = false;
    // Consumes one run of equal characters per pass; j ends at least one past i, so the loop
    // always advances.
    for (std::size_t i = 0; i < c.size();) {
        std::size_t j = i;
        while (j < c.size() && c[j] == c[i]) ++j;
        const std::size_t n = j - i;
        switch (c[i]) {
            case 'y':
                // The double modulo keeps two-digit years within 0 to 99 for negative years as
                // well: -1 gives 99.
                out += n <= 2 ? fmt::format("{:02d}", ((p.day.year % 100) + 100) % 100) : fmt::format("{}", p.day.year);
                afterHour = false;
                break;
            case 'd':
                out += number(p.day.day, n, 2);
                afterHour = false;
                break;
            case 'h':
                out += number(p.time.hour, n, 2);
                // Separators leave this flag set, so it survives the colon in "h:mm"; the next
                // date letter other than h clears it.
                afterHour = true;
                break;
            case 's':
                out += number(p.time.second, n, 2);
                afterHour = false;
                break;
            case 'm':
                if (minutesFollow(c, j, afterHour))
                    out += number(p.time.minute, n, 2);
                else if (n <= 2)
                    out += number(p.day.month, n, 2);
                else
                    out += n == 3 ? monthAbbreviation(p.day.month) : monthName(p.day.month);
                afterHour = false;
                break;
            // Quotes and backslashes are dropped.
            case '"':
            case '\\':
                break;
            default:
                out.append(n, code[i]);
                break;
        }
        i = j;
    }
    return out;
}

std::vector<std::string> dateLabels(const DateTicks& ticks, bool date1904) {
    std::vector<std::string> out;
    out.reserve(ticks.values.size());
    // The last finite tick, against which each label decides what to repeat. While it is empty
    // every part counts as changed, so the first label carries the full context for its unit.
    std::optional<DiduzCore::DateSerial::CivilDate> previous;
    for (double v : ticks.values) {
        if (!std::isfinite(v)) {
            // Keeps labels and ticks aligned by index; previous is left untouched, so the next
            // label compares with the tick before the gap.
            out.emplace_back();
            continue;
        }
        const DateParts p = parts(v, date1904);
        const auto& d = p.day;
        const bool dateChanged = !previous || !(*previous == d);
        const bool yearChanged = !previous || previous->year != d.year;
        const bool monthSame = previous && previous->year == d.year && previous->month == d.month;
        const std::string dayMonth = fmt::format("{} {}", d.day, monthAbbreviation(d.month));
        std::string label;
        switch (ticks.unit) {
            case DateTickUnit::second:
            case DateTickUnit::minute:
            case DateTickUnit::hour:
                label = ticks.unit == DateTickUnit::second
                            ? fmt::format("{:02d}:{:02d}:{:02d}", p.time.hour, p.time.minute, p.time.second)
                            : fmt::format("{:02d}:{:02d}", p.time.hour, p.time.minute);
                // Hourly ticks across midnight read "3 Mar 22:00", "23:00", "4 Mar 00:00".
                if (dateChanged) label = dayMonth + " " + label;
                break;
            case DateTickUnit::day:
            case DateTickUnit::week:
                // Daily ticks across a new year read "30 Dec 2023", "31", "1 Jan 2024", "2".
                label = yearChanged ? fmt::format("{} {}", dayMonth, d.year)
                        : monthSame ? fmt::format("{}", d.day)
                                    : dayMonth;
                break;
            case DateTickUnit::month:
                label = yearChanged ? fmt::format("{} {}", monthAbbreviation(d.month), d.year)
                                    : std::string(monthAbbreviation(d.month));
                break;
            case DateTickUnit::year:
                label = fmt::format("{}", d.year);
                break;
        }
        out.push_back(std::move(label));
        previous = d;
    }
    return out;
}

namespace {

// Drops the characters of a code that are not shown: quotes, escapes, padding and fill marks.
std::string literal(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '"' && c != '\\' && c != '_' && c != '*') out += c;
    return out;
}

std::string scientificNumber(double v, int decimals) {
    // Zero has no logarithm, so it must be answered before the exponent is computed.
    if (v == 0) return fixed(0, decimals, false) + "E+00";
    int e = decimalExponent(v);
    double m = mantissaOf(v, e);
    std::string text = printFixed(m, decimals);
    if (text.starts_with("10")) {
        ++e;
        m /= 10;
        text = printFixed(m, decimals);
    }
    // The exponent has a sign and at least two digits: 0.00012 with two decimals gives "1.20E-04".
    return (v < 0 ? std::string(minus) : std::string()) + text + "E" + (e < 0 ? "-" : "+") +
           fmt::format("{:02d}", std::abs(e));
}

}  // namespace

std::optional<std::string> apply(std::string_view code, double value, bool date1904) {
    std::string_view section = code;
    // Picks the first non-empty section, so ";0.0" uses "0.0". A code of semicolons alone keeps
    // the whole text and ends below for lack of a placeholder.
    for (std::size_t start = 0; start <= code.size();) {
        std::size_t end = std::min(code.find(';', start), code.size());
        if (end > start) {
            section = code.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    if (section.empty() || lower(section) == "general" || !std::isfinite(value)) return std::nullopt;
    if (isDateCode(section)) return date(value, section, date1904);

    const std::size_t first = section.find_first_of("0#");
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t last = section.find_last_of("0#");
    std::string_view core = section.substr(first, last - first + 1);
    std::size_t end = last + 1;
    bool scientificCode = false;
    // Reached when the exponent has no placeholders of its own, as in "0.0E+"; the marks are
    // skipped so they do not land in the suffix.
    if (end < section.size() && (section[end] == 'E' || section[end] == 'e')) {
        scientificCode = true;
        while (end < section.size() && std::string_view("Ee+-0#").find(section[end]) != std::string_view::npos) ++end;
    }
    // With exponent digits, as in "0.00E+00", the last placeholder lies behind the E, so the core
    // is cut back to "0.00" before decimals are counted.
    if (std::size_t e = core.find_first_of("Ee"); e != std::string_view::npos) {
        core = core.substr(0, e);
        scientificCode = true;
    }
    const std::string prefix = literal(section.substr(0, first));
    const std::string suffix = literal(section.substr(end));
    // Only the scaling happens here; the sign itself stays in the prefix or suffix, so 0.256 with
    // "0.0%" gives "25.6%".
    const bool percent = section.find('%') != std::string_view::npos;
    const bool grouping = core.find(',') != std::string_view::npos;
    int decimals = 0;
    // Both placeholders after the point count as a printed decimal.
    if (std::size_t point = core.find('.'); point != std::string_view::npos)
        decimals = static_cast<int>(std::count_if(core.begin() + static_cast<std::ptrdiff_t>(point), core.end(),
                                                  [](char c) { return c == '0' || c == '#'; }));
    const double v = percent ? value * 100 : value;
    std::string text = scientificCode ? scientificNumber(v, decimals) : fixed(v, decimals, grouping);
    // Moves the minus in front of the prefix: -1234 with "$#,##0" reads "−$1,234".
    if (text.starts_with(minus)) return std::string(minus) + prefix + text.substr(minus.size()) + suffix;
    return prefix + text + suffix;
}

}  // namespace DiduzCharts::AxisFormatter
