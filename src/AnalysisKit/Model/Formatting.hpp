#pragma once

#include <vector>

// How a result value is shown and which number-format code it gets in a written cell. Display texts
// follow the locale (ICU's number formatter, half-even rounding to the shown digits, formatters cached
// per thread by locale, style and digits); number-format codes use the spreadsheet's format syntax.
// Pure functions, callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "DiduzCore/Model/Value.hpp"

namespace AnalysisKit {

struct CellFormat {
    enum class Kind : std::uint8_t { automatic, integer, fixed, percent, money, pValue, scientific, date, code };
    Kind kind = Kind::automatic;
    int digits = 0;    // fixed, percent
    std::string text;  // code

    static CellFormat autoFormat() { return {}; }
    static CellFormat integerFormat() { return {Kind::integer, 0, {}}; }
    static CellFormat fixed(int d) { return {Kind::fixed, d, {}}; }
    // `fixed(d)` for a column of figures that scale with the data, unless one of `values` is a number other
    // than zero that d decimals would show as zero: then `scientific`, so that 1e-308 data are not shown as
    // differences of 0.0000.
    static CellFormat fixedUnlessTiny(int d, const std::vector<double>& values);
    static CellFormat percent(int d) { return {Kind::percent, d, {}}; }
    static CellFormat money() { return {Kind::money, 0, {}}; }
    static CellFormat pValue() { return {Kind::pValue, 0, {}}; }
    static CellFormat scientific() { return {Kind::scientific, 0, {}}; }
    static CellFormat date() { return {Kind::date, 0, {}}; }
    static CellFormat code(std::string c) { return {Kind::code, 0, std::move(c)}; }
    bool isAuto() const { return kind == Kind::automatic; }

    // The number-format code of a written cell holding x.
    std::string codeFor(double x) const;

    friend bool operator==(const CellFormat&, const CellFormat&) = default;
};

namespace Fmt {

inline constexpr std::string_view dash = "\xE2\x80\x94";             // —
inline constexpr std::string_view infinity = "\xE2\x88\x9E";         // ∞
inline constexpr std::string_view minusInfinity = "\xE2\x88\x92\xE2\x88\x9E";  // −∞

// The general report rule: whole numbers grouped without decimals (below 1e15), scientific from 1e9 or
// below 1e-4, else 2 decimals from 1000 and 4 below.
std::string number(double x, std::string_view locale);
std::string fixed(double x, int digits, bool grouping, std::string_view locale);
std::string integer(double x, std::string_view locale);
std::string integer(std::int64_t x, std::string_view locale);
std::string scientific(double x, std::string_view locale);  // 3 fraction digits, "E" exponent
std::string percent(double x, int digits, std::string_view locale);
std::string money(double x, std::string_view locale);
std::string p(double p, std::string_view locale);           // "< 0.0001" below the bound; "—" when not finite
std::string df(double x, std::string_view locale);
std::string date(double serial, bool date1904);             // yyyy-mm-dd
std::string text(const DiduzCore::Value& value, const CellFormat& format, std::string_view locale);

// The text an entry field shows for a number: at most 15 significant digits (so the binary noise of
// 0.07 × 100 is not shown), grouped, without trailing zeros; scientific ("1.5E20") from 1e16 and below
// 1e-6; "0" for zero and for what is not finite.
std::string editable(double x, std::string_view locale);
// The locale's decimal separator ("." when it has none).
std::string decimalSeparator(std::string_view locale);
// Reads locale-formatted number text (grouping allowed) with ICU; none when it does not parse whole.
std::optional<double> parse(std::string_view text, std::string_view locale);

}  // namespace Fmt

// The number when the optional is present and finite, else blank.
DiduzCore::Value finiteValue(std::optional<double> x);

}  // namespace AnalysisKit
