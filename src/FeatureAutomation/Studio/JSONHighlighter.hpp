#pragma once

// The colours of JSON text as the studio shows API traffic: one forward scan by character classes that
// never parses for meaning and never fails, so invalid JSON is coloured by the same rules. Each token
// (a string, a number, true/false/null) and each stretch of plain text between tokens becomes one run. A
// text longer than 120,000 user-perceived characters is scanned up to that many and gets a marker (a line
// feed and "…") after them, which bounds both the scan and what the view is handed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace FeatureAutomation {

struct JSONRun {
    enum class Tone : std::uint8_t {
        plain,    // braces, brackets, commas, colons, white space, stray letters: the secondary text colour
        key,      // a string followed (past spaces) by a colon: the accent text colour
        value,    // any other string: the primary text colour
        number,   // the secondary accent colour
        literal,  // true, false, null: the warning colour
        marker,   // the cut marker: the tertiary text colour
    };
    std::size_t begin = 0, end = 0;  // byte offsets into HighlightedJSON::text
    Tone tone = Tone::plain;
    friend bool operator==(const JSONRun&, const JSONRun&) = default;
};

struct HighlightedJSON {
    std::string text;  // what is shown: the scanned text, with the marker when it was cut
    std::vector<JSONRun> runs;
    bool truncated = false;
};

inline constexpr std::size_t maxHighlightedCharacters = 120'000;

HighlightedJSON highlightJSON(std::string_view text);

}  // namespace FeatureAutomation
