#pragma once

// Small text helpers that the OOXML reader and writer share: bounded excerpts for messages and attribute
// values, and the ASCII case folding that part, defined and function names compare under.

#include <cstddef>
#include <string>
#include <string_view>

namespace DiduzIO::XLSXDetail {

/// The first `n` user characters (Unicode scalars) of a UTF-8 text, never splitting a sequence.
inline std::string firstScalars(std::string_view s, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    return std::string(s.substr(0, i));
}

/// The text with "A" to "Z" lower-cased and every other byte as it stands.
inline std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

/// The text with "a" to "z" upper-cased and every other byte as it stands.
inline std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace DiduzIO::XLSXDetail
