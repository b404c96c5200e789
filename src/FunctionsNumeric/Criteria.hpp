#pragma once

// Criteria of the conditional aggregates and the database functions: a criterion argument (a number, a
// boolean, an error value, a blank, or a text combining a comparison operator, an operand and wildcards)
// compiled once into a small immutable test that is then applied to cell values.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DiduzCore/Model/Value.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsNumeric {

using DiduzCore::CellError;
using DiduzCore::Value;

// A wildcard pattern: "*" any run of characters, "?" one character, "~" escapes the next character.
class WildcardPattern {
  public:
    enum class TokenKind : std::uint8_t { literal, one, many };
    struct Token {
        TokenKind kind = TokenKind::literal;
        std::string character;  // a literal's character (one grapheme cluster, lower-cased), else empty
        friend bool operator==(const Token&, const Token&) = default;
    };

    // The text after the criterion's operator exactly as written (used by the ordering operators).
    std::string source;
    // The pattern compiled from the lower-cased source.
    std::vector<Token> tokens;
    // When the source holds no unescaped wildcard: the lower-cased text with its escapes resolved.
    std::optional<std::string> plain;

    WildcardPattern() = default;
    explicit WildcardPattern(std::string_view text);

    // Whether the whole text matches (case-insensitively).
    bool matches(std::string_view text) const;
    // Whether the text begins with something the pattern matches.
    bool matchesPrefix(std::string_view text) const;
    // The same with the text's all-ASCII flag already known (no scan, no copy for ASCII texts).
    bool matches(std::string_view text, bool textIsASCII) const;
    bool matchesPrefix(std::string_view text, bool textIsASCII) const;
    // Whether a whole ASCII text of `length` bytes could match: an all-ASCII pattern takes one byte per
    // literal or "?" and any number for "*". Always true for other patterns.
    bool asciiLengthFits(std::size_t length) const {
        return !allASCII_ || (hasMany_ ? length >= oneByteTokens_ : length == oneByteTokens_);
    }

    // The common forms of an all-ASCII pattern, matched without the general matcher: "abc*", "*abc",
    // "*abc*" and literals with "?" only. Always general for other patterns.
    enum class Shape : std::uint8_t { general, prefix, suffix, contains, fixed };
    Shape shape() const { return shape_; }
    // The lower-cased literals of a prefix, suffix or contains form (empty for other forms).
    const std::string& core() const { return core_; }

  private:
    bool matchASCIIText(std::string_view text) const;

    bool allASCII_ = true;               // every literal is one ASCII byte
    bool hasMany_ = false;               // a "*" among the tokens
    std::size_t oneByteTokens_ = 0;      // literals and "?" among the tokens
    Shape shape_ = Shape::general;       // for all-ASCII patterns
    std::string core_;                   // the literals of a prefix, suffix or contains form
    std::vector<std::int16_t> program_;  // all-ASCII tokens: a byte, -1 for "?", -2 for "*"
    std::vector<Token> prefixTokens_;    // the tokens followed by "*" (matching a text's beginning)
};

class Criteria {
  public:
    enum class Op : std::uint8_t { eq, ne, lt, le, gt, ge };

    struct Number {
        double value;
    };
    struct Bool {
        bool value;
    };
    struct Error {
        CellError value;
    };
    struct Text {
        WildcardPattern pattern;
    };
    struct EmptyOrBlank {};
    struct BlankOnly {};
    struct NotBlank {};
    struct Never {};
    using Target = std::variant<Number, Bool, Error, Text, EmptyOrBlank, BlankOnly, NotBlank, Never>;

    // Compiles a criterion (never fails). With textPrefixMatch (database criteria) a text without an
    // explicit operator matches every text that begins with it.
    explicit Criteria(const Value& criterion, bool textPrefixMatch = false);

    Op op() const { return op_; }
    const Target& target() const { return target_; }
    // The criterion value it was compiled from (an array's first item).
    const Value& source() const { return source_; }
    bool prefix() const { return prefix_; }
    // Whether the criterion holds for a blank cell: scanners must then account for cells that hold nothing.
    bool matchesBlank() const { return matchesBlank_; }

