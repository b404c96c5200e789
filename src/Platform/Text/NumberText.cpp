/*
 * Converts doubles and 64-bit integers to text and back without consulting the locale. The
 * formatters write into buffers sized for their longest output. The parsers strip the sign, check
 * the syntax themselves, let std::from_chars read the unsigned rest and then put the sign back.
 * Text that is malformed or too large yields an empty optional, not an exception.
 */
#include "Platform/Text/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace Platform {

namespace {
void upperInPlace(std::string& s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
}
}  // namespace

std::string formatDouble(double x, char conversion, int precision) {
    const bool upper = conversion == 'F' || conversion == 'E' || conversion == 'G';
    if (precision < 0) precision = 6;
    // Handled apart so that the sign comes from signbit, which also works for NaN, where a
    // comparison with zero would be false.
    if (std::isnan(x) || std::isinf(x)) {
        std::string s = std::signbit(x) ? "-" : "";
        s += std::isnan(x) ? "nan" : "inf";
        if (upper) upperInPlace(s);
        return s;
    }
    std::chars_format fmt;
    switch (conversion) {
        case 'f':
        case 'F':
            fmt = std::chars_format::fixed;
            break;
        case 'e':
        case 'E':
            fmt = std::chars_format::scientific;
            break;
        default:
            fmt = std::chars_format::general;
            // As in printf, %g counts significant digits and treats a precision of 0 as 1.
            if (precision == 0) precision = 1;
            break;
    }
    // Fixed notation of 1.8e308 with 30 decimals needs about 340 characters.
    std::string out(400 + static_cast<std::size_t>(precision), '\0');
    auto res = std::to_chars(out.data(), out.data() + out.size(), x, fmt, precision);
    if (res.ec != std::errc()) return {};
    out.resize(static_cast<std::size_t>(res.ptr - out.data()));
    // to_chars writes a lower-case exponent, so 1500 with 'E' and precision 2 goes from "1.50e+03"
    // to "1.50E+03".
    if (upper) upperInPlace(out);
    return out;
}

std::string shortestDouble(double x) {
    // The shortest form needs at most 24 characters: a sign, 17 digits, a point and an exponent
    // such as "e-308". The call therefore cannot run out of room, and its error code is not
    // checked.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, res.ptr);
}

std::string formatInt(std::int64_t x) {
    // The longest value, -9223372036854775808, takes 20 characters.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, res.ptr);
}

std::optional<double> parseDouble(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    // from_chars does not accept a leading "+", so the sign is removed here. A second sign, as in
    // "+-1", then fails the digit check below.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // Validate the grammar ourselves so that from_chars sees only plain decimal literals.
    std::size_t i = 0;
    std::size_t intDigits = 0;
    std::size_t fracDigits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++intDigits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++fracDigits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (intDigits + fracDigits == 0) return std::nullopt;
    const std::size_t mantissaEnd = i;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;

    double value = 0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (res.ptr != body.data() + body.size()) return std::nullopt;
    // from_chars reports overflow and underflow with the same error and leaves value untouched, so
    // the literal itself has to tell which one occurred.
    if (res.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the decimal magnitude of the literal.
        std::int64_t firstSignificant = 0;  // position of the first non-zero digit relative to the point
        bool found = false;
        // pos becomes the power of ten of each digit in turn: "123" starts at 3 and its first
        // digit gets 2, while in "0.001" the 1 gets -3.
        std::int64_t pos = static_cast<std::int64_t>(intDigits);
        for (std::size_t k = 0; k < mantissaEnd; ++k) {
            char ch = body[k];
            if (ch == '.') continue;
            --pos;
            if (ch != '0') {
                firstSignificant = pos;
                found = true;
                break;
            }
        }
        if (!found) {
            value = 0;
        } else {
            std::int64_t exponent = 0;
            if (mantissaEnd < body.size()) {
                std::string_view e = body.substr(mantissaEnd + 1);
                bool eneg = false;
                if (!e.empty() && (e.front() == '+' || e.front() == '-')) {
                    eneg = e.front() == '-';
                    e.remove_prefix(1);
                }
                for (char ch : e) {
                    // Digits stop being added once the exponent reaches 100000000. It thus stays
                    // below 1000000000 and cannot overflow, however long the digit string is.
                    if (exponent < 100000000) exponent = exponent * 10 + (ch - '0');
                }
                if (eneg) exponent = -exponent;
            }
            // Out-of-range literals lie far from 1, so the sign of the sum decides: "0.001e400"
            // gives -3 + 400 = 397, an overflow, and "123e-400" gives 2 - 400 = -398, which reads
            // as zero.
            if (firstSignificant + exponent > 0) return std::nullopt;  // overflow
            value = 0;                                                 // underflow
        }
    } else if (res.ec != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    // Negating at the end keeps the sign of zero, so "-0" and a negative underflow give -0.0.
    return negative ? -value : value;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty() || body.front() < '0' || body.front() > '9') return std::nullopt;
    // Read as unsigned because the magnitude of INT64_MIN, 2^63, does not fit in a signed 64-bit
    // integer.
    std::uint64_t magnitude = 0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    if (res.ec != std::errc() || res.ptr != body.data() + body.size()) return std::nullopt;
    if (negative) {
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        // The subtraction is done in unsigned arithmetic, where wrapping is defined: for 2^63 it
        // gives 2^63 again, which converts to INT64_MIN. Negating a signed value would overflow
        // there.
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace Platform
