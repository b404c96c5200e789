/*
 * Turns number-format code text into token lists plus the counts, flags, colour and condition
 * gathered on the way. splitSections cuts a code into sections, and parseSection hands one of them
 * to a Compiler, whose run() first settles through isDateSection whether letters mean dates, then
 * walks the characters once from left to right. Literal text gathers in a buffer that is flushed
 * before the next token, so tokens keep the order of the code. classify() must come last, since it
 * judges the finished tokens and counts. The quote, escape and bracket rules appear in
 * splitSections, isDateSection and run(), and have to stay in step.
 */
#include "DiduzFormat/FormatParser.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "DiduzFormat/Detail/Color.hpp"
#include "DiduzFormat/Detail/TextUtil.hpp"

namespace DiduzFormat::FormatParser {

namespace {

RGBA opaque(std::uint32_t rgb) {
    return detail::opaqueColor(rgb);
}

// A character here may hold several UTF-8 bytes, so the size test keeps a letter with a combining
// accent from matching its plain ASCII form.
inline bool is(const std::string& c, char ch) {
    return c.size() == 1 && c[0] == ch;
}

// The ASCII letter of a one-byte character, lower-cased; 0 for anything else.
inline char lowerLetter(const std::string& c) {
    if (c.size() != 1) return 0;
    char ch = c[0];
    if (ch >= 'A' && ch <= 'Z') return static_cast<char>(ch - 'A' + 'a');
    if (ch >= 'a' && ch <= 'z') return ch;
    return 0;
}

// isPlaceholder has to hold before placeholderKind is called, because that function reads anything
// other than "0" and "#" as a question mark.
inline bool isPlaceholder(const std::string& c) {
    return is(c, '0') || is(c, '#') || is(c, '?');
}

inline DigitKind placeholderKind(const std::string& c) {
    if (is(c, '0')) return DigitKind::zero;
    if (is(c, '#')) return DigitKind::hash;
    return DigitKind::question;
}

inline bool isAsciiDigit(const std::string& c) {
    return c.size() == 1 && c[0] >= '0' && c[0] <= '9';
}

// Whether the characters from `i` spell `word` (lower-case ASCII) in any letter case.
bool spells(const Characters& chars, std::size_t i, std::string_view word) {
    if (i + word.size() > chars.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (lowerLetter(chars[i + k]) != word[k]) return false;
    }
    return true;
}

// Whether the characters from `i`, upper-cased, are exactly `word`.
bool spellsUpper(const Characters& chars, std::size_t i, std::string_view word) {
    if (i + word.size() > chars.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        const std::string& c = chars[i + k];
        if (c.size() != 1) return false;
        char ch = c[0];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch != word[k]) return false;
    }
    return true;
}

// "[h]", "[mm]", "[sss]": an elapsed-time bracket.
std::optional<DateToken> elapsed(const Characters& inner) {
    if (inner.empty()) return std::nullopt;
    char first = lowerLetter(inner[0]);
    if (first != 'h' && first != 'm' && first != 's') return std::nullopt;
    for (const auto& c : inner) {
        if (lowerLetter(c) != first) return std::nullopt;
    }
    int n = static_cast<int>(inner.size());
    if (first == 'h') return DateToken::elapsedHours(n);
    if (first == 'm') return DateToken::elapsedMinutes(n);
    return DateToken::elapsedSeconds(n);
}

// A condition value: optional sign, digits, optional fraction and exponent; the whole text.
std::optional<double> readNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The filter comes first because from_chars would also accept words such as "inf" and "nan".
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
        if (!ok) return std::nullopt;
    }
    std::string_view body = text;
    // from_chars takes a leading minus but no plus, so the plus is removed by hand. The sign test
    // after it rejects "+-5", which would otherwise read as -5.
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
    }
    double v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // Parsing must reach the end of the text: "1.5.2" stops at the second point and is refused, as
    // is "1e999", which is out of range for a double.
    if (ec != std::errc() || ptr != body.data() + body.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A decimal integer with an optional sign.
std::optional<std::int64_t> readInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // With the sign already removed, a digit must follow. Without this test from_chars would
    // accept a second minus, as in "+-3".
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    // v lies between 0 and the largest int64, so negating it cannot overflow; longer digit strings
    // have already failed in from_chars.
    return negative ? -v : v;
}

