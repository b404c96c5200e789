// FIND and SEARCH.

#include <unicode/unistr.h>

#include "FunctionsText/MatchGuards.hpp"
#include "FunctionsText/RegexCache.hpp"
#include "FunctionsText/TextFunctions.hpp"
#include "FunctionsText/UnitText.hpp"
#include "FunctionsText/Wildcard.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FunctionsText::TextFunctions {

namespace {

using Args = std::span<const Value>;

// ICU indexes a UnicodeString by UTF-16 code unit, as UnitText does, so positions pass between the
// two without conversion.
icu::UnicodeString toICU(const std::string& s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// Errors surface in the order find_text, within_text, start_num. With "b", "abcb" and start 3, the
// search begins at index 2, hits index 3 and returns 4.
Eval<Value> find(Args args) {
    auto needle = UnitText::of(args[0]);
    if (!needle) return std::unexpected(needle.error());
    auto hay = UnitText::of(args[1]);
    if (!hay) return std::unexpected(hay.error());
    auto start = startPosition(args, hay->length(), needle->length() == 0);
    if (!start) return std::unexpected(start.error());
    // An empty find_text matches where the search starts, so the answer is start_num itself, or 1
    // when it is absent.
    if (needle->length() == 0) return Value::num(static_cast<double>(*start + 1));
    if (needle->length() > hay->length()) return std::unexpected(CellError::value);
    std::size_t at = std::string::npos;
    // In ASCII text a byte is a code unit, so the byte index found here is already the position to
    // report.
    if (hay->ascii() && needle->ascii()) {
        at = hay->utf8().find(needle->utf8(), *start);
    } else if (hay->ascii()) {
        at = std::string::npos;  // a non-ASCII text never occurs in an ASCII one
    } else {
        // An ASCII needle has empty units(), which would match at once, so its bytes are widened
        // to UTF-16 first.
        const std::u16string n16 =
            needle->ascii() ? std::u16string(needle->utf8().begin(), needle->utf8().end()) : needle->units();
        at = std::u16string_view(hay->units()).find(n16, *start);
    }
    if (at == std::string::npos) return std::unexpected(CellError::value);
    return Value::num(static_cast<double>(at + 1));
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Tries the cheapest route that gives correct positions: a byte loop for plain ASCII, then a
// search in case-folded text, then a regular expression for wildcards and for folds that change a
// length.
Eval<Value> search(EvalContext& ctx, Args args) {
    auto needle = UnitText::of(args[0]);
    if (!needle) return std::unexpected(needle.error());
    auto hay = UnitText::of(args[1]);
    if (!hay) return std::unexpected(hay.error());
    const std::size_t length = hay->length();
    auto start = startPosition(args, length, needle->length() == 0);
    if (!start) return std::unexpected(start.error());
    if (needle->length() == 0) return Value::num(static_cast<double>(*start + 1));
    // An empty within_text fails here even for the pattern "*", which could otherwise match an
    // empty run.
    if (length == 0) return std::unexpected(CellError::value);

    if (!Wildcard::isPattern(needle->utf8()) && needle->ascii() && hay->ascii()) {
        const std::string& h = hay->utf8();
        const std::string& n = needle->utf8();
        // Adding the needle size to i, rather than subtracting it from the text size, avoids
        // unsigned wraparound when the needle is the longer one.
        for (std::size_t i = *start; i + n.size() <= h.size(); ++i) {
            std::size_t k = 0;
            while (k < n.size() && asciiLower(h[i + k]) == asciiLower(n[k])) ++k;
            if (k == n.size()) return Value::num(static_cast<double>(i + 1));
        }
        return std::unexpected(CellError::value);
    }

    if (!Wildcard::isPattern(needle->utf8())) {
        // Case folding that keeps both lengths keeps every position: search the folded code units.
        const std::u16string hayFolded = Platform::toUTF16(Platform::caseFold(hay->utf8()));
        const std::u16string needleFolded = Platform::toUTF16(Platform::caseFold(needle->utf8()));
        // If folding changes a length, as when ß becomes ss, an index in the folded text no longer
        // names a position in the original, so control falls through to the regular expression.
        if (hayFolded.size() == length && needleFolded.size() == needle->length()) {
            const std::size_t at = std::u16string_view(hayFolded).find(needleFolded, *start);
            if (at == std::u16string_view::npos) return std::unexpected(CellError::value);
            return Value::num(static_cast<double>(at + 1));
        }
    }

    std::shared_ptr<const Regex> regex;
    if (Wildcard::isPattern(needle->utf8())) {
        // Only the start of the match is reported, and lazy and greedy runs share it, so the lazy
        // form is enough. The dot option lets ? and * cross line breaks inside a text.
        regex = RegexCache::shared().regex(Wildcard::regexSource(needle->utf8(), true),
                                           Regex::caseInsensitive | Regex::dotMatchesLineSeparators);
    } else {
        // Case-insensitive literal search; kept out of the shared cache, which is for patterns.
        regex = Regex::compile(Regex::escapedPattern(needle->utf8()), Regex::caseInsensitive);
    }
    if (!regex) return std::unexpected(CellError::value);
    const icu::UnicodeString text = toICU(hay->utf8());
    MatchGuard guard = evaluationGuard(ctx);
    // Two outcomes are kept apart: a match that could not be completed goes through matchError,
    // while a completed search without a hit is #VALUE!. The start is an index into the whole
    // text, so only 1 is added.
    auto m = regex->firstMatch(text, *start, length, guard);
    if (!m) return std::unexpected(matchError(m.error()));
    if (!*m) return std::unexpected(CellError::value);
    return Value::num(static_cast<double>((*m)->start() + 1));
}

}  // namespace

void registerSearch(FunctionRegistry& registry) {
    registry.scalar("FIND", Arity(2, 3), FunctionCategory::text, "FIND(find_text, within_text, [start_num])",
                    "Position of one text inside another (case-sensitive).", false,
                    [](EvalContext&, Args args) { return find(args); });
    // search already has the handler's signature and needs the context for its match guard; find
    // takes no context, hence the lambda above.
    registry.scalar(
        "SEARCH", Arity(2, 3), FunctionCategory::text, "SEARCH(find_text, within_text, [start_num])",
        "Position of one text inside another (case-insensitive, wildcards ? and *).", false, search);
}

}  // namespace FunctionsText::TextFunctions
