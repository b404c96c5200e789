#pragma once

// Small helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace ZelkFuzz {

// The input as a span, with the first byte (when there is one) split off as option bits so that one
// corpus covers several modes of a reader.
struct Input {
    std::uint8_t options = 0;
    std::span<const std::uint8_t> rest;

    Input(const std::uint8_t* data, std::size_t size) {
        std::span<const std::uint8_t> all(data, size);
        if (!all.empty()) {
            options = all[0];
            rest = all.subspan(1);
        }
    }
    bool bit(int n) const { return (options >> n) & 1; }
    std::string_view text() const { return {reinterpret_cast<const char*>(rest.data()), rest.size()}; }
};

// Stops the run on a broken invariant, so that the fuzzer keeps the input.
[[noreturn]] inline void brokenInvariant(const char* what) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
}

}  // namespace ZelkFuzz
