/*
 * Compiles a criterion value once into a typed test, then applies it to cells singly or 64 at a
 * time as bit masks. The constructor splits off a comparison operator, classifies the rest as
 * number, boolean, error, text pattern or a blank case, and prepares shortcuts for text: a fold
 * tag, anchored bytes and the pattern's shape. The word-wise methods decide what they can from
 * those shortcuts and leave the rest to matchesSlow, which holds the rules for each kind of
 * target. A shortcut must therefore give the same answer as the slow path, including the negation
 * of "<>".
 */
#include "FunctionsNumeric/Criteria.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <concepts>
#include <cstring>
#include <functional>

#include "DiduzCore/Model/DateSerial.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsNumeric {

namespace {

// Whether the text's fold tag proves that its lower-cased form is not the text whose tag is `tag`: a
// keyed (pure ASCII) text with another tag.
bool tagDiffers(const Value& v, std::uint64_t tag) {
    // False proves nothing: the text may be unkeyed, or the tags may agree, and the caller then
    // has to compare the text itself.
    const std::uint64_t own = v.foldTag();
    return own != Value::unkeyedTextTag && own != tag;
}

// Whether the fold tag is a keyed text's: a pure-ASCII text whose byte length is in the tag.
bool keyedText(std::uint64_t tag) {
    // Both tests are needed: a keyed tag also carries the marker byte, and bit 8 sets it apart
    // from the bare unkeyed tag. Callers then take the length from bits 16 to 31.
    return (tag & 0xFF) == Value::unkeyedTextTag && (tag & 0x100) != 0;
}

// Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay intact.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

// The lower-cased, composed form of a text (locale-independent).
std::string lowered(std::string_view s) {
    // ASCII text is already in composed form, so it skips normalisation. For other text composing
    // comes last, so that "E" with a combining accent and the single accented letter end as the
    // same bytes.
    if (Platform::isASCII(s)) return lowerASCII(s);
    return Platform::toNFC(Platform::toLower(s));
}

// The characters (grapheme clusters) of a lowered text.
std::vector<std::string_view> characters(std::string_view s) {
    // The views point into s, so the caller must keep that string alive while using them.
    std::vector<std::string_view> out;
    if (Platform::isASCII(s)) {
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) out.push_back(s.substr(i, 1));
        return out;
    }
    // The boundaries include both ends, so n characters come from n + 1 positions, and an empty
    // list or a single position yields none.
    auto bounds = Platform::graphemeBoundaries(s);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        out.push_back(s.substr(bounds[i], bounds[i + 1] - bounds[i]));
    return out;
}

using Token = WildcardPattern::Token;
using TokenKind = WildcardPattern::TokenKind;

// Greedy matching with one backtrack point. `at(k)` gives character k, `eq(lit, k)` compares.
template <class Eq>
bool matchTokens(const std::vector<Token>& tokens, std::size_t n, Eq&& eq) {
    // i walks the tokens and k the characters; star is the last "*" seen and mark the character
    // where its next attempt starts. Remembering one star is enough, since placing the earlier
    // parts as early as possible leaves the most text for later ones. "a*bc" on "abxbc": "b" fits
    // at 1 but "c" fails at 2, the star grows twice, and "bc" fits at 3.
    std::size_t i = 0, k = 0;
    std::size_t star = SIZE_MAX, mark = 0;
    while (k < n) {
        if (i < tokens.size() && tokens[i].kind == TokenKind::many) {
            star = i;
            mark = k;
            ++i;
        } else if (i < tokens.size() && (tokens[i].kind == TokenKind::one || eq(tokens[i].character, k))) {
            ++i;
            ++k;
        } else if (star != SIZE_MAX) {
            // Lets the last star swallow one more character and retries the tokens after it.
            ++mark;
            k = mark;
            i = star + 1;
        } else {
            return false;
        }
    }
    while (i < tokens.size() && tokens[i].kind == TokenKind::many) ++i;
    // The text is used up here, so any token left other than "*" means it was too short.
    return i == tokens.size();
}

