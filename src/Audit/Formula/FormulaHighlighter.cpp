/*
 * Splits formula text into typed spans for colouring and numbers the distinct references.
 * highlight runs the Lexer, whose step looks at the next character, picks a rule and moves pos_
 * past the text it takes; it then parses the reference spans and gives equal ones the same colour.
 * The spans adjoin and together cover the whole text, whitespace included, and malformed or
 * half-typed input still yields spans instead of an error. Positions count UTF-16 units, while
 * span texts are UTF-8.
 */
#include "Audit/Formula/FormulaHighlighter.hpp"

#include <array>
#include <map>

#include "Platform/Text/Unicode.hpp"

namespace Audit {

using DiduzCore::RangeRef;
using Kind = FormulaHighlighter::TokenKind;
using Json = nlohmann::ordered_json;

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
// Tab, line feed, carriage return, space and no-break space, given as character codes.
bool isBlank(char16_t c) { return c == 9 || c == 10 || c == 13 || c == 32 || c == 160; }
// Units from 128 up count as identifier characters. Both halves of a surrogate pair lie there, so
// a character outside the basic plane is not cut in two.
bool isIdent(char16_t c) {
    return isDigit(c) || isLetter(c) || c == u'.' || c == u'?' || c == u'\\' || c == u'_' || c >= 128;
}

// Works through the text once from left to right. The look-ahead helpers return an end position or
// nothing and leave pos_ alone; take is what moves it.
class Lexer {
  public:
    Lexer(std::u16string text, const DiduzCore::FormulaSyntax& syntax) : s_(std::move(text)), syn_(syntax) {}

    std::vector<FormulaHighlighter::Span> run() {
        std::size_t i = 0;
        while (i < s_.size() && isBlank(s_[i])) ++i;
        if (i < s_.size() && s_[i] == u'=') {
            emit(Kind::whitespace, 0, i);
            emit(Kind::operator_, i, i + 1);
            pos_ = i + 1;
        }
        while (pos_ < s_.size()) step();
        // The spans are moved out, so a Lexer is good for a single run.
        return std::move(spans_);
    }

  private:
    // Reads past the end as a zero unit, which lets the rules look ahead without a bounds check.
    // Where a real zero unit must be told from the end, has is asked as well.
    char16_t at(std::size_t i) const { return i < s_.size() ? s_[i] : u'\0'; }
    bool has(std::size_t i) const { return i < s_.size(); }

    // Empty stretches are dropped, so callers may pass a run that turned out to have no
    // characters, such as missing whitespace before the equals sign.
    void emit(Kind kind, std::size_t from, std::size_t to) {
        if (to <= from) return;
        FormulaHighlighter::Span span;
        span.kind = kind;
        span.location = static_cast<std::int64_t>(from);
        span.length = static_cast<std::int64_t>(to - from);
        span.text = Platform::fromUTF16(std::u16string_view(s_).substr(from, to - from));
        spans_.push_back(std::move(span));
    }
    void take(Kind kind, std::size_t to) {
        emit(kind, pos_, to);
        pos_ = to;
    }

