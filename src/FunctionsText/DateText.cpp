/*
 * Turns free text into a day serial, a time of day or both, or gives no result. The parser trims
 * the text, lets splitTime cut a time off its end, and breaks what is left into two or three
 * tokens at separators and at changes between letters and digits. It then looks for a token that
 * names a month; the other numbers get their roles from position and digit count, with currentYear
 * filling in a missing year. One set of range checks at the end covers all date shapes. The two
 * time patterns are compiled once, on first use, and shared.
 */
#include "FunctionsText/DateText.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "DiduzCore/Model/DateSerial.hpp"
#include "FunctionsText/Regex.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsText::DateText {

namespace {

namespace DS = DiduzCore::DateSerial;

// The names are lowercase because month() lowercases its token before comparing, and their order
// matters: the month number is the index plus one.
constexpr std::array<std::string_view, 12> englishMonths = {"january",   "february", "march",    "april",
                                                            "may",       "june",     "july",     "august",
                                                            "september", "october",  "november", "december"};

std::shared_ptr<const Regex> fixedPattern(const char* source) {
    std::shared_ptr<const Regex> r = Regex::compile(source, 0);
    if (!r) std::abort();  // a programming error: the fixed patterns always compile
    return r;
}

// The time must end the text and start at its beginning or right after white space or a "T".
// Groups 1 to 5 are hour, minute, second, fraction with its point, and the a/p letter. Four hour
// digits are allowed so that durations past 24 hours can be read.
const Regex& timeRegex() {
    static const std::shared_ptr<const Regex> r =
        fixedPattern(R"((?:^|(?<=[\sT]))(\d{1,4}):(\d{1,2})(?::(\d{1,2})(\.\d+)?)?\s*(?:([AaPp])[Mm]?)?$)");
    return *r;
}

// Reads times such as "3 pm" or "3p". The letter is mandatory here, as a bare number at the end of
// a text could be a day or a year.
const Regex& hourOnlyRegex() {
    static const std::shared_ptr<const Regex> r = fixedPattern(R"((?:^|(?<=\s))(\d{1,2})\s*([AaPp])[Mm]?$)");
    return *r;
}

// An optional group that took no part in the match gives an empty string. The ranges are UTF-16
// offsets into the ICU string, while the result is UTF-8.
std::string group(const icu::UnicodeString& text, const RegexMatch& m, std::size_t g) {
    if (g >= m.ranges.size() || !m.ranges[g]) return {};
    std::string out;
    icu::UnicodeString(text, static_cast<int32_t>(m.ranges[g]->first),
                       static_cast<int32_t>(m.ranges[g]->second - m.ranges[g]->first))
        .toUTF8String(out);
    return out;
}

// Takes one to four ASCII digits and nothing else, no sign or space, so the value lies within 0 to
// 9999 and cannot overflow.
std::optional<std::int64_t> parseInt(std::string_view token) {
    if (token.empty() || token.size() > 4) return std::nullopt;
    std::int64_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Characters of a token (user-perceived).
std::size_t chars(std::string_view token) {
    return Platform::isASCII(token) ? token.size() : Platform::graphemeCount(token);
}

// One or two digits are placed around a pivot of 30: "29" becomes 2029 and "30" becomes 1930.
// Three digits are refused, and four are taken as written, leaving the range check to parse().
std::optional<std::int64_t> parseYear(std::string_view token) {
    auto v = parseInt(token);
    if (!v) return std::nullopt;
    if (token.size() == 4) return v;
    if (token.size() == 3) return std::nullopt;
    return *v < 30 ? 2000 + *v : 1900 + *v;
}

// Tab needs its own test because Unicode classes it as a control character, not a space separator.
// Line breaks are not trimmed.
bool isSpaceForTrim(char32_t c) {
    return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// The result is a view into the argument, so it must not outlive the caller's text.
std::string_view trimmed(std::string_view text) {
    if (Platform::isASCII(text)) {
        const std::size_t b = text.find_first_not_of(" \t");
        if (b == std::string_view::npos) return {};
        return text.substr(b, text.find_last_not_of(" \t") - b + 1);
    }
    // Leading.
    std::size_t b = 0;
    while (b < text.size()) {
        std::size_t i = b;
        if (!isSpaceForTrim(Platform::decodeUTF8(text, i))) break;
        b = i;
    }
    // Trailing: walk the characters, remembering where the last non-space one ends.
    std::size_t e = b;
    // UTF-8 is decoded forwards only, so the end is found by moving e past each character that is
    // not a space. Inner spaces are kept because a later character moves e beyond them.
    for (std::size_t i = b; i < text.size();) {
        const char32_t c = Platform::decodeUTF8(text, i);
        if (!isSpaceForTrim(c)) e = i;
    }
    return text.substr(b, e - b);
}

// Accepts numeric characters of other scripts too. These affect where tokens split, but parseInt
// takes only ASCII digits, so they cannot supply a day or a year.
bool isDigitChar(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

struct Token {
    std::string text;
    // Tells whether the last character added was a digit. A change of kind ends the token, and a
    // point counts as a non-digit.
    bool lastDigit = false;
};

}  // namespace

// One trailing point is dropped, so "Jan." equals "jan". Tokens of one or two characters are
// refused even if a locale has month names that short.
std::optional<int> month(std::string_view token, const DiduzFormat::FormatLocale& locale) {
    // Numbers are the common case and never name a month.
    if (token.empty() || (token[0] >= '0' && token[0] <= '9')) return std::nullopt;
    std::string t = Platform::toLower(token);
    if (!t.empty() && t.back() == '.') t.pop_back();
    if (chars(t) <= 2) return std::nullopt;
    {
        std::size_t i = 0;
        if (!u_isalpha(static_cast<UChar32>(Platform::decodeUTF8(t, i)))) return std::nullopt;
    }
    // English names match in full or as exactly three letters: "jan" and "january" are accepted,
    // "janu" is not.
    for (std::size_t k = 0; k < englishMonths.size(); ++k) {
        const std::string_view name = englishMonths[k];
        if (t == name || (t.size() == 3 && name.substr(0, 3) == t)) return static_cast<int>(k + 1);
    }
    if (t == "sept") return 9;
    // English was tried first, so it wins if a locale uses the same word for another month. The
    // cap of 12 keeps the result a valid month number even if the locale table is longer.
    for (std::size_t k = 0; k < locale.monthNames.size() && k < 12; ++k)
        if (Platform::toLower(locale.monthNames[k]) == t) return static_cast<int>(k + 1);
    // Short names lose their final point just as the token did, so a locale entry "janv." matches
    // both "janv" and "janv.".
    for (std::size_t k = 0; k < locale.shortMonthNames.size() && k < 12; ++k) {
        std::string s = Platform::toLower(locale.shortMonthNames[k]);
        if (!s.empty() && s.back() == '.') s.pop_back();
        if (s == t) return static_cast<int>(k + 1);
    }
    return std::nullopt;
}

std::optional<SplitTime> splitTime(std::string_view text) {
    double h = 0, m = 0, s = 0;
    char letter = 0;
    std::size_t matchStart = 0;
    bool found = false;
    MatchGuard guard;
    // The patterns need a colon, or an a/p letter; most texts have neither.
    if (text.find(':') != std::string_view::npos) {
        const icu::UnicodeString u =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        auto r = timeRegex().firstMatch(u, 0, static_cast<std::size_t>(u.length()), guard);
        if (r && *r) {
            const RegexMatch& mt = **r;
            h = static_cast<double>(*parseInt(group(u, mt, 1)));
            m = static_cast<double>(*parseInt(group(u, mt, 2)));
            const std::string whole = group(u, mt, 3);
            const std::string fraction = group(u, mt, 4);
            std::string seconds;
            seconds.reserve(whole.size() + fraction.size() + 1);
            // Without seconds the group is empty and "0" stands in. The fraction still carries its
            // point, so "30" and ".5" join to "30.5".
            seconds.append(whole.empty() ? std::string_view("0") : std::string_view(whole));
            seconds.append(fraction);
            s = Platform::parseDouble(seconds).value_or(0);
            const std::string l = group(u, mt, 5);
            letter = l.empty() ? 0 : l[0];
            // A matched time with 60 or more minutes or seconds rejects the text outright; the
            // hour-only pattern is not tried afterwards.
            if (m >= 60 || s >= 60) return std::nullopt;
            // Hours above 12 are refused only next to an a/p letter. "25:00" alone is valid and
            // gives 25 / 24, about 1.04.
            if (letter && !(h <= 12)) return std::nullopt;
            // The match position counts UTF-16 units, but the text before it is cut from UTF-8, so
            // it must be converted to a byte offset.
            matchStart = Platform::byteOffsetOfUTF16(text, mt.start());
            found = true;
        }
    }
    if (!found) {
        // The hour-only pattern ends with an a/p letter, optionally followed by m.
        if (text.empty() || std::string_view("AaPpMm").find(text.back()) == std::string_view::npos)
            return std::nullopt;
        const icu::UnicodeString u =
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        auto r = hourOnlyRegex().firstMatch(u, 0, static_cast<std::size_t>(u.length()), guard);
        if (!r || !*r) return std::nullopt;
        const RegexMatch& mt = **r;
        h = static_cast<double>(*parseInt(group(u, mt, 1)));
        letter = group(u, mt, 2)[0];
        if (h > 12) return std::nullopt;
        matchStart = Platform::byteOffsetOfUTF16(text, mt.start());
    }
    // 12 AM becomes hour 0 and 12 PM stays 12. "3:30 PM" becomes 15:30, which is 55800 / 86400,
    // about 0.646.
    if ((letter == 'p' || letter == 'P') && h < 12) h += 12;
    if ((letter == 'a' || letter == 'A') && h == 12) h = 0;
    std::string rest(text.substr(0, matchStart));
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == 'T' || rest.back() == ',')) rest.pop_back();
    return SplitTime{(h * 3600 + m * 60 + s) / 86400, std::move(rest)};
}

std::optional<Result> parse(std::string_view input, const DiduzFormat::FormatLocale& locale, bool date1904,
                            std::int64_t currentYear) {
    const std::string_view text = trimmed(input);
    // The limit of 64 is in bytes, not characters, and is checked before any pattern runs.
    if (text.empty() || text.size() > 64) return std::nullopt;

    std::optional<double> time;
    std::string datePart;
    if (auto split = splitTime(text)) {
        // Nothing stood before the time, so the result has a time and no date.
        if (split->rest.empty()) return Result{std::nullopt, split->time};
        time = split->time;
        datePart = std::move(split->rest);
    } else {
        datePart = std::string(text);
    }

    // Tokens.
    std::vector<std::string> tokens;
    Token current;
    // Empty tokens are dropped, so a run of separators counts as one: "5 - Jan" gives two tokens.
    auto endToken = [&] {
        if (!current.text.empty()) tokens.push_back(std::move(current.text));
        current = Token();
    };
    tokens.reserve(4);
    const bool ascii = Platform::isASCII(datePart);
    // ASCII text needs no grapheme analysis: every byte is a character of its own here (a CR LF pair fails
    // the parse either way).
    std::vector<std::size_t> bounds;
    if (!ascii) bounds = Platform::graphemeBoundaries(datePart);
    // The boundaries include both the start and the end of the text, so there is one more of them
    // than there are characters.
    const std::size_t characters = ascii ? datePart.size() : bounds.size() - 1;
    for (std::size_t k = 0; k < characters; ++k) {
        const std::string_view ch =
            ascii ? std::string_view(datePart).substr(k, 1)
                  : std::string_view(datePart).substr(bounds[k], bounds[k + 1] - bounds[k]);
        if (ch == "/" || ch == "-" || ch == " " || ch == ",") {
            endToken();
            continue;
        }
        if (ch == ".") {
            // A point may only follow a non-digit, as in "Jan.". This keeps decimals such as "1.5"
            // from being read as dates.
            if (current.text.empty() || current.lastDigit) return std::nullopt;
            current.text += ch;
            current.lastDigit = false;
            continue;
        }
        bool digit = false;
        if (ascii) {
            const char c = ch[0];
            digit = c >= '0' && c <= '9';
            if (!digit && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
        } else {
            std::size_t i = 0;
            const char32_t c = Platform::decodeUTF8(ch, i);
            digit = isDigitChar(c);
            if (!digit && !u_isalpha(static_cast<UChar32>(c))) return std::nullopt;
        }
        // Letters and digits part without a separator, so "5Jan2024" gives "5", "Jan" and "2024".
        if (!current.text.empty() && digit != current.lastDigit) endToken();
        current.text += ch;
        current.lastDigit = digit;
    }
    endToken();
    if (tokens.size() < 2 || tokens.size() > 3) return std::nullopt;

    std::int64_t year = 0, monthNo = 0, day = 0;
    std::optional<std::size_t> monthToken;
    // The first token that names a month is taken. The others keep their order, which later
    // decides between day and year.
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (auto mo = month(tokens[k], locale)) {
            monthToken = k;
            monthNo = *mo;
            break;
        }
    }
    if (monthToken) {
        std::vector<std::string> others;
        for (std::size_t k = 0; k < tokens.size(); ++k)
            if (k != *monthToken) others.push_back(tokens[k]);
        // With a single number, four digits mean a year and a value that fits the month is a day
        // in currentYear. Other one- or two-digit values are years: "Jan 15" is a day, while "Jan
        // 45" is 1 January 1945.
        if (others.size() == 1) {
            auto v = parseInt(others[0]);
            if (!v) return std::nullopt;
            if (others[0].size() == 4) {
                year = *v;
                day = 1;
            } else if (*v >= 1 && *v <= DS::daysInMonth(currentYear, monthNo)) {
                day = *v;
                year = currentYear;
            } else if (others[0].size() >= 3) {
                return std::nullopt;
            } else {
                year = *v >= 30 ? 1900 + *v : 2000 + *v;
                day = 1;
            }
        } else {
            auto a = parseInt(others[0]);
            auto b = parseInt(others[1]);
            // Four digits up front mean year then day, as in "2024 Jan 5". Otherwise the day comes
            // first and the year last, as in "5 Jan 24".
            if (others[0].size() == 4 && a && b) {
                year = *a;
                day = *b;
            } else {
                if (!a) return std::nullopt;
                auto y = parseYear(others[1]);
                if (!y) return std::nullopt;
                day = *a;
                year = *y;
            }
        }
    } else {
        // Purely numeric dates allow only "/" and "-" between the numbers, so "1 5 2024" is
        // refused although it split into three tokens.
        for (char c : datePart)
            if (!((c >= '0' && c <= '9') || c == '/' || c == '-')) return std::nullopt;
        std::vector<std::int64_t> v;
        for (const std::string& t : tokens) {
            auto n = parseInt(t);
            if (!n) return std::nullopt;
            v.push_back(*n);
        }
        if (tokens.size() == 2) {
            const std::int64_t a = v[0], b = v[1];
            // A four-digit number on either side is the year and the day becomes 1. Otherwise the
            // shape is month/day in currentYear if that day exists, or else month/year: "3/15" is
            // 15 March, while "3/45" is 1 March 1945.
            if (tokens[1].size() == 4) {
                if (a < 1 || a > 12) return std::nullopt;
                monthNo = a;
                year = b;
                day = 1;
            } else if (tokens[0].size() == 4) {
                if (b < 1 || b > 12) return std::nullopt;
                year = a;
                monthNo = b;
                day = 1;
            } else if (b >= 1 && a >= 1 && a <= 12 && b <= DS::daysInMonth(currentYear, a)) {
                monthNo = a;
                day = b;
                year = currentYear;
            } else if (a < 1 || a > 12) {
                return std::nullopt;
            } else {
                monthNo = a;
                year = b > 29 ? 1900 + b : 2000 + b;
                day = 1;
            }
        } else {
            if (tokens[0].size() == 4) {
                year = v[0];
                monthNo = v[1];
                day = v[2];
            } else {
                auto y = parseYear(tokens[2]);
                if (!y) return std::nullopt;
                monthNo = v[0];
                day = v[1];
                year = *y;
            }
        }
    }

    // Needed for the shapes with three numbers or a named month, whose day and month were not
    // checked on the way here.
    if (monthNo < 1 || monthNo > 12 || day < 1) return std::nullopt;
    if (year < (date1904 ? 1904 : 1900) || year > 9999) return std::nullopt;
    std::int64_t limit = DS::daysInMonth(year, monthNo);
    // In the 1900 date system 29 February 1900 is accepted as a day, though the calendar had none.
    if (!date1904 && year == 1900 && monthNo == 2) ++limit;
    if (day > limit) return std::nullopt;
    // Counting on from the first of the month means that DS::serial is never asked for that extra
    // day itself.
    const double date = DS::serial(year, monthNo, 1, date1904) + static_cast<double>(day - 1);
    return Result{date, time};
}

}  // namespace FunctionsText::DateText
