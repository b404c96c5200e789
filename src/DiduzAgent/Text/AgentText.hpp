#pragma once

// Small pure helpers of the agent's tools, timeline, gate and context: one-line texts, A1 boxes, the
// numbers found in texts and command inputs, and the bridge between the two JSON trees (the command
// engine's and the model layer's). Every function may be called from any thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "DiduzCommands/Core/JSONValue.hpp"
#include "HalyxCore/Domain/JSONValue.hpp"

namespace DiduzAgent {

namespace SafeText {
// The text on one line (control and white-space characters as single spaces, runs collapsed, ends trimmed),
// at most `max` user-perceived characters; a cut text ends in "…".
std::string oneLine(std::string_view text, std::int64_t max);
// The first `count` user-perceived characters (the whole text when it is shorter).
std::string prefix(std::string_view text, std::size_t count);
// Compact JSON with sorted keys, and the line and paragraph separators escaped so a line reader never
// splits it.
std::string json(const DiduzCommands::JSONValue& value);
}  // namespace SafeText

// A rectangle of cells, zero-based and inclusive. Whole rows or columns have an open far bound.
struct A1Box {
    static constexpr std::int64_t open = 4611686018427387903;  // 2^62 - 1
    std::int64_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;

    // "B2", "A1:C3", "B", "3:5", "B2:5" (with "$" and either case); nothing for anything else.
    static std::optional<A1Box> parse(std::string_view text);
    // (row, column) of one cell: 1 to 3 letters and a row of at least 1; nothing otherwise.
    static std::optional<std::pair<std::int64_t, std::int64_t>> cell(std::string_view text);
    // Bijective base 26: 0 is A, 26 is AA; empty for a negative index.
    static std::string columnName(std::int64_t index);
    std::string a1() const;
    bool contains(std::int64_t row, std::int64_t col) const { return r0 <= row && row <= r1 && c0 <= col && col <= c1; }

    friend bool operator==(const A1Box&, const A1Box&) = default;
};

namespace NumberTokens {
using TokenSet = std::set<std::string, std::less<>>;
// The comparable text of a number: an integer below 1e15 in magnitude in decimal, otherwise "%.10g";
// nothing for a non-finite value.
std::optional<std::string> token(double value);
// The numbers of the first 400,000 UTF-16 units of a text (digit groups, decimal commas, signs and
// percentages read several ways), stopping once the set holds `limit` tokens.
TokenSet extract(std::string_view text, std::size_t limit);
// Adds the numbers of a command input: numbers, and strings of at most 40 characters that hold one number.
void extract(const DiduzCommands::JSONValue& value, TokenSet& into);
}  // namespace NumberTokens

namespace JSONBridge {
// Same shape; a non-finite number becomes null.
DiduzCommands::JSONValue commandJSON(const HalyxCore::JSONValue& model);
HalyxCore::JSONValue modelJSON(const DiduzCommands::JSONValue& value);
}  // namespace JSONBridge

}  // namespace DiduzAgent