// Working state for one section. It refers to the caller's characters rather than copying them, so
// they must outlive it, and it serves a single run() because flags and counts are not reset.
struct Compiler {
    const Characters& chars;
    FormatSection section;
    // Literal text not yet turned into a token. Tests that look at the last token must also check
    // that this is empty, or they would overlook text standing in between.
    std::string pending;
    bool isDate = false;
    // These three flags tell which part of the number a placeholder belongs to. Once set they stay
    // set for the rest of the section.
    bool pointSeen = false;
    bool expSeen = false;
    bool slashSeen = false;

    void flush() {
        if (!pending.empty()) {
            section.tokens.push_back(Token::literal(std::move(pending)));
            // A moved-from string has an unspecified value, so it is cleared before more text is
            // appended.
            pending.clear();
        }
    }
    void emit(Token t) {
        flush();
        section.tokens.push_back(std::move(t));
    }
    void emitDate(DateToken d) { emit(Token::dateOf(d)); }

    // Gives back a token only for an elapsed-time bracket. The other kinds act on the section or
    // on pending and return nothing, and a bracket that fits no rule leaves no trace. When several
    // colours or conditions are given, the last valid one wins.
    std::optional<Token> bracket(const Characters& inner) {
        if (inner.empty()) return std::nullopt;
        const std::string& first = inner[0];
        if (is(first, '$')) {
            // Keeps the text between "$" and the first "-" and drops the rest, so "[$USD-x]" adds
            // "USD" and "[$-x]" adds nothing. It joins the neighbouring literal text instead of
            // forming its own token.
            for (std::size_t i = 1; i < inner.size() && !is(inner[i], '-'); ++i) pending += inner[i];
            return std::nullopt;
        }
        if (is(first, '<') || is(first, '>') || is(first, '=')) {
            std::string op = first;
            std::size_t rest = 1;
            // A second "=" or ">" belongs to the operator, so the number starts one character
            // later: "[<=100]" gives op "<=", rest 2 and the number 100.
            if (inner.size() > 1 && (is(inner[1], '=') || is(inner[1], '>'))) {
                op += inner[1];
                rest = 2;
            }
            auto number = readNumber(detail::trimmedJoin(inner, rest, inner.size()));
            // An unreadable number drops the whole bracket and leaves an earlier condition in
            // place.
            if (!number) return std::nullopt;
            FormatCondition::Op o = FormatCondition::Op::eq;
            if (op == "<") {
                o = FormatCondition::Op::lt;
            } else if (op == "<=") {
                o = FormatCondition::Op::le;
            } else if (op == ">") {
                o = FormatCondition::Op::gt;
            } else if (op == ">=") {
                o = FormatCondition::Op::ge;
            } else if (op == "<>") {
                o = FormatCondition::Op::ne;
            }
            section.condition = FormatCondition{o, *number};
            return std::nullopt;
        }
        if (auto e = elapsed(inner)) {
            // isDate can be false here when "general" stands before the bracket, as in
            // "General[h]", because isDateSection stops at that word. The bracket is then ignored.
            if (isDate) return Token::dateOf(*e);
            return std::nullopt;
        }
        std::string joined;
        for (const auto& c : inner) joined += c;
        std::string upper = detail::upperCased(joined);
        const auto& named = namedColors();
        if (auto it = named.find(upper); it != named.end()) {
            section.color = it->second;
            return std::nullopt;
        }
        if (upper.starts_with("COLOR")) {
            // Trim the rest as characters of the upper-cased text.
            Characters restChars = detail::characters(std::string_view(upper).substr(5));
            auto n = readInteger(detail::trimmedJoin(restChars, 0, restChars.size()));
            // Colour numbers count from 1 and the table from 0, so "[Color 3]" reads entry 2. The
            // range test guards the unchecked index, and a number outside 1 to 56 keeps the colour
            // set before.
            if (n && *n >= 1 && *n <= 56) section.color = indexedColors()[static_cast<std::size_t>(*n - 1)];
        }
        return std::nullopt;
    }

