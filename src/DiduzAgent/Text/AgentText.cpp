/*
 * Turns text, cell references and numbers into forms that can be compared, and carries values
 * between two JSON types. Numbers from prose and from JSON end in the same token function, so
 * equal values written differently meet as equal strings. Prose goes through a pattern search,
 * each match is cleaned, and its possible readings are added to a set. References are folded to
 * plain upper case and become zero-based boxes whose corners are both inclusive. Lengths of
 * shortened text are counted in graphemes, so a cut does not split a visible character.
 */
#include "DiduzAgent/Text/AgentText.hpp"

#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Platform/Text/Unicode.hpp"

namespace DiduzAgent {

namespace {

// Relies on n graphemes having n + 1 boundaries, the start included. For "abc", a count of 2 cuts
// at the third boundary and gives "ab"; a count of 3 or more returns the whole text.
std::string firstGraphemes(std::string_view text, std::size_t count) {
    const auto bounds = Platform::graphemeBoundaries(text);
    if (count + 1 >= bounds.size()) return std::string(text);
    return std::string(text.substr(0, bounds[count]));
}

// Makes "$b$3" and "B3" the same. The change of case covers ASCII letters alone and does not
// depend on the locale.
std::string asciiUpperWithoutDollars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '$') continue;
        out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Requiring digits throughout rules out signs and spaces. Zero is refused because rows are
// numbered from 1, and a number too large for 64 bits gives no value.
std::optional<std::int64_t> positiveInteger(std::string_view s) {
    if (!allDigits(s)) return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 1) return std::nullopt;
    return v;
}

// Reads letters as base 26 with digits 1 to 26, then makes the result zero-based: "AB" is 1 * 26 +
// 2 = 28, so 27. Letters must already be upper case. Three letters at most keep the result at or
// below 18277 ("ZZZ").
std::optional<std::int64_t> columnIndex(std::string_view letters) {
    if (letters.empty() || letters.size() > 3) return std::nullopt;
    std::int64_t n = 0;
    for (char c : letters) {
        if (c < 'A' || c > 'Z') return std::nullopt;
        n = n * 26 + (c - 'A' + 1);
    }
    return n - 1;
}

// One end of a range: (row, column), either of which may be missing for whole columns or rows.
std::optional<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> rangeEnd(std::string_view piece) {
    // "B3" gives (2, 1), "3" gives row 2 without a column, and "B" gives column 1 without a row.
    if (auto c = A1Box::cell(piece)) return std::make_pair(std::optional(c->first), std::optional(c->second));
    if (auto row = positiveInteger(piece)) return std::make_pair(std::optional(*row - 1), std::optional<std::int64_t>());
    if (auto col = columnIndex(piece)) return std::make_pair(std::optional<std::int64_t>(), std::optional(*col));
    return std::nullopt;
}

// The caller receives ownership; both uses below keep the pattern in a static for the life of the
// process. Null means the pattern did not compile, and the callers then find no numbers.
const icu::RegexPattern* compiled(const char* source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, parse, status));
    if (U_FAILURE(status)) return nullptr;
    return p.release();
}

// A digit straight after a letter or underscore does not start a match, so "Q3" yields nothing.
// nextASCIIMatch repeats this pattern by hand: change both together, or ASCII text will give other
// numbers than the rest.
const icu::RegexPattern* numberPattern() {
    static const icu::RegexPattern* p =
        compiled("(?<![A-Za-z_])-?\\d[\\d, \\u00A0\\u202F']*(?:\\.\\d+)?(?:[eE][-+]?\\d+)?%?");
    return p;
}

// The whole text must be a number, with an optional currency sign on either side or a percent
// sign: "$1,200" fits, "Room 12" does not.
const icu::RegexPattern* wholeNumberPattern() {
    static const icu::RegexPattern* p =
        compiled("^\\s*[$\u20AC\u00A3]?\\s*-?\\d[\\d,.\\u00A0\\u202F ']*(?:[eE][-+]?\\d+)?\\s*[%\u20AC$\u00A3]?\\s*$");
    return p;
}

