#include "DiduzIO/Support/DecimalNumber.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

namespace DiduzIO::DecimalNumber {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<double> parse(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            ++digits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return std::nullopt;
    if (i < n) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        for (; i < n && isDigit(text[i]); ++i) ++exponentDigits;
        if (exponentDigits == 0 || i != n) return std::nullopt;
    }
    std::string_view body = text;
    if (body.front() == '+') body.remove_prefix(1);  // from_chars takes no leading '+'
    double value = 0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    if (result.ec != std::errc() || result.ptr != body.data() + body.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace DiduzIO::DecimalNumber
