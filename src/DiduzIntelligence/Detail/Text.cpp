/*
 * Measures, cuts, trims and rewrites UTF-8 text without splitting what a reader sees as one
 * character. Counting and cutting work on grapheme clusters with a shortcut for plain ASCII, while
 * trimming and caseless replacement decode to scalars, work on those and encode the result again.
 * The functions keep no state, and clip relies on length and prefix counting in the same way.
 */
#include "DiduzIntelligence/Detail/Text.hpp"

#include <unicode/uchar.h>

#include "Platform/Text/Unicode.hpp"

namespace DiduzIntelligence::Detail {

namespace {
// ASCII without carriage returns has one character per byte (a CR LF pair is one character).
bool simple(std::string_view text) { return Platform::isASCII(text) && text.find('\r') == std::string_view::npos; }
}  // namespace

std::size_t length(std::string_view text) { return simple(text) ? text.size() : Platform::graphemeCount(text); }

std::string prefix(std::string_view text, std::size_t n) {
    // In plain ASCII a byte offset is a character offset, and substr accepts an n beyond the end.
    if (simple(text)) return std::string(text.substr(0, n));
    const auto bounds = Platform::graphemeBoundaries(text);
    // The boundaries include both the start and the end of the text, so there is one more of them
    // than there are characters, and bounds[n] is the byte offset just after the first n.
    if (bounds.size() - 1 <= n) return std::string(text);
    return std::string(text.substr(0, bounds[n]));
}

std::string clip(std::string_view text, std::int64_t n) {
    // For "abcdef", n = 6 returns it whole, n = 4 gives "abc…" and n = 1 gives "…" alone. The
    // ellipsis counts as one of the n characters.
    if (static_cast<std::int64_t>(length(text)) <= n && n >= 1) return std::string(text);
    if (n <= 1) return "…";
    return prefix(text, static_cast<std::size_t>(n - 1)) + "…";
}

// Line breaks are control characters and not space separators, which is why trim leaves them in
// place.
bool isSpaceSeparatorOrTab(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }

// Wider than the decimal digits: fractions and Roman numeral characters have a numeric value too.
bool isNumeric(char32_t c) { return u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE; }

std::u32string scalars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out.push_back(Platform::decodeUTF8(text, i));
    return out;
}

std::string utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) Platform::appendUTF8(out, c);
    return out;
}

namespace {
// The second loop stops at a, so a text made up entirely of trimmed characters ends as an empty
// string.
template <class Pred>
std::string trimBy(std::string_view text, Pred pred) {
    const std::u32string s = scalars(text);
    std::size_t a = 0, b = s.size();
    while (a < b && pred(s[a])) ++a;
    while (b > a && pred(s[b - 1])) --b;
    return utf8(std::u32string_view(s).substr(a, b - a));
}
}  // namespace

std::string trim(std::string_view text) { return trimBy(text, isSpaceSeparatorOrTab); }

std::string trimFully(std::string_view text) {
    return trimBy(text, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) || c == U'\t'; });
}

std::string escapeBars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '|') out += "\\|";
        else out.push_back(c);
    }
    return out;
}

// Scans from left to right without overlaps, and inserted text is not searched again, so a
// replacement that contains the search text cannot loop.
std::string replaceCaseless(std::string_view text, std::string_view from, std::string_view to) {
    const std::u32string s = scalars(text), f = scalars(from);
    // An empty search text would match everywhere without advancing, so the text is returned
    // unchanged.
    if (f.empty() || s.size() < f.size()) return std::string(text);
    std::u32string out;
    const std::u32string t = scalars(to);
    for (std::size_t i = 0; i < s.size();) {
        bool match = i + f.size() <= s.size();
        // Folding maps one scalar to one scalar, so both sides keep their length and "ß" does not
        // match "ss".
        for (std::size_t k = 0; match && k < f.size(); ++k)
            match = u_foldCase(static_cast<UChar32>(s[i + k]), U_FOLD_CASE_DEFAULT) ==
                    u_foldCase(static_cast<UChar32>(f[k]), U_FOLD_CASE_DEFAULT);
        if (match) {
            out += t;
            i += f.size();
        } else {
            out.push_back(s[i++]);
        }
    }
    return utf8(out);
}

}  // namespace DiduzIntelligence::Detail
