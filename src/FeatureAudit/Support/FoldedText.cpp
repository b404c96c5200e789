/*
 * Folds texts for comparison, with a short path for ASCII and Unicode folding for the rest. Both
 * sides of a comparison must go through the same function.
 */
#include "FeatureAudit/Support/FoldedText.hpp"

#include "Platform/Text/Unicode.hpp"

namespace FeatureAudit::FoldedText {

namespace {

bool combining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

}  // namespace

std::string caseless(std::string_view text) {
    if (Platform::isASCII(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Composing after the fold makes "é" equal whether it came as one code point or as "e" plus an
    // accent.
    return Platform::toNFC(Platform::caseFold(text));
}

std::string searchable(std::string_view text) {
    if (Platform::isASCII(text)) return caseless(text);
    const std::string decomposed = Platform::toNFD(Platform::caseFold(text));
    std::string out;
    // decodeUTF8 moves i past the character it reads. "Zürich" folds and decomposes to "zu",
    // U+0308, "rich", and losing the mark gives "zurich".
    for (std::size_t i = 0; i < decomposed.size();) {
        const char32_t c = Platform::decodeUTF8(decomposed, i);
        if (!combining(c)) Platform::appendUTF8(out, c);
    }
    return out;
}

}  // namespace FeatureAudit::FoldedText
