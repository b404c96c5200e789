/*
 * Matches a query against a candidate character by character and scores the hit for ranking.
 * characters() cuts both texts into graphemes and folds each one; match() then walks the query
 * once, taking one candidate position per query character in rising order. Nothing is shared
 * between calls.
 */
#include "DiduzUI/Bars/FuzzyMatcher.hpp"

#include <algorithm>
#include <string>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace DiduzUI::FuzzyMatcher {

namespace {

// One grapheme. The folded text may hold several code points, but it is compared as a unit: "ß"
// folds to "ss" and is still one Char.
struct Char {
    icu::UnicodeString folded;
    bool letterOrNumber = false;
    bool whitespace = false;
};

// Folds one character: compatibility decomposition (width variants), marks removed, case folded,
// composed again so that canonically equivalent characters compare equal.
icu::UnicodeString fold(const icu::UnicodeString& grapheme) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return grapheme;
    icu::UnicodeString decomposed = nfkd->normalize(grapheme, status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 cp = decomposed.char32At(i);
        // Only non-spacing marks go: "É" decomposes to E and an accent, loses the accent and folds
        // to "e".
        if (u_charType(cp) != U_NON_SPACING_MARK) stripped.append(cp);
        // Code points outside the basic plane take two UTF-16 units, so the step depends on the
        // code point.
        i += U16_LENGTH(cp);
    }
    if (stripped.isEmpty()) stripped = decomposed;  // a lone mark stays itself
    stripped.foldCase();
    icu::UnicodeString out = nfc->normalize(stripped, status);
    return U_FAILURE(status) ? stripped : out;
}

std::vector<Char> characters(std::string_view text) {
    std::vector<Char> out;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return out;
    it->setText(u);
    for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        const icu::UnicodeString g = u.tempSubStringBetween(start, end);
        const UChar32 first = g.char32At(0);
        Char c;
        c.folded = fold(g);
        // The first code point decides for the whole grapheme, so a letter with combining marks
        // still counts as a letter.
        c.letterOrNumber = u_hasBinaryProperty(first, UCHAR_ALPHABETIC) ||
                           u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        c.whitespace = u_hasBinaryProperty(first, UCHAR_WHITE_SPACE);
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

std::optional<Match> match(std::string_view queryText, std::string_view candidateText) {
    std::vector<Char> q = characters(queryText);
    std::erase_if(q, [](const Char& c) { return c.whitespace; });
    const auto n = static_cast<std::int64_t>(q.size());
    // A query that is empty or all whitespace matches every candidate, with score 0 and no
    // positions.
    if (n == 0) return Match{};
    const std::vector<Char> c = characters(candidateText);
    const auto m = static_cast<std::int64_t>(c.size());
    auto insideWord = [&](std::int64_t i) { return i > 0 && c[static_cast<std::size_t>(i - 1)].letterOrNumber; };
    auto same = [&](std::int64_t i, std::int64_t k) {
        return c[static_cast<std::size_t>(i)].folded == q[static_cast<std::size_t>(k)].folded;
    };
    // Starting at -2 keeps a first hit at index 0 from counting as adjacent to a previous one.
    std::int64_t next = 0, prev = -2, score = 0, scattered = 0;
    Match result;
    for (std::int64_t k = 0; k < n; ++k) {
        std::int64_t i = next;
        while (i < m && !same(i, k)) ++i;
        if (i >= m) return std::nullopt;
        // The hit lies inside a word and does not continue a run, so look for the same character
        // at a later word start.
        if (i != prev + 1 && insideWord(i)) {
            std::int64_t j = i + 1;
            while (j < m && !(same(j, k) && !insideWord(j))) ++j;
            if (j < m) {
                // Jump to that word start only if the remaining query characters still occur in
                // order after it; otherwise the jump could lose a match the nearer hit allows.
                std::int64_t kk = k + 1;
                for (std::int64_t t = j + 1; t < m && kk < n; ++t)
                    if (same(t, kk)) ++kk;
                if (kk == n) i = j;
            }
        }
        score += 10;
        if (i == prev + 1) score += 14;
        if (!insideWord(i)) score += 12;
        if (i == 0) score += 8;
        if (i != prev + 1 && insideWord(i)) ++scattered;
        result.positions.push_back(i);
        prev = i;
        next = i + 1;
    }
    // Rejects hits strewn through words: of three characters one may be scattered, two are too
    // many. Queries of one or two characters are exempt.
    if (n >= 3 && 2 * scattered >= n) return std::nullopt;
    score -= std::min<std::int64_t>(m, 60) / 4;
    score -= result.positions.front();
    result.score = score;
    return result;
}

}  // namespace DiduzUI::FuzzyMatcher