// Expects low to be lowered already. Comparing lit[0] alone is valid because allASCII guarantees
// one-byte literals; otherwise both sides are compared by whole characters.
bool matchLowered(const std::vector<Token>& tokens, bool allASCII, std::string_view low) {
    if (allASCII && Platform::isASCII(low))
        return matchTokens(tokens, low.size(),
                           [&](const std::string& lit, std::size_t k) { return lit[0] == low[k]; });
    auto chars = characters(low);
    return matchTokens(tokens, chars.size(), [&](const std::string& lit, std::size_t k) {
        // The byte comparison comes first as the cheap case; the second test catches one character
        // encoded in two ways.
        return lit == chars[k] || Platform::canonicallyEquivalent(lit, chars[k]);
    });
}

// Matching an ASCII text against ASCII literals, lower-casing on the fly.
bool matchASCII(const std::vector<Token>& tokens, std::string_view text) {
    // Needs both an ASCII text and one-byte literals. It saves building a lowered copy for each
    // cell.
    return matchTokens(tokens, text.size(),
                       [&](const std::string& lit, std::size_t k) { return lit[0] == asciiLower(text[k]); });
}

// Whether the text equals `plain` (already lower-cased) ignoring case.
bool equalsPlain(std::string_view text, bool ascii, const std::string& plain) {
    // Already equal bytes need no lowering.
    if (text == plain) return true;
    if (ascii) {
        // Lowering ASCII never changes its length, so a different size settles it.
        if (text.size() != plain.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (asciiLower(text[i]) != plain[i]) return false;
        return true;
    }
    return lowered(text) == plain;
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view text) : source(text) {
    // Lowering comes before splitting, so literals are stored in the form that cell texts are
    // lowered to. The views in chars point into low, which must outlive them.
    std::string low = lowered(text);
    auto chars = characters(low);
    bool escape = false, wildcard = false;
    std::string literals;
    for (std::string_view c : chars) {
        // The character after "~" is a literal whatever it is: "a~*b" becomes the plain text
        // "a*b", "~~" a single "~", and "~x" just "x".
        if (escape) {
            tokens.push_back(Token{TokenKind::literal, std::string(c)});
            literals += c;
            escape = false;
        } else if (c == "~") {
            escape = true;
        } else if (c == "*") {
            // A run of stars means the same as one. Collapsing it also lets the shape tests below
            // expect a single "*" at either end.
            if (tokens.empty() || tokens.back().kind != TokenKind::many)
                tokens.push_back(Token{TokenKind::many, {}});
            wildcard = true;
        } else if (c == "?") {
            tokens.push_back(Token{TokenKind::one, {}});
            wildcard = true;
        } else {
            tokens.push_back(Token{TokenKind::literal, std::string(c)});
            literals += c;
        }
    }
    // A "~" at the very end has nothing to escape and stands for itself.
    if (escape) {
        tokens.push_back(Token{TokenKind::literal, "~"});
        literals += "~";
    }
    for (const Token& t : tokens)
        if (t.kind == TokenKind::literal &&
            (t.character.size() != 1 || static_cast<unsigned char>(t.character[0]) >= 0x80))
            allASCII_ = false;
    // Set just when no wildcard was seen. The match methods test it first and then skip the tokens
    // altogether.
    if (!wildcard) plain = std::move(literals);
    // "Begins with" is the same pattern with a "*" at the end, unless it has one already.
    prefixTokens_ = tokens;
    if (prefixTokens_.empty() || prefixTokens_.back().kind != TokenKind::many)
        prefixTokens_.push_back(Token{TokenKind::many, {}});
    // Each literal or "?" takes exactly one character. "a?c*" counts 3, so an ASCII match needs at
    // least 3 bytes; without the "*" it would need exactly 3.
    for (const Token& t : tokens) {
        if (t.kind == TokenKind::many)
            hasMany_ = true;
        else
            ++oneByteTokens_;
    }
    if (allASCII_) {
        // Literals are stored as their ASCII codes, which are never negative, so -1 for "?" and -2
        // for "*" cannot clash with them: "a?*" becomes 97, -1, -2.
        for (const Token& t : tokens)
            program_.push_back(t.kind == TokenKind::literal ? static_cast<std::int16_t>(t.character[0])
                                                            : (t.kind == TokenKind::one ? -1 : -2));
        // L*, *L and *L* with L made of literals only.
        const std::size_t n = program_.size();
        auto literalsIn = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                if (program_[i] < 0) return false;
            return true;
        };
        auto coreOf = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) core_.push_back(static_cast<char>(program_[i]));
        };
        // A lone "*" has one token, fails this test and becomes a prefix with an empty core, which
        // fits any ASCII text. A pattern such as "a*b" fits none of the four branches.
        if (n >= 2 && program_[0] == -2 && program_[n - 1] == -2 && literalsIn(1, n - 1)) {
            shape_ = Shape::contains;
            coreOf(1, n - 1);
        } else if (n >= 1 && program_[n - 1] == -2 && literalsIn(0, n - 1)) {
            shape_ = Shape::prefix;
            coreOf(0, n - 1);
        } else if (n >= 1 && program_[0] == -2 && literalsIn(1, n)) {
            shape_ = Shape::suffix;
            coreOf(1, n);
        } else if (std::find(program_.begin(), program_.end(), std::int16_t{-2}) == program_.end()) {
            shape_ = Shape::fixed;  // literals and "?" only: one character per token
        }
    }
}

