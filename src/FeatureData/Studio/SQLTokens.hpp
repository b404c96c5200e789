#pragma once

// The tokens the SQL editor colours: keywords, strings, numbers, comments and quoted identifiers, found
// in one pass over the UTF-16 units of the text (the positions the text widget counts in). Unquoted
// names that are not keywords give no token.

#include <cstdint>
#include <string_view>
#include <vector>

namespace FeatureData {

enum class SQLToken { keyword, string, number, comment, identifier };

struct SQLTokenRange {
    std::int64_t location = 0, length = 0;  // in UTF-16 units
    SQLToken token = SQLToken::keyword;
    friend bool operator==(const SQLTokenRange&, const SQLTokenRange&) = default;
};

namespace SQLHighlighter {
// Whether the upper-case word is one of the 85 keywords coloured.
bool isKeyword(std::u16string_view upper);
// The tokens in text order, not overlapping.
std::vector<SQLTokenRange> tokens(std::u16string_view text);
}  // namespace SQLHighlighter

}  // namespace FeatureData
