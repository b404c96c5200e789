#pragma once

// A line-by-line comparison of two versions of a text for review: every line of either version once, in
// reading order, marked unchanged, removed or added, with its numbers in both versions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HalyxCore::CodeDiff {

// Lines per version up to which lines are matched; beyond it the old text is all removed and the new
// text all added (the table would grow with the square of the lengths).
inline constexpr std::size_t lineLimit = 2000;

enum class Kind { same, removed, added };
std::string_view rawValue(Kind k) noexcept;

struct Line {
    std::int64_t id = 0;
    Kind kind = Kind::same;
    std::string text;
    std::optional<std::int64_t> oldNumber;
    std::optional<std::int64_t> newNumber;
    friend bool operator==(const Line&, const Line&) = default;
};

struct Summary {
    std::int64_t added = 0, removed = 0, unchanged = 0;
    bool isIdentical() const noexcept { return added == 0 && removed == 0; }
    // "No differences", or "+3 −2 · 10 unchanged".
    std::string label() const;
    friend bool operator==(const Summary&, const Summary&) = default;
};

std::vector<Line> lines(std::string_view oldText, std::string_view newText);
Summary summary(const std::vector<Line>& rows);

}  // namespace HalyxCore::CodeDiff