// Call it just for ASCII text and when allASCII_ holds, since program_ and core_ are filled in no
// other case.
bool WildcardPattern::matchASCIIText(std::string_view text) const {
    const std::size_t m = core_.size();
    auto sameAt = [&](std::size_t at) {
        for (std::size_t i = 0; i < m; ++i)
            if (asciiLower(text[at + i]) != core_[i]) return false;
        return true;
    };
    switch (shape_) {
        case Shape::prefix:
            return text.size() >= m && sameAt(0);
        case Shape::suffix:
            // The size test must come first: with a shorter text the subtraction would wrap around
            // and sameAt would read outside it.
            return text.size() >= m && sameAt(text.size() - m);
        case Shape::contains:
            if (text.size() < m) return false;
            for (std::size_t at = 0; at + m <= text.size(); ++at)
                if (sameAt(at)) return true;
            return false;
        case Shape::fixed:
            // Equal lengths also make k a valid index into program_ in the loop below.
            if (text.size() != program_.size()) return false;
            for (std::size_t k = 0; k < text.size(); ++k)
                if (program_[k] != -1 && program_[k] != static_cast<std::int16_t>(asciiLower(text[k])))
                    return false;
            return true;
        case Shape::general:
            break;
    }
    // Greedy matching with one backtrack point over the compact program.
    const std::size_t n = text.size();
    // The same algorithm as matchTokens, run over integers instead of strings; the two must keep
    // giving equal results.
    std::size_t i = 0, k = 0, star = SIZE_MAX, mark = 0;
    while (k < n) {
        if (i < program_.size() && program_[i] == -2) {
            star = i;
            mark = k;
            ++i;
        } else if (i < program_.size() &&
                   (program_[i] == -1 || program_[i] == static_cast<std::int16_t>(asciiLower(text[k])))) {
            ++i;
            ++k;
        } else if (star != SIZE_MAX) {
            ++mark;
            k = mark;
            i = star + 1;
        } else {
            return false;
        }
    }
    while (i < program_.size() && program_[i] == -2) ++i;
    return i == program_.size();
}

bool WildcardPattern::matches(std::string_view text) const {
    // For callers that don't know whether the text is ASCII; the overload taking the flag trusts
    // it, and a wrong true would skip Unicode lowering.
    return matches(text, Platform::isASCII(text));
}

bool WildcardPattern::matchesPrefix(std::string_view text) const {
    return matchesPrefix(text, Platform::isASCII(text));
}

