/*
 * Converts text between UTF-8 and the other encodings, and ties each encoding to its stored name
 * and byte-order mark. UTF-8 input is checked or repaired through Platform::UTF8 and latin1 is
 * decoded by hand; the remaining conversions open two ICU converters and run them through
 * convertAll. Text that cannot be converted comes back as an empty optional. The conversions
 * neither strip nor add a mark, so callers handle it themselves. Converters are opened for one
 * call and closed on return, so calls share no state.
 */
#include "DiduzIO/TextEncoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <vector>

#include "Platform/Text/UTF8.hpp"

namespace DiduzIO::TextEncodings {

std::string_view rawValue(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::utf8:
            return "utf8";
        case TextEncoding::utf8BOM:
            return "utf8BOM";
        case TextEncoding::utf16LE:
            return "utf16LE";
        case TextEncoding::utf16BE:
            return "utf16BE";
        case TextEncoding::windows1252:
            return "windows1252";
        case TextEncoding::latin1:
            return "latin1";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "utf8";
}

std::optional<TextEncoding> fromRawValue(std::string_view raw) {
    // The match is exact and case-sensitive: "latin1" is found, "Latin1" gives nothing.
    for (TextEncoding e : allCases)
        if (rawValue(e) == raw) return e;
    return std::nullopt;
}

std::string_view byteOrderMark(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::utf8BOM:
            return "\xEF\xBB\xBF";
        case TextEncoding::utf16LE:
            return "\xFF\xFE";
        case TextEncoding::utf16BE:
            return "\xFE\xFF";
        default:
            return "";
    }
}

namespace {

// The names with a fixed byte order keep ICU from writing a mark of its own, which plain "UTF-16"
// would do.
const char* converterName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::utf16LE:
            return "UTF-16LE";
        case TextEncoding::utf16BE:
            return "UTF-16BE";
        case TextEncoding::windows1252:
            return "windows-1252";
        case TextEncoding::latin1:
            return "ISO-8859-1";
        default:
            return "UTF-8";
    }
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU substitutes for bad input by default; a strict direction installs the stop callback, which
// turns it into an error. Returns null when the converter cannot be set up.
Converter open(TextEncoding encoding, bool strictToUnicode, bool strictFromUnicode) {
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(converterName(encoding), &status));
    if (U_FAILURE(status) || !c) return nullptr;
    if (strictToUnicode)
        ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (strictFromUnicode)
        ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // ICU calls do nothing once status holds a failure, so one check covers both callbacks.
    if (U_FAILURE(status)) return nullptr;
    return c;
}

}  // namespace

std::string repairUTF8(std::string_view bytes) {
    return Platform::UTF8::decodeLossy(bytes);
}

// Converts all of [data, data + size) from one converter's encoding to the other's through a UTF-16 pivot,
// growing the output as needed; nothing when the input cannot be converted.
static std::optional<std::string> convertAll(Converter& to, Converter& from, const char* data, size_t size) {
    std::string out;
    // A first guess, not a bound: 20 bytes of windows-1252 0x80 (the euro sign) get 56 bytes but
    // need 60, so the loop doubles the buffer to 112. The 16 keeps it non-empty for empty input.
    out.resize(size * 2 + 16);
    char* target = out.data();
    const char* source = data;
    const char* sourceLimit = source + size;
    std::vector<UChar> pivot(4096);
    // Both pivot pointers live outside the loop, so UTF-16 units still waiting there survive a
    // retry.
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    UErrorCode status = U_ZERO_ERROR;
    while (true) {
        status = U_ZERO_ERROR;
        // No reset, so a retry resumes where the last call stopped; flush is on because the source
        // is complete, which makes a sequence cut off at the end an error.
        ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, sourceLimit,
                       pivot.data(), &pivotSource, &pivotTarget, pivot.data() + pivot.size(), false, true,
                       &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // Resizing may move the buffer, so the write position is kept as an offset.
            size_t used = static_cast<size_t>(target - out.data());
            out.resize(out.size() * 2);
            target = out.data() + used;
            continue;
        }
        break;
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(target - out.data()));
    return out;
}

std::optional<std::string> toUTF8(std::span<const std::uint8_t> bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::utf8 || encoding == TextEncoding::utf8BOM) {
        std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!Platform::UTF8::isValid(s)) return std::nullopt;
        return std::string(s);
    }
    if (encoding == TextEncoding::latin1) {
        // Every byte is the code point of the same number.
        std::string out;
        out.reserve(bytes.size() + bytes.size() / 8);
        for (std::uint8_t b : bytes) {
            if (b < 0x80) {
                out.push_back(static_cast<char>(b));
            } else {
                // Two-byte UTF-8 form: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
                out.push_back(static_cast<char>(0xC0 | (b >> 6)));
                out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
            }
        }
        return out;
    }
    Converter from = open(encoding, true, true);
    Converter to = open(TextEncoding::utf8, true, true);
    if (!from || !to) return std::nullopt;
    return convertAll(to, from, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::optional<std::string> fromUTF8(std::string_view text, TextEncoding encoding, bool lossy) {
    // Repairing first keeps the strict UTF-8 converter from failing on malformed input. U+FFFD
    // lies beyond latin1, so such input still fails a strict latin1 conversion.
    std::string repaired = repairUTF8(text);
    if (encoding == TextEncoding::utf8 || encoding == TextEncoding::utf8BOM) return repaired;
    Converter from = open(TextEncoding::utf8, true, true);
    Converter to = open(encoding, false, !lossy);
    if (!from || !to) return std::nullopt;
    if (lossy) {
        UErrorCode status = U_ZERO_ERROR;
        // Only the single-byte code pages take "?", since one byte is not a whole UTF-16 unit.
        if (encoding == TextEncoding::windows1252 || encoding == TextEncoding::latin1)
            ucnv_setSubstChars(to.get(), "?", 1, &status);
    }
    return convertAll(to, from, repaired.data(), repaired.size());
}

bool canEncode(std::string_view text, TextEncoding encoding) {
    if (encoding == TextEncoding::windows1252 || encoding == TextEncoding::latin1) {
        // Pure ASCII is the same in both code pages, so the scan spares opening converters.
        bool ascii = true;
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii) return true;
        // Runs the whole strict conversion and drops the text; a converter that cannot be opened
        // also counts as false.
        return fromUTF8(text, encoding, false).has_value();
    }
    return true;
}

}  // namespace DiduzIO::TextEncodings
