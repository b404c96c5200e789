#include "DiduzIO/Support/DecimalNumber.hpp"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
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
    if (result.ec == std::errc::result_out_of_range) {
        // Out of range is either an overflow (no value) or an underflow, which reads as zero or a
        // subnormal with the sign of the text: the C library's conversion in the C locale tells them apart.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        const std::string copy(text);
        value = strtod_l(copy.c_str(), nullptr, c);
        if (!std::isfinite(value)) return std::nullopt;
        return value;
    }
    if (result.ec != std::errc() || result.ptr != body.data() + body.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace DiduzIO::DecimalNumber
