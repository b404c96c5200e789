#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "DiduzFormat/DecimalDigits.hpp"
#include "DiduzFormat/FormatLocale.hpp"
#include "DiduzFormat/FormatSection.hpp"
#include "DiduzFormat/RenderBuffer.hpp"

namespace DiduzFormat {

// Writes digits into the placeholders of compiled number, scientific and fraction sections. The caller
// writes the sign; these routines always receive |x|.
namespace NumberRenderer {

// Writes the section's tokens with the digits (and the shown exponent of a scientific section).
void layout(const FormatSection& section, const DecimalDigits& digits, std::optional<int> exponent,
            const FormatLocale& locale, RenderBuffer& buffer);

// The digits and shown exponent of |x| for a scientific section.
std::pair<DecimalDigits, int> scientificDigits(const FormatSection& section, double x);

// The last continued-fraction convergent of x (0 <= x <= 1) whose denominator is at most maxDen.
struct Fraction {
    std::int64_t num = 0;
    std::int64_t den = 1;
    bool operator==(const Fraction&) const = default;
};
Fraction bestFraction(double x, std::int64_t maxDen);

// ASCII decimal digits of n; empty for 0 or a negative n.
std::string asciiDigits(std::int64_t n);

// Writes a fraction section's rendering of x (>= 0).
void fraction(const FormatSection& section, double x, const FormatLocale& locale, RenderBuffer& buffer);

}  // namespace NumberRenderer

}  // namespace DiduzFormat
