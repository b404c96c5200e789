#pragma once

// The delimiter search of TEXTBEFORE, TEXTAFTER and TEXTSPLIT over UTF-16 code units. In the
// case-insensitive mode a text (or delimiter) is compared by its lowercase form when lowercasing keeps its
// code-unit count, and case-sensitively otherwise, so positions found are always positions in the text.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace FunctionsText {

class DelimiterMatcher {
  public:
    using Match = std::pair<std::size_t, std::size_t>;  // [start, end)

    DelimiterMatcher(std::string_view text, const std::vector<std::string>& delimiters, bool ignoreCase);

    const std::u16string& text() const noexcept { return text_; }
    // Non-overlapping matches scanning from the left, in text order; the first listed delimiter that fits
    // at a position wins.
    std::vector<Match> matchesFromLeft() const;
    // Non-overlapping matches scanning from the right, rightmost first.
    std::vector<Match> matchesFromRight() const;

  private:
    bool occursAt(const std::u16string& delimiter, std::size_t position) const;

    std::u16string text_;
    std::u16string search_;
    std::vector<std::u16string> delimiters_;
};

}  // namespace FunctionsText
