// REGEXTEST, REGEXEXTRACT and REGEXREPLACE.

#include <cmath>

#include <unicode/unistr.h>

#include "FunctionsText/MatchGuards.hpp"
#include "FunctionsText/RegexCache.hpp"
#include "FunctionsText/TextFunctions.hpp"

namespace FunctionsText::TextFunctions {

namespace {

using Args = std::span<const Value>;

// Match positions are UTF-16 offsets, so the callers convert the text once and cut their results
// from that same converted string.
icu::UnicodeString toICU(const std::string& s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string fromICU(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// A group that took no part gives empty text. Otherwise the end offset is turned into a length:
// the range (3, 7) takes 4 units from offset 3.
std::string piece(const icu::UnicodeString& text,
                  const std::optional<std::pair<std::size_t, std::size_t>>& r) {
    if (!r) return {};
    return fromICU(
        icu::UnicodeString(text, static_cast<int32_t>(r->first), static_cast<int32_t>(r->second - r->first)));
}

// The expression of the pattern argument with the case-sensitivity argument at `caseIndex`.
Eval<std::shared_ptr<const Regex>> expression(Args args, std::size_t patternIndex, std::size_t caseIndex) {
    auto pattern = args[patternIndex].str();
    if (!pattern) return std::unexpected(pattern.error());
    unsigned options = 0;
    // An absent argument leaves matching case-sensitive. The number is truncated first, so 1.9
    // counts as 1 and -0.5 as 0, while 2 is refused.
    if (caseIndex < args.size()) {
        auto n = args[caseIndex].num();
        if (!n) return std::unexpected(n.error());
        const double t = std::trunc(*n);
        if (t == 1)
            options = Regex::caseInsensitive;
        else if (t != 0)
            return std::unexpected(CellError::value);
    }
    auto regex = RegexCache::shared().regex(*pattern, options);
    // The cache answers null for a pattern that does not compile, which becomes the cell error
    // `value`.
    if (!regex) return std::unexpected(CellError::value);
    return regex;
}

Eval<Value> regexTest(EvalContext& ctx, Args args) {
    auto text = args[0].str();
    if (!text) return std::unexpected(text.error());
    auto regex = expression(args, 1, 2);
    if (!regex) return std::unexpected(regex.error());
    const icu::UnicodeString t = toICU(*text);
    MatchGuard guard = evaluationGuard(ctx);
    auto m = (*regex)->firstMatch(t, 0, static_cast<std::size_t>(t.length()), guard);
    if (!m) return std::unexpected(matchError(m.error()));
    // `m` itself holds a value even without a match; the inner optional tells whether one was
    // found.
    return Value::boolean(m->has_value());
}

// Mode 0 gives the first match, mode 1 a column of all matches and mode 2 a row of the first
// match's groups. Arguments are checked in the order text, mode, case, pattern syntax, and the
// first failure is the result. Finding nothing is `na`.
Eval<Value> regexExtract(EvalContext& ctx, Args args) {
    auto text = args[0].str();
    if (!text) return std::unexpected(text.error());
    int mode = 0;
    if (args.size() > 2) {
        auto n = args[2].num();
        if (!n) return std::unexpected(n.error());
        const double t = std::trunc(*n);
        if (t != 0 && t != 1 && t != 2) return std::unexpected(CellError::value);
        mode = static_cast<int>(t);
    }
    auto regex = expression(args, 1, 3);
    if (!regex) return std::unexpected(regex.error());
    const icu::UnicodeString t = toICU(*text);
    MatchGuard guard = evaluationGuard(ctx);
    if (mode == 1) {
        auto all = (*regex)->allMatches(t, guard);
        if (!all) return std::unexpected(matchError(all.error()));
        if (all->empty()) return std::unexpected(CellError::na);
        // A single match is returned as plain text, not as an array of one item.
        if (all->size() == 1) return Value::text(piece(t, all->front().ranges[0]));
        std::vector<Value> items;
        items.reserve(all->size());
        for (const RegexMatch& m : *all) items.push_back(Value::text(piece(t, m.ranges[0])));
        return Value::array(ArrayValue::fromColumn(std::move(items)));
    }
    // Modes 0 and 2 both need just the first match, so the search stops there.
    auto first = (*regex)->firstMatch(t, 0, static_cast<std::size_t>(t.length()), guard);
    if (!first) return std::unexpected(matchError(first.error()));
    if (!*first) return std::unexpected(CellError::na);
    const RegexMatch& m = **first;
    if (mode == 0) return Value::text(piece(t, m.ranges[0]));
    // Index 0 is the whole match, so fewer than 2 ranges means that the pattern has no groups.
    if (m.ranges.size() < 2) return std::unexpected(CellError::na);
    if (m.ranges.size() == 2) return Value::text(piece(t, m.ranges[1]));
    std::vector<Value> items;
    // A group that took no part still yields an empty item, which keeps each group in its own
    // column.
    for (std::size_t g = 1; g < m.ranges.size(); ++g) items.push_back(Value::text(piece(t, m.ranges[g])));
    return Value::array(ArrayValue::fromRow(std::move(items)));
}

// Occurrence 0 replaces all matches, a positive number counts from the left starting at 1, and a
// negative one counts from the end. A malformed template and a result that is too long both give
// `value`; running out of budget gives `budgetError`.
Eval<Value> regexReplace(EvalContext& ctx, Args args) {
    auto text = args[0].str();
    if (!text) return std::unexpected(text.error());
    auto replacement = args[2].str();
    if (!replacement) return std::unexpected(replacement.error());
    std::int64_t occurrence = 0;
    if (args.size() > 3) {
        auto n = args[3].integer();
        if (!n) return std::unexpected(n.error());
        occurrence = *n;
    }
    auto regex = expression(args, 1, 4);
    if (!regex) return std::unexpected(regex.error());
    const icu::UnicodeString t = toICU(*text);
    const icu::UnicodeString tmpl = toICU(*replacement);
    MatchGuard guard = evaluationGuard(ctx);
    icu::UnicodeString result;
    if (occurrence == 0) {
        auto r = (*regex)->replaceAll(t, tmpl, maxTextLength, guard);
        if (!r) return std::unexpected(matchError(r.error()));
        if (!*r) return std::unexpected(CellError::value);
        result = std::move(**r);
    } else {
        std::size_t index = 0;
        if (occurrence > 0) {
            index = static_cast<std::size_t>(occurrence - 1);
        } else {
            // Counting from the end needs the total, so the text is searched once to count and
            // again to replace. Both passes draw on the formula's shared budget through the same
            // guard.
            auto all = (*regex)->allMatches(t, guard);
            if (!all) return std::unexpected(matchError(all.error()));
            const auto fromEnd = static_cast<std::uint64_t>(-occurrence);
            // With 4 matches, -1 gives index 3 and -4 gives index 0, while -5 points before the
            // first match and returns the text unchanged.
            if (fromEnd > all->size()) return Value::text(*text);
            index = all->size() - static_cast<std::size_t>(fromEnd);
        }
        auto r = (*regex)->replaceOne(t, tmpl, index, guard);
        if (!r) return std::unexpected(matchError(r.error()));
        result = std::move(*r);
    }
    // `replaceOne` takes no length limit, so its result is measured here, in UTF-16 units.
    // `replaceAll` has already applied the same limit.
    if (static_cast<std::size_t>(result.length()) > maxTextLength) return std::unexpected(CellError::value);
    return Value::text(fromICU(result));
}

}  // namespace

// The functions read their required arguments without a bounds test and compare `args.size()` only
// for optional ones, so they rely on the minimum arities given here.
void registerRegex(FunctionRegistry& registry) {
    registry.scalar("REGEXTEST", Arity(2, 3), FunctionCategory::text,
                    "REGEXTEST(text, pattern, [case_sensitivity])",
                    "TRUE when a regular expression matches any part of the text.", false, regexTest);
    registry.scalar(
        "REGEXEXTRACT", Arity(2, 4), FunctionCategory::text,
        "REGEXEXTRACT(text, pattern, [return_mode], [case_sensitivity])",
        "Text matching a regular expression: first match (0), all matches (1) or capture groups (2).", false,
        regexExtract);
    registry.scalar("REGEXREPLACE", Arity(3, 5), FunctionCategory::text,
                    "REGEXREPLACE(text, pattern, replacement, [occurrence], [case_sensitivity])",
                    "Replaces text matching a regular expression ($1 refers to a capture group).", false,
                    regexReplace);
}

}  // namespace FunctionsText::TextFunctions