    // Date letters; returns the index of the last character consumed.
    std::size_t dateChar(std::size_t i) {
        const std::string& c = chars[i];
        char letter = lowerLetter(c);
        auto runLength = [&](char l) {
            std::size_t j = i;
            while (j < chars.size() && lowerLetter(chars[j]) == l) ++j;
            return j - i;
        };
        using K = DateToken::Kind;
        switch (letter) {
            case 'y': {
                std::size_t n = runLength('y');
                // One or two letters give the short year, three or more the long one.
                emitDate(DateToken::of(n >= 3 ? K::year4 : K::year2));
                return i + n - 1;
            }
            case 'm': {
                std::size_t n = runLength('m');
                // Five letters select the single-letter month; four, or six and more, give the
                // long name. One or two letters are only provisionally a month, since
                // resolveMinutes may turn them into minutes later.
                K k = n == 1   ? K::month1
                      : n == 2 ? K::month2
                      : n == 3 ? K::monthShort
                      : n == 5 ? K::monthLetter
                               : K::monthLong;
                emitDate(DateToken::of(k));
                return i + n - 1;
            }
            case 'd': {
                std::size_t n = runLength('d');
                K k = n == 1 ? K::day1 : n == 2 ? K::day2 : n == 3 ? K::weekdayShort : K::weekdayLong;
                emitDate(DateToken::of(k));
                return i + n - 1;
            }
            case 'h': {
                std::size_t n = runLength('h');
                emitDate(DateToken::of(n == 1 ? K::hour1 : K::hour2));
                return i + n - 1;
            }
            case 's': {
                std::size_t n = runLength('s');
                emitDate(DateToken::of(n == 1 ? K::second1 : K::second2));
                return i + n - 1;
            }
            case 'a': {
                if (spellsUpper(chars, i, "AM/PM")) {
                    emitDate(DateToken::of(K::amPM));
                    section.twelveHour = true;
                    return i + 4;
                }
                if (spellsUpper(chars, i, "A/P")) {
                    // The case of the first letter is kept in the token, whereas "AM/PM" matches
                    // in any case without recording it.
                    emitDate(DateToken::aP(c[0] == 'A'));
                    section.twelveHour = true;
                    return i + 2;
                }
                pending += c;
                return i;
            }
            default:
                break;
        }
        if (is(c, '.')) {
            std::size_t j = i + 1;
            while (j < chars.size() && is(chars[j], '0')) ++j;
            std::size_t zeros = j - i - 1;
            if (zeros > 0) {
                // All the zeros are consumed but at most three are shown: "ss.00000" gives a
                // subsecond token of width 3. A point with no zero behind it falls through to
                // literal text.
                int n = static_cast<int>(std::min<std::size_t>(zeros, 3));
                emitDate(DateToken::subsecond(n));
                section.subsecondDigits = std::max(section.subsecondDigits, n);
                return j - 1;
            }
        }
        pending += c;
        return i;
    }

    // Decides which "m" and "mm" tokens are minutes by their neighbours among the date tokens,
    // ignoring literals between them. In "h:mm:ss" the token before is an hour, so month2 becomes
    // minute2; in "yyyy-mm-dd" the neighbours are a year and a day, so it stays a month. An hour
    // also counts when only AM/PM stands between, as in "h AM/PM mm". It needs the complete token
    // list, because the token after matters too.
    void resolveMinutes() {
        using K = DateToken::Kind;
        // The pointers reach into section.tokens, so no token may be added or removed while they
        // are in use.
        std::vector<Token*> dates;
        for (auto& t : section.tokens) {
            if (t.kind == Token::Kind::date) dates.push_back(&t);
        }
        for (std::size_t k = 0; k < dates.size(); ++k) {
            K kind = dates[k]->date.kind;
            if (kind != K::month1 && kind != K::month2) continue;
            // The index is signed because k - 1 and k - 2 fall below zero at the start of the
            // list; positions outside it count as no neighbour.
            auto kindAt = [&](std::ptrdiff_t idx) -> std::optional<K> {
                if (idx < 0 || static_cast<std::size_t>(idx) >= dates.size()) return std::nullopt;
                return dates[static_cast<std::size_t>(idx)]->date.kind;
            };
            auto prev = kindAt(static_cast<std::ptrdiff_t>(k) - 1);
            auto next = kindAt(static_cast<std::ptrdiff_t>(k) + 1);
            auto prev2 = kindAt(static_cast<std::ptrdiff_t>(k) - 2);
            bool minute =
                (prev && (*prev == K::hour1 || *prev == K::hour2 || *prev == K::elapsedHours)) ||
                (next && (*next == K::second1 || *next == K::second2 || *next == K::elapsedSeconds)) ||
                (prev && *prev == K::amPM && prev2 && (*prev2 == K::hour1 || *prev2 == K::hour2));
            if (minute) dates[k]->date.kind = kind == K::month1 ? K::minute1 : K::minute2;
        }
    }

