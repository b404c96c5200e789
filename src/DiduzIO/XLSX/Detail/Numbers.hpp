#pragma once

// Locale-free number reading and writing for the OOXML parts.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace DiduzIO::XLSXDetail {

/// A decimal integer with an optional sign and nothing else.
inline std::optional<std::int64_t> parseInt(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

/// A decimal floating-point number with an optional sign and nothing else; finite values only.
inline std::optional<double> parseDouble(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty() || !std::isfinite(v)) return std::nullopt;
    return v;
}

/// Hexadecimal digits of an unsigned 32-bit number.
inline std::optional<std::uint32_t> parseHex32(std::string_view s) {
    std::uint32_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

/// The OOXML Boolean: true for exactly "1" and "true".
inline bool isTrue(std::string_view s) { return s == "1" || s == "true"; }

/// Rounded to 4 decimals, halves away from zero.
inline double round4(double x) { return std::round(x * 10'000.0) / 10'000.0; }

/// appendNumber() of a whole number below 2^53 whose digits are no longer than its scientific form, which
/// to_chars then gives as those digits: written as an integer, several times faster. False, nothing
/// written, for any other value (zero included, for its sign).
inline bool appendWholeNumber(std::string& out, double x) {
    if (!(std::fabs(x) < 9007199254740992.0) || x != std::trunc(x) || x == 0) return false;
    char buf[24];
    const auto n = static_cast<std::int64_t>(x);
    char* const end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    const auto length = static_cast<std::size_t>(end - buf) - (n < 0 ? 1 : 0);
    std::size_t zeros = 0;
    while (zeros < length && end[-1 - static_cast<std::ptrdiff_t>(zeros)] == '0') ++zeros;
    // The scientific form: the significant digits, a point after the first when there are more, and
    // "e+" with the exponent (below 16 here) in two digits.
    const std::size_t significant = length - zeros;
    if (length > significant + (significant > 1 ? 1 : 0) + 4) return false;
    out.append(buf, end);
    return true;
}

/// Appends the shortest text that reads back as the same double ("11", "0.1", "-0", "9.142857142857142").
inline void appendNumber(std::string& out, double x) {
    if (appendWholeNumber(out, x)) return;
    char buf[32];
    const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
    if (ec == std::errc()) out.append(buf, p);
    else out += '0';
}

/// appendNumber() as a string of its own.
inline std::string numberText(double x) {
    std::string out;
    appendNumber(out, x);
    return out;
}

inline void appendInt(std::string& out, std::int64_t x) {
    char buf[24];
    const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
    out.append(buf, p);
}

}  // namespace DiduzIO::XLSXDetail
