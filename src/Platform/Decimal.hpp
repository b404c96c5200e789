#pragma once

// Exact base-10 numbers for money amounts: up to 38 significant decimal digits, a power-of-ten exponent and
// a NaN, with the four rounding directions that money rules are written in.

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>  // std::hash
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace Platform {

// How digits that do not fit are dropped.
enum class DecimalRounding {
    plain,    // to the nearest value; a tie goes away from zero (2.5 -> 3, -2.5 -> -3)
    down,     // toward minus infinity (2.7 -> 2, -2.1 -> -3)
    up,       // toward plus infinity (2.1 -> 3, -2.7 -> -2)
    bankers,  // to the nearest value; a tie goes to the even neighbour (2.5 -> 2, 3.5 -> 4)
};

// A value coefficient x 10^exponent with a coefficient below 10^38, or NaN.
//
// Representation: every value is kept in one canonical form (no trailing zeros in the coefficient unless
// the exponent is at its maximum; zero has exponent 0 and no sign; there is no negative zero), so that the
// defaulted == and the hash see numerically equal values as equal: 1.50 and 1.5 are the same Decimal.
//
// Range: exponents kMinExponent ... kMaxExponent, so magnitudes from 10^-400 to just below 10^438. That is
// wider than a double's range (about 5e-324 to 1.8e308), so that every finite double converts exactly from
// its shortest text and a value read from a double's text never fails.
// - A result whose magnitude needs an exponent above kMaxExponent (overflow) is NaN.
// - A result below the smallest unit 10^kMinExponent loses digits gradually and ends at zero (underflow).
//
// Arithmetic: +, -, * and / are exact when the exact result has at most 38 significant digits, and are
// otherwise rounded to 38 significant digits with DecimalRounding::plain (all dropped digits count, so a
// value just above a tie is never mistaken for the tie). A NaN operand, a division by zero (0 / 0
// included) and an overflow give NaN; no operation throws or has undefined behaviour.
//
// Order: numbers compare by value. NaN equals NaN and sorts below every number, so that Decimal is a
// regular type that sorts, keys maps and hashes consistently; test isNaN() where NaN must be told apart
// (a NaN amount is "less than zero").
class Decimal {
  public:
    static constexpr int kMaxDigits = 38;
    static constexpr int kMinExponent = -400;
    static constexpr int kMaxExponent = 400;

    constexpr Decimal() noexcept = default;  // zero

    // Any integer converts exactly, implicitly, so that `amount > 0` and `total + 1` read naturally.
    // Floating-point numbers do not convert implicitly: use fromDouble, which says how.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    constexpr Decimal(T value) noexcept {  // NOLINT(google-explicit-constructor)
        coefficient_ = Coefficient(value);
        if constexpr (std::is_signed_v<T>) {
            if (value < 0) {
                negative_ = true;
                coefficient_ = Coefficient(0) - coefficient_;  // modular negation: exact for the minimum too
            }
        }
        normalise();
    }

    static constexpr Decimal nan() noexcept {
        Decimal d;
        d.nan_ = true;
        return d;
    }

    // Reads the whole text as a decimal number: an optional "+" or "-", digits with an optional "." (at
    // least one digit on either side: "5.", ".5"), and an optional exponent ("e" or "E", an optional sign,
    // at least one digit). The exact text "NaN" reads as NaN. Nothing else is accepted: no white space
    // (callers trim), no grouping, no "inf", no hexadecimal; the separator is always ".", whatever the
    // process locale. More than 38 significant digits are rounded to 38 (plain). A magnitude beyond the
    // range gives nothing; one below the smallest unit reads as zero.
    static std::optional<Decimal> fromString(std::string_view text) noexcept;

    // The value of the double's shortest round-trip text (std::to_chars), not of its binary expansion:
    // 0.1 gives exactly 0.1, 1.005 exactly 1.005. NaN and the infinities give NaN.
    static Decimal fromDouble(double value) noexcept;

    // Plain positional text, shortest and exact: "-123.45", "0.001", "100000", "0"; "NaN" for NaN. Never an
    // exponent, never trailing zeros after the point, "." as the point whatever the process locale.
    std::string string() const;

    // The double nearest to the value (ties to even); a magnitude beyond a double's range gives an infinity
    // with the value's sign, one below its smallest subnormal gives a zero with the value's sign; NaN gives
    // NaN.
    double toDouble() const noexcept;

    // The value when it is a whole number within the range of a signed 64-bit integer; otherwise nothing
    // (NaN, a fraction, or out of range). Round first to convert a fraction.
    std::optional<std::int64_t> toInt64() const noexcept;

    bool isNaN() const noexcept { return nan_; }
    bool isZero() const noexcept { return !nan_ && coefficient_ == 0; }
    bool isNegative() const noexcept { return negative_; }  // below zero; false for zero and NaN

    // The value rounded to `scale` digits after the decimal point in the given direction; a negative scale
    // rounds to tens (-1), hundreds (-2) and so on. Ties are judged on all dropped digits (2.3450001 at
    // scale 2 is above the tie). A value with `scale` or fewer places is returned unchanged; NaN stays NaN;
    // a result whose unit is beyond kMaxExponent (a huge negative scale rounding away from zero) is NaN.
    Decimal rounded(int scale, DecimalRounding mode) const noexcept;

    Decimal operator-() const noexcept;
    friend Decimal operator+(const Decimal& a, const Decimal& b) noexcept;
    friend Decimal operator-(const Decimal& a, const Decimal& b) noexcept;
    friend Decimal operator*(const Decimal& a, const Decimal& b) noexcept;
    friend Decimal operator/(const Decimal& a, const Decimal& b) noexcept;
    Decimal& operator+=(const Decimal& b) noexcept { return *this = *this + b; }
    Decimal& operator-=(const Decimal& b) noexcept { return *this = *this - b; }
    Decimal& operator*=(const Decimal& b) noexcept { return *this = *this * b; }
    Decimal& operator/=(const Decimal& b) noexcept { return *this = *this / b; }

    // Canonical form makes member-wise equality numeric equality.
    friend bool operator==(const Decimal&, const Decimal&) noexcept = default;
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept;

    std::size_t hash() const noexcept;

  private:
    using Coefficient = unsigned __int128;
    friend class DecimalBuilder;

    // Strips trailing zeros of an integer value (its exponent starts at 0 and stays far inside the range).
    constexpr void normalise() noexcept {
        if (coefficient_ == 0) {
            negative_ = false;
            return;
        }
        while (coefficient_ % 10 == 0) {
            coefficient_ /= 10;
            ++exponent_;
        }
    }

    Coefficient coefficient_ = 0;  // below 10^38
    std::int32_t exponent_ = 0;    // kMinExponent ... kMaxExponent
    bool negative_ = false;        // never set for zero or NaN
    bool nan_ = false;             // coefficient, exponent and sign are zero
};

}  // namespace Platform

template <>
struct std::hash<Platform::Decimal> {
    std::size_t operator()(const Platform::Decimal& d) const noexcept { return d.hash(); }
};