    // Exponent digits are not included in isDigitPlaceholder, so a comma directly after them is
    // plain text.
    bool lastTokenIsDigit() const {
        return !section.tokens.empty() && section.tokens.back().isDigitPlaceholder();
    }

    void run() {
        // Must be known before the walk starts, since the same character can be a date letter or
        // literal text depending on the section.
        isDate = isDateSection(chars);
        const std::size_t n = chars.size();
        std::size_t i = 0;
        while (i < n) {
            const std::string& c = chars[i];
            if (is(c, '"')) {
                std::size_t j = i + 1;
                while (j < n && !is(chars[j], '"')) pending += chars[j++];
                // An unclosed quote runs to the end of the section; i then becomes n + 1 and the
                // loop stops. The quote marks themselves are not kept.
                i = j + 1;
                continue;
            }
            if (is(c, '\\')) {
                if (i + 1 < n) pending += chars[i + 1];
                i += 2;
                continue;
            }
            if (is(c, '_')) {
                // The next character is skipped and a single space stands in for it, so "_)"
                // yields one space.
                if (i + 1 < n) pending += ' ';
                i += 2;
                continue;
            }
            if (is(c, '*')) {
                if (i + 1 < n) {
                    emit(Token::fill(chars[i + 1]));
                    section.hasFill = true;
                }
                i += 2;
                continue;
            }
            if (is(c, '[')) {
                std::size_t j = i + 1;
                while (j < n && !is(chars[j], ']')) ++j;
                // A bracket without "]" takes everything up to the end, so "[Red" still sets the
                // colour.
                Characters inner(chars.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                 chars.begin() + static_cast<std::ptrdiff_t>(j));
                if (auto t = bracket(inner)) emit(std::move(*t));
                i = j + 1;
                continue;
            }
            if (is(c, '@')) {
                emit(Token::of(Token::Kind::text));
                section.hasTextPlaceholder = true;
                ++i;
                continue;
            }
            if (isDate) {
                i = dateChar(i) + 1;
                continue;
            }
            if (isPlaceholder(c)) {
                DigitKind d = placeholderKind(c);
                // The exponent is tested first because pointSeen stays true after it: in
                // "0.00E+00" the last two zeros would otherwise count as fraction digits.
                if (expSeen) {
                    emit(Token::expDigit(d));
                    ++section.expCount;
                } else if (slashSeen) {
                    emit(Token::denDigit(d));
                    ++section.denCount;
                } else if (pointSeen) {
                    emit(Token::fracDigit(d));
                    ++section.fracCount;
                } else {
                    emit(Token::intDigit(d));
                    ++section.intCount;
                }
                ++i;
                continue;
            }
            if (is(c, '.')) {
                // Only the first point is structural. In "0.0.0" the second becomes literal text,
                // and the zero after it is still counted as a fraction digit.
                if (pointSeen || expSeen || slashSeen) {
                    pending += c;
                } else {
                    emit(Token::of(Token::Kind::point));
                    pointSeen = true;
                }
                ++i;
                continue;
            }
            if (is(c, ',')) {
                std::size_t j = i;
                while (j < n && is(chars[j], ',')) ++j;
                std::size_t run = j - i;
                // Commas matter only directly behind a digit placeholder. Followed by another
                // placeholder, as in "#,##0", they turn on grouping; otherwise each lowers shift10
                // by 3, so "0,," ends at -6. Anywhere else they are literal.
                bool followsDigit = pending.empty() && lastTokenIsDigit();
                if (followsDigit) {
                    if (j < n && isPlaceholder(chars[j])) {
                        section.grouping = true;
                    } else {
                        section.shift10 -= 3 * static_cast<int>(run);
                    }
                } else {
                    pending.append(run, ',');
                }
                i = j;
                continue;
            }
            if (is(c, '%')) {
                pending += '%';
                // The sign stays visible as text while shift10 rises by 2, which adds to the
                // effect of commas: "0,%" ends at -3 + 2 = -1.
                section.shift10 += 2;
                ++section.percentCount;
                ++i;
                continue;
            }
            if ((is(c, 'E') || is(c, 'e')) && i + 1 < n && (is(chars[i + 1], '+') || is(chars[i + 1], '-'))) {
                // The mark needs a digit before it. If refused, only the letter is taken as text,
                // and the sign is read in the next round.
                if (!expSeen && !slashSeen && section.intCount + section.fracCount > 0) {
                    emit(Token::expMark(is(chars[i + 1], '+'), is(c, 'e')));
                    expSeen = true;
                    i += 2;
                } else {
                    pending += c;
                    ++i;
                }
                continue;
            }
            if (is(c, '/')) {
                // A slash makes a fraction only when it sits right between a placeholder and a
                // placeholder or digit; any other slash is literal. As pointSeen and slashSeen are
                // both false, the last token is then an integer digit, so the numerator gets at
                // least one.
                bool accepted = !pointSeen && !expSeen && !slashSeen && pending.empty() &&
                                lastTokenIsDigit() && i + 1 < n &&
                                (isPlaceholder(chars[i + 1]) || isAsciiDigit(chars[i + 1]));
                if (accepted) {
                    // Digits read as integer digits turn out to be the numerator. The walk back
                    // ends at the first other token: in "# ?/?" the "?" moves over, the space
                    // stops the loop and "#" remains, leaving intCount 1 and numCount 1.
                    for (auto it = section.tokens.rbegin();
                         it != section.tokens.rend() && it->kind == Token::Kind::intDigit; ++it) {
                        it->kind = Token::Kind::numDigit;
                        --section.intCount;
                        ++section.numCount;
                    }
                    emit(Token::of(Token::Kind::slash));
                    slashSeen = true;
                    const std::string& next = chars[i + 1];
                    // A denominator beginning with 1 to 9 is a fixed number; one beginning with 0
                    // is left for the placeholder branch.
                    if (isAsciiDigit(next) && !is(next, '0')) {
                        std::int64_t value = 0;
                        std::size_t j = i + 1;
                        // The limit is tested before each digit is added, so the value has at most
                        // six digits and cannot overflow. For "# ?/16" it goes from 1 to 16.
                        // Digits beyond the limit return to the main loop.
                        while (j < n && isAsciiDigit(chars[j]) && value <= 99999) {
                            value = value * 10 + (chars[j][0] - '0');
                            ++j;
                        }
                        emit(Token::denFixed(value));
                        section.fixedDenominator = value;
                        i = j;
                    } else {
                        ++i;
                    }
                } else {
                    pending += c;
                    ++i;
                }
                continue;
            }
            if ((is(c, 'G') || is(c, 'g')) && spells(chars, i, "general")) {
                emit(Token::of(Token::Kind::general));
                i += 7;
                continue;
            }
            pending += c;
            ++i;
        }
        flush();
        classify();
    }