bool WildcardPattern::matches(std::string_view text, bool textIsASCII) const {
    if (plain) return equalsPlain(text, textIsASCII, *plain);
    if (textIsASCII && allASCII_) return matchASCIIText(text);
    // Reached when the text or a literal is not ASCII, so the whole text is lowered and composed
    // first.
    return matchLowered(tokens, allASCII_, lowered(text));
}

bool WildcardPattern::matchesPrefix(std::string_view text, bool textIsASCII) const {
    if (plain) {
        if (textIsASCII) {
            // Keeps the loop below within the text.
            if (text.size() < plain->size()) return false;
            for (std::size_t i = 0; i < plain->size(); ++i)
                if (asciiLower(text[i]) != (*plain)[i]) return false;
            return true;
        }
        return lowered(text).starts_with(*plain);
    }
    // Uses prefixTokens_ and not matchASCIIText, because program_ and shape_ describe a match of
    // the whole text.
    if (textIsASCII && allASCII_) return matchASCII(prefixTokens_, text);
    return matchLowered(prefixTokens_, allASCII_, lowered(text));
}

// ---------------------------------------------------------------------------------------------
// Compiling
// ---------------------------------------------------------------------------------------------

namespace {

// The limit of four digits keeps the later conversion from overflowing, and signs and spaces are
// refused.
bool isDigits(std::string_view s) {
    return !s.empty() && s.size() <= 4 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2024-3-5" gives 2024, 3, 5. An empty part, as in "2024--5", fails isDigits, and a fourth part
// ends the search.
std::optional<std::vector<std::int64_t>> threeParts(std::string_view s, char sep) {
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t pos = s.find(sep, start);
        std::string_view part =
            s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        if (!isDigits(part)) return std::nullopt;
        std::int64_t v = 0;
        std::from_chars(part.data(), part.data() + part.size(), v);
        parts.push_back(v);
        if (parts.size() > 3) return std::nullopt;
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    if (parts.size() != 3) return std::nullopt;
    return parts;
}

}  // namespace

std::optional<double> Criteria::parseNumeric(std::string_view text) {
    // Ordinary numbers win; the date forms below are tried just on text that is not one.
    if (auto n = Value::parseNumber(text)) return n;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::int64_t y = 0, m = 0, d = 0;
    auto dashed = threeParts(text, '-');
    // With dashes the year must come first, so "3-5-2024" is no date: it falls to the slash form
    // and fails there.
    if (dashed && (*dashed)[0] >= 1900) {
        y = (*dashed)[0];
        m = (*dashed)[1];
        d = (*dashed)[2];
    } else {
        auto slashed = threeParts(text, '/');
        if (!slashed) return std::nullopt;
        // A small first part means month, day, year. "3/5/24" becomes 5 March 2024 and "3/5/85"
        // becomes 1985, as two-digit years split at 30.
        if ((*slashed)[0] < 1900) {
            m = (*slashed)[0];
            d = (*slashed)[1];
            y = (*slashed)[2];
            if (y < 30) {
                y += 2000;
            } else if (y <= 99) {
                y += 1900;
            }
        } else {
            y = (*slashed)[0];
            m = (*slashed)[1];
            d = (*slashed)[2];
        }
    }
    // Years 100 to 1899 pass through unexpanded and are refused here. The month is checked before
    // daysInMonth is called with it. A refused date such as "2023-2-29" is not numeric and can
    // still become a text criterion.
    if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DiduzCore::DateSerial::daysInMonth(y, m))
        return std::nullopt;
    return DiduzCore::DateSerial::serial(y, m, d, false);
}

