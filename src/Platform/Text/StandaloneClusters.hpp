#pragma once

// A shortcut past full grapheme segmentation for text whose every character is a cluster of its own.

#include <cstddef>
#include <optional>
#include <string_view>

namespace Platform {

// The grapheme clusters of a text whose characters each stand alone, as printable ASCII characters do
// (cluster-break class Other or Control, not a pictograph): every character is a cluster, except that a
// carriage return and a line feed form one. A text that ends inside a character ends with that part as a
// cluster of its own, as the full segmentation makes it. Empty when any other character (a combining
// mark, a joiner, a Hangul syllable, a regional indicator, a pictograph, an invalid sequence) occurs: the
// caller then segments in full (graphemeBoundaries). Costs one decode per character, without ICU's break
// iterator.
struct StandaloneClusters {
    std::size_t count = 0;
    std::size_t lastStart = 0;  // byte offset of the last cluster (0 for the empty text)
};
std::optional<StandaloneClusters> standaloneGraphemeClusters(std::string_view text) noexcept;

}  // namespace Platform
