#pragma once

// The formula highlighter: a tolerant lexer that cuts any formula text (also one still being typed) into
// token spans covering every UTF-16 code unit exactly once, and lists the distinct references with colour
// indexes in order of first appearance. Pure; never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzCore/Model/AST.hpp"
#include "DiduzCore/Model/Address.hpp"

namespace Audit {

class FormulaHighlighter {
  public:
    enum class TokenKind : std::uint8_t {
        function,
        reference,
        number,
        string,
        operator_,
        error,
        name,
        boolean,
        punctuation,
        whitespace,
        unknown,
    };

    struct Span {
        TokenKind kind = TokenKind::unknown;
        std::int64_t location = 0;  // UTF-16 offset of the first code unit
        std::int64_t length = 0;    // UTF-16 code units, at least 1
        std::string text;
        std::optional<std::int64_t> colorIndex;  // reference spans only

        std::int64_t end() const { return location + length; }
        friend bool operator==(const Span&, const Span&) = default;
    };

    struct ReferencedRange {
        std::int64_t colorIndex = 0;
        std::optional<std::string> sheet;  // as written, without quotes
        std::optional<DiduzCore::RangeRef> range;
        std::string text;  // of the first span that made the entry

        friend bool operator==(const ReferencedRange&, const ReferencedRange&) = default;
    };

    struct Result {
        std::vector<Span> spans;
        std::vector<ReferencedRange> references;

        std::vector<Span> significant() const;
        friend bool operator==(const Result&, const Result&) = default;
    };

    FormulaHighlighter() = delete;

    // Any text, with or without a leading "=".
    static Result highlight(std::string_view text, const DiduzCore::FormulaSyntax& syntax);
    // The sheet and rectangle one reference span names.
    static std::pair<std::optional<std::string>, std::optional<DiduzCore::RangeRef>> parseReference(
        std::string_view text);
};

std::string_view toString(FormulaHighlighter::TokenKind kind);
std::optional<FormulaHighlighter::TokenKind> tokenKindFromString(std::string_view text);

void to_json(nlohmann::ordered_json& j, const FormulaHighlighter::Span& s);
void from_json(const nlohmann::ordered_json& j, FormulaHighlighter::Span& s);
void to_json(nlohmann::ordered_json& j, const FormulaHighlighter::ReferencedRange& r);
void from_json(const nlohmann::ordered_json& j, FormulaHighlighter::ReferencedRange& r);
void to_json(nlohmann::ordered_json& j, const FormulaHighlighter::Result& r);
void from_json(const nlohmann::ordered_json& j, FormulaHighlighter::Result& r);

}  // namespace Audit