Criteria::Criteria(const Value& criterion, bool textPrefixMatch) {
    Value v = criterion.scalar();
    // Non-text criteria return from the switch with no operator parsed and without setting the
    // text shortcuts.
    source_ = v;
    switch (v.kind()) {
        case Value::Kind::number:
            target_ = Number{v.asNumber()};
            return;
        case Value::Kind::boolean:
            target_ = Bool{v.asBool()};
            return;
        case Value::Kind::error:
            target_ = Error{v.asError()};
            return;
        case Value::Kind::blank:
            // A blank criterion is the number 0, so it does not look for blank cells.
            target_ = Number{0};
            return;
        case Value::Kind::text:
            break;
        default:
            target_ = Never{};
            return;
    }
    std::string_view text = v.textView();
    struct OpText {
        std::string_view text;
        Op op;
    };
    // Two-character operators stand first; otherwise ">=5" would be taken as ">" followed by the
    // text "=5".
    static constexpr OpText ops[] = {{">=", Op::ge}, {"<=", Op::le}, {"<>", Op::ne},
                                     {">", Op::gt},  {"<", Op::lt},  {"=", Op::eq}};
    bool explicitOp = false;
    for (const OpText& o : ops) {
        if (text.starts_with(o.text)) {
            op_ = o.op;
            text.remove_prefix(o.text.size());
            explicitOp = true;
            break;
        }
    }
    // Nothing after the operator asks about emptiness: no operator takes blank cells and empty
    // texts, "=" just blank cells, "<>" all that are not blank, and an ordering operator matches
    // nothing.
    if (text.empty()) {
        if (!explicitOp) {
            target_ = EmptyOrBlank{};
            prefix_ = textPrefixMatch;
            matchesBlank_ = true;
        } else if (op_ == Op::eq) {
            target_ = BlankOnly{};
            matchesBlank_ = true;
        } else if (op_ == Op::ne) {
            // NotBlank carries the negation itself, so the operator goes back to equality.
            op_ = Op::eq;
            target_ = NotBlank{};
        } else {
            target_ = Never{};
        }
        return;
    }
    // A written operator turns prefix matching off: "=abc" wants the whole text even where "abc"
    // would match its beginning.
    prefix_ = textPrefixMatch && !explicitOp;
    // Must agree with matchesSlow, where a blank cell counts as a mismatch for these targets and
    // so satisfies "<>" alone.
    matchesBlank_ = op_ == Op::ne;
    if (auto n = parseNumeric(text)) {
        target_ = Number{*n};
        return;
    }
    // The upper-cased copy serves to recognise booleans and error names; the pattern below is
    // built from the text as written.
    std::string upper = Platform::isASCII(text) ? std::string(text) : Platform::toUpper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "TRUE" || upper == "FALSE") {
        target_ = Bool{upper == "TRUE"};
        return;
    }
    if (auto e = DiduzCore::cellErrorFromString(upper)) {
        target_ = Error{*e};
        return;
    }
    target_ = Text{WildcardPattern(text)};
    // Wildcards count for "=" and "<>" alone. With ">a*" the star is an ordinary character in an
    // ordering comparison.
    textEquality_ = op_ == Op::eq || op_ == Op::ne;
    const WildcardPattern& pattern = std::get<Text>(target_).pattern;
    // The tag describes a whole text, so it can decide neither a prefix match nor a pattern with
    // wildcards.
    if (textEquality_ && !prefix_ && pattern.plain) plainTag_ = Value::foldTagOfLowered(*pattern.plain);
    if (textEquality_) {
        using Shape = WildcardPattern::Shape;
        if (prefix_) {
            // "Begins with": the plain text, or the literals of "abc*" (a trailing "*" changes nothing).
            if (pattern.plain && Platform::isASCII(*pattern.plain)) {
                anchor_.emplace(*pattern.plain, false);
            } else if (pattern.shape() == Shape::prefix) {
                // Other shapes get no anchor in prefix mode: "*abc" there means "abc" anywhere,
                // which no fixed position can decide.
                anchor_.emplace(pattern.core(), false);
            }
        } else if (pattern.shape() == Shape::prefix || pattern.shape() == Shape::suffix) {
            anchor_.emplace(pattern.core(), pattern.shape() == Shape::suffix);
        }
    }
}