    // Takes exactly one token and always advances by at least one unit, which is what ends the
    // loop in run. The order of the tests matters, because several characters could begin more
    // than one kind of token.
    void step() {
        const char16_t c = s_[pos_];
        std::size_t i = pos_;
        if (isBlank(c)) {
            while (has(i) && isBlank(s_[i])) ++i;
            return take(Kind::whitespace, i);
        }
        if (c == u'"') return lexString();
        if (c == u'#') return lexHash();
        if (c == u'\'') return lexQuotedSheet();
        if (isDigit(c)) {
            // A digit can also begin a row range, so 1:3 is tried as a reference before 1 is read
            // as a number.
            if (auto e = referenceEnd(pos_)) return take(Kind::reference, *e);
            return lexNumber();
        }
        // Comes before the separator test, so with a decimal comma the text ,5 is a number and not
        // a separator followed by 5.
        if (c == static_cast<char16_t>(syn_.decimalSeparator) && isDigit(at(pos_ + 1))) return lexNumber();
        if (c == u'$' || isLetter(c) || c == u'\\' || c == u'_' || c >= 128) {
            if (auto e = referenceEnd(pos_)) return take(Kind::reference, *e);
            // A dollar sign that begins no reference is taken alone as unknown, and lexing resumes
            // right after it.
            if (c == u'$') return take(Kind::unknown, pos_ + 1);
            return lexIdentifier();
        }
        if (std::u16string_view(u"%&*+-/:=@^").find(c) != std::u16string_view::npos)
            return take(Kind::operator_, pos_ + 1);
        if (c == u'<') return take(Kind::operator_, pos_ + ((at(pos_ + 1) == u'=' || at(pos_ + 1) == u'>') ? 2 : 1));
        if (c == u'>') return take(Kind::operator_, pos_ + (at(pos_ + 1) == u'=' ? 2 : 1));
        if (c == u'(' || c == u')' || c == u'{' || c == u'}') return take(Kind::punctuation, pos_ + 1);
        if (c == u'[') return take(Kind::reference, bracketEnd(pos_));
        // Separators depend on the syntax in use: a semicolon is punctuation if it is one of the
        // three and unknown if not.
        const bool separator = c == static_cast<char16_t>(syn_.argSeparator) ||
                               c == static_cast<char16_t>(syn_.arrayRowSeparator) ||
                               c == static_cast<char16_t>(syn_.arrayColSeparator);
        take(separator ? Kind::punctuation : Kind::unknown, pos_ + 1);
    }

