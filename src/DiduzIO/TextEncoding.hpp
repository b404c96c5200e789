#pragma once

// The text encodings read and written by the text formats, and transcoding between them and UTF-8.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace DiduzIO {

enum class TextEncoding : std::uint8_t { utf8, utf8BOM, utf16LE, utf16BE, windows1252, latin1 };

namespace TextEncodings {

inline constexpr std::array<TextEncoding, 6> allCases{TextEncoding::utf8,        TextEncoding::utf8BOM,
                                                      TextEncoding::utf16LE,     TextEncoding::utf16BE,
                                                      TextEncoding::windows1252, TextEncoding::latin1};

std::string_view rawValue(TextEncoding encoding);
std::optional<TextEncoding> fromRawValue(std::string_view raw);
// The byte-order mark written before the text (empty for utf8, windows1252 and latin1).
std::string_view byteOrderMark(TextEncoding encoding);

// Strict conversion of bytes in a non-UTF-8 encoding (utf16LE, utf16BE, windows1252, latin1) to UTF-8;
// none when a byte sequence has no character in the encoding. The bytes must not hold a mark.
std::optional<std::string> toUTF8(std::span<const std::uint8_t> bytes, TextEncoding encoding);

// UTF-8 text in the encoding, without a byte-order mark. Strict: none when a character has no
// equivalent; lossy: such characters become the encoding's substitute ("?" for the code pages,
// U+FFFD for UTF-16). Invalid UTF-8 input is repaired with U+FFFD first.
std::optional<std::string> fromUTF8(std::string_view text, TextEncoding encoding, bool lossy);

// Whether every character of the UTF-8 text exists in the encoding.
bool canEncode(std::string_view text, TextEncoding encoding);

// Replaces each ill-formed UTF-8 sequence with U+FFFD (maximal subparts, as ICU does).
std::string repairUTF8(std::string_view bytes);

}  // namespace TextEncodings

inline std::string_view toString(TextEncoding encoding) {
    return TextEncodings::rawValue(encoding);
}

}  // namespace DiduzIO
