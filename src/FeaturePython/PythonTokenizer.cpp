/*
 * Turns UTF-16 script text into ordered coloured spans, and works out which stretch needs
 * colouring again after an edit. The scan loop calls step, which looks at one unit and hands over
 * to word, number or string; each returns the offset where scanning resumes, past where it began,
 * so the loop ends on any input. Two flags carry context between tokens: whether the line has had
 * code yet, and whether a def or class still waits for its name. Brace matches and line feed
 * positions are cached, because formatted strings ask for them repeatedly.
 */
#include "FeaturePython/PythonTokenizer.hpp"

#include <algorithm>
#include <array>
#include <cassert>

namespace FeaturePython::PythonTokenizer {

namespace {

using namespace std::string_view_literals;

// Sorted ascending by code unit: the completion list shows them in this order and look-ups bisect.
constexpr std::array keywordTable = {
    u"and"sv,    u"as"sv,     u"assert"sv,   u"async"sv,  u"await"sv,  u"break"sv,  u"case"sv,  u"class"sv, u"continue"sv,
    u"def"sv,    u"del"sv,    u"elif"sv,     u"else"sv,   u"except"sv, u"finally"sv, u"for"sv,  u"from"sv,  u"global"sv,
    u"if"sv,     u"import"sv, u"in"sv,       u"is"sv,     u"lambda"sv, u"match"sv,  u"nonlocal"sv, u"not"sv, u"or"sv,
    u"pass"sv,   u"raise"sv,  u"return"sv,   u"try"sv,    u"while"sv,  u"with"sv,   u"yield"sv};
constexpr std::array constantTable = {u"Ellipsis"sv, u"False"sv, u"None"sv, u"NotImplemented"sv,
                                      u"True"sv,     u"__name__"sv, u"cls"sv, u"self"sv};
constexpr std::array builtinTable = {
    u"AttributeError"sv, u"Exception"sv,   u"FileNotFoundError"sv, u"ImportError"sv,  u"IndexError"sv,
    u"KeyError"sv,       u"NameError"sv,   u"NotImplementedError"sv, u"OSError"sv,    u"RuntimeError"sv,
    u"StopIteration"sv,  u"TypeError"sv,   u"ValueError"sv,        u"ZeroDivisionError"sv, u"abs"sv,
    u"all"sv,            u"any"sv,         u"bool"sv,              u"bytes"sv,        u"callable"sv,
    u"chr"sv,            u"dict"sv,        u"dir"sv,               u"divmod"sv,       u"enumerate"sv,
    u"filter"sv,         u"float"sv,       u"format"sv,            u"frozenset"sv,    u"getattr"sv,
    u"hasattr"sv,        u"hash"sv,        u"id"sv,                u"input"sv,        u"int"sv,
    u"isinstance"sv,     u"issubclass"sv,  u"iter"sv,              u"len"sv,          u"list"sv,
    u"map"sv,            u"max"sv,         u"min"sv,               u"next"sv,         u"object"sv,
    u"open"sv,           u"ord"sv,         u"pow"sv,               u"print"sv,        u"range"sv,
    u"repr"sv,           u"reversed"sv,    u"round"sv,             u"set"sv,          u"setattr"sv,
    u"slice"sv,          u"sorted"sv,      u"str"sv,               u"sum"sv,          u"super"sv,
    u"tuple"sv,          u"type"sv,        u"vars"sv,              u"zip"sv};
// Pins the sizes the header states. Order is not checked here, and a word put in the wrong place
// could be missed by the binary search.
static_assert(keywordTable.size() == 34 && constantTable.size() == 8 && builtinTable.size() == 64);

template <std::size_t N>
bool contains(const std::array<std::u16string_view, N>& table, std::u16string_view word) {
    return std::binary_search(table.begin(), table.end(), word);
}

constexpr bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
constexpr bool isQuote(char16_t c) { return c == u'"' || c == u'\''; }
constexpr bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
constexpr char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// A string prefix (compared in lower case) and whether it makes a formatted string.
std::optional<bool> stringPrefix(std::u16string_view word) {
    // Longer words cannot be prefixes and would not fit the three-unit buffer below.
    if (word.empty() || word.size() > 3) return std::nullopt;
    std::array<char16_t, 3> low{};
    for (std::size_t k = 0; k < word.size(); ++k) low[k] = lower(word[k]);
    const std::u16string_view w(low.data(), word.size());
    static constexpr std::array prefixes = {u"r"sv, u"b"sv, u"f"sv, u"u"sv, u"rb"sv, u"br"sv,
                                            u"fr"sv, u"rf"sv, u"t"sv, u"tr"sv, u"rt"sv};
    if (std::find(prefixes.begin(), prefixes.end(), w) == prefixes.end()) return std::nullopt;
    // Rb is lowered to rb and gives false, a plain string; fR gives true. No value at all means
    // the word is an ordinary name.
    return w.find_first_of(u"ft") != std::u16string_view::npos;
}

class Scanner {
  public:
    explicit Scanner(std::u16string_view u) : u_(u), n_(u.size()) {}

