#pragma once

// The colouring tokenizer of Python Studio: one forward pass over the UTF-16 code units of a script that
// yields coloured spans for the code editor, the consent sheet's code preview, and the bracket matching
// and word collection of the editing operations. It never fails: any text, however broken, gives a list of
// tokens. It builds no syntax tree and reports only the nine kinds below; operators, brackets, punctuation
// and plain names are left uncoloured.
//
// Positions are UTF-16 offsets, so they apply to a QTextDocument (whose positions count UTF-16 units) as
// they stand. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace FeaturePython {

// A span of UTF-16 code units: `location` and `length`. An empty range is a caret.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;

    constexpr std::size_t end() const { return location + length; }
    constexpr bool contains(std::size_t position) const { return position >= location && position < end(); }
    friend constexpr bool operator==(const TextRange&, const TextRange&) = default;
};

namespace PythonTokenizer {

enum class Kind : std::uint8_t {
    keyword,        // a word of the keyword set ("match" and "case" only at a statement start)
    builtin,        // a word of the builtin set
    string,         // a string literal, or a literal part of a formatted string; prefix and quotes included
    interpolation,  // one replacement field of a formatted string, from its opening to its closing brace
    number,         // a numeric literal
    comment,        // from "#" to the end of the line (a line feed or a carriage return)
    decorator,      // "@" and the dotted name after it, at the start of a line
    definition,     // the name right after "def" or "class"
    constant,       // a word of the constant set
};
inline constexpr std::size_t kindCount = 9;

// "keyword", "builtin", "string", "interpolation", "number", "comment", "decorator", "definition", "constant".
std::string_view kindName(Kind kind);

struct Token {
    Kind kind = Kind::keyword;
    TextRange range;

    Token() = default;
    Token(Kind kind, std::size_t location, std::size_t length) : kind(kind), range{location, length} {}
    friend bool operator==(const Token&, const Token&) = default;
};

// The tokens of `source`, in source order and never overlapping; none for an empty text.
//
// Formatted strings (a prefix with f or t) give alternating string and interpolation tokens. A replacement
// field runs from an opening brace to its matching closing brace, counted over the braces of the text that
// follows (quotes are not considered, as in a field that holds a string); in a one-line string a line feed
// before the match means no field. The matches of the whole text are found in one stack pass the first
// time a formatted string needs one, so a text full of unmatched braces costs linear time, not quadratic.
std::vector<Token> tokenize(std::u16string_view source);

// The span of the new text whose colouring differs after an edit that replaced `removed` units at
// `position` with `added` units: the edited units, and every token that appeared, vanished or changed
// (compared after shifting the old ones that follow the edit). Empty when nothing needs colouring again.
TextRange changedSpan(const std::vector<Token>& before, const std::vector<Token>& after, std::size_t position,
                      std::size_t removed, std::size_t added);

// The three fixed word sets, each sorted ascending by code unit (so upper-case ASCII letters sort before
// lower-case ones). They are also the fixed vocabulary of the editor's completion list. Matching is exact
// and case-sensitive.
std::span<const std::u16string_view> keywords();   // 34, the soft keywords "match" and "case" included
std::span<const std::u16string_view> constants();  // 8
std::span<const std::u16string_view> builtins();   // 64

// An identifier unit: an ASCII letter, digit or underscore, or any unit of 128 or more (so non-ASCII letters
// and both halves of a surrogate pair belong to names). An identifier start is the same without digits.
constexpr bool isIdentifierUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 128;
}
constexpr bool isIdentifierStart(char16_t c) { return isIdentifierUnit(c) && !(c >= u'0' && c <= u'9'); }

}  // namespace PythonTokenizer

}  // namespace FeaturePython