    void lexString() {
        std::size_t i = pos_ + 1;
        while (has(i)) {
            if (s_[i] == u'"') {
                // A doubled quote stands for a quote inside the string, so "a""b" is one span of
                // six units. A string with no closing quote runs to the end of the text.
                if (at(i + 1) == u'"') {
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            ++i;
        }
        take(Kind::string, i);
    }

    // Tries the known error values first, ignoring letter case, then the spill operator, then an
    // incomplete error.
    void lexHash() {
        static constexpr std::array<std::u16string_view, 10> errors = {
            u"#NULL!", u"#DIV/0!", u"#VALUE!", u"#REF!", u"#NAME?", u"#NUM!", u"#N/A", u"#SPILL!", u"#CALC!", u"#CIRC!"};
        for (auto e : errors) {
            // Checked before the comparison so that reading e.size() units from pos_ stays inside
            // the text.
            bool match = pos_ + e.size() <= s_.size();
            for (std::size_t k = 0; match && k < e.size(); ++k) {
                char16_t c = s_[pos_ + k];
                if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
                match = c == e[k];
            }
            if (match) return take(Kind::error, pos_ + e.size());
        }
        // A hash directly after a reference is the spill operator, so A1# gives a reference and an
        // operator. With a space between them the test fails, because the last span is then
        // whitespace.
        if (!spans_.empty() && spans_.back().kind == Kind::reference &&
            spans_.back().end() == static_cast<std::int64_t>(pos_))
            return take(Kind::operator_, pos_ + 1);
        // Half-typed error text such as #DI is taken as one error span, instead of a hash followed
        // by a name.
        std::size_t i = pos_ + 1;
        while (has(i) && (isLetter(s_[i]) || isDigit(s_[i]) || s_[i] == u'!' || s_[i] == u'/' || s_[i] == u'?')) ++i;
        take(Kind::error, i);
    }

    // Takes a quoted sheet name and what follows its exclamation mark as one reference, so
    // 'It''s'!B2 is a single span. The doubled quote is part of the name. Without the mark the
    // span ends after the closing quote, and without a closing quote it runs to the end.
    void lexQuotedSheet() {
        std::size_t i = pos_ + 1;
        while (has(i)) {
            if (s_[i] == u'\'') {
                if (at(i + 1) == u'\'') {
                    i += 2;
                    continue;
                }
                ++i;
                if (at(i) == u'!' && has(i)) return take(Kind::reference, consumeAfterSheet(i + 1));
                break;
            }
            ++i;
        }
        take(Kind::reference, i);
    }

    void lexNumber() {
        std::size_t i = pos_;
        while (has(i) && isDigit(s_[i])) ++i;
        const char16_t dec = static_cast<char16_t>(syn_.decimalSeparator);
        if (at(i) == dec && has(i)) {
            // A decimal point is taken even with no digit after it, as in 1. while other decimal
            // separators need a digit to follow.
            if (dec == u'.') {
                ++i;
                while (has(i) && isDigit(s_[i])) ++i;
            } else if (isDigit(at(i + 1))) {
                ++i;
                while (has(i) && isDigit(s_[i])) ++i;
            }
        }
        if (at(i) == u'e' || at(i) == u'E') {
            std::size_t j = i + 1;
            if (at(j) == u'+' || at(j) == u'-') ++j;
            // The exponent counts only when it has a digit. In 2E+ the number is just 2, and E and
            // + become a name and an operator.
            if (isDigit(at(j))) {
                i = j;
                while (has(i) && isDigit(s_[i])) ++i;
            }
        }
        take(Kind::number, i);
    }

    // Chooses the kind by the character after the identifier: a bracket makes Table1[Sales] a
    // reference, an opening parenthesis a function and an exclamation mark a sheet prefix. The
    // parenthesis stays outside the span. These tests precede the check for TRUE and FALSE, so
    // TRUE( is a function.
    void lexIdentifier() {
        std::size_t i = pos_;
        while (has(i) && isIdent(s_[i])) ++i;
        const char16_t next = at(i);
        if (has(i) && next == u'[') return take(Kind::reference, bracketEnd(i));
        if (has(i) && next == u'(') return take(Kind::function, i);
        if (has(i) && next == u'!') return take(Kind::reference, consumeAfterSheet(i + 1));
        const std::string upper = Platform::toUpper(Platform::fromUTF16(std::u16string_view(s_).substr(pos_, i - pos_)));
        take(upper == "TRUE" || upper == "FALSE" ? Kind::boolean : Kind::name, i);
    }

    // Finds the end of what follows a sheet prefix: a cell or range, an error such as #REF!, or a
    // defined name. If none is there the position comes back unchanged, and the prefix alone forms
    // the span.
    std::size_t consumeAfterSheet(std::size_t i) const {
        if (auto e = referenceEnd(i)) return *e;
        if (at(i) == u'#' && has(i)) {
            while (has(i) && (s_[i] == u'#' || isLetter(s_[i]) || s_[i] == u'!' || s_[i] == u'/' || s_[i] == u'?')) ++i;
            return i;
        }
        while (has(i) && (isIdent(s_[i]) || s_[i] == u'$')) ++i;
        return i;
    }

    std::optional<std::size_t> letters(std::size_t i) const {
        std::int64_t col = 0;
        std::size_t n = 0;
        while (has(i) && isLetter(s_[i])) {
            if (++n > 3) return std::nullopt;
            // Reads the letters as a number in base 26 with A as 1, ignoring case. XFD gives
            // 24*676 + 6*26 + 4 = 16384, the last column allowed, so XFE is refused.
            col = col * 26 + ((s_[i] | 0x20) - u'a' + 1);
            ++i;
        }
        if (n == 0 || col > 16384) return std::nullopt;
        return i;
    }

    // Digits of a row: not empty, at most 7, no leading 0; with `bounded` at most 1048576.
    std::optional<std::size_t> rowDigits(std::size_t i, bool bounded) const {
        // Refusing a leading zero keeps A01 and A0 from being taken as cells; they are lexed as
        // names.
        if (!has(i) || !isDigit(s_[i]) || s_[i] == u'0') return std::nullopt;
        std::int64_t row = 0;
        std::size_t n = 0;
        while (has(i) && isDigit(s_[i])) {
            if (++n > 7) return std::nullopt;
            row = row * 10 + (s_[i] - u'0');
            ++i;
        }
        if (bounded && row > 1'048'576) return std::nullopt;
        return i;
    }

    // Matches one cell with an optional dollar sign before the column and before the row. It does
    // not look at what follows the digits, so callers must check that with terminated.
    std::optional<std::size_t> cellEnd(std::size_t i) const {
        if (at(i) == u'$' && has(i)) ++i;
        auto e = letters(i);
        if (!e) return std::nullopt;
        i = *e;
        if (at(i) == u'$' && has(i)) ++i;
        return rowDigits(i, true);
    }
    std::optional<std::size_t> colEnd(std::size_t i) const {
        if (at(i) == u'$' && has(i)) ++i;
        return letters(i);
    }
    std::optional<std::size_t> rowEnd(std::size_t i) const {
        if (at(i) == u'$' && has(i)) ++i;
        return rowDigits(i, false);
    }

    // Tells whether a reference may end here. LOG10 has the form of a cell address, but the
    // parenthesis in LOG10( rules that out and leaves it to be read as a function; A1B is refused
    // for its trailing letter.
    bool terminated(std::size_t j) const {
        if (!has(j)) return true;
        const char16_t c = s_[j];
        return !(isIdent(c) || c == u'$' || c == u'(');
    }

    // Tries the longest form first: a cell range, a single cell, then column and row ranges such
    // as A:C and 1:3. For A1:B the second cell fails, so just A1 is returned, and the colon and B
    // become separate tokens.
    std::optional<std::size_t> referenceEnd(std::size_t i) const {
        if (auto e = cellEnd(i)) {
            if (at(*e) == u':' && has(*e))
                if (auto f = cellEnd(*e + 1); f && terminated(*f)) return f;
            if (terminated(*e)) return e;
        }
        if (auto e = colEnd(i); e && at(*e) == u':' && has(*e))
            if (auto f = colEnd(*e + 1); f && terminated(*f)) return f;
        // A lone row number is not a reference, so the colon and a second row are required; the
        // same holds for columns above.
        if (auto e = rowEnd(i); e && at(*e) == u':' && has(*e))
            if (auto f = rowEnd(*e + 1); f && terminated(*f)) return f;
        return std::nullopt;
    }

    // Finds the bracket that closes the one at i, counting nested pairs, so Table1[[#All],[Sales]]
    // ends at its last bracket. An apostrophe escapes the next character, which is skipped so that
    // an escaped bracket does not upset the count. Unclosed brackets take the rest of the text.
    std::size_t bracketEnd(std::size_t i) const {
        int depth = 0;
        while (has(i)) {
            const char16_t c = s_[i];
            if (c == u'\'' && has(i + 1)) {
                i += 2;
                continue;
            }
            if (c == u'[') ++depth;
            if (c == u']' && --depth == 0) return i + 1;
            ++i;
        }
        return s_.size();
    }

    std::u16string s_;
    DiduzCore::FormulaSyntax syn_;
    std::size_t pos_ = 0;
    std::vector<FormulaHighlighter::Span> spans_;
};

}  // namespace

// Splits a reference span into sheet name and range; either may be absent. For 'It''s'!B2 the name
// is It's, with the doubled quote undone. A quoted name without an exclamation mark gives a name
// and no range, and an unclosed one gives neither. Scanning bytes works for UTF-8 here, as the
// quote and the mark are single bytes.
std::pair<std::optional<std::string>, std::optional<RangeRef>> FormulaHighlighter::parseReference(std::string_view text) {
    if (!text.empty() && text[0] == '\'') {
        std::string name;
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] != '\'') {
                name += text[i];
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                name += '\'';
                ++i;
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '!') return {name, RangeRef::fromA1(text.substr(i + 2))};
            return {name, std::nullopt};
        }
        return {std::nullopt, std::nullopt};
    }
    const auto bang = text.find('!');
    // An exclamation mark in a text with brackets may belong to a column name, so such a text is
    // not split into sheet and range.
    if (bang == std::string_view::npos || text.find('[') != std::string_view::npos)
        return {std::nullopt, RangeRef::fromA1(text)};
    return {std::string(text.substr(0, bang)), RangeRef::fromA1(text.substr(bang + 1))};
}

