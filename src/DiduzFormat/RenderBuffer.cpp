/*
 * Appends unsigned integers as zero-padded decimal text; a number longer than the width is written
 * whole.
 */
#include "DiduzFormat/RenderBuffer.hpp"

#include <charconv>

namespace DiduzFormat {

void RenderBuffer::appendPadded(std::uint64_t n, int width) {
    // A 64-bit value has at most 20 decimal digits, so to_chars cannot run out of room here.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    auto len = static_cast<int>(r.ptr - buf);
    if (width > len) bytes.append(static_cast<std::size_t>(width - len), '0');
    bytes.append(buf, static_cast<std::size_t>(len));
}

}  // namespace DiduzFormat