Criteria::AsciiAnchor::AsciiAnchor(std::string bytes, bool end) : lowered(std::move(bytes)), atEnd(end) {
    // Loads the first and last bytes as two words that may overlap, so comparing both covers up to
    // twice the word size. Ten bytes are covered as 0 to 7 and 2 to 9, six bytes as 0 to 3 and 2
    // to 5. Under four bytes neither word is set here.
    const std::size_t m = lowered.size();
    if (m >= 8) {
        std::memcpy(&head, lowered.data(), 8);
        std::memcpy(&tail, lowered.data() + m - 8, 8);
    } else if (m >= 4) {
        std::uint32_t first = 0, last = 0;
        std::memcpy(&first, lowered.data(), 4);
        std::memcpy(&last, lowered.data() + m - 4, 4);
        head = first;
        tail = last;
    }
}

// Needs at least 8 anchored bytes, and as many readable bytes at the pointer; with fewer the final
// load would start before it.
bool Criteria::AsciiAnchor::holdsLong(const char* at) const {
    const std::size_t m = lowered.size();
    for (std::size_t i = 0; i + 8 <= m; i += 8) {
        std::uint64_t a = 0, b = 0;
        std::memcpy(&a, at + i, 8);
        std::memcpy(&b, lowered.data() + i, 8);
        if (Platform::asciiLower8(a) != b) return false;
    }
    std::uint64_t a = 0;
    // The last word overlaps the loop's words instead of handling a remainder bytewise. With 20
    // bytes the loop covers 0 to 15 and this covers 12 to 19.
    std::memcpy(&a, at + m - 8, 8);
    return Platform::asciiLower8(a) == tail;
}

// ---------------------------------------------------------------------------------------------
// Testing
// ---------------------------------------------------------------------------------------------

bool Criteria::textEquals(const WildcardPattern& p, const Value& v) const {
    // Gives the answer for equality; the caller negates it for "<>". A keyed text is settled by
    // length and anchored bytes, any other by the pattern.
    if (anchor_) {
        const std::uint64_t tag = v.foldTag();
        if (keyedText(tag)) {
            const std::size_t n = (tag >> 16) & 0xFFFF;
            return n >= anchor_->lowered.size() && anchor_->holds(v.textView().data(), n);
        }
    }
    std::string_view text = v.textView();
    if (prefix_) return p.matchesPrefix(text, v.textIsASCII());
    return p.matches(text, v.textIsASCII());
}

namespace {

// The bits i of `bits` for which test(values[i]) holds; a full word is read as a straight loop.
template <class Test>
std::uint64_t wordOf(const Value* values, std::uint64_t bits, Test&& test) {
    // Positions with a clear bit are neither read nor tested and stay 0 in the result.
    std::uint64_t out = 0;
    if (bits == ~std::uint64_t{0}) {
        for (int i = 0; i < 64; ++i) out |= static_cast<std::uint64_t>(test(values[i])) << i;
        return out;
    }
    while (bits) {
        const int i = std::countr_zero(bits);
        // Clears the lowest set bit, the one just taken.
        bits &= bits - 1;
        out |= static_cast<std::uint64_t>(test(values[i])) << i;
    }
    return out;
}

// wordOf over `words` consecutive words of values for criteria that read texts: the texts that `wanted`
// picks are fetched into cache some cells ahead of their test, so that the cache misses of consecutive
// cells overlap. Full words, whose values are all read anyway, look ahead (into the next words too).
template <class Test, class Wanted>
void wordsFetchingTexts(const Value* values, const std::uint64_t* bits, int words, std::uint64_t* out,
                        Test&& test, Wanted&& wanted) {
    // The look-ahead inspects values of following words even where their bits are clear, so all
    // words * 64 values must be readable.
    constexpr int kAhead = 16;
    const int n = words * 64;
    int asked = 0;  // the texts of values[0, asked) have been asked for
    auto askUpTo = [&](int end) {
        // Clamping to n keeps it inside the array, and asked makes sure no text is requested
        // twice.
        for (end = std::min(end, n); asked < end; ++asked)
            if (wanted(values[asked])) values[asked].prefetchText();
    };
    for (int w = 0; w < words; ++w) {
        const Value* v = values + (w << 6);
        if (bits[w] != ~std::uint64_t{0}) {
            out[w] = bits[w] ? wordOf(v, bits[w], test) : 0;
            continue;
        }
        const int first = w << 6;
        // Skips the values of partial words passed over since the last full one.
        asked = std::max(asked, first);
        askUpTo(first + kAhead);
        std::uint64_t o = 0;
        for (int i = 0; i < 64; ++i) {
            // Keeps the requests 16 values ahead of the test: at i = 0 value 16 is asked for, and
            // at i = 63 value 79, in the next word.
            askUpTo(first + i + kAhead + 1);
            o |= static_cast<std::uint64_t>(test(v[i])) << i;
        }
        out[w] = o;
    }
}

}  // namespace

