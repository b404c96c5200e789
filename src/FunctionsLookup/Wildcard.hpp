#pragma once

// A lookup wildcard pattern: "*" matches any run of characters, "?" exactly one, "~" makes the next character
// literal. Matching ignores letter case and covers the whole text.

#include <cstdint>
#include <string_view>
#include <vector>

namespace FunctionsLookup {

class Wildcard {
  public:
    struct Token {
        enum class Kind : std::uint8_t { literal, any, one };
        Kind kind = Kind::literal;
        char32_t ch = 0;  // for literals (lower-cased)
    };

    explicit Wildcard(std::string_view pattern);

    // Whether the text's bytes contain "*", "?" or "~" (only such keys are compiled).
    static bool mayContainWildcards(std::string_view text);

    bool matches(std::string_view text) const;

    const std::vector<Token>& tokens() const { return tokens_; }
    bool hasWildcards() const { return hasWildcards_; }

  private:
    std::vector<Token> tokens_;
    bool hasWildcards_ = false;
};

}  // namespace FunctionsLookup