// Gives equal references one colour, numbered from 0 in order of first appearance: A1+B1*A1 gets
// 0, 1, 0 and two entries in references. A reference without a sheet has an empty sheet in its
// key, so A1 and Sheet1!A1 get different colours even when the formula stands on Sheet1.
FormulaHighlighter::Result FormulaHighlighter::highlight(std::string_view text, const DiduzCore::FormulaSyntax& syntax) {
    Result result;
    result.spans = Lexer(Platform::toUTF16(text), syntax).run();
    std::map<std::string, std::int64_t> keys;
    for (auto& span : result.spans) {
        if (span.kind != Kind::reference) continue;
        auto [sheet, range] = parseReference(span.text);
        std::string key = (sheet ? Platform::toUpper(*sheet) : std::string()) + "!";
        if (range) {
            key += range->a1();
        } else {
            // Text that gives no range, such as a structured reference, is compared by its own
            // spelling, ignoring case and dollar signs.
            std::string upper = Platform::toUpper(span.text);
            std::erase(upper, '$');
            key += upper;
        }
        // The current size is the next free number, so an entry's colorIndex equals its position
        // in references. A repeat keeps the first number, and the entry keeps the spelling first
        // met.
        auto [it, fresh] = keys.try_emplace(key, static_cast<std::int64_t>(result.references.size()));
        span.colorIndex = it->second;
        if (fresh) result.references.push_back({it->second, sheet, range, span.text});
    }
    return result;
}

