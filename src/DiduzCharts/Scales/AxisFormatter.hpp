#pragma once

// The short texts shown at ticks, on data labels, colour bars and in tooltips: a practical subset
// of spreadsheet number-format codes (date and time codes included), automatic labels chosen from
// the tick step, scientific labels with superscript exponents, labels of logarithmic axes, and
// date-axis labels that repeat the coarser calendar parts only when they change.
//
// Negative numbers carry the minus sign "−" (U+2212), never on a value that rounds to zero;
// exponents are written "×10" and superscript digits. Numbers are printed through std::to_chars,
// which rounds exactly as C printf does but does not depend on the process locale.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Scales/Ticks.hpp"

namespace DiduzCharts::AxisFormatter {

// The value formatted with the first section of a number-format code; nothing for an empty code,
// "General", a non-finite value, or a code with neither date letters nor digit placeholders.
std::optional<std::string> apply(std::string_view code, double value, bool date1904);
// The code has date or time letters and no digit placeholder.
bool isDateCode(std::string_view code);
// One serial formatted with a date code (y, m, d, h, s runs; "m" after an hour or before a
// second means minutes). The empty text for a non-finite serial.
std::string date(double serial, std::string_view code, bool date1904);
// One label per tick, showing the coarser calendar parts only where they change.
std::vector<std::string> dateLabels(const DateTicks& ticks, bool date1904);

// The default label: decimals from the step (or four significant digits), grouping from 10,000,
// scientific below 1e-4 and from 1e9. maxAbs, the largest magnitude of the axis, makes every
// label of an axis switch notation together. The empty text for a non-finite value.
std::string automatic(double value, std::optional<double> step = std::nullopt,
                      std::optional<double> maxAbs = std::nullopt);
// Labels of logarithmic axes; the empty text for a value that is not positive.
std::string logLabel(double value, double base);
// m×10ⁿ ("10ⁿ" when the mantissa is 1); "0" for zero and non-finite values.
std::string scientific(double value, std::optional<double> step = std::nullopt);
// Fixed notation with `decimals` (at most 100) and optional thousands separators.
std::string fixed(double value, int decimals, bool grouping);
// Decimals that show the value with `digits` significant digits, trailing zeros dropped.
int significantDecimals(double value, int digits);

}  // namespace DiduzCharts::AxisFormatter
