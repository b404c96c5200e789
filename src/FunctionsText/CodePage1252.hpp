#pragma once

// The windows-1252 code page of CHAR and CODE: codes 1 to 127 and 160 to 255 are the Unicode characters of
// the same number; 128 to 159 the 32 characters of the table (the five unassigned positions stand for the
// control characters of the same number).

#include <array>
#include <cstdint>

namespace FunctionsText::CodePage1252 {

// The characters of codes 128 ... 159.
inline constexpr std::array<char32_t, 32> table = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The character of a code 1 ... 255.
char32_t character(int code) noexcept;
// The code of a Unicode scalar value; 63 ("?") when the code page has none.
int code(char32_t scalar) noexcept;

}  // namespace FunctionsText::CodePage1252
