/*
 * Converts whole numbers to Roman numerals and back through one pair of parallel symbol and value
 * tables. Writing works down the decimal places from thousands to ones, while reading scans the
 * text from right to left and adds or subtracts each symbol.
 */
#include "FunctionsNumeric/RomanNumerals.hpp"

#include <array>

namespace FunctionsNumeric::RomanNumerals {

using DiduzCore::CellError;

namespace {
// Same index, same symbol in both tables, in descending value. Even indexes hold powers of ten and
// odd ones the fives, which roman relies on when it steps by 2 * s.
constexpr std::array<char, 7> chars = {'M', 'D', 'C', 'L', 'X', 'V', 'I'};
constexpr std::array<std::int64_t, 7> values = {1000, 500, 100, 50, 10, 5, 1};

bool isBlankChar(char c) {
    return c == ' ' || c == '\t';
}
}  // namespace

std::string roman(std::int64_t n, int form) {
    std::string out;
    for (int s = 0; s < 4; ++s) {
        const int p = 2 * s;
        const std::int64_t unit = values[static_cast<std::size_t>(p)];
        const std::int64_t q = n / unit;
        const std::int64_t r = q % 5;
        if (r != 4) {
            if (q > 4) out.push_back(chars[static_cast<std::size_t>(p - 1)]);
            out.append(static_cast<std::size_t>(r), chars[static_cast<std::size_t>(p)]);
            n %= unit;
            continue;
        }
        // A digit 4 is written against the five symbol at p - 1, a digit 9 against the ten symbol
        // at p - 2.
        const int k = q == 4 ? p - 1 : p - 2;
        int i = p;
        if (s != 3 && form > 0) {
            const std::int64_t target = values[static_cast<std::size_t>(k)];
            int j = 0;
            for (;;) {
                // Moves to a smaller subtracted symbol while the pair still does not exceed n, at
                // most form times. For 499, form 0 starts with CD, form 1 with LD and form 4
                // reaches ID.
                if (n < target - values[static_cast<std::size_t>(i + 1)]) break;
                ++i;
                ++j;
                if (j >= form || i > 5) break;
            }
        }
        out.push_back(chars[static_cast<std::size_t>(i)]);
        out.push_back(chars[static_cast<std::size_t>(k)]);
        // What the pair left unwritten goes to the next places: 499 after LD leaves 49.
        n = n + values[static_cast<std::size_t>(i)] - values[static_cast<std::size_t>(k)];
    }
    return out;
}

std::expected<double, CellError> arabic(std::string_view text) {
    while (!text.empty() && isBlankChar(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlankChar(text.back())) text.remove_suffix(1);
    // Characters are counted as bytes here; a non-ASCII character is never a symbol and fails anyway.
    if (text.size() >= 256) return std::unexpected(CellError::value);
    if (text.empty()) return 0.0;
    bool negative = false;
    if (text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
        if (text.empty()) return std::unexpected(CellError::value);
    }
    std::int64_t total = 0, largest = 0;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        char c = *it;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        std::int64_t v = 0;
        for (std::size_t k = 0; k < chars.size(); ++k)
            if (chars[k] == c) v = values[k];
        if (v == 0) return std::unexpected(CellError::value);
        // A symbol below the largest one to its right is subtracted: LDVLIV runs 5, 4, 54, 49,
        // 549, 499.
        if (v < largest) {
            total -= v;
        } else {
            largest = v;
            total += v;
        }
    }
    return static_cast<double>(negative ? -total : total);
}

}  // namespace FunctionsNumeric::RomanNumerals
