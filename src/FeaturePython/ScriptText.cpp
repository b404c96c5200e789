/*
 * Converts a script between its exact UTF-16 text and a display text whose line breaks are LF and
 * whose hidden characters are visible markers. toDisplay and countHidden call detectLineEnding
 * first, because classify needs its answer to tell a line break from a stray CR. toDisplay records
 * the original unit of each marker, and fromDisplay needs that list and the same ending to rebuild
 * the script. Nothing is kept between calls.
 */
#include "FeaturePython/ScriptText.hpp"

#include <algorithm>
#include <array>

namespace FeaturePython::ScriptText {

namespace {

constexpr bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

struct Span {
    char32_t first, last;
};
// The format characters (general category Cf) outside the bidirectional controls, which the editor would
// draw as nothing or as a shaping hint.
constexpr std::array formatCharacters = {
    Span{0x00AD, 0x00AD},   Span{0x0600, 0x0605},   Span{0x06DD, 0x06DD},   Span{0x070F, 0x070F},
    Span{0x0890, 0x0891},   Span{0x08E2, 0x08E2},   Span{0x180E, 0x180E},   Span{0x200B, 0x200D},
    Span{0x2060, 0x2064},   Span{0x206A, 0x206F},   Span{0xFEFF, 0xFEFF},   Span{0xFFF9, 0xFFFB},
    Span{0x110BD, 0x110BD}, Span{0x110CD, 0x110CD}, Span{0x13430, 0x1343F}, Span{0x1BCA0, 0x1BCA3},
    Span{0x1D173, 0x1D17A}, Span{0xE0001, 0xE0001}, Span{0xE0020, 0xE007F}};

// These ranges and formatCharacters do not overlap, so the order of the two tests in classify does
// not change the result.
constexpr bool isBidiControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}
bool isFormat(char32_t c) {
    return std::any_of(formatCharacters.begin(), formatCharacters.end(),
                       [c](const Span& s) { return c >= s.first && c <= s.last; });
}

}  // namespace

LineEnding detectLineEnding(std::u16string_view text) {
    std::size_t crlf = 0, lf = 0, cr = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++crlf;
                ++i;
            } else {
                ++cr;
            }
        } else if (text[i] == u'\n') {
            ++lf;
        }
    }
    // A lone LF rules out CR LF, since fromDisplay writes every LF back as one and the same
    // terminator. The text "a\r\nb\nc" has crlf 1 and lf 1, so it counts as LF and its CR is shown
    // as a marker.
    if (crlf > 0 && lf == 0) return LineEnding::crlf;
    if (cr > 0 && lf == 0 && crlf == 0) return LineEnding::cr;
    return LineEnding::lf;
}

Hidden classify(std::u16string_view text, std::size_t i, LineEnding ending) {
    const char16_t c = text[i];
    if (c == u'\r') {
        const bool pair = i + 1 < text.size() && text[i + 1] == u'\n';
        if (ending == LineEnding::cr || (ending == LineEnding::crlf && pair)) return Hidden::none;
        return Hidden::lineSeparator;
    }
    if (c == 0x85 || c == 0x2028 || c == 0x2029) return Hidden::lineSeparator;
    char32_t cp = c;
    // Joins a surrogate pair before the range tests: DB40 DC01 gives 0x10000 + (0x340 << 10) + 1 =
    // 0xE0001, a format character. An unpaired surrogate is tested as it stands and matches no
    // range.
    if (isHigh(c) && i + 1 < text.size() && isLow(text[i + 1]))
        cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
    if (isBidiControl(cp)) return Hidden::bidi;
    if (isFormat(cp)) return Hidden::invisible;
    return Hidden::none;
}

char16_t markerFor(Hidden kind, char16_t original) {
    switch (kind) {
        case Hidden::none: return original;
        case Hidden::lineSeparator: return original == u'\r' ? u'\u240D' : original == 0x2029 ? u'\u00B6' : u'\u2424';
        case Hidden::bidi: return u'\u21C4';
        case Hidden::invisible: return u'\u25CC';
    }
    return original;
}

Display toDisplay(std::u16string_view script) {
    Display out;
    out.ending = detectLineEnding(script);
    out.text.reserve(script.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char16_t c = script[i];
        // Only the CR of a pair is dropped; the LF after it is added on the next turn. Display
        // positions therefore fall behind script positions by one for each pair.
        if (c == u'\r' && out.ending == LineEnding::crlf && i + 1 < script.size() && script[i + 1] == u'\n') continue;
        if (c == u'\r' && out.ending == LineEnding::cr) {
            out.text.push_back(u'\n');
            continue;
        }
        const Hidden kind = classify(script, i, out.ending);
        // An ordinary surrogate pair passes here one unit at a time, as its low half alone is also
        // classified as none.
        if (kind == Hidden::none) {
            out.text.push_back(c);
            continue;
        }
        // A hidden code point outside the first plane takes two markers, one per unit, so lengths stay.
        const std::size_t units = isHigh(c) && i + 1 < script.size() && isLow(script[i + 1]) ? 2 : 1;
        for (std::size_t k = 0; k < units; ++k) {
            // The position is taken before the push, so it is the index of the marker itself.
            out.markers.push_back({out.text.size(), script[i + k], kind});
            out.text.push_back(markerFor(kind, script[i + k]));
        }
        i += units - 1;
    }
    return out;
}

std::u16string fromDisplay(std::u16string_view display, LineEnding ending, const std::vector<Marker>& markers) {
    std::u16string text(display);
    // Markers are put back before line breaks are expanded, because their positions count display
    // units. The comparison with markerFor leaves alone a position where the user has typed
    // something else, and a position past the end is ignored.
    for (const auto& marker : markers)
        if (marker.position < text.size() && text[marker.position] == markerFor(marker.kind, marker.original))
            text[marker.position] = marker.original;
    if (ending == LineEnding::lf) return text;
    std::u16string out;
    // CR LF output grows by one unit per line break; the extra sixteenth is only an estimate, and
    // the string still grows if there are more.
    out.reserve(text.size() + (ending == LineEnding::crlf ? text.size() / 16 : 0));
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every LF of the display is a line break: no marker stands for an LF.
        if (text[i] == u'\n') {
            if (ending == LineEnding::crlf) out += u"\r\n";
            else out.push_back(u'\r');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

HiddenCounts countHidden(std::u16string_view script) {
    HiddenCounts counts;
    const LineEnding ending = detectLineEnding(script);
    for (std::size_t i = 0; i < script.size(); ++i) {
        switch (classify(script, i, ending)) {
            case Hidden::none: break;
            case Hidden::lineSeparator: ++counts.lineSeparators; break;
            // Falls through so that a bidirectional control is counted in both totals, which keeps
            // bidi a subset of invisible.
            case Hidden::bidi: ++counts.bidi; [[fallthrough]];
            case Hidden::invisible:
                ++counts.invisible;
                if (isHigh(script[i]) && i + 1 < script.size() && isLow(script[i + 1])) ++i;
                break;
        }
    }
    return counts;
}

}  // namespace FeaturePython::ScriptText
