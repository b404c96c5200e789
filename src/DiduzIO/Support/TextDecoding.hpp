#pragma once

// The text of a CSV, TSV or JSON file as UTF-8: the encoding as forced or as detected (byte-order
// marks, a UTF-16 heuristic, strict UTF-8, Windows-1252), shared by the text readers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "DiduzIO/TextEncoding.hpp"

namespace DiduzIO::TextDecoding {

struct Decoded {
    std::string text;  // UTF-8
    TextEncoding encoding;
    bool replaced = false;  // ill-formed bytes were replaced with U+FFFD
    bool utf32 = false;     // read as UTF-32 after its mark (reported as utf8: written back as UTF-8)
};

// The bytes as UTF-8 in a forced encoding or the detected one (marks, UTF-32 and UTF-16 marks, the
// UTF-16 heuristic, strict UTF-8, Windows-1252). Throws DiduzIOError.corrupted(part "text") when transcoding fails.
Decoded decode(std::span<const std::uint8_t> data, std::optional<TextEncoding> forced);

// The text of a file's bytes, as decode() decides it.
struct Text {
    std::string_view text;  // into the bytes when read in place, otherwise into the Decoded given
    bool inPlace;           // the bytes (after a UTF-8 mark) are the text
};
// Valid UTF-8 (the common case) is read in place; everything else is decoded into `decoded`, which
// must outlive the text. `decoded` keeps its encoding (utf8) when the bytes are read in place.
// Throws what decode() throws.
Text text(std::span<const std::uint8_t> data, std::optional<TextEncoding> forced, Decoded& decoded);

}  // namespace DiduzIO::TextDecoding
