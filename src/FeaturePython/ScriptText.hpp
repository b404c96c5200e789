#pragma once

// A script's exact text against the text an editor shows. Qt's text document turns CR LF, CR, U+2028 and
// U+2029 into its own line breaks, and invisible or bidirectional characters (U+202A..202E, U+2066..2069,
// U+200B..200F, U+061C and the other format characters) make what a reader sees differ from what runs. So
// the editor is given a display text instead: the script's own line terminator becomes LF, and every other
// break character and every invisible character becomes a visible marker of the same UTF-16 length. The
// line-ending style and the original units of the markers are kept, so the exact script text comes back
// for comparing and saving, whatever the user edited around them.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace FeaturePython::ScriptText {

enum class LineEnding : std::uint8_t { lf, crlf, cr };

// The line ending a script is written with: CR LF when it has CR LF pairs and no LF of its own, CR when its
// only breaks are lone CRs, LF otherwise (also for a text without breaks).
LineEnding detectLineEnding(std::u16string_view text);

// What a unit of a script is, for display.
enum class Hidden : std::uint8_t {
    none,
    lineSeparator,  // a lone CR where the line ending is not CR, U+0085, U+2028 or U+2029
    bidi,           // U+202A..202E, U+2066..2069, U+200E, U+200F, U+061C
    invisible,      // every other format (Cf) character: zero-width spaces and joiners, U+FEFF, tags, ...
};

// The kind of the code point that starts at `text[i]` (a surrogate pair is judged as one code point), with
// `ending` deciding whether a lone CR is a line break.
Hidden classify(std::u16string_view text, std::size_t i, LineEnding ending);

// The visible stand-in of one hidden unit: "␍" for CR, "␤" for U+2028 and U+0085, "¶" for U+2029, "⇄" for a
// bidirectional control, "◌" for any other invisible unit (each unit of a surrogate pair gets one).
char16_t markerFor(Hidden kind, char16_t original);

struct Marker {
    std::size_t position = 0;  // in the display text
    char16_t original = 0;
    Hidden kind = Hidden::none;
    friend bool operator==(const Marker&, const Marker&) = default;
};

struct Display {
    std::u16string text;           // LF line breaks and markers
    LineEnding ending = LineEnding::lf;
    std::vector<Marker> markers;   // ascending positions
};

// The display form of a script.
Display toDisplay(std::u16string_view script);
// The script back from a display text: every LF becomes `ending`'s terminator, and the unit at each marker
// position whose unit is still that marker's stand-in becomes the original. `markers` are the display
// positions of the markers now (the editor tracks them across edits), in any order.
std::u16string fromDisplay(std::u16string_view display, LineEnding ending, const std::vector<Marker>& markers);

// The counts a reviewer is warned of.
struct HiddenCounts {
    std::size_t lineSeparators = 0;  // lone CRs (unless the script ends its lines with CR), U+0085, U+2028, U+2029
    std::size_t invisible = 0;       // bidirectional and other invisible characters, counted by code point
    std::size_t bidi = 0;            // of which bidirectional controls
};
HiddenCounts countHidden(std::u16string_view script);

}  // namespace FeaturePython::ScriptText
