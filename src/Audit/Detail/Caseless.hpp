#pragma once

// Case-insensitive comparison and search without locale: both texts are case-folded and brought to one
// canonical form, so canonically equivalent texts compare equal, and ordering is by code point (the byte
// order of UTF-8). Asterisks and question marks are ordinary characters.

#include <string>
#include <string_view>

#include "Platform/Text/Unicode.hpp"

namespace Audit::Detail {

inline std::string caselessKey(std::string_view text) {
    if (Platform::isASCII(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return Platform::toNFC(Platform::caseFold(text));
}

// -1, 0 or 1.
inline int caselessCompare(std::string_view a, std::string_view b) {
    const int c = caselessKey(a).compare(caselessKey(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace Audit::Detail
