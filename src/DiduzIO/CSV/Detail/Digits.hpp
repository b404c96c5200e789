#pragma once

// Digits and powers of ten, for the CSV reader's sniffing and field inference. Internal to the CSV
// reader.

#include <array>
#include <cstddef>
#include <cstdint>

namespace DiduzIO::detail {

inline const std::array<double, 23>& powersOfTen() {
    static const std::array<double, 23> table = [] {
        std::array<double, 23> t{};
        double v = 1;
        for (int i = 0; i < 23; ++i) {
            t[static_cast<size_t>(i)] = v;
            v *= 10;
        }
        return t;
    }();
    return table;
}

inline bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

}  // namespace DiduzIO::detail
