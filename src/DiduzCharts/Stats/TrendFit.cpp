/*
 * Text helpers for a fit's display: one shortens decimal fractions, the other writes an integer in
 * raised digits.
 */
#include "DiduzCharts/Stats/TrendFit.hpp"

#include <array>

namespace DiduzCharts {

std::string TrendFit::trimZeros(std::string_view text) {
    // Without this check the loop would eat the zeros of a whole number, turning 100 into 1.
    if (text.find('.') == std::string_view::npos) return std::string(text);
    std::string out(text);
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

std::string TrendFit::superscript(std::int64_t n) {
    static constexpr std::array<std::string_view, 10> digits{"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
    std::string out;
    for (char c : std::to_string(n)) {
        if (c == '-')
            out += "⁻";
        else
            out += digits[static_cast<std::size_t>(c - '0')];
    }
    return out;
}

}  // namespace DiduzCharts
