/*
 * Compiles a pattern into a list of tokens once and then tests any number of texts against it.
 * Pattern and text both pass through lowerCodePoints, so they compare without regard to case and
 * "?" takes one code point rather than one byte. The matcher is a loop that remembers only the
 * latest star to return to, so it needs no recursion.
 */
#include "FunctionsLookup/Wildcard.hpp"

#include <string>

#include "Platform/Text/Unicode.hpp"

namespace FunctionsLookup {

namespace {

std::u32string lowerCodePoints(std::string_view text) {
    std::u32string out;
    if (Platform::isASCII(text)) {
        out.reserve(text.size());
        for (char c : text) out.push_back(static_cast<char32_t>((c >= 'A' && c <= 'Z') ? c + 32 : c));
        return out;
    }
    const std::string lower = Platform::toLower(text);
    for (std::size_t i = 0; i < lower.size();) out.push_back(Platform::decodeUTF8(lower, i));
    return out;
}

}  // namespace

bool Wildcard::mayContainWildcards(std::string_view text) {
    return text.find_first_of("*?~") != std::string_view::npos;
}

Wildcard::Wildcard(std::string_view pattern) {
    const std::u32string p = lowerCodePoints(pattern);
    tokens_.reserve(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (c == U'~') {
            // A "~" at the very end has nothing to escape and stands for itself: "a~" gives the
            // literals a and ~.
            if (i + 1 < p.size()) ++i;
            tokens_.push_back({Token::Kind::literal, p[i]});
        } else if (c == U'*') {
            // A run of stars matches what one star does, so "a**b" compiles to a, any, b.
            if (tokens_.empty() || tokens_.back().kind != Token::Kind::any)
                tokens_.push_back({Token::Kind::any, 0});
            hasWildcards_ = true;
        } else if (c == U'?') {
            tokens_.push_back({Token::Kind::one, 0});
            hasWildcards_ = true;
        } else {
            tokens_.push_back({Token::Kind::literal, c});
        }
    }
}

bool Wildcard::matches(std::string_view text) const {
    const std::u32string t = lowerCodePoints(text);
    std::size_t ti = 0, pi = 0;
    bool haveStar = false;
    std::size_t starToken = 0, starText = 0;
    const std::size_t n = tokens_.size();
    while (ti < t.size()) {
        if (pi < n && tokens_[pi].kind == Token::Kind::any) {
            haveStar = true;
            starToken = pi++;
            starText = ti;
            continue;
        }
        if (pi < n && (tokens_[pi].kind == Token::Kind::one || tokens_[pi].ch == t[ti])) {
            ++pi;
            ++ti;
            continue;
        }
        if (!haveStar) return false;
        // On a mismatch, or when tokens run out before the text, the latest star takes one more
        // character. "*ab" on "aab" fails at index 1, restarts there and matches.
        pi = starToken + 1;
        ti = ++starText;
    }
    while (pi < n && tokens_[pi].kind == Token::Kind::any) ++pi;
    return pi == n;
}

}  // namespace FunctionsLookup