bool isLineBreak(char32_t cp) {
    return cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// The text must be consumed to its end, so "1.2.3" gives no value; neither does "1e999", which is
// out of range. The result does not depend on the locale's decimal mark.
std::optional<double> decimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Adds each plausible reading of one number: "-5%" gives -5, 5 and -0.05. The positive form also
// covers a hyphen between numbers: in "10-20" the second match is "-20", and 20 is still found.
void addCandidate(std::string_view c, bool percent, NumberTokens::TokenSet& out) {
    auto v = decimal(c);
    if (!v) return;
    if (auto t = NumberTokens::token(*v)) out.insert(std::move(*t));
    if (*v < 0)
        if (auto t = NumberTokens::token(-*v)) out.insert(std::move(*t));
    if (percent)
        if (auto t = NumberTokens::token(*v / 100)) out.insert(std::move(*t));
}

// One match of the pattern: trimmed (line breaks kept), "%" noted and dropped, group separators removed,
// then read with commas as group separators and, for a single comma without a point, as a decimal comma.
void addMatch(std::string_view raw, NumberTokens::TokenSet& out) {
    std::string text;
    text.reserve(raw.size());
    std::size_t commas = 0;
    bool point = false;
    for (std::size_t i = 0; i < raw.size();) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        if (byte < 0x80) {  // the pattern's ASCII characters: digits, signs, marks and separators
            ++i;
            if (byte == ' ' || byte == '\'' || byte == '\t') continue;
            if (byte == ',') ++commas;
            if (byte == '.') point = true;
            text.push_back(static_cast<char>(byte));
            continue;
        }
        const char32_t cp = Platform::decodeUTF8(raw, i);
        if (cp == U' ' || cp == 0xA0 || cp == 0x202F || cp == U'\'') continue;  // inside and at both ends
        if (u_isUWhiteSpace(static_cast<UChar32>(cp)) && !isLineBreak(cp)) continue;
        if (cp == U',') ++commas;
        if (cp == U'.') point = true;
        Platform::appendUTF8(text, cp);
    }
    bool percent = false;
    // The sign has to go before the text is parsed, because decimal refuses trailing characters.
    if (!text.empty() && text.back() == '%') {
        percent = true;
        text.pop_back();
    }
    if (commas == 0) {
        addCandidate(text, percent, out);
        return;
    }
    std::string noCommas;
    noCommas.reserve(text.size());
    for (char c : text)
        if (c != ',') noCommas.push_back(c);
    addCandidate(noCommas, percent, out);
    // One comma is ambiguous, so both readings are kept: "1,5" gives 15 and 1.5. With a point
    // present or with several commas, they can only separate groups: "1,234.5" gives 1234.5.
    if (commas == 1 && !point) {
        std::string dotted = text;
        dotted[dotted.find(',')] = '.';
        addCandidate(dotted, percent, out);
    }
}

}  // namespace

// Runs of white space and control characters become one space, written when the next visible
// character arrives. That leaves none at either end: " a, line break, b " keeps single spaces
// between its parts.
std::string SafeText::oneLine(std::string_view text, std::int64_t max) {
    if (max < 1) max = 1;
    std::string out;
    bool pendingSpace = false;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = Platform::decodeUTF8(text, i);
        if (cp < 0x20 || u_isUWhiteSpace(static_cast<UChar32>(cp))) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        Platform::appendUTF8(out, cp);
    }
    const auto count = Platform::graphemeCount(out);
    if (count <= static_cast<std::size_t>(max)) return out;
    // The ellipsis counts towards the limit: with 5, "abcdefg" becomes "abcd" and the ellipsis. A
    // limit of 1 leaves just the ellipsis.
    return firstGraphemes(out, static_cast<std::size_t>(max - 1)) + "\u2026";
}

std::string SafeText::prefix(std::string_view text, std::size_t count) { return firstGraphemes(text, count); }

// Escapes characters that can be taken for line breaks, so the JSON stays on one line. The escapes
// are JSON's own and parse back to the same characters.
std::string SafeText::json(const DiduzCommands::JSONValue& value) {
    static const std::pair<std::string_view, std::string_view> separators[] = {
        {"\u2028", "\\u2028"}, {"\u2029", "\\u2029"}, {"\u0085", "\\u0085"}, {"\x0B", "\\u000b"}, {"\x0C", "\\u000c"}};
    std::string text = value.text(false);
    for (const auto& [raw, escaped] : separators) {
        // The search resumes behind the inserted escape, so replaced text is not scanned again.
        for (std::size_t at = text.find(raw); at != std::string::npos; at = text.find(raw, at + escaped.size()))
            text.replace(at, raw.size(), escaped);
    }
    return text;
}

// Returns the row first, then the column, both from zero: "$C$7" gives (6, 2). Whatever follows
// the letters must be digits alone.
std::optional<std::pair<std::int64_t, std::int64_t>> A1Box::cell(std::string_view text) {
    const std::string s = asciiUpperWithoutDollars(text);
    std::size_t letters = 0;
    while (letters < s.size() && s[letters] >= 'A' && s[letters] <= 'Z') ++letters;
    if (letters < 1 || letters > 3) return std::nullopt;
    auto col = columnIndex(std::string_view(s).substr(0, letters));
    auto row = positiveInteger(std::string_view(s).substr(letters));
    if (!col || !row) return std::nullopt;
    return std::make_pair(*row - 1, *col);
}