std::uint64_t Criteria::matchWord(const Value* values, std::uint64_t bits) const {
    if (const Number* n = std::get_if<Number>(&target_)) {
        // The operator is fixed for the word: one comparison loop per operator.
        const double t = n->value;
        auto with = [&](auto compare) {
            return wordOf(values, bits, [&](const Value& v) {
                // Numbers are compared in place; a text, blank or other kind needs the rules of
                // matchesSlow.
                return v.isNumber() ? compare(v.asNumber(), t) : matchesSlow(v);
            });
        };
        switch (op_) {
            case Op::eq:
                return with(std::equal_to<>{});
            case Op::ne:
                return with(std::not_equal_to<>{});
            case Op::lt:
                return with(std::less<>{});
            case Op::le:
                return with(std::less_equal<>{});
            case Op::gt:
                return with(std::greater<>{});
            case Op::ge:
                return with(std::greater_equal<>{});
        }
    }
    // No endless recursion: matchWords calls back here just when there is no non-empty anchor,
    // which is the condition tested here.
    if (fetchesTexts()) {
        std::uint64_t out = 0;
        matchWords(values, &bits, 1, &out);
        return out;
    }
    if (textEquality_ && !prefix_) {
        const WildcardPattern& p = std::get<Text>(target_).pattern;
        const bool negate = op_ == Op::ne;
        if (p.plain) {
            // An ASCII text of another length than the pattern's never equals it: no further look.
            const std::size_t length = p.plain->size();
            if (plainTag_) {
                const std::uint64_t tag = *plainTag_;
                return wordOf(values, bits, [&](const Value& v) {
                    // matchesSlow has already applied "<>", so its result must not be negated
                    // again. The same holds in the other loops.
                    if (!v.isText()) return matchesSlow(v);
                    // A different tag proves the texts unequal, which is false for "=" and true
                    // for "<>".
                    if (tagDiffers(v, tag)) return negate;
                    return p.matches(v.textView(), v.textIsASCII()) != negate;
                });
            }
            return wordOf(values, bits, [&](const Value& v) {
                if (!v.isText()) return matchesSlow(v);
                const std::string_view text = v.textView();
                if (text.size() != length && v.textIsASCII()) return negate;
                return p.matches(text, v.textIsASCII()) != negate;
            });
        }
        return wordOf(values, bits, [&](const Value& v) {
            if (!v.isText()) return matchesSlow(v);
            // A keyed text is pure ASCII and its tag holds its length: one of a length the pattern cannot
            // take is decided without reading the text.
            const std::uint64_t own = v.foldTag();
            if (own != Value::unkeyedTextTag && !p.asciiLengthFits((own >> 16) & 0xFFFF)) return negate;
            return p.matches(v.textView(), v.textIsASCII()) != negate;
        });
    }
    // What remains includes ordering of texts, booleans, errors, the blank cases and prefix
    // matches without an anchor.
    return wordOf(values, bits, [this](const Value& v) { return matches(v); });
}

bool Criteria::fetchesTexts() const {
    // The pattern "*" leaves an empty anchor: there are no bytes to compare, so fetching texts
    // early would gain nothing.
    return anchor_ && !anchor_->lowered.empty();
}

