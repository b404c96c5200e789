/*
 * Turns typed text into blank, a constant or a formula, along with the number format the text
 * implies. parse() tries the readings in a fixed order: apostrophe text, "=" formula, signed
 * formula, boolean, error, number, date or time, and last plain text. A recogniser returns nothing
 * when the text is not its own, which lets the next one try. The constructor boils a locale's
 * answers down to a formula syntax, two separators, a currency symbol and a day-first flag; the
 * recognisers only read these. Text stays UTF-8 throughout and is decoded to code points where
 * non-ASCII characters matter.
 */
#include "DiduzCore/Engine/InputParser.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/DateSerial.hpp"
#include "Platform/Calendar.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzCore {

namespace {

// ---------------------------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------------------------

// Spaces, tabs and the other space separators (general category Zs): what typed text is trimmed of.
bool isTrimmedSpace(char32_t c) {
    // Tab is a control character, not category Zs, so it is named here by hand.
    if (c == U' ' || c == U'\t') return true;
    // The space is the only ASCII character in Zs, so line feeds and other controls are not
    // trimmed and the ICU lookup is skipped.
    if (c < 0x80) return false;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// The code point before byte offset `end` and its start offset.
char32_t lastCodePoint(std::string_view s, std::size_t& start) {
    // `s` must not be empty, or the first --i wraps around. The loop steps back over continuation
    // bytes (10xxxxxx): in "4€" it goes from byte 3 to byte 1, where the symbol's lead byte
    // stands.
    std::size_t i = s.size();
    do {
        --i;
    } while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80);
    start = i;
    std::size_t j = i;
    return Platform::decodeUTF8(s, j);
}

// Returns a view into the caller's text, so that text must outlive the result. Whole code points
// are removed at both ends, which keeps multi-byte blanks such as the no-break space from being
// cut in half.
std::string_view trimSpaces(std::string_view s) {
    while (!s.empty()) {
        std::size_t i = 0;
        char32_t c = Platform::decodeUTF8(s, i);
        if (!isTrimmedSpace(c)) break;
        s.remove_prefix(i);
    }
    while (!s.empty()) {
        std::size_t start = 0;
        char32_t c = lastCodePoint(s, start);
        if (!isTrimmedSpace(c)) break;
        s = s.substr(0, start);
    }
    return s;
}

bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// An integer as the language's integer parsing reads it: an optional sign and ASCII digits.
std::optional<std::int64_t> readInteger(std::string_view s) {
    return Platform::parseInt64(s);
}

void appendCodePoint(std::string& out, char32_t c) {
    Platform::appendUTF8(out, c);
}

// Empty input gives an empty string, which the constructor uses to detect a missing grouping
// separator.
std::string firstCodePointText(std::string_view s) {
    if (s.empty()) return {};
    std::size_t i = 0;
    Platform::decodeUTF8(s, i);
    return std::string(s.substr(0, i));
}

// Callers make sure `s` is not empty before asking.
char32_t firstCodePoint(std::string_view s) {
    std::size_t i = 0;
    return Platform::decodeUTF8(s, i);
}

std::string fromUnicodeString(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Month names
// ---------------------------------------------------------------------------------------------

const std::unordered_map<std::string, int>& monthTable() {
    // Built once, on first use; thread-safe by the language's rule for function-local statics.
    static const std::unordered_map<std::string, int> table = [] {
        // Words must be written in lower case, because monthNumber() lower-cases what it looks up.
        // French names stand with and without their accents, since composing a text does not
        // remove accents.
        const std::vector<std::pair<int, std::vector<std::string>>> rows = {
            {1, {"january", "jan", "janvier", "janv"}},
            {2, {"february", "feb", "février", "fevrier", "févr", "fév"}},
            {3, {"march", "mar", "mars"}},
            {4, {"april", "apr", "avril", "avr"}},
            {5, {"may", "mai"}},
            {6, {"june", "jun", "juin"}},
            {7, {"july", "jul", "juillet", "juil"}},
            {8, {"august", "aug", "août", "aout"}},
            {9, {"september", "sep", "sept", "septembre"}},
            {10, {"october", "oct", "octobre"}},
            {11, {"november", "nov", "novembre"}},
            {12, {"december", "dec", "décembre", "decembre", "déc"}},
        };
        std::unordered_map<std::string, int> t;
        for (const auto& [month, words] : rows)
            for (const auto& w : words) t.emplace(Platform::toNFC(w), month);
        // Keys are composed when stored, just as the looked-up word is, so "é" typed as one code
        // point or as "e" plus a combining accent finds the same row.
        return t;
    }();
    return table;
}

// Only whole words match. An abbreviation's full stop is no obstacle, since dateTime() splits at
// ".": "janv. 2026" arrives here as "janv".
std::optional<int> monthNumber(std::string_view word) {
    const auto& table = monthTable();
    // Keys are compared as canonically equivalent texts: lower-cased and composed.
    auto it = table.find(Platform::toNFC(Platform::toLower(word)));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Counts user-perceived characters, with the byte count as a shortcut for ASCII. dateTime() uses
// it to tell a four-character year from a day.
std::size_t characterCount(std::string_view s) {
    return Platform::isASCII(s) ? s.size() : Platform::graphemeCount(s);
}

// The time of day at the end of a text: the regular expression
// (^|[ T])\d{1,2}:\d{2}(:\d{2}(\.\d+)?)?\s*([AaPp][Mm])?$ searched leftmost-first.
// Returns the byte offset where the match starts, or nothing.
bool timeMatchesFrom(std::string_view s, std::size_t i) {
    // The bounds check is part of the test, so the look-ahead at i + 1 and i + 2 below may point
    // past the end.
    auto digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    if (!digit(i)) return false;
    ++i;
    // A third digit is left for the colon test, which fails on it: "123:45" does not match here.
    if (digit(i)) ++i;
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    if (!digit(i) || !digit(i + 1)) return false;
    i += 2;
    // Seconds are taken only as a complete ":dd" group. In "9:30:5" the index stays on the second
    // colon and the final end-of-text test rejects the text.
    if (i < s.size() && s[i] == ':' && digit(i + 1) && digit(i + 2)) {
        i += 3;
        if (i < s.size() && s[i] == '.' && digit(i + 1)) {
            ++i;
            while (digit(i)) ++i;
        }
    }
    while (i < s.size()) {
        std::size_t j = i;
        char32_t c = Platform::decodeUTF8(s, j);
        if (!u_isUWhiteSpace(static_cast<UChar32>(c))) break;
        i = j;
    }
    if (i + 2 <= s.size()) {
        char a = s[i], m = s[i + 1];
        if ((a == 'A' || a == 'a' || a == 'P' || a == 'p') && (m == 'M' || m == 'm')) i += 2;
    }
    // The match must reach the end of the text; a time followed by anything else does not count.
    return i == s.size();
}

// Tries each start from the left. A time after a date must follow a space or "T", and the returned
// offset is that of the separator, not of the first digit: "2026-01-05T14:05" gives 10. The caller
// strips the separator.
std::optional<std::size_t> findTime(std::string_view s) {
    for (std::size_t p = 0; p < s.size(); ++p) {
        if (p == 0 && timeMatchesFrom(s, 0)) return 0;
        if ((s[p] == ' ' || s[p] == 'T') && timeMatchesFrom(s, p + 1)) return p;
    }
    return std::nullopt;
}

// Compares single bytes, so `chars` should hold ASCII characters only.
std::string_view trimChars(std::string_view s, std::string_view chars) {
    while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
    while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return s;
}

// Runs of separators yield no empty pieces: "Jan 5, 2026" gives "Jan", "5" and "2026". The pieces
// are views into `s`.
std::vector<std::string_view> splitDropEmpty(std::string_view s, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The loop goes one step past the last byte so that the final piece is closed too; the size
    // test comes first and keeps s[i] from being read there.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || separators.find(s[i]) != std::string_view::npos) {
            if (i > start) out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// A whole number, blanks and a fraction ("3 1/2", "10 3/16"): a quantity, never a date, although its three
// numbers and its slash would otherwise read as month, day and year. It stays the text it was typed as.
bool isMixedNumber(std::string_view s) {
    std::size_t i = 0;
    // Moves the shared index over a run of digits and tells whether there was at least one.
    auto digits = [&] {
        std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i > from;
    };
    if (!digits()) return false;
    std::size_t blanks = i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // At least one blank is required, so "12/25" is not taken for a mixed number.
    if (i == blanks || !digits()) return false;
    if (i >= s.size() || s[i] != '/') return false;
    ++i;
    return digits() && i == s.size();
}

// Whether an expression is plain: a text literal, a name, or a sign applied to a plain expression.
bool isPlain(const Expr& e) {
    // Walks down a chain of signs to the innermost operand, so a doubled sign on a name is as
    // plain as a single one.
    const Expr* cur = &e;
    while (const auto* u = cur->getIf<Expr::Unary>()) cur = &u->operand;
    return cur->is(Expr::Kind::text) || cur->is(Expr::Kind::name);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Locale answers
// ---------------------------------------------------------------------------------------------

InputLocale InputLocale::named(std::string_view localeID) {
    InputLocale out;
    // The view need not end in a null byte, which the ICU constructor needs, hence the temporary
    // string; it lives until the statement ends.
    icu::Locale loc(std::string(localeID).c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(loc, status);
    // On failure the fields stay absent and the InputParser constructor supplies its fallbacks.
    if (U_SUCCESS(status)) {
        out.decimalSeparator =
            fromUnicodeString(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
        out.groupingSeparator =
            fromUnicodeString(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
        out.currencySymbol = fromUnicodeString(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
    }
    // ICU calls do nothing when handed a failed status, so an error from the symbols must not
    // carry over to the pattern.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> gen(
        icu::DateTimePatternGenerator::createInstance(loc, status));
    if (U_SUCCESS(status) && gen) {
        icu::UnicodeString pattern = gen->getBestPattern(icu::UnicodeString("yMd"), status);
        if (U_SUCCESS(status) && !pattern.isEmpty()) out.numericDatePattern = fromUnicodeString(pattern);
    }
    return out;
}

InputLocale InputLocale::current() {
    return named(icu::Locale::getDefault().getName());
}

InputLocale InputLocale::enUS() {
    InputLocale out;
    out.decimalSeparator = ".";
    out.groupingSeparator = ",";
    out.currencySymbol = "$";
    out.numericDatePattern = "M/d/y";
    return out;
}

// ---------------------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------------------

InputParser::InputParser(const InputLocale& locale, bool date1904) : date1904_(date1904) {
    // An empty separator counts as absent. The formula syntax receives the whole text, while
    // number() compares single code points and so keeps just the first.
    std::string decimal =
        (locale.decimalSeparator && !locale.decimalSeparator->empty()) ? *locale.decimalSeparator : ".";
    syntax_ = FormulaSyntax::forLocale(std::string_view(decimal));
    decimalSeparator_ = firstCodePoint(decimal);

    std::string grouping = locale.groupingSeparator ? *locale.groupingSeparator : ",";
    std::string first = firstCodePointText(grouping);
    if (first.empty()) {
        groupingSeparator_ = U',';
    } else {
        char32_t c = firstCodePoint(first);
        // Locales that group with a no-break or narrow no-break space are reduced to the plain
        // space; number() then accepts all three, as people type an ordinary space.
        groupingSeparator_ = u_isUWhiteSpace(static_cast<UChar32>(c)) ? U' ' : c;
    }

    std::string pattern = (locale.numericDatePattern && !locale.numericDatePattern->empty())
                              ? *locale.numericDatePattern
                              : "M/d/y";
    // The order of the letters decides: "dd/MM/y" has d at 0 and M at 3, so the day comes first;
    // "M/d/y" has d at 2 and M at 0, so the month does.
    std::size_t d = pattern.find('d'), m = pattern.find('M');
    dayFirst_ = d < m;  // a missing letter stands at the end (npos)

    currencySymbol_ =
        (locale.currencySymbol && !locale.currencySymbol->empty()) ? *locale.currencySymbol : "$";
}

// ---------------------------------------------------------------------------------------------
// Classification
// ---------------------------------------------------------------------------------------------

InputParser::Result InputParser::parse(std::string_view text) const {
    if (text.empty()) return {CellInput::blank(), std::nullopt};
    // Tested before trimming, and the rest is kept exactly as typed: "'=1" becomes the text "=1",
    // and blanks after the apostrophe survive.
    if (text.front() == '\'') return {CellInput::value(Value::text(text.substr(1))), std::nullopt};

    std::string_view t = trimSpaces(text);

    // A lone "=" is too short to be a formula and goes on to the value readings. A ParseError from
    // here is left to reach the caller.
    if (t.size() > 1 && t.front() == '=')
        return {CellInput::formula(FormulaParser::parse(t, syntax_)), std::nullopt};

    // number() is asked first so that "-5" or "+1,234" becomes a constant rather than a formula. A
    // sign before a bare name or text literal is not a formula either, so such an entry can remain
    // text.
    if (t.size() > 1 && (t.front() == '+' || t.front() == '-') && !number(t)) {
        try {
            Expr e = FormulaParser::parse(t, syntax_);
            if (!isPlain(e)) return {CellInput::formula(std::move(e)), std::nullopt};
        } catch (const ParseError&) {
            // Not a formula: classified as a value below.
        }
    }

    std::string upper = Platform::toUpper(t);
    // English and French words are accepted whatever the locale.
    if (upper == "TRUE" || upper == "VRAI") return {CellInput::value(Value::boolean(true)), std::nullopt};
    if (upper == "FALSE" || upper == "FAUX") return {CellInput::value(Value::boolean(false)), std::nullopt};
    if (auto err = cellErrorFromString(upper)) return {CellInput::value(Value::error(*err)), std::nullopt};

    // Numbers go before dates, and the group-length rule in number() keeps dotted dates out. With
    // "." as grouping and "," as decimal, "25.12.2026" fails at its second dot, because only two
    // digits precede it, and then reads as a date.
    if (auto n = number(t)) return {CellInput::value(Value::num(n->first)), n->second};
    if (auto dt = dateTime(t)) return {CellInput::value(Value::num(dt->first)), dt->second};

    // Stores `text`, not the trimmed `t`, so blanks around ordinary text are preserved.
    return {CellInput::value(Value::text(text)), std::nullopt};
}

// ---------------------------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------------------------

std::optional<std::pair<double, std::optional<std::string>>> InputParser::number(
    std::string_view text) const {
    std::string_view t = text;
    bool negative = false;
    // Parentheses mean a negative amount. They must be the outermost characters, so callers should
    // pass trimmed text.
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        t = t.substr(1, t.size() - 2);
        negative = true;
    }
    if (!t.empty() && t.front() == '-') {
        t.remove_prefix(1);
        // Signs toggle instead of setting the flag, so "(-5)" is 5.
        negative = !negative;
    } else if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
    }
    t = trimSpaces(t);

    // The symbol typed, and where: the implied format shows that symbol in that place, so "€4" reads as
    // four euros and "4 €" keeps its symbol (and the blank before it) after the amount.
    std::string_view currency;
    bool currencyAfter = false, blankBeforeSymbol = false;
    // The locale's own symbol is tried first. With "CA$", the text "5 CA$" loses the whole symbol,
    // whereas trying "$" first would leave "5 CA", which is no number. The views point to the
    // member and to literals, so `currency` stays valid to the end.
    const std::array<std::string_view, 5> symbols = {currencySymbol_, "$", "€", "£", "¥"};
    for (std::string_view sym : symbols) {
        if (sym.empty()) continue;
        if (t.starts_with(sym)) {
            t.remove_prefix(sym.size());
            currency = sym;
            break;
        }
        if (t.ends_with(sym)) {
            t.remove_suffix(sym.size());
            currency = sym;
            currencyAfter = true;
            std::size_t start = 0;
            // Must be read before the next trimSpaces() removes that blank. The empty test
            // protects lastCodePoint(), which needs at least one byte.
            blankBeforeSymbol = !t.empty() && isTrimmedSpace(lastCodePoint(t, start));
            break;
        }
    }

    bool percent = false;
    if (!t.empty() && t.back() == '%') {
        t.remove_suffix(1);
        percent = true;
    }

    t = trimSpaces(t);
    // A minus may also follow the symbol, as in "$-5". It toggles once more, so "-$-5" is 5.
    if (!t.empty() && t.front() == '-') {
        t.remove_prefix(1);
        negative = !negative;
    }

    if (t.empty()) return std::nullopt;
    char32_t first = firstCodePoint(t);
    // Permits ".5" but turns away words before the scan starts.
    if (!isDigit(first) && first != decimalSeparator_) return std::nullopt;

    // The number rewritten with "." as decimal point and without grouping, so that parseDouble()
    // need not know the locale.
    std::string canonical;
    bool sawDecimal = false, sawExponent = false, grouping = false;
    // `groupDigits` counts from the latest grouping separator. Digits before the first one are not
    // checked: "1234,567" is accepted as 1234567, while "12,34" is refused.
    int groupDigits = 0, decimalDigits = 0;
    char32_t prev = U' ';
    for (std::size_t i = 0; i < t.size();) {
        char32_t c = Platform::decodeUTF8(t, i);
        bool isGroupChar =
            c == groupingSeparator_ || (groupingSeparator_ == U' ' && (c == U'\u00A0' || c == U'\u202F'));
        if (isDigit(c)) {
            canonical += static_cast<char>(c);
            if (sawDecimal && !sawExponent) ++decimalDigits;
            if (!sawDecimal && grouping) ++groupDigits;
        } else if (c == decimalSeparator_ && !sawDecimal && !sawExponent) {
            // The group that the decimal point closes must be complete: "1,23.5" is refused.
            if (grouping && groupDigits != 3) return std::nullopt;
            canonical += '.';
            sawDecimal = true;
        } else if (isGroupChar && !sawDecimal && !sawExponent && isDigit(prev)) {
            if (grouping && groupDigits != 3) return std::nullopt;
            grouping = true;
            groupDigits = 0;
        } else if ((c == U'e' || c == U'E') && !sawExponent && (isDigit(prev) || prev == decimalSeparator_)) {
            canonical += 'e';
            sawExponent = true;
        } else if ((c == U'+' || c == U'-') && (prev == U'e' || prev == U'E')) {
            appendCodePoint(canonical, c);
        } else {
            return std::nullopt;
        }
        prev = c;
    }
    // Checks the last group when no decimal point has closed it already.
    if (grouping && !sawDecimal && groupDigits != 3) return std::nullopt;

    auto parsed = Platform::parseDouble(canonical);
    // A magnitude too large for a double, such as "1e999", is not a number here.
    if (!parsed || !std::isfinite(*parsed)) return std::nullopt;
    double value = negative ? -*parsed : *parsed;

    std::optional<std::string> format;
    // Percent outranks currency, and currency outranks grouping. The typed decimals set the places
    // for percent and grouped numbers: "7.25%" gives 0.0725 with "0.00%". A number with none of
    // these marks implies no format.
    if (percent) {
        value /= 100;
        format = decimalDigits == 0 ? std::string("0%") : "0." + std::string(decimalDigits, '0') + "%";
    } else if (!currency.empty()) {
        std::string symbol(currency);
        // The symbol goes in quotes so that the format shows it literally: "4 €" gives #,##0.00"
        // €". Currency gets two decimals however many were typed.
        format = currencyAfter ? "#,##0.00\"" + std::string(blankBeforeSymbol ? " " : "") + symbol + "\""
                               : "\"" + symbol + "\"#,##0.00";
    } else if (grouping) {
        format = decimalDigits == 0 ? std::string("#,##0") : "#,##0." + std::string(decimalDigits, '0');
    }
    return std::make_pair(value, format);
}

// ---------------------------------------------------------------------------------------------
// Dates and times
// ---------------------------------------------------------------------------------------------

std::optional<std::int64_t> InputParser::year(std::string_view piece) {
    auto v = readInteger(piece);
    if (!v) return std::nullopt;
    // Four digits are returned unchecked; dateTime() refuses years outside 1900 to 9999. Three
    // digits, or more than four, give nothing.
    if (piece.size() == 4) return *v;
    if (piece.size() == 1 || piece.size() == 2) return *v <= 29 ? 2000 + *v : 1900 + *v;
    return std::nullopt;
}

std::optional<std::int64_t> InputParser::currentYear() const {
    auto now = std::chrono::time_point_cast<Platform::Instant::duration>(std::chrono::system_clock::now());
    // Uses the default time zone, so the year changes at local midnight and not at UTC midnight.
    auto fields = Platform::civilFields(now, Platform::defaultTimeZoneID());
    if (!fields) return std::nullopt;
    return fields->year;
}

std::optional<std::pair<double, std::string>> InputParser::time(std::string_view text) const {
    // `t` and the pieces are views into this lower-cased copy, which must live as long as they do.
    std::string s = Platform::toLower(text);
    std::string_view t = s;
    std::optional<bool> pm;  // set for a 12-hour clock
    if (t.ends_with("pm")) {
        pm = true;
        t.remove_suffix(2);
    } else if (t.ends_with("am")) {
        pm = false;
        t.remove_suffix(2);
    }
    t = trimSpaces(t);
    auto pieces = splitDropEmpty(t, ":");
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    auto hours = readInteger(pieces[0]);
    auto minutes = readInteger(pieces[1]);
    if (!hours || !minutes || *minutes < 0 || *minutes > 59 || *hours < 0) return std::nullopt;
    double seconds = 0;
    if (pieces.size() == 3) {
        auto sec = Platform::parseDouble(pieces[2]);
        // Written as a negated range so that a NaN is refused as well.
        if (!sec || !(*sec >= 0 && *sec < 60)) return std::nullopt;
        seconds = *sec;
    }
    std::int64_t h = *hours;
    std::string format;
    if (pm) {
        // A 12-hour clock runs from 1 to 12. 12 pm stays 12 and 12 am becomes 0, so "12:05 am" is
        // five minutes past midnight.
        if (h < 1 || h > 12) return std::nullopt;
        if (*pm) {
            if (h != 12) h += 12;
        } else if (h == 12) {
            h = 0;
        }
        format = pieces.size() == 3 ? "h:mm:ss AM/PM" : "h:mm AM/PM";
    } else {
        // Without am or pm the hour ends at 23, so "24:00" is refused.
        if (h > 23) return std::nullopt;
        format = pieces.size() == 3 ? "hh:mm:ss" : "hh:mm";
    }
    // The fraction of a day: "2:05 pm" has h = 14, giving (300 + 50400) / 86400, about 0.5868.
    double value = (seconds + static_cast<double>(*minutes) * 60 + static_cast<double>(h) * 3600) / 86400;
    return std::make_pair(value, format);
}

std::optional<std::pair<double, std::string>> InputParser::dateTime(std::string_view text) const {
    std::string_view t = trimSpaces(text);

    std::optional<std::pair<double, std::string>> timePart;
    std::string_view datePart = t;
    // The time is cut off first, because its digits and blanks would otherwise be split into date
    // pieces.
    if (auto start = findTime(t)) {
        timePart = time(trimChars(t.substr(*start), " T"));
        // Something shaped like a time but out of range, such as "25:00", rules out the whole
        // text, date included.
        if (!timePart) return std::nullopt;
        datePart = trimSpaces(t.substr(0, *start));
        if (datePart.empty()) return timePart;
    }

    // Without this test, "3 1/2" would split into 3, 1 and 2 and, month first, read as March 1,
    // 2002.
    if (isMixedNumber(datePart)) return std::nullopt;
    auto pieces = splitDropEmpty(datePart, "/-. ,");
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;

    std::int64_t y = 0, m = 0, d = 0;
    std::string format;
    bool found = false;
    if (pieces.size() == 3) {
        auto p0 = readInteger(pieces[0]), p1 = readInteger(pieces[1]), p2 = readInteger(pieces[2]);
        // A four-character first piece is the year in every locale, followed by month and day.
        if (pieces[0].size() == 4 && p0 && p1 && p2) {
            y = *p0, m = *p1, d = *p2;
            format = "yyyy-mm-dd";
            found = true;
        } else if (auto yr = year(pieces[2]); p0 && p1 && yr) {
            // Dotted dates are read day first only; where the month comes first they are refused
            // rather than guessed.
            if (datePart.find('.') != std::string_view::npos) {
                if (!dayFirst_) return std::nullopt;
                d = *p0, m = *p1, y = *yr;
                format = "dd/mm/yyyy";
                found = true;
            } else if (datePart.find_first_of("/-") != std::string_view::npos) {
                // The locale's order is final: with day first, "12/25/2026" gives month 25, which
                // the range check below refuses instead of swapping the two.
                if (dayFirst_) {
                    d = *p0, m = *p1;
                    format = "dd/mm/yyyy";
                } else {
                    m = *p0, d = *p1;
                    format = "m/d/yyyy";
                }
                y = *yr;
                found = true;
            }
        }
    }
    // Needs a month name, so two bare numbers such as "3/4" are not a date.
    if (!found) {
        std::size_t monthIndex = pieces.size();
        std::optional<int> month;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if ((month = monthNumber(pieces[i]))) {
                monthIndex = i;
                break;
            }
        }
        if (!month) return std::nullopt;
        std::vector<std::string_view> others;
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (i != monthIndex) others.push_back(pieces[i]);
        m = *month;
        if (others.size() == 1) {
            auto v = readInteger(others[0]);
            if (!v) return std::nullopt;
            // With one number beside the month, four characters make it a year and the day becomes
            // the 1st ("Jan 2026"); otherwise it is a day in the current year ("5 Jan").
            if (characterCount(others[0]) == 4) {
                y = *v;
                d = 1;
                format = "mmm yyyy";
            } else {
                auto cy = currentYear();
                if (!cy) return std::nullopt;
                d = *v;
                y = *cy;
                format = "d mmm";
            }
        } else if (others.size() == 2) {
            auto a = readInteger(others[0]), b = readInteger(others[1]);
            // A four-character number in front is the year ("2026 Jan 5"). Otherwise the day comes
            // first, wherever the month stands: "Jan 5, 2026" and "5 Jan 26" both give January 5,
            // 2026.
            if (characterCount(others[0]) == 4 && a && b) {
                y = *a;
                d = *b;
            } else {
                auto yr = year(others[1]);
                if (!a || !yr) return std::nullopt;
                d = *a;
                y = *yr;
            }
            format = "d mmm yyyy";
        } else {
            return std::nullopt;
        }
    }

    // The month is checked before daysInMonth() is called with it. Impossible days such as
    // February 30 are refused, not rolled into the next month.
    if (m < 1 || m > 12 || d < 1 || y < 1900 || y > 9999 || d > DateSerial::daysInMonth(y, m))
        return std::nullopt;
    double serial = DateSerial::serial(y, m, d, date1904_);
    // The day serial and the fraction of a day add up to one value, and the two format codes are
    // joined in the same way, as in "m/d/yyyy h:mm AM/PM".
    if (timePart) return std::make_pair(serial + timePart->first, format + " " + timePart->second);
    return std::make_pair(serial, format);
}

}  // namespace DiduzCore