// Accepts a cell, whole rows, whole columns or two ends joined by a colon, in either order:
// "C5:A2" gives rows 1 to 4 and columns 0 to 2. A missing side runs from 0 to the value of open,
// so "B:D" is columns 1 to 3 over all rows.
std::optional<A1Box> A1Box::parse(std::string_view text) {
    const std::string s = asciiUpperWithoutDollars(text);
    std::vector<std::string_view> pieces;
    // The pieces are views into s, so s must stay alive and unchanged until both ends are read.
    std::string_view rest(s);
    for (;;) {
        auto at = rest.find(':');
        pieces.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest = rest.substr(at + 1);
    }
    if (pieces.size() > 2) return std::nullopt;
    auto a = rangeEnd(pieces[0]);
    // Without a colon the last piece is also the first, and the box is a single cell, row or
    // column.
    auto b = rangeEnd(pieces.back());
    if (!a || !b) return std::nullopt;
    auto low = [](std::optional<std::int64_t> x, std::optional<std::int64_t> y) {
        return std::min(x.value_or(0), y.value_or(0));
    };
    auto high = [](std::optional<std::int64_t> x, std::optional<std::int64_t> y) {
        return std::max(x.value_or(open), y.value_or(open));
    };
    A1Box box;
    box.r0 = low(a->first, b->first);
    box.c0 = low(a->second, b->second);
    box.r1 = high(a->first, b->first);
    box.c1 = high(a->second, b->second);
    return box;
}