    // The order of the tests sets the priority: a date outranks everything, then "general"
    // anywhere in the section, then exponent or fraction. A mark without exponent digits, as in
    // "0E+", leaves a number section. "@" alone gives text, but beside integer or fraction digits
    // the section stays a number and isPlain stays false.
    void classify() {
        if (isDate) {
            resolveMinutes();
            section.kind = SectionKind::date;
            return;
        }
        for (const auto& t : section.tokens) {
            if (t.kind == Token::Kind::general) {
                section.kind = SectionKind::general;
                return;
            }
        }
        if (expSeen && section.expCount > 0) {
            section.kind = SectionKind::scientific;
        } else if (slashSeen) {
            section.kind = SectionKind::fraction;
        } else if (section.hasTextPlaceholder) {
            section.kind =
                section.intCount + section.fracCount == 0 ? SectionKind::text : SectionKind::number;
        } else {
            section.kind = SectionKind::number;
            section.isPlain = !section.hasFill;
        }
    }
};

}  // namespace

std::vector<Characters> splitSections(std::string_view code) {
    Characters all = detail::characters(code);
    std::vector<Characters> sections(1);
    bool quote = false, bracketState = false, escape = false;
    for (auto& c : all) {
        // An escape covers exactly one character, so the ";" in "\;" does not split. Inside
        // brackets, quotes and backslashes have no effect; only "]" ends that state.
        if (escape) {
            escape = false;
        } else if (quote) {
            if (is(c, '"')) quote = false;
        } else if (bracketState) {
            if (is(c, ']')) bracketState = false;
        } else if (is(c, '"')) {
            quote = true;
        } else if (is(c, '\\') || is(c, '_') || is(c, '*')) {
            escape = true;
        } else if (is(c, '[')) {
            bracketState = true;
        } else if (is(c, ';')) {
            sections.emplace_back();
            // Skips the push below, so the separator is dropped, while quotes, escapes and
            // brackets stay in the section for run() to interpret. An empty code gives one empty
            // section and ";" gives two.
            continue;
        }
        sections.back().push_back(std::move(c));
    }
    return sections;
}