    std::vector<Token> run() {
        std::size_t i = 0;
        while (i < n_) i = step(i);
        return std::move(tokens_);
    }

  private:
    // Marks an entry of closing_ without a match. Offsets there are 32 bits wide, so no real
    // offset may reach this value.
    static constexpr std::uint32_t none = UINT32_MAX;

    void emit(Kind kind, std::size_t from, std::size_t to) {
        assert(tokens_.empty() || tokens_.back().range.end() <= from);
        tokens_.emplace_back(kind, from, to - from);
    }

    std::size_t step(std::size_t i) {
        const char16_t c = u_[i];
        // Blanks leave both flags alone, so an indented decorator still counts as starting its
        // line and the name after def is found across spaces.
        if (isBlank(c)) return i + 1;
        if (c == u'\n' || c == u'\r') {
            atLineStart_ = true;
            return i + 1;
        }
        if (c == u'#') {
            std::size_t j = i;
            // Python ends a line at a lone CR too, so code after one is no longer comment.
            while (j < n_ && u_[j] != u'\n' && u_[j] != u'\r') ++j;
            emit(Kind::comment, i, j);
            return j;
        }
        // Later in a line, as in a @ b, the sign is an operator and gets no token.
        if (c == u'@' && atLineStart_ && i + 1 < n_) {
            std::size_t j = i + 1;
            while (j < n_ && (isIdentifierUnit(u_[j]) || u_[j] == u'.')) ++j;
            // A bare @ emits nothing and drops through to the end of step, which skips one unit.
            if (j > i + 1) {
                emit(Kind::decorator, i, j);
                atLineStart_ = false;
                return j;
            }
        }
        if (isQuote(c)) return string(i, i, false);
        if (isIdentifierStart(c)) return word(i);
        // A dot starts a number just when a digit follows, so .5 is one token while the dot in a.b
        // is skipped.
        if (isDigit(c) || (c == u'.' && i + 1 < n_ && isDigit(u_[i + 1]))) return number(i);
        atLineStart_ = false;
        // Punctuation cancels the wait for a name, so in def (x) the x is not taken for a
        // definition.
        pendingDefinition_ = false;
        return i + 1;
    }

    std::size_t word(std::size_t i) {
        std::size_t j = i;
        while (j < n_ && isIdentifierUnit(u_[j])) ++j;
        const std::u16string_view w = u_.substr(i, j - i);
        // The quote must touch the word: rb"x" becomes one string token starting at the r, while
        // print"x" stays a word followed by a string.
        if (j < n_ && isQuote(u_[j]))
            if (auto formatted = stringPrefix(w)) return string(i, j, *formatted);

        atLineStart_ = false;
        // Looks back over blanks to the unit that decides whether this word is an attribute or
        // starts a statement.
        std::size_t p = i;
        while (p > 0 && isBlank(u_[p - 1])) --p;
        const bool afterDot = p > 0 && u_[p - 1] == u'.';
        // Tested before the tables, so def print colours print as a definition and not as a
        // builtin.
        if (pendingDefinition_) {
            emit(Kind::definition, i, j);
            pendingDefinition_ = false;
        } else if (afterDot) {
            // An attribute such as x.print is left uncoloured even when its name is in a table.
            pendingDefinition_ = false;
        } else if (contains(keywordTable, w)) {
            const bool soft = w == u"match" || w == u"case";
            // A soft keyword is judged by what precedes it: an indented case after a line feed is
            // coloured, while match in x = match gets no token.
            if (!soft || p == 0 || u_[p - 1] == u'\n' || u_[p - 1] == u';') emit(Kind::keyword, i, j);
            pendingDefinition_ = w == u"def" || w == u"class";
        } else if (contains(constantTable, w)) {
            emit(Kind::constant, i, j);
        } else if (contains(builtinTable, w)) {
            emit(Kind::builtin, i, j);
        } else {
            pendingDefinition_ = false;
        }
        return j;
    }

