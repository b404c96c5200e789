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

/// Appends the number's text: a whole number of magnitude below 9e18 as a decimal integer ("-0" for
/// negative zero); any other finite number as the shortest text that reads back as the same double, in
/// scientific form with a signed exponent of at least two digits ("1e-05", "1.5e+19") when its magnitude
/// is below 1e-4 or at least 1e16, else in plain decimals; infinities as "inf" and "-inf".
inline void appendNumber(std::string& out, double x) {
    char buf[64];
    if (x == std::trunc(x) && std::fabs(x) < 9e18) {
        if (x == 0) {
            out += std::signbit(x) ? "-0" : "0";
            return;
        }
        out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(x)).ptr);
        return;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-inf" : "inf";
        return;
    }
    const double m = std::fabs(x);
    const auto format = std::isnan(x)                 ? std::chars_format::general
                        : m < 1e-4 || m >= 1e16 ? std::chars_format::scientific
                                                      : std::chars_format::fixed;
    const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x, format);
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
