#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace DiduzFormat {

// The significant decimal digits of a positive number: d0.d1d2... x 10^exponent. Zero (and anything
// not positive and finite) has no digits and exponent 0. At most 17 digits are ever held.
struct Sig {
    static constexpr int capacity = 17;
    std::array<std::uint8_t, capacity> digits{};
    int count = 0;
    int exponent = 0;

    // The 15 significant digits of "%.14e" and its exponent.
    static Sig of(double x);

    // From a digit list (tests and callers that build digits by hand); extra digits are dropped.
    static Sig fromDigits(const std::vector<int>& list, int exponent);

    // Rounded half up to n significant digits (see the digit rules of the renderer).
    Sig rounded(int n) const;
    Sig withoutTrailingZeros() const;

    std::vector<int> digitList() const;
    bool operator==(const Sig& o) const;
};

// The digits of a rounded non-negative number ready for layout: integer digits then fraction digits.
// A zero integer part has no integer digits.
struct DecimalDigits {
    std::string digits;  // ASCII "0"-"9"
    int integerCount = 0;

    static DecimalDigits fromInteger(std::uint64_t n, int decimals);
    // Digits of a Sig, truncating to `decimals` places.
    static DecimalDigits from(const Sig& s, int decimals);
    // x (>= 0) times 10^shift, rounded half away from zero to `decimals` places; near-ties are decided
    // on the 15-significant-digit text of x.
    static DecimalDigits make(double x, int decimals, int shift);

    bool operator==(const DecimalDigits&) const = default;
};

// 10^0 .. 10^22, all exact doubles.
const std::array<double, 23>& pow10Table();

}  // namespace DiduzFormat
