#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace DiduzFormat {

// The output of one rendering: UTF-8 bytes plus the position and character of the first fill.
struct RenderBuffer {
    std::string bytes;
    std::optional<std::size_t> fillOffset;
    std::optional<std::string> fillCharacter;

    // Short texts (most cells) stay in the string's inline storage; longer ones grow it.
    RenderBuffer() = default;

    void append(std::string_view s) { bytes.append(s); }
    void append(char c) { bytes.push_back(c); }
    void appendSpaces(std::size_t n) { bytes.append(n, ' '); }

    // Records the first fill only.
    void recordFill(const std::string& character) {
        if (!fillOffset) {
            fillOffset = bytes.size();
            fillCharacter = character;
        }
    }

    // Decimal digits of n, preceded by "0"s up to `width` digits.
    void appendPadded(std::uint64_t n, int width);
};

}  // namespace DiduzFormat