// Returns copies without the whitespace; locations still refer to the full text, so gaps appear
// between them.
std::vector<FormulaHighlighter::Span> FormulaHighlighter::Result::significant() const {
    std::vector<Span> out;
    for (const auto& s : spans)
        if (s.kind != Kind::whitespace) out.push_back(s);
    return out;
}

std::string_view toString(FormulaHighlighter::TokenKind kind) {
    switch (kind) {
        case Kind::function: return "function";
        case Kind::reference: return "reference";
        case Kind::number: return "number";
        case Kind::string: return "string";
        case Kind::operator_: return "operator";
        case Kind::error: return "error";
        case Kind::name: return "name";
        case Kind::boolean: return "boolean";
        case Kind::punctuation: return "punctuation";
        case Kind::whitespace: return "whitespace";
        case Kind::unknown: return "unknown";
    }
    return "unknown";
}

std::optional<FormulaHighlighter::TokenKind> tokenKindFromString(std::string_view text) {
    // Counts through the enumeration by number, which requires unknown to stay its last member; a
    // kind placed after it would not be found.
    for (int k = 0; k <= static_cast<int>(Kind::unknown); ++k)
        if (toString(static_cast<Kind>(k)) == text) return static_cast<Kind>(k);
    return std::nullopt;
}

void to_json(Json& j, const FormulaHighlighter::Span& s) {
    j = Json{{"kind", toString(s.kind)}, {"location", s.location}, {"length", s.length}, {"text", s.text}};
    // Spans other than references have no colour, and for them the key is left out.
    if (s.colorIndex) j["colorIndex"] = *s.colorIndex;
}

void from_json(const Json& j, FormulaHighlighter::Span& s) {
    const auto kind = tokenKindFromString(j.at("kind").get<std::string>());
    // An unknown kind word throws; it is not mapped to TokenKind::unknown, which has a word of its
    // own.
    if (!kind) throw Json::other_error::create(501, "unknown token kind", &j);
    s.kind = *kind;
    s.location = j.at("location").get<std::int64_t>();
    s.length = j.at("length").get<std::int64_t>();
    s.text = j.at("text").get<std::string>();
    auto c = j.find("colorIndex");
    s.colorIndex = c == j.end() || c->is_null() ? std::nullopt : std::optional<std::int64_t>(c->get<std::int64_t>());
}

void to_json(Json& j, const FormulaHighlighter::ReferencedRange& r) {
    // Built key by key so that the optional sheet and range fall between colorIndex and text,
    // since keys keep the order in which they were added.
    j = Json{{"colorIndex", r.colorIndex}};
    if (r.sheet) j["diduz"] = *r.sheet;
    if (r.range) j["range"] = *r.range;
    j["text"] = r.text;
}

void from_json(const Json& j, FormulaHighlighter::ReferencedRange& r) {
    r.colorIndex = j.at("colorIndex").get<std::int64_t>();
    auto d = j.find("diduz");
    // A missing key and a null both read as no sheet, and the range below is treated in the same
    // way.
    r.sheet = d == j.end() || d->is_null() ? std::nullopt : std::optional<std::string>(d->get<std::string>());
    auto g = j.find("range");
    r.range = g == j.end() || g->is_null() ? std::nullopt : std::optional<RangeRef>(g->get<RangeRef>());
    r.text = j.at("text").get<std::string>();
}

void to_json(Json& j, const FormulaHighlighter::Result& r) {
    j = Json{{"spans", r.spans}, {"references", r.references}};
}

// Both lists are required, though they may be empty. Colours are taken as stored and not worked
// out again from the texts.
void from_json(const Json& j, FormulaHighlighter::Result& r) {
    r.spans = j.at("spans").get<std::vector<FormulaHighlighter::Span>>();
    r.references = j.at("references").get<std::vector<FormulaHighlighter::ReferencedRange>>();
}

}  // namespace Audit