// Bit i of bits[w] selects values[w * 64 + i], and out has the same layout, with zeros where the
// input bit was clear.
void Criteria::matchWords(const Value* values, const std::uint64_t* bits, int words,
                          std::uint64_t* out) const {
    const bool negate = op_ == Op::ne;
    if (anchor_ && !anchor_->lowered.empty()) {
        // A keyed text is pure ASCII with its length in the tag: one shorter than the anchored bytes is
        // decided without reading it, any other by comparing those bytes alone.
        const AsciiAnchor& a = *anchor_;
        const std::size_t m = a.lowered.size();
        wordsFetchingTexts(
            values, bits, words, out,
            [&](const Value& v) {
                const std::uint64_t tag = v.foldTag();
                if (keyedText(tag)) {
                    const std::size_t n = (tag >> 16) & 0xFFFF;
                    // With "abc" anchored, a keyed text of length 2 is a mismatch at once.
                    if (n < m) return negate;
                    return a.holds(v.textView().data(), n) != negate;
                }
                return matches(v);
            },
            [m](const Value& v) {
                // Picks the texts the test will read: keyed ones long enough to compare, and
                // unkeyed ones, which go through the full match.
                const std::uint64_t tag = v.foldTag();
                return keyedText(tag) ? ((tag >> 16) & 0xFFFF) >= m : v.isText();
            });
        return;
    }
    for (int w = 0; w < words; ++w) out[w] = bits[w] ? matchWord(values + (w << 6), bits[w]) : 0;
}

bool Criteria::matchesSlow(const Value& v) const {
    // The answer when a cell's kind differs from the target's: it satisfies "<>" and no other
    // operator.
    const bool mismatch = op_ == Op::ne;
    struct Visitor {
        const Criteria& c;
        const Value& v;
        bool mismatch;
        bool operator()(const Number& n) const {
            if (v.isNumber()) return c.compareNumbers(v.asNumber(), n.value);
            if (v.isText()) {
                // A text that reads as a number can equal the target, so "5" meets "=5", but it
                // never meets an ordering operator. parseNumber is used alone, without the date
                // forms that parseNumeric adds for criteria.
                auto x = Value::parseNumber(v.textView());
                if (c.op_ == Op::eq) return x && *x == n.value;
                if (c.op_ == Op::ne) return !x || *x != n.value;
                return false;
            }
            return mismatch;
        }
        bool operator()(const Bool& b) const {
            if (!v.isBool()) return mismatch;
            // FALSE counts as 0 and TRUE as 1, so ">FALSE" matches TRUE.
            return c.compareNumbers(v.asBool() ? 1 : 0, b.value ? 1 : 0);
        }
        bool operator()(const Error& e) const {
            if (!v.isError()) return mismatch;
            // Errors have no order: any operator but "=" and "<>" fails.
            if (c.op_ == Op::eq) return v.asError() == e.value;
            if (c.op_ == Op::ne) return v.asError() != e.value;
            return false;
        }
        bool operator()(const Text& t) const {
            if (!v.isText()) return mismatch;
            switch (c.op_) {
                case Op::eq:
                    return c.textEquals(t.pattern, v);
                case Op::ne:
                    return !c.textEquals(t.pattern, v);
                default:
                    break;
            }
            // Ordering uses the criterion text as written, with "*", "?" and "~" as ordinary
            // characters.
            int order = DiduzCore::TextOrder::compare(v.textView(), t.pattern.source);
            switch (c.op_) {
                case Op::lt:
                    return order < 0;
                case Op::le:
                    return order <= 0;
                case Op::gt:
                    return order > 0;
                case Op::ge:
                    return order >= 0;
                default:
                    return false;
            }
        }
        bool operator()(const EmptyOrBlank&) const {
            // Wider than BlankOnly, which refuses a cell holding an empty text.
            return v.isBlank() || (v.isText() && v.textView().empty());
        }
        bool operator()(const BlankOnly&) const { return v.isBlank(); }
        bool operator()(const NotBlank&) const { return !v.isBlank(); }
        bool operator()(const Never&) const { return false; }
    };
    return std::visit(Visitor{*this, v, mismatch}, target_);
}

}  // namespace FunctionsNumeric
