#pragma once

// Locale-free conversions between numbers and text (std::to_chars / std::from_chars underneath).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// The text C's printf gives for "%.<precision><conversion>" in the C locale, for the conversions
// 'f', 'F', 'e', 'E', 'g' and 'G'. Infinities print as "inf"/"INF" and NaN as "nan"/"NAN" (with a
// sign for negative values), as printf does.
std::string formatDouble(double x, char conversion, int precision);

// The shortest text that reads back as the same double ("0.1", "1e+300", "-2.5").
std::string shortestDouble(double x);

// Decimal text of an integer.
std::string formatInt(std::int64_t x);

// Reads the whole text as a decimal floating-point literal: an optional "+" or "-", digits with an
// optional ".", an optional exponent ("e"/"E", optional sign, digits). No white space, no hexadecimal, no
// "inf"/"nan". A result too large for a double gives nothing; one too small to represent reads as zero
// (with its sign) or as the nearest subnormal.
std::optional<double> parseDouble(std::string_view text);

// Reads the whole text as a decimal integer with an optional "+" or "-"; nothing on overflow.
std::optional<std::int64_t> parseInt64(std::string_view text);

}  // namespace Platform
