/*
 * Turns a double into General text, picking plain or scientific notation by the decimal exponent
 * and rounding further when a width is given. render reduces the number to a Sig without trailing
 * zeros and builds the full text first. If that is too wide, it tries a rounded fixed form, then a
 * rounded scientific one, and ends with hashes. Widths count characters, not bytes, as the
 * separator may take several bytes.
 */
#include "DiduzFormat/GeneralFormat.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "DiduzFormat/DecimalDigits.hpp"
#include "DiduzFormat/Detail/TextUtil.hpp"

namespace DiduzFormat::GeneralFormat {

namespace {

void appendDigit(std::string& out, const Sig& s, long long pos) {
    out.push_back(pos >= 0 && pos < s.count ? static_cast<char>('0' + s.digits[static_cast<std::size_t>(pos)])
                                            : '0');
}

// `s` has no trailing zero digits. The text is sized first and written in place.
std::string fixedTrimmed(const Sig& s, bool negative, std::string_view sep) {
    if (s.count == 0) return "0";
    const long long e = s.exponent;
    const long long intLen = e >= 0 ? e + 1 : 1;
    // Digits 125 with exponent 0 are 1.25 and need 3 - 1 - 0 = 2 decimals; with exponent -3 they
    // are 0.00125 and need 2 zeros plus 3 digits.
    const long long fracDigits = e >= 0 ? std::max<long long>(s.count - 1 - e, 0) : (-e - 1) + s.count;
    const std::size_t len = static_cast<std::size_t>((negative ? 1 : 0) + intLen) +
                            (fracDigits > 0 ? sep.size() + static_cast<std::size_t>(fracDigits) : 0);
    std::string out(len, '0');
    char* p = out.data();
    if (negative) *p++ = '-';
    auto digit = [&](long long pos) {
        return pos >= 0 && pos < s.count ? static_cast<char>('0' + s.digits[static_cast<std::size_t>(pos)])
                                         : '0';
    };
    if (e >= 0) {
        for (long long pos = 0; pos <= e; ++pos) *p++ = digit(pos);
    } else {
        *p++ = '0';
    }
    if (fracDigits > 0) {
        p = std::copy(sep.begin(), sep.end(), p);
        if (e < 0) p += -e - 1;  // leading zeros, already in place
        for (long long pos = (e >= 0 ? e + 1 : 0); pos < s.count; ++pos) *p++ = digit(pos);
    }
    return out;
}

std::string fixed(const Sig& in, bool negative, std::string_view sep) {
    return fixedTrimmed(in.withoutTrailingZeros(), negative, sep);
}

std::string scientific(const Sig& in, bool negative, std::string_view sep) {
    Sig s = in.withoutTrailingZeros();
    std::string out;
    if (negative) out.push_back('-');
    if (s.count == 0) {
        out.push_back('0');
    } else {
        appendDigit(out, s, 0);
        if (s.count > 1) {
            out.append(sep);
            for (int p = 1; p < s.count; ++p) appendDigit(out, s, p);
        }
    }
    out.push_back('E');
    int e = s.count == 0 ? in.exponent : s.exponent;
    out.push_back(e >= 0 ? '+' : '-');
    int a = std::abs(e);
    // The exponent has at least two digits; expLen in render counts on this.
    if (a < 10) out.push_back('0');
    char buf[12];
    auto r = std::to_chars(buf, buf + sizeof buf, a);
    out.append(buf, r.ptr);
    return out;
}

int decimalDigitCount(int v) {
    v = std::abs(v);
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

long long chars(std::string_view s) {
    return static_cast<long long>(detail::characterCount(s));
}

std::string hashes(int maxChars) {
    return std::string(static_cast<std::size_t>(std::max(maxChars, 1)), '#');
}

}  // namespace

std::string render(double x, std::optional<int> maxChars, std::string_view sep) {
    // Negative zero equals 0 and so loses its sign, while NaN passes on to the next test. Neither
    // text is held to maxChars.
    if (x == 0) return "0";
    if (!std::isfinite(x)) return "#NUM!";
    const bool negative = x < 0;
    const Sig sig = Sig::of(std::fabs(x)).withoutTrailingZeros();
    const int e = sig.exponent;
    std::string full =
        (e >= -9 && e <= 14) ? fixedTrimmed(sig, negative, sep) : scientific(sig, negative, sep);
    if (!maxChars) return full;
    const int width = *maxChars;
    if (chars(full) <= width) return full;

    const long long avail = static_cast<long long>(width) - (negative ? 1 : 0);
    const long long s = chars(sep);

    if (e >= 0) {
        const long long intDigits = static_cast<long long>(e) + 1;
        if (avail >= intDigits) {
            // 123.456 in width 6 keeps 3 + (6 - 3 - 1) = 5 digits and gives 123.46. The result is
            // still measured, because rounding can carry: 99.9 in width 2 becomes 100, which no
            // longer fits.
            long long n = intDigits + std::max(avail - intDigits - s, 0LL);
            Sig r = sig.rounded(static_cast<int>(std::min<long long>(n, Sig::capacity)));
            std::string t = fixed(r, negative, sep);
            if (chars(t) <= width) return t;
        }
    } else {
        const long long room = avail - 1 - s;
        // There is no room for a decimal, so the value rounds to a whole number: 0.567 in width 2
        // gives 1. A negative value that rounds to zero drops its sign.
        if (room <= 0 && avail > 0) {
            if (e == -1 && sig.count > 0 && sig.digits[0] >= 5) return negative ? "-1" : "1";
            return "0";
        }
        if (room > 0 && (e >= -4 || room >= static_cast<long long>(sig.count) - 1 - e)) {
            // Leading zeros use up room: 0.012345 in width 6 has room 4 and keeps -2 + 4 + 1 = 3
            // digits, giving 0.0123. The count can drop to zero or below, and a rounding that
            // leaves no digits goes on to scientific notation.
            long long n = static_cast<long long>(e) + room + 1;
            n = std::max<long long>(std::min<long long>(n, Sig::capacity), -1);
            Sig r = sig.rounded(static_cast<int>(n));
            if (r.count > 0) {
                std::string t = fixed(r, negative, sep);
                if (chars(t) <= width) return t;
            }
        }
    }

    // Scientific notation within the width.
    Sig current = sig;
    int changes = 0;
    while (true) {
        const long long expLen = 2 + std::max(2, decimalDigitCount(current.exponent));
        const long long m = avail - expLen;
        if (m <= 0) return hashes(width);
        // A separator is worth its place only with a digit on both sides; otherwise the mantissa
        // is a single digit.
        const long long k = m >= s + 2 ? m - s : 1;
        Sig r = current.rounded(static_cast<int>(std::min<long long>(k, Sig::capacity)));
        // A carry can lengthen the exponent, so the room is worked out again. 9.99E+99 in width 5
        // has room for one digit and rounds to 1E+100, whose exponent part alone fills the width,
        // so hashes result.
        if (r.exponent != current.exponent) {
            if (++changes >= 3) return hashes(width);
            current = r;
            continue;
        }
        std::string t = scientific(r, negative, sep);
        if (chars(t) <= width) return t;
        return hashes(width);
    }
}

}  // namespace DiduzFormat::GeneralFormat
