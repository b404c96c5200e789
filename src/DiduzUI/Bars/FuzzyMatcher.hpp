#pragma once

// Whether what the user typed into the command palette matches a candidate text, with a score for
// ranking and the matched characters for highlighting. Characters are user-perceived characters;
// both sides are folded (case, diacritical marks and width ignored, locale-independent). A greedy
// left-to-right scan that prefers the start of a word when the rest of the query still fits after it.
// Pure; any thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace DiduzUI {

namespace FuzzyMatcher {

struct Match {
    std::int64_t score = 0;
    std::vector<std::int64_t> positions;  // indexes of matched characters in the folded candidate
    friend bool operator==(const Match&, const Match&) = default;
};

std::optional<Match> match(std::string_view query, std::string_view candidate);

}  // namespace FuzzyMatcher

}  // namespace DiduzUI
