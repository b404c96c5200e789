/*
 * Rounds to decimal digits in two stages. round scales the magnitude by a power of ten and settles
 * clear cases in binary arithmetic; when the fraction lies close to a boundary, or the scale is
 * too large, slow decides on the decimal text instead. The snapped functions absorb division noise
 * in a quotient before taking its ceiling or floor.
 */
#include "FunctionsNumeric/Rounding.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "FunctionsNumeric/MathKit.hpp"

namespace FunctionsNumeric::Rounding {

using DiduzCore::CellError;

namespace {

// Powers 10^0 to 10^22, built on first use. These are all exact in a double, so scaling by one
// adds only a single rounding error.
const std::array<double, 23>& powers() {
    static const std::array<double, 23> table = [] {
        std::array<double, 23> t{};
        double p = 1;
        for (double& e : t) {
            e = p;
            p *= 10;
        }
        return t;
    }();
    return table;
}

// sigma x digits x 10^q, by parsing the decimal text; 0 when it does not parse.
double fromDigits(double sigma, const std::string& digits, int q) {
    std::string text = digits + "e" + std::to_string(q);
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc()) return 0;
    return sigma * v;
}

// The decimal path: decides on the 15-significant-digit form of x.
double slow(double x, int d, Mode mode) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 14);
    if (res.ec != std::errc()) return x;
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    auto epos = text.find('e');
    if (epos == std::string_view::npos) return x;
    std::string_view expText = text.substr(epos + 1);
    if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
    int e = 0;
    auto er = std::from_chars(expText.data(), expText.data() + expText.size(), e);
    if (er.ec != std::errc() || er.ptr != expText.data() + expText.size()) return x;
    std::string D;
    for (char c : text.substr(0, epos))
        if (c >= '0' && c <= '9') D.push_back(c);
    if (D.size() != 15) return x;
    // Index in D of the last digit to keep. For 1.005 and d = 2, e is 0 and t is 2, so "100" is
    // kept and the next digit, 5, makes it 101 x 10^-2.
    const long t = static_cast<long>(e) + d;
    if (t >= 15) return x;
    const double sigma = x < 0 ? -1 : 1;
    if (t == 14) return fromDigits(sigma, D, e - 14);
    // The rounding place lies left of the first digit, so the result is either zero or one unit of
    // that place. With d = 0, 0.5 has t = -1 and a first digit of 5, which gives 1 in nearest
    // mode.
    if (t < 0) {
        switch (mode) {
            case Mode::up:
                return fromDigits(sigma, "1", -d);
            case Mode::down:
                return 0;
            case Mode::nearest:
                return (t == -1 && D[0] >= '5') ? fromDigits(sigma, "1", -d) : 0;
        }
        return 0;
    }
    const auto ti = static_cast<std::size_t>(t);
    std::string kept = D.substr(0, ti + 1);
    bool increment = false;
    switch (mode) {
        case Mode::nearest:
            increment = D[ti + 1] >= '5';
            break;
        case Mode::up:
            for (std::size_t k = ti + 1; k < 15; ++k)
                if (D[k] != '0') increment = true;
            break;
        case Mode::down:
            break;
    }
    if (increment) {
        std::size_t k = kept.size();
        bool carry = true;
        while (carry && k > 0) {
            --k;
            if (kept[k] == '9') {
                kept[k] = '0';
            } else {
                ++kept[k];
                carry = false;
            }
        }
        // All kept digits were nines: 9.995 to two digits turns 999 into 1000. The exponent stays
        // e - t, because the last digit keeps its place.
        if (carry) kept.insert(kept.begin(), '1');
    }
    return fromDigits(sigma, kept, static_cast<int>(e - t));
}

}  // namespace

std::expected<int, CellError> digits(double v) {
    if (!std::isfinite(v)) return std::unexpected(CellError::num);
    double t = std::trunc(v);
    // Clamping comes before the cast, since converting an out-of-range double to int is undefined.
    if (t < -400) t = -400;
    if (t > 400) t = 400;
    return static_cast<int>(t);
}

double round(double x, int d, Mode mode) {
    if (x == 0 || !std::isfinite(x)) return x;
    if (std::abs(d) > 22) return slow(x, d, mode);
    const double e = powers()[static_cast<std::size_t>(std::abs(d))];
    const double s = d >= 0 ? std::fabs(x * e) : std::fabs(x / e);
    // An overflowing product also lands here as infinity, and slow then works from the unscaled x.
    if (s >= 1e15) return slow(x, d, mode);
    double g = std::floor(s);
    const double f = s - g;
    if (f != 0) {
        // The tolerance grows with s, so from about 5e9 on any nonzero fraction takes the decimal
        // path. 1.005 * 100 comes out just below 100.5 and would round to 1.00 without this
        // detour.
        const double tol = s <= 1 ? 1e-10 : s * 1e-10;
        switch (mode) {
            case Mode::nearest:
                if (std::fabs(f - 0.5) <= tol) return slow(x, d, mode);
                if (f > 0.5) g += 1;
                break;
            case Mode::up:
                if (f <= tol || 1 - f <= tol) return slow(x, d, mode);
                g += 1;
                break;
            case Mode::down:
                if (f <= tol || 1 - f <= tol) return slow(x, d, mode);
                break;
        }
    }
    g = std::copysign(g, x);
    // Divides by the exact power for positive d, because a factor such as 0.01 is itself inexact.
    return d >= 0 ? g / e : g * e;
}

double snappedCeil(double q) {
    double r = MathKit::roundHalfAway(q);
    // The tolerance is relative to r, so nothing but zero itself snaps to zero. A quotient of
    // 3.0000000000000004 gives 3 here, where a plain ceiling gives 4.
    if (std::fabs(q - r) <= std::fabs(r) * 1e-14) return r;
    return std::ceil(q);
}

double snappedFloor(double q) {
    double r = MathKit::roundHalfAway(q);
    if (std::fabs(q - r) <= std::fabs(r) * 1e-14) return r;
    return std::floor(q);
}

}  // namespace FunctionsNumeric::Rounding