    // Returns j unchanged when no digit or underscore is there, which lets 5. end right after its
    // dot.
    std::size_t digits(std::size_t j) const {
        while (j < n_ && (isDigit(u_[j]) || u_[j] == u'_')) ++j;
        return j;
    }

    std::size_t number(std::size_t i) {
        std::size_t j = i;
        if (u_[i] == u'0' && i + 1 < n_ && std::u16string_view(u"xXoObB").find(u_[i + 1]) != std::u16string_view::npos) {
            // Takes every identifier unit after the base letter, so 0xFF_ff is one token and a
            // malformed 0b29 is not split in two.
            j = i + 2;
            while (j < n_ && isIdentifierUnit(u_[j])) ++j;
        } else {
            j = digits(i);
            if (j < n_ && u_[j] == u'.') j = digits(j + 1);
            if (j < n_ && (u_[j] == u'e' || u_[j] == u'E')) {
                std::size_t k = j + 1;
                if (k < n_ && (u_[k] == u'+' || u_[k] == u'-')) ++k;
                // The exponent is taken only if a digit follows. 1e-5 is one token of four units;
                // in 1e+x the number ends after the 1, and the e is scanned as a word.
                if (k < n_ && isDigit(u_[k])) j = digits(k);
            }
            if (j < n_ && (u_[j] == u'j' || u_[j] == u'J')) ++j;
        }
        emit(Kind::number, i, j);
        atLineStart_ = false;
        pendingDefinition_ = false;
        return j;
    }

    // The matching closing brace of the opening brace at k, or none. Every brace of the text is matched in one
    // stack pass, made the first time a formatted string asks: a search from each opening brace would make a
    // long run of unmatched braces quadratic.
    std::uint32_t closingBrace(std::size_t k) {
        // The flag is needed because a text without any match leaves a table full of none, which
        // would not show that the pass was made.
        if (!bracesMatched_) {
            bracesMatched_ = true;
            closing_.assign(n_, none);
            std::vector<std::uint32_t> open;
            for (std::size_t m = 0; m < n_; ++m) {
                if (u_[m] == u'{') {
                    open.push_back(static_cast<std::uint32_t>(m));
                } else if (u_[m] == u'}' && !open.empty()) {
                    // A closing brace pairs with the latest open one: in {a{b} the brace at 2 gets
                    // 4, and the one at 0 keeps none. A closing brace with nothing open is
                    // ignored.
                    closing_[open.back()] = static_cast<std::uint32_t>(m);
                    open.pop_back();
                }
            }
        }
        return closing_[k];
    }

    // The first line feed at or after k (n when none), for the one-line strings' field rule. The scan only moves
    // forward, so the answer is kept until k passes it and each unit is looked at once.
    std::size_t nextLineFeed(std::size_t k) {
        // Between lineFeedFrom_ and lineFeedCursor_ there is no line feed, so the kept answer
        // holds for any k in that range. Both start at 0, but callers pass a k beyond a prefix and
        // quote, so the first call does scan.
        if (k > lineFeedCursor_ || k < lineFeedFrom_) {
            lineFeedFrom_ = k;
            lineFeedCursor_ = k;
            while (lineFeedCursor_ < n_ && u_[lineFeedCursor_] != u'\n') ++lineFeedCursor_;
        }
        return lineFeedCursor_;
    }