// Undoes columnIndex. Subtracting 1 before each division is needed because there is no letter for
// zero: index 27 gives n = 28, then "B", then n = 1 and "A", so "AB". A negative index gives an
// empty name.
std::string A1Box::columnName(std::int64_t index) {
    if (index < 0) return {};
    std::string out;
    for (std::int64_t n = index + 1; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
    return out;
}

std::string A1Box::a1() const {
    auto corner = [](std::int64_t r, std::int64_t c) { return columnName(c) + std::to_string(r + 1); };
    const std::string first = corner(r0, c0), last = corner(r1, c1);
    return first == last ? first : first + ":" + last;
}

// Whole numbers below 1e15 are written out in full, and -0.0 becomes "0". Others are rounded to 10
// significant digits, which hides binary rounding: 0.1 + 0.2 gives "0.3".
std::optional<std::string> NumberTokens::token(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    if (std::fabs(value) < 1e15 && std::round(value) == value) return std::to_string(static_cast<std::int64_t>(value));
    return fmt::format("{:.10g}", value);
}

namespace {

bool asciiDigit(char c) { return c >= '0' && c <= '9'; }

// The next match of numberPattern() in ASCII text at or after `from` (its start and end), found without
// the regex engine: in ASCII text \d is [0-9], the pattern's other characters are ASCII, and no part of it
// can give back what the greedy run before it took, so the leftmost match is read straight off the text.
std::optional<std::pair<std::size_t, std::size_t>> nextASCIIMatch(std::string_view t, std::size_t from) {
    const std::size_t n = t.size();
    for (std::size_t p = from; p < n; ++p) {
        std::size_t digit = p;
        if (t[p] == '-') digit = p + 1;
        if (digit >= n || !asciiDigit(t[digit])) continue;
        if (p > 0) {
            const char before = t[p - 1];
            if ((before >= 'A' && before <= 'Z') || (before >= 'a' && before <= 'z') || before == '_') continue;
        }
        std::size_t e = digit + 1;
        while (e < n && (asciiDigit(t[e]) || t[e] == ',' || t[e] == ' ' || t[e] == '\'')) ++e;
        // A point belongs to the number only when a digit follows, so the full stop after "2024."
        // stays outside.
        if (e + 1 < n && t[e] == '.' && asciiDigit(t[e + 1])) {
            e += 2;
            while (e < n && asciiDigit(t[e])) ++e;
        }
        // The exponent is taken only if it has a digit. In "5 eggs" the match stays "5 ", with the
        // e left alone.
        if (e < n && (t[e] == 'e' || t[e] == 'E')) {
            std::size_t f = e + 1;
            if (f < n && (t[f] == '-' || t[f] == '+')) ++f;
            if (f < n && asciiDigit(t[f])) {
                e = f + 1;
                while (e < n && asciiDigit(t[e])) ++e;
            }
        }
        if (e < n && t[e] == '%') ++e;
        return std::make_pair(p, e);
    }
    return std::nullopt;
}

}  // namespace

// The limit is tested after a match has been added, so the readings of the last match can carry
// the set past it.
NumberTokens::TokenSet NumberTokens::extract(std::string_view text, std::size_t limit) {
    TokenSet out;
    const icu::RegexPattern* pattern = numberPattern();
    if (text.empty() || !pattern) return out;
    // A text repeats its numbers; a match already read adds nothing new.
    std::unordered_set<std::string> seen;
    if (Platform::isASCII(text)) {
        const std::string_view t = text.substr(0, 400000);  // one UTF-16 unit a character, as below
        // Each search starts where the last match ended. A match holds at least one digit, so the
        // loop moves forward.
        for (auto m = nextASCIIMatch(t, 0); m; m = nextASCIIMatch(t, m->second)) {
            std::string match(t.substr(m->first, m->second - m->first));
            if (!seen.insert(match).second) continue;
            addMatch(match, out);
            if (out.size() >= limit) break;
        }
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (u.length() > 400000) u.truncate(400000);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(u, status));
    if (U_FAILURE(status)) return out;
    std::string match;
    while (m->find(status) && U_SUCCESS(status)) {
        match.clear();
        m->group(status).toUTF8String(match);
        if (!seen.insert(match).second) continue;
        addMatch(match, out);
        if (out.size() >= limit) break;
    }
    return out;
}

// Walks the value recursively. Object keys are not read, and null and booleans add nothing.
void NumberTokens::extract(const DiduzCommands::JSONValue& value, TokenSet& into) {
    using Kind = DiduzCommands::JSONValue::Kind;
    switch (value.kind()) {
        case Kind::number:
            if (auto t = token(*value.doubleValue())) into.insert(*t);
            break;
        case Kind::string: {
            const std::string& s = *value.stringValue();
            // Counts strings that are numbers as a whole, not prose that mentions some: "Q3 2024"
            // adds nothing here, while the text overload would find 2024.
            if (Platform::graphemeCount(s) > 40) break;
            const icu::RegexPattern* whole = wholeNumberPattern();
            if (!whole) break;
            UErrorCode status = U_ZERO_ERROR;
            icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
            std::unique_ptr<icu::RegexMatcher> m(whole->matcher(u, status));
            if (U_FAILURE(status) || !m->matches(status)) break;
            for (auto& t : extract(s, 4)) into.insert(t);
            break;
        }
        case Kind::array:
            for (const auto& e : *value.arrayValue()) extract(e, into);
            break;
        case Kind::object:
            for (const auto& [k, v] : *value.objectValue()) extract(v, into);
            break;
        default:
            break;
    }
}

DiduzCommands::JSONValue JSONBridge::commandJSON(const HalyxCore::JSONValue& model) {
    if (auto b = model.boolValue()) return DiduzCommands::JSONValue(*b);
    if (model.isNumber()) {
        double d = *model.numberValue();
        // JSON has no form for infinity or NaN, so they become null.
        return std::isfinite(d) ? DiduzCommands::JSONValue(d) : DiduzCommands::JSONValue();
    }
    if (const auto* s = model.stringValue()) return DiduzCommands::JSONValue(*s);
    if (const auto* a = model.arrayValue()) {
        DiduzCommands::JSONValue::Array out;
        out.reserve(a->size());
        for (const auto& e : *a) out.push_back(commandJSON(e));
        return DiduzCommands::JSONValue(std::move(out));
    }
    if (const auto* o = model.objectValue()) {
        DiduzCommands::JSONValue::Object out;
        for (const auto& [k, v] : *o) out.emplace(k, commandJSON(v));
        return DiduzCommands::JSONValue(std::move(out));
    }
    // A value of none of the kinds tested above, null among them, becomes null.
    return DiduzCommands::JSONValue();
}

// The way back from commandJSON, copying arrays and objects element by element. Numbers are handed
// over as they are, without the finite check made in the other direction.
HalyxCore::JSONValue JSONBridge::modelJSON(const DiduzCommands::JSONValue& value) {
    using Kind = DiduzCommands::JSONValue::Kind;
    switch (value.kind()) {
        case Kind::boolean:
            return HalyxCore::JSONValue(*value.boolValue());
        case Kind::number:
            return HalyxCore::JSONValue(*value.doubleValue());
        case Kind::string:
            return HalyxCore::JSONValue(*value.stringValue());
        case Kind::array: {
            HalyxCore::JSONValue::Array out;
            for (const auto& e : *value.arrayValue()) out.push_back(modelJSON(e));
            return HalyxCore::JSONValue(std::move(out));
        }
        case Kind::object: {
            HalyxCore::JSONValue::Object out;
            for (const auto& [k, v] : *value.objectValue()) out.emplace(k, modelJSON(v));
            return HalyxCore::JSONValue(std::move(out));
        }
        default:
            return HalyxCore::JSONValue();
    }
}

}  // namespace DiduzAgent
