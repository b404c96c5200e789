#pragma once

// Trimming of Unicode space separators (category Zs) and tabs at both ends; line breaks stay.

#include <string_view>

#include <unicode/uchar.h>

#include "Platform/Text/Unicode.hpp"

namespace Audit::Detail {

inline bool isTrimmedSpace(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

inline std::string_view trimUnicodeSpaces(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isTrimmedSpace(Platform::decodeUTF8(text, next))) break;
        begin = next;
    }
    std::size_t end = begin;  // one past the last scalar that is not a space
    for (std::size_t i = begin; i < text.size();) {
        std::size_t next = i;
        const char32_t c = Platform::decodeUTF8(text, next);
        if (!isTrimmedSpace(c)) end = next;
        i = next;
    }
    return text.substr(begin, end - begin);
}

}  // namespace Audit::Detail
