/*
 * Finds cell, column and row references by running one shared pattern over a copy of the text
 * whose string literals are blanked. Each match is checked against the character before it, parsed
 * into a range and given a colour slot. The copy keeps the original's length, so offsets found in
 * it also cut sheet names out of the original.
 */
#include "DiduzUI/Session/ReferenceScanner.hpp"

#include <map>
#include <memory>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Platform/Text/Unicode.hpp"

namespace DiduzUI::ReferenceScanner {

namespace {
// Group 1 is a quoted sheet name, group 2 a bare one, group 3 the reference. The closing lookahead
// keeps "LOG10(" from reading as cell LOG10.
const icu::RegexPattern& pattern() {
    static const std::unique_ptr<icu::RegexPattern> compiled = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
            R"((?:(?:'((?:[^']|'')+)'|([A-Za-z_][A-Za-z0-9_\.]*))!)?(\$?[A-Za-z]{1,3}\$?[0-9]{1,7}(?::\$?[A-Za-z]{1,3}\$?[0-9]{1,7})?|\$?[A-Za-z]{1,3}:\$?[A-Za-z]{1,3}|\$?[0-9]{1,7}:\$?[0-9]{1,7})(?![A-Za-z0-9_\(\.!]))");
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(source, 0, status));
        if (U_FAILURE(status) || !p) std::abort();  // a constant pattern: failing to compile is a build fault
        return p;
    }();
    return *compiled;
}

std::string utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}
}  // namespace

std::vector<Item> scan(std::string_view text) {
    const icu::UnicodeString original = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString masked = original;
    bool inside = false;
    // One space replaces each UTF-16 unit, so offsets stay true. A doubled quote inside a literal
    // flips the state twice and leaves it inside.
    for (int32_t i = 0; i < masked.length(); ++i) {
        if (masked[i] == u'"') inside = !inside;
        else if (inside) masked.setCharAt(i, u' ');
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern().matcher(masked, status));
    std::vector<Item> out;
    if (U_FAILURE(status)) return out;
    std::map<std::string, std::int64_t> colors;
    while (m->find(status) && U_SUCCESS(status)) {
        const int32_t start = m->start(status), end = m->end(status);
        const int32_t refStart = m->start(3, status);
        // The pattern guards only the end of a match. In "ABCD1" it finds "BCD1", which is dropped
        // here because "A" precedes it.
        if (refStart > 0 && start > 0) {
            const char16_t before = masked[start - 1];
            if (!U16_IS_SURROGATE(before) && (u_isalnum(before) || before == u'.' || before == u'_')) continue;
        }
        const std::string ref = utf8(m->group(3, status));
        auto range = DiduzCore::RangeRef::fromA1(ref);
        if (!range) continue;
        std::optional<std::string> sheet;
        if (m->start(1, status) >= 0) {
            icu::UnicodeString name = original.tempSubStringBetween(m->start(1, status), m->end(1, status));
            name.findAndReplace(u"''", u"'");
            sheet = utf8(name);
        } else if (m->start(2, status) >= 0) {
            sheet = utf8(original.tempSubStringBetween(m->start(2, status), m->end(2, status)));
        }
        // Sheet names differing only in case share a slot. The map's size is taken before the
        // insertion, so new keys get 0, 1, 2, and a repeated key keeps its first number.
        const std::string key = (sheet ? Platform::toUpper(*sheet) : std::string()) + "!" + range->a1();
        auto [it, fresh] = colors.try_emplace(key, static_cast<std::int64_t>(colors.size()));
        out.push_back(Item{sheet, *range, start, end - start, it->second});
    }
    return out;
}

}  // namespace DiduzUI::ReferenceScanner
