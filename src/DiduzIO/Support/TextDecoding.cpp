/*
 * Turns a file's raw bytes into UTF-8 text. decode() follows a forced encoding if there is one;
 * otherwise it goes from byte-order marks through a count of zero bytes to strict UTF-8, with
 * Windows-1252 as the last resort. text() first looks for bytes that are already valid UTF-8 and
 * can be viewed without a copy, and leaves the rest to decode(). Ill-formed UTF-8 after a mark or
 * under a forced choice is repaired and flagged, whereas a failed transcoding throws.
 */
#include "DiduzIO/Support/TextDecoding.hpp"

#include <initializer_list>
#include <utility>

#include "DiduzIO/DiduzIOError.hpp"
#include "Platform/Text/UTF8.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO::TextDecoding {

namespace {

// Shares the memory of the bytes, so the view is good only as long as they are.
std::string_view asView(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::string transcode(std::span<const std::uint8_t> bytes, TextEncoding encoding) {
    if (auto text = TextEncodings::toUTF8(bytes, encoding)) return std::move(*text);
    // Windows-1252 leaves a few byte values undefined while Latin-1 covers all 256, hence the
    // second try. decode() still reports windows1252 in that case.
    if (encoding == TextEncoding::windows1252) {
        if (auto text = TextEncodings::toUTF8(bytes, TextEncoding::latin1)) return std::move(*text);
    }
    throw DiduzIOError::corrupted(
        "text", "the file cannot be decoded as " + std::string(TextEncodings::rawValue(encoding)));
}

bool hasPrefix(std::span<const std::uint8_t> d, std::initializer_list<std::uint8_t> mark) {
    // Tested first so that the loop cannot index past the end of a short or empty file.
    if (d.size() < mark.size()) return false;
    size_t i = 0;
    for (std::uint8_t b : mark)
        if (d[i++] != b) return false;
    return true;
}

// UTF-32 after its mark: each unit of four bytes one code point; a unit that is none (a surrogate, past
// U+10FFFF) and a cut last unit become U+FFFD.
Decoded utf32(std::span<const std::uint8_t> d, bool bigEndian) {
    Decoded out{std::string(), TextEncoding::utf8, false, true};
    // One byte per code point is exact for ASCII; other characters take two to four, and the
    // string grows.
    out.text.reserve(d.size() / 4);
    std::size_t i = 0;
    for (; i + 4 <= d.size(); i += 4) {
        // Each shifted byte is widened to unsigned 32 bits first; as a plain int, a high byte
        // shifted by 24 would run into the sign bit.
        const std::uint32_t u = bigEndian ? (std::uint32_t{d[i]} << 24 | std::uint32_t{d[i + 1]} << 16 | std::uint32_t{d[i + 2]} << 8 | d[i + 3])
                                          : (std::uint32_t{d[i + 3]} << 24 | std::uint32_t{d[i + 2]} << 16 | std::uint32_t{d[i + 1]} << 8 | d[i]);
        const bool scalar = u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
        out.replaced = out.replaced || !scalar;
        Platform::appendUTF8(out.text, scalar ? static_cast<char32_t>(u) : U'\uFFFD');
    }
    if (i < d.size()) {
        out.replaced = true;
        Platform::appendUTF8(out.text, U'\uFFFD');
    }
    return out;
}

}  // namespace

Decoded decode(std::span<const std::uint8_t> data, std::optional<TextEncoding> forced) {
    auto acceptUTF8 = [](std::span<const std::uint8_t> d) {
        std::string_view s = asView(d);
        if (Platform::UTF8::isValid(s)) return Decoded{std::string(s), TextEncoding::utf8};
        return Decoded{Platform::UTF8::decodeLossy(s), TextEncoding::utf8, true};
    };
    if (forced) {
        // Only the mark of the forced encoding itself is cut off; the 8-bit encodings strip none.
        switch (*forced) {
            case TextEncoding::utf8:
            case TextEncoding::utf8BOM:
                return acceptUTF8(hasPrefix(data, {0xEF, 0xBB, 0xBF}) ? data.subspan(3) : data);
            case TextEncoding::utf16LE:
                return {transcode(hasPrefix(data, {0xFF, 0xFE}) ? data.subspan(2) : data, *forced), *forced};
            case TextEncoding::utf16BE:
                return {transcode(hasPrefix(data, {0xFE, 0xFF}) ? data.subspan(2) : data, *forced), *forced};
            case TextEncoding::windows1252:
            case TextEncoding::latin1:
                return {transcode(data, *forced), *forced};
        }
    }
    if (hasPrefix(data, {0xEF, 0xBB, 0xBF})) return acceptUTF8(data.subspan(3));
    // Before UTF-16's: FF FE is also how UTF-32's little-endian mark begins.
    if (hasPrefix(data, {0xFF, 0xFE, 0x00, 0x00})) return utf32(data.subspan(4), false);
    if (hasPrefix(data, {0x00, 0x00, 0xFE, 0xFF})) return utf32(data.subspan(4), true);
    if (hasPrefix(data, {0xFF, 0xFE}))
        return {transcode(data.subspan(2), TextEncoding::utf16LE), TextEncoding::utf16LE};
    if (hasPrefix(data, {0xFE, 0xFF}))
        return {transcode(data.subspan(2), TextEncoding::utf16BE), TextEncoding::utf16BE};
    // An even number of bytes, so that odd and even offsets are equally represented.
    size_t sample = data.size() > 4096 ? 4096 : (data.size() & ~size_t{1});
    if (sample >= 8) {
        size_t odd = 0, even = 0;
        for (size_t i = 0; i < sample; ++i)
            if (data[i] == 0) ++((i & 1) ? odd : even);
        // ASCII characters in UTF-16LE have their zero byte at odd offsets. More than 30 % of the
        // sample must be zeros there and less than 5 % zeros at even offsets: of 100 bytes, at
        // least 31 and at most 4. Big-endian is the mirror image.
        if (10 * odd > 3 * sample && 20 * even < sample)
            return {transcode(data, TextEncoding::utf16LE), TextEncoding::utf16LE};
        if (10 * even > 3 * sample && 20 * odd < sample)
            return {transcode(data, TextEncoding::utf16BE), TextEncoding::utf16BE};
    }
    // Strict UTF-8 goes before Windows-1252, which would read the two bytes of "é" as "Ã©" without
    // complaint.
    if (Platform::UTF8::isValid(asView(data))) return {std::string(asView(data)), TextEncoding::utf8};
    return {transcode(data, TextEncoding::windows1252), TextEncoding::windows1252};
}

Text text(std::span<const std::uint8_t> data, std::optional<TextEncoding> forced, Decoded& decoded) {
    std::span<const std::uint8_t> body = data;
    const bool utf8Path = !forced || *forced == TextEncoding::utf8 || *forced == TextEncoding::utf8BOM;
    const bool bom = hasPrefix(data, {0xEF, 0xBB, 0xBF});
    if (bom && utf8Path) body = data.subspan(3);
    // FF FE also begins UTF-32's little-endian mark; the big-endian one contains FE and FF, which
    // are not valid in UTF-8 and so fail the check below.
    const bool otherMark = !bom && (hasPrefix(data, {0xFF, 0xFE}) || hasPrefix(data, {0xFE, 0xFF}));
    bool inPlace = utf8Path && (forced || !otherMark) && Platform::UTF8::isValid(asView(body));
    if (inPlace && !forced && !bom) {
        // Without a mark the UTF-16 heuristic comes first.
        size_t sample = data.size() > 4096 ? 4096 : (data.size() & ~size_t{1});
        // ASCII text in UTF-16 is also valid UTF-8, with zero bytes in between. A single zero in
        // the sample therefore hands the choice to decode(), which may still settle on UTF-8 and
        // copy.
        for (size_t i = 0; i < sample && inPlace; ++i) inPlace = data[i] != 0;
    }
    if (inPlace) return {asView(body), true};
    decoded = decode(data, forced);
    return {decoded.text, false};
}

}  // namespace DiduzIO::TextDecoding
