#pragma once

// Unicode helpers over UTF-8 text (ICU underneath), each with an ASCII fast path.
// Invalid UTF-8 sequences are treated as U+FFFD by the ICU paths.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// True when every byte is below 0x80.
bool isASCII(std::string_view text) noexcept;

// ASCII lower-casing of eight bytes at once (every byte below 0x80): the bytes "A" to "Z" get 0x20 added.
inline std::uint64_t asciiLower8(std::uint64_t w) noexcept {
    constexpr std::uint64_t high = 0x8080808080808080ull;
    const std::uint64_t atLeastA = w + 0x3F3F3F3F3F3F3F3Full;  // high bit set from 0x41 up
    const std::uint64_t aboveZ = w + 0x2525252525252525ull;    // high bit set from 0x5B up
    return w | (((atLeastA & ~aboveZ) & high) >> 2);
}

// Whether the text holds one of the words (each a byte string). A search every match of which holds one of
// its literal words can pass over text that holds none: in ASCII text the case-insensitive match of an ASCII
// literal is ASCII, so lower-cased ASCII text is compared with lower-case words; other text is searched.
template <class Words>
bool holdsAnyWord(std::string_view text, const Words& words) noexcept {
    for (const auto& word : words)
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

// Number of UTF-16 code units the text takes.
std::size_t utf16Length(std::string_view text) noexcept;
// UTF-16 offset of a byte offset (clamped to the text; a byte inside a sequence counts from its start).
std::size_t utf16OffsetOfByte(std::string_view text, std::size_t byteOffset) noexcept;
// Byte offset of a UTF-16 offset (clamped to the text; an offset inside a surrogate pair moves to the
// start of the character).
std::size_t byteOffsetOfUTF16(std::string_view text, std::size_t utf16Offset) noexcept;
// Number of Unicode scalar values.
std::size_t codePointCount(std::string_view text) noexcept;

// Number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// Byte offsets at which the grapheme clusters start, followed by text.size() (so {0} for the empty text).
std::vector<std::size_t> graphemeBoundaries(std::string_view text);
// Byte length of the first `count` grapheme clusters: text.size() when the text has no more than that. Stops
// scanning there, so a cap on a long text costs the length of the cap.
std::size_t graphemePrefixLength(std::string_view text, std::size_t count);
// The first grapheme cluster of the text (empty for the empty text).
std::string_view firstGrapheme(std::string_view text);

// Locale-independent full case folding.
std::string caseFold(std::string_view text);
// Full case mapping in the root locale.
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);

// Normalisation forms C and D.
std::string toNFC(std::string_view text);
std::string toNFD(std::string_view text);
// Whether the text is in normalisation form C already (checked on the UTF-8 bytes, without converting).
bool isNFC(std::string_view text);
// Whether both texts have the same canonical decomposition.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// Decoding and encoding single code points. decodeUTF8 reads one code point at byte offset i, advances i
// and returns U+FFFD for a malformed sequence.
char32_t decodeUTF8(std::string_view text, std::size_t& i) noexcept;
void appendUTF8(std::string& out, char32_t cp);

// UTF-8 <-> UTF-16.
std::u16string toUTF16(std::string_view text);
std::string fromUTF16(std::u16string_view text);

}  // namespace Platform