// The first deciding element wins: a date letter or elapsed bracket answers yes, the word
// "general" answers no even if date letters follow. Other brackets are skipped whole, so the "d"
// in "[Red]" does not count.
bool isDateSection(const Characters& chars) {
    const std::size_t n = chars.size();
    std::size_t i = 0;
    while (i < n) {
        const std::string& c = chars[i];
        if (is(c, '"')) {
            std::size_t j = i + 1;
            while (j < n && !is(chars[j], '"')) ++j;
            i = j + 1;
            continue;
        }
        if (is(c, '\\') || is(c, '_') || is(c, '*')) {
            i += 2;
            continue;
        }
        if (is(c, '[')) {
            std::size_t j = i + 1;
            while (j < n && !is(chars[j], ']')) ++j;
            Characters inner(chars.begin() + static_cast<std::ptrdiff_t>(i + 1),
                             chars.begin() + static_cast<std::ptrdiff_t>(j));
            if (elapsed(inner)) return true;
            i = j + 1;
            continue;
        }
        char letter = lowerLetter(c);
        if (letter == 'g' && spells(chars, i, "general")) return false;
        if (letter == 'y' || letter == 'm' || letter == 'd' || letter == 'h' || letter == 's') return true;
        // The designator alone makes a time too ("A/P" shows "A" in the morning, as AM/PM shows "AM",
        // which its "M" already marks).
        if (letter == 'a' && spellsUpper(chars, i, "A/P")) return true;
        ++i;
    }
    return false;
}

FormatSection parseSection(const Characters& chars) {
    Compiler compiler{chars, {}, {}};
    compiler.run();
    // A member of a local object is not moved implicitly on return, so the explicit move avoids
    // copying the token list.
    return std::move(compiler.section);
}

// Keys are upper-case because bracket() upper-cases its text before the lookup. The table is built
// on first use, and the reference stays valid until the program ends.
const std::map<std::string, RGBA>& namedColors() {
    static const std::map<std::string, RGBA> table{
        {"BLACK", opaque(0x000000)}, {"BLUE", opaque(0x0000FF)},    {"CYAN", opaque(0x00FFFF)},
        {"GREEN", opaque(0x00FF00)}, {"MAGENTA", opaque(0xFF00FF)}, {"RED", opaque(0xFF0000)},
        {"WHITE", opaque(0xFFFFFF)}, {"YELLOW", opaque(0xFFFF00)},
    };
    return table;
}

// Position 0 belongs to "[Color1]". The length must match the limit of 56 that bracket() checks
// before indexing.
const std::vector<RGBA>& indexedColors() {
    static const std::vector<RGBA> table = [] {
        static constexpr std::uint32_t rgb[56] = {
            0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
            0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
            0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
            0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
            0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
            0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
            0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
        };
        std::vector<RGBA> v;
        v.reserve(56);
        for (std::uint32_t c : rgb) v.push_back(opaque(c));
        return v;
    }();
    return table;
}

}  // namespace DiduzFormat::FormatParser