    std::size_t string(std::size_t s, std::size_t quoteAt, bool formatted) {
        atLineStart_ = false;
        pendingDefinition_ = false;
        const char16_t q = u_[quoteAt];
        // An empty string such as "" has no third quote, so it counts as short and closes on its
        // second quote.
        const bool isLong = quoteAt + 2 < n_ && u_[quoteAt + 1] == q && u_[quoteAt + 2] == q;
        std::size_t k = quoteAt + (isLong ? 3 : 1);
        while (k < n_) {
            const char16_t c = u_[k];
            if (c == u'\\' && k + 1 < n_) {
                // Skips the escaped unit, so an escaped quote does not close the string and a
                // backslash before a line feed carries a one-line string on. Raw strings need no
                // separate case, since a backslash shields the quote there too.
                k += 2;
            } else if (c == u'\n' && !isLong) {
                // An unclosed one-line string stops before the line feed, which step then reads to
                // mark a new line. Without this, one stray quote would colour the rest of the
                // script.
                if (k > s) emit(Kind::string, s, k);
                return k;
            } else if (c == q && !isLong) {
                emit(Kind::string, s, k + 1);
                return k + 1;
            } else if (c == q && k + 2 < n_ && u_[k + 1] == q && u_[k + 2] == q) {
                emit(Kind::string, s, k + 3);
                return k + 3;
            } else if (c == u'{' && formatted && k + 1 < n_) {
                // A doubled brace is literal text, so f"{{x}}" stays a single string token of
                // eight units.
                if (u_[k + 1] == u'{') {
                    k += 2;
                    continue;
                }
                const std::uint32_t m = closingBrace(k);
                // In a one-line string the match must come before the next line feed; otherwise
                // the brace is passed over as plain text.
                if (m != none && (isLong || nextLineFeed(k + 1) > m)) {
                    // For f"a{x}b" this gives a string at 0 to 3, a field at 3 to 6 and, at the
                    // closing quote, a string at 6 to 8. In {a}{b} nothing lies between the
                    // fields, and the test prevents an empty token.
                    if (k > s) emit(Kind::string, s, k);
                    emit(Kind::interpolation, k, m + 1);
                    s = m + 1;
                    // Jumping over the whole field keeps quotes inside it from ending the string.
                    k = m + 1;
                } else {
                    ++k;
                }
            } else {
                ++k;
            }
        }
        // The text ended inside the string. Nothing is left to emit when a field closed on the
        // last unit.
        if (n_ > s) emit(Kind::string, s, n_);
        return n_;
    }

    // A view, not a copy: the source must stay alive while the scan runs. The tokens hold offsets,
    // so they do not depend on it.
    std::u16string_view u_;
    std::vector<Token> tokens_;
    std::size_t n_;
    bool atLineStart_ = true;
    bool pendingDefinition_ = false;
    bool bracesMatched_ = false;
    std::vector<std::uint32_t> closing_;
    std::size_t lineFeedFrom_ = 0, lineFeedCursor_ = 0;
};

}  // namespace

std::string_view kindName(Kind kind) {
    static constexpr std::array<std::string_view, kindCount> names = {
        "keyword", "builtin", "string", "interpolation", "number", "comment", "decorator", "definition", "constant"};
    // The names are indexed by the enum's value, so both must keep the same order, and a new kind
    // needs a name here and a larger kindCount.
    return names[static_cast<std::size_t>(kind)];
}

std::vector<Token> tokenize(std::u16string_view source) {
    if (source.empty()) return {};
    return Scanner(source).run();
}

TextRange changedSpan(const std::vector<Token>& before, const std::vector<Token>& after, std::size_t position,
                      std::size_t removed, std::size_t added) {
    // Maps an old offset to the new text. With position 10, removed 3 and added 5, offset 20
    // becomes 22, and 12, which lay in the removed text, becomes 15, the end of the added text.
    const auto moved = [&](std::size_t x) {
        if (x <= position) return x;
        return x >= position + removed ? x - removed + added : position + added;
    };
    // Counts the leading tokens that are equal in both lists and end at or before the edit.
    std::size_t i = 0;
    while (i < before.size() && i < after.size() && before[i] == after[i] && before[i].range.end() <= position) ++i;
    std::size_t j = 0;
    // Counts equal tokens from the back. Subtracting i keeps a token from being counted in both
    // the front and the back run.
    while (j < before.size() - i && j < after.size() - i) {
        const Token& o = before[before.size() - 1 - j];
        const Token& n = after[after.size() - 1 - j];
        // An old token that starts before the end of the removed text was touched by the edit and
        // cannot be matched by shifting.
        if (o.range.location < position + removed || o.kind != n.kind || moved(o.range.location) != n.range.location ||
            o.range.length != n.range.length)
            break;
        ++j;
    }
    // Starts from the added units and widens over the unmatched tokens. Putting # before x = 1
    // turns a number at 4 into a comment of six units, so the result is location 0, length 6.
    std::size_t from = position, to = position + added;
    for (std::size_t k = i; k < after.size() - j; ++k) {
        from = std::min(from, after[k].range.location);
        to = std::max(to, after[k].range.end());
    }
    // Vanished tokens count too, at their shifted place, so text that lost its colour is
    // repainted.
    for (std::size_t k = i; k < before.size() - j; ++k) {
        from = std::min(from, moved(before[k].range.location));
        to = std::max(to, moved(before[k].range.end()));
    }
    return {from, to - from};
}

// These spans view static tables and stay valid for the life of the program.
std::span<const std::u16string_view> keywords() { return keywordTable; }
std::span<const std::u16string_view> constants() { return constantTable; }
std::span<const std::u16string_view> builtins() { return builtinTable; }

}  // namespace FeaturePython::PythonTokenizer
