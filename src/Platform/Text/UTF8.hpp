#pragma once

// Byte-level UTF-8 checks (RFC 3629) shared by every reader of text: the CSV, JSON, ZIP, XML and
// native readers and the number-format code. One validator for the whole code base.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform::UTF8 {

/// Length of the well-formed sequence starting at `i`, or 0 when the bytes there do not start one.
/// On failure `consumed` is the length of the maximal ill-formed prefix (at least 1).
inline size_t sequenceLength(std::string_view s, size_t i, size_t& consumed) noexcept {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    consumed = 1;
    if (c < 0x80) return 1;
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        const uint8_t d = b(i + k);
        const uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (d < l || d > h) return 0;
        consumed = k + 1;
    }
    return need + 1;
}

/// Whether the bytes are well-formed UTF-8. Runs of ASCII are skipped thirty-two bytes at a time
/// where the target has SSE2, eight at a time otherwise; both give the same answer.
bool isValid(std::string_view s) noexcept;

/// The bytes as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
inline std::string decodeLossy(std::string_view s) {
    if (isValid(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    size_t i = 0, consumed = 0;
    while (i < s.size()) {
        const size_t n = sequenceLength(s, i, consumed);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += consumed;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace detail {
/// isValid without vector instructions: the path of targets without SSE2, callable on every target
/// so that tests can hold both paths to the same answers.
bool isValidScalar(std::string_view s) noexcept;
}  // namespace detail

}  // namespace Platform::UTF8
