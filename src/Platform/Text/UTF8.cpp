#include "Platform/Text/UTF8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

namespace Platform::UTF8 {

namespace {

// Most text is ASCII, so the validator spends its time skipping runs of bytes below 0x80; only the
// bytes from the first one above start a sequence to check.
template <bool Vector>
bool validate(std::string_view bytes) noexcept {
    const size_t n = bytes.size();
    size_t i = 0, consumed = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Skip ASCII thirty-two, then eight bytes at a time.
        if constexpr (Vector) {
            while (i + 32 <= n) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i + 16));
                if (_mm_movemask_epi8(_mm_or_si128(a, b))) break;
                i += 32;
            }
        }
#endif
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, bytes.data() + i, 8);
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (n - i < 8) {
            // A tail of fewer than eight bytes, as a short text is all tail: one padded word tells
            // whether it is ASCII to the end.
            std::uint64_t w = 0;
            std::memcpy(&w, bytes.data() + i, n - i);
            if (!(w & 0x8080808080808080ULL)) return true;
        }
        if (i >= n) break;
        if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t len = sequenceLength(bytes, i, consumed);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace

bool isValid(std::string_view s) noexcept {
    return validate<true>(s);
}

bool detail::isValidScalar(std::string_view s) noexcept {
    return validate<false>(s);
}

}  // namespace Platform::UTF8