    // Applies the criterion to one value.
    bool matches(const Value& v) const {
        if (v.isNumber()) {
            if (const Number* n = std::get_if<Number>(&target_))
                return compareNumbers(v.asNumber(), n->value);
        } else if (v.isText() && textEquality_) {
            // A text against a text pattern with "=" or "<>": the common case of text criteria.
            const bool equal = textEquals(std::get<Text>(target_).pattern, v);
            return op_ == Op::ne ? !equal : equal;
        }
        return matchesSlow(v);
    }

    // The bits i of `bits` for which the criterion holds for values[i]: a word of 64 consecutive cells,
    // each read only where its bit is set. The same test as matches, applied a word at a time.
    std::uint64_t matchWord(const Value* values, std::uint64_t bits) const;
    // matchWord for `words` consecutive words of values lying side by side (out[w] for bits[w]): the
    // criteria that compare the beginning or the end of texts ask for the texts of the cells ahead while
    // they test a cell.
    void matchWords(const Value* values, const std::uint64_t* bits, int words, std::uint64_t* out) const;

    // A case-insensitive test that a pure-ASCII text begins (or ends) with fixed ASCII bytes, compared
    // eight (or four) bytes at a time.
    struct AsciiAnchor {
        std::string lowered;     // the bytes, lower-cased
        bool atEnd = false;      // the bytes end the text rather than begin it
        std::uint64_t head = 0;  // from four bytes on: the first eight (or four) of them as a word
        std::uint64_t tail = 0;  // and the last eight (or four)

        AsciiAnchor(std::string bytes, bool end);

        // Whether the ASCII text `s` of `n` bytes (n >= lowered.size()) has the bytes at its anchor.
        bool holds(const char* s, std::size_t n) const {
            const std::size_t m = lowered.size();
            const char* at = atEnd ? s + (n - m) : s;
            if (m >= 8) {
                if (m > 16) return holdsLong(at);
                std::uint64_t a = 0, b = 0;
                std::memcpy(&a, at, 8);
                std::memcpy(&b, at + m - 8, 8);
                return (Platform::asciiLower8(a) == head) & (Platform::asciiLower8(b) == tail);
            }
            if (m >= 4) {
                std::uint32_t a = 0, b = 0;
                std::memcpy(&a, at, 4);
                std::memcpy(&b, at + m - 4, 4);
                return (Platform::asciiLower8(a) == head) & (Platform::asciiLower8(b) == tail);
            }
            for (std::size_t i = 0; i < m; ++i) {
                const char c = at[i];
                if (((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c) != lowered[i])
                    return false;
            }
            return true;
        }

      private:
        bool holdsLong(const char* at) const;
    };

    // The number or 1900-system date serial that a criterion operand spells, or none.
    static std::optional<double> parseNumeric(std::string_view text);

  private:
    bool compareNumbers(double x, double t) const {
        switch (op_) {
            case Op::eq:
                return x == t;
            case Op::ne:
                return x != t;
            case Op::lt:
                return x < t;
            case Op::le:
                return x <= t;
            case Op::gt:
                return x > t;
            case Op::ge:
                return x >= t;
        }
        return false;
    }
    bool matchesSlow(const Value& v) const;
    // Whether the word scans of this criterion read the texts of most text cells (anchored literals).
    bool fetchesTexts() const;
    bool textEquals(const WildcardPattern& p, const Value& v) const;

    Op op_ = Op::eq;
    Target target_ = Never{};
    Value source_;
    bool prefix_ = false;
    bool matchesBlank_ = false;
    bool textEquality_ = false;  // a Text target with the operator eq or ne
    // For a Text target without wildcards, when values carry a fold tag: the tag its plain text has. A
    // tagged text with another tag cannot equal it, so word scans skip reading such texts.
    std::optional<std::uint64_t> plainTag_;
    // For a Text target with eq or ne whose test on an ASCII text is "begins with" or "ends with" fixed
    // ASCII bytes: that test, applied to keyed texts without the general matcher.
    std::optional<AsciiAnchor> anchor_;
};

}  // namespace FunctionsNumeric
