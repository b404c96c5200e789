/*
 * Cuts the text to the character limit, then walks the kept bytes once and splits them into
 * coloured runs. The scanner's run() finds where a token starts, string() or number() finds where
 * it ends, and token() records it after flushing the plain text before it. The runs therefore come
 * out in order, without gaps or overlaps, and cover the whole shown text.
 */
#include "FeatureAutomation/Studio/JSONHighlighter.hpp"

#include <unicode/uchar.h>

#include "Platform/Text/Unicode.hpp"

namespace FeatureAutomation {

namespace {

using Tone = JSONRun::Tone;

// Any character with a Unicode numeric type: the decimal digits and the other numerals.
bool numericAt(std::string_view text, std::size_t at, std::size_t* next = nullptr) {
    if (at >= text.size()) return false;
    std::size_t i = at;
    const char32_t c = Platform::decodeUTF8(text, i);
    // Set before the test, so it points past the character even when that is no numeral; number()
    // uses it only after a true result.
    if (next) *next = i;
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

struct Scanner {
    std::string_view text;
    std::vector<JSONRun>& runs;
    // Start of the bytes that no run covers yet. token() moves it to the end of each token, and
    // flush() turns what lies between into a plain run.
    std::size_t pending = 0;

    void flush(std::size_t to) {
        if (to > pending) runs.push_back({pending, to, Tone::plain});
    }
    void token(std::size_t begin, std::size_t end, Tone tone) {
        flush(begin);
        runs.push_back({begin, end, tone});
        pending = end;
    }
    // A string from its opening quote: up to the next quote that no backslash escapes, else the end.
    std::size_t string(std::size_t at) {
        std::size_t i = at + 1;
        while (i < text.size()) {
            // Steps over the escaped byte too, so an escaped quote does not close the string. A
            // backslash as the last byte carries i past the end, which ends the loop and gives the
            // text's size.
            if (text[i] == '\\') i += 2;
            else if (text[i] == '"') return i + 1;
            else ++i;
        }
        return text.size();
    }
    // Skips spaces only: with a line feed or a tab before the colon, the string is coloured as a
    // value.
    bool isKey(std::size_t after) const {
        while (after < text.size() && text[after] == ' ') ++after;
        return after < text.size() && text[after] == ':';
    }
    // Takes numerals and the characters . e E + - greedily without checking the grammar, so 1-2e+
    // is one token. The caller has already seen a numeral at this place or right after its minus
    // sign, so the end lies past the start and the scan moves on.
    std::size_t number(std::size_t at) const {
        std::size_t i = at + (text[at] == '-' ? 1 : 0);
        for (;;) {
            std::size_t next = i;
            if (numericAt(text, i, &next)) i = next;
            else if (i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E' || text[i] == '+' || text[i] == '-')) ++i;
            else return i;
        }
    }

    void run() {
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                const std::size_t end = std::min(string(i), text.size());
                token(i, end, isKey(end) ? Tone::key : Tone::value);
                i = end;
                continue;
            }
            if (numericAt(text, i) || (c == '-' && numericAt(text, i + 1))) {
                const std::size_t end = number(i);
                token(i, end, Tone::number);
                i = end;
                continue;
            }
            if (c == 't' || c == 'f' || c == 'n') {
                bool matched = false;
                // No word boundary is checked: in nullable, null becomes a literal and able stays
                // plain.
                for (std::string_view word : {"true", "false", "null"})
                    if (text.substr(i).starts_with(word)) {
                        token(i, i + word.size(), Tone::literal);
                        i += word.size();
                        matched = true;
                        break;
                    }
                if (matched) continue;
            }
            ++i;
        }
        flush(text.size());
    }
};

}  // namespace

HighlightedJSON highlightJSON(std::string_view text) {
    HighlightedJSON out;
    const std::size_t keep = Platform::graphemePrefixLength(text, maxHighlightedCharacters);
    out.truncated = keep < text.size();
    out.text.assign(text.substr(0, keep));
    // Scans the cut copy, so the offsets fit the text that is shown. The scanner only views that
    // string and is gone before the marker is appended, which may move its bytes. A string split
    // by the cut has no closing quote, so it runs to the cut and counts as a value.
    Scanner{out.text, out.runs}.run();
    if (out.truncated) {
        const std::size_t at = out.text.size();
        out.text += "\n\u2026";
        out.runs.push_back({at, out.text.size(), Tone::marker});
    }
    return out;
}

}  // namespace FeatureAutomation
