/*
 * Turns doubles and cell values into display text for a locale, builds matching spreadsheet
 * number-format codes, and reads typed numbers back. The Fmt functions settle non-finite input
 * first, then pick decimal, percent or exponential form by magnitude, and reach ICU through render
 * and formatter. Fmt::text dispatches a cell by its kind and its CellFormat to those functions.
 * The state kept between calls is two thread-local caches, one of formatters and one of decimal
 * separators, so threads share nothing and need no lock.
 */
#include "AnalysisKit/Model/Formatting.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include <unicode/dcfmtsym.h>
#include <unicode/numberformatter.h>
#include <unicode/measunit.h>
#include <unicode/numfmt.h>

#include "DiduzCore/Model/DateSerial.hpp"
#include "Platform/Text/NumberText.hpp"

namespace AnalysisKit {

namespace {

using namespace icu::number;

enum class Style : std::uint8_t { decimal, scientific, percent };

// One thread's formatters, by locale, style, digits and grouping: building an ICU formatter costs far more
// than formatting with it, and a result table formats thousands of cells.
struct Key {
    std::string locale;
    Style style;
    int digits;
    bool grouping;
    // All four fields must take part in the order: if digits were left out, a request for 4
    // decimals could get the cached formatter for 2.
    bool operator<(const Key& o) const {
        return std::tie(locale, style, digits, grouping) < std::tie(o.locale, o.style, o.digits, o.grouping);
    }
};

// The reference points into this thread's cache, whose entries are never removed, so it stays
// valid until the thread ends. Don't hand it to another thread.
const LocalizedNumberFormatter& formatter(std::string_view locale, Style style, int digits, bool grouping) {
    thread_local std::map<Key, std::unique_ptr<LocalizedNumberFormatter>> cache;
    Key key{std::string(locale), style, digits, grouping};
    auto it = cache.find(key);
    if (it != cache.end()) return *it->second;
    // fixedFraction pads as well as rounds, so 1.5 with 2 digits gives 1.50. In scientific style
    // the digits count the mantissa's decimals.
    UnlocalizedNumberFormatter f = NumberFormatter::with()
                                       .precision(Precision::fixedFraction(digits))
                                       .roundingMode(UNUM_ROUND_HALFEVEN)
                                       .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    // The percent style multiplies by 100 itself: callers pass the fraction, 0.25 for 25 percent.
    if (style == Style::scientific)
        f = f.notation(Notation::scientific());
    else if (style == Style::percent)
        f = f.unit(icu::MeasureUnit::getPercent()).scale(Scale::powerOfTen(2));
    const icu::Locale loc = locale.empty() ? icu::Locale("en_US") : icu::Locale(std::string(locale).c_str());
    auto made = std::make_unique<LocalizedNumberFormatter>(f.locale(loc));
    return *cache.emplace(std::move(key), std::move(made)).first->second;
}

std::string render(double x, std::string_view locale, Style style, int digits, bool grouping) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter(locale, style, digits, grouping).formatDouble(x, status);
    std::string out;
    if (U_SUCCESS(status)) {
        icu::UnicodeString s = formatted.toString(status);
        if (U_SUCCESS(status)) s.toUTF8String(out);
    }
    // If ICU fails, the reader still gets the number, though without the locale's separators.
    if (out.empty()) out = Platform::shortestDouble(x);
    return out;
}

// No result means x is finite and formatting may go on. Callers ask this before they compare
// magnitudes, because every ordered comparison with NaN is false and would drop it into an
// arbitrary branch.
std::optional<std::string> nonFinite(double x) {
    if (std::isnan(x)) return std::string(Fmt::dash);
    if (std::isinf(x)) return std::string(x > 0 ? Fmt::infinity : Fmt::minusInfinity);
    return std::nullopt;
}

// A value that rounds to zero at the shown digits is shown without its minus sign.
double unsignedZero(double x, int digits) {
    // With 2 digits, -0.004 scales to 0.4, rounds to 0 and becomes a plain 0.0; -0.006 scales to
    // 0.6, rounds to 1 and keeps its value and sign.
    const double scale = std::pow(10.0, digits);
    return std::round(std::fabs(x) * scale) == 0 ? 0.0 : x;
}

bool isWhole(double x) { return std::isfinite(x) && std::round(x) == x; }

// The clamp matters: a negative count cast to size_t would ask for an enormous string.
std::string zeros(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), '0'); }

}  // namespace

// The result is a format code for the cell, not the formatted text, and it can depend on the
// value: under automatic, 1234.5 gives "#,##0.00" while 12.5 gives "0.0000".
std::string CellFormat::codeFor(double x) const {
    const double a = std::fabs(x);
    switch (kind) {
    case Kind::automatic:
        if (x == 0) return "0";
        // Whole numbers are tested before the magnitude steps; otherwise 5 would get four decimals
        // and 2000000000 the exponential code.
        if (isWhole(x) && a < 1e15) return a >= 10000 ? "#,##0" : "0";
        if (a >= 1e9) return "0.000E+00";
        if (a >= 1000) return "#,##0.00";
        if (a >= 0.001) return "0.0000";
        return "0.000E+00";
    case Kind::integer: return a >= 10000 ? "#,##0" : "0";
    // With no digits the point is left out too: 1234.5 gives "#,##0.00" at 2 digits and "#,##0" at
    // 0.
    case Kind::fixed: return std::string(a >= 1000 ? "#,##0" : "0") + (digits >= 1 ? "." + zeros(digits) : "");
    case Kind::percent: return digits <= 0 ? "0%" : "0." + zeros(digits) + "%";
    case Kind::money: return "#,##0.00";
    case Kind::pValue: return "0.0000";
    case Kind::scientific: return "0.000E+00";
    case Kind::date: return "yyyy-mm-dd";
    case Kind::code: return text;
    }
    return "General";
}

namespace Fmt {

std::string number(double x, std::string_view locale) {
    if (auto s = nonFinite(x)) return *s;
    // Also catches negative zero, which ICU would write with a minus sign.
    if (x == 0) return "0";
    const double a = std::fabs(x);
    // 12345 shows as 12,345 in English. Whole numbers from 10^15 on fall through to the
    // exponential form below.
    if (isWhole(x) && a < 1e15) return render(x, locale, Style::decimal, 0, true);
    if (a >= 1e9 || a < 0.0001) return scientific(x, locale);
    return render(x, locale, Style::decimal, a >= 1000 ? 2 : 4, true);
}

std::string fixed(double x, int digits, bool grouping, std::string_view locale) {
    if (auto s = nonFinite(x)) return *s;
    // From 10^16 on the digits before the point are more than a double holds: the exponential form shows
    // the number instead of a row of made-up zeros.
    if (std::fabs(x) >= 1e16) return scientific(x, locale);
    // Below 10^-100 a number is no rounding residue of figures near 1 but a figure of data of that magnitude
    // (a mean of 1e-308 values): the exponential form shows it instead of 0.00.
    if (x != 0 && std::fabs(x) < 1e-100) return scientific(x, locale);
    // Comes before both unsignedZero and the formatter, so the two work with the same number of
    // digits.
    digits = std::clamp(digits, 0, 20);
    return render(unsignedZero(x, digits), locale, Style::decimal, digits, grouping);
}

// 2.5 gives 3 and -2.5 gives -3. Rounding -0.3 leaves a negative zero, which unsignedZero turns
// into 0.
std::string integer(double x, std::string_view locale) {
    if (auto s = nonFinite(x)) return *s;
    if (std::fabs(x) >= 1e16) return scientific(x, locale);
    // Half away from zero first (the formatter would round half to even), in double: no integer overflow.
    return render(unsignedZero(std::round(x), 0), locale, Style::decimal, 0, true);
}

std::string integer(std::int64_t x, std::string_view locale) {
    return integer(static_cast<double>(x), locale);
}

// number, fixed, integer and percent fall back on this function, so it must not call any of them:
// that could recurse without end.
std::string scientific(double x, std::string_view locale) {
    if (auto s = nonFinite(x)) return *s;
    if (x == 0) return "0";  // an exact zero (a residual that vanished) reads as zero, not as 0.000E0
    return render(x, locale, Style::scientific, 3, false);
}

std::string percent(double x, int digits, std::string_view locale) {
    if (auto s = nonFinite(x)) return *s;
    digits = std::clamp(digits, 0, 20);
    // The limits apply to the figure as shown, hence x * 100. scientific knows nothing of
    // percentages, so the value is scaled and the sign appended by hand: 1e14 gives 1.000E16 %.
    if (std::fabs(x * 100) >= 1e16 || (x != 0 && std::fabs(x * 100) < 1e-100)) return scientific(x * 100, locale) + " %";
    std::string out = render(x, locale, Style::percent, digits, true);
    if (out.empty()) out = fixed(x * 100, digits, true, locale) + " %";
    return out;
}

std::string money(double x, std::string_view locale) { return fixed(x, 2, true, locale); }

std::string p(double value, std::string_view locale) {
    // Unlike the other formatters, this one shows an infinity as a dash too.
    if (!std::isfinite(value)) return std::string(dash);
    // Zero and anything else below the limit reads "< 0.0001", never 0.0000. The limit itself goes
    // through fixed to get the locale's decimal separator.
    if (value < 0.0001) return "< " + fixed(0.0001, 4, true, locale);
    return fixed(value, 4, true, locale);
}

std::string df(double x, std::string_view locale) {
    if (auto s = nonFinite(x)) return *s;
    return isWhole(x) ? fixed(x, 0, true, locale) : fixed(x, 2, true, locale);
}

// The text is the same in every locale and has the shape of the "yyyy-mm-dd" code that codeFor
// returns for dates.
std::string date(double serial, bool date1904) {
    if (!std::isfinite(serial)) return std::string(dash);
    const auto c = DiduzCore::DateSerial::components(serial, date1904);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(c.year), static_cast<int>(c.month),
                  static_cast<int>(c.day));
    return buf;
}

std::string text(const DiduzCore::Value& value, const CellFormat& format, std::string_view locale) {
    using K = DiduzCore::Value::Kind;
    switch (value.kind()) {
    case K::number: {
        const double x = value.asNumber();
        switch (format.kind) {
        case CellFormat::Kind::automatic:
        // A custom code is not interpreted here; such a number is shown as under automatic.
        case CellFormat::Kind::code: return number(x, locale);
        case CellFormat::Kind::fixed: return fixed(x, format.digits, true, locale);
        case CellFormat::Kind::percent: return percent(x, format.digits, locale);
        case CellFormat::Kind::integer: return integer(x, locale);
        case CellFormat::Kind::money: return money(x, locale);
        case CellFormat::Kind::pValue: return p(x, locale);
        case CellFormat::Kind::scientific: return scientific(x, locale);
        case CellFormat::Kind::date: return date(x, false);
        }
        return number(x, locale);
    }
    case K::blank: return {};
    case K::error:
        // A not-available error reads as a dash, like a NaN; other errors show their own
        // description.
        if (value.asError() == DiduzCore::CellError::na) return std::string(dash);
        return value.description();
    default: return value.description();
    }
}

// The point stands in when ICU fails or has no symbol, and that answer is cached as well.
std::string decimalSeparator(std::string_view locale) {
    thread_local std::map<std::string, std::string, std::less<>> cache;
    if (auto it = cache.find(locale); it != cache.end()) return it->second;
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icu::Locale(std::string(locale).c_str()), status);
    std::string sep = ".";
    if (U_SUCCESS(status)) {
        std::string s;
        symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(s);
        if (!s.empty()) sep = s;
    }
    cache.emplace(std::string(locale), sep);
    return sep;
}

// Gives up to 15 significant digits without trailing zeros, for text the user goes on editing.
// Non-finite input becomes "0".
std::string editable(double x, std::string_view locale) {
    if (!std::isfinite(x) || x == 0) return "0";
    const std::string dec = decimalSeparator(locale);
    // Cuts only zeros after the decimal separator, and the separator too when nothing is left
    // behind it: "2.500" becomes "2.5", "1,000.00" becomes "1,000", and "1,000" stays.
    auto trimZeros = [&](std::string text, std::size_t end) {
        const std::size_t at = text.rfind(dec, end);
        if (at == std::string::npos) return text;
        std::size_t cut = end;
        while (cut > at + dec.size() && text[cut - 1] == '0') --cut;
        if (cut == at + dec.size()) cut = at;
        return text.erase(cut, end - cut);
    };
    const double a = std::fabs(x);
    // Below 10^-6, the 20 decimals that fixed allows could no longer hold 15 significant digits.
    if (a >= 1e16 || a < 1e-6) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
        std::string text(buf, r.ptr);
        const std::size_t e = text.find('e');
        std::string exponent = text.substr(e + 1);
        text.resize(e);
        // to_chars writes a point in any locale. It must be replaced before trimZeros, which
        // searches for the locale's separator.
        if (const auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, dec);
        text = trimZeros(std::move(text), text.size());
        // Read the sign before the next step strips it. 1.5e-7 arrives with exponent "-07" and
        // ends as 1.5E-7; a plus sign is dropped.
        const bool negative = exponent.front() == '-';
        exponent.erase(0, exponent.find_first_not_of("+-"));
        // The size() - 1 bound keeps at least one digit.
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        return text + "E" + (negative ? "-" : "") + exponent;
    }
    // One digit before the point leaves 14 decimals: 123.45 has magnitude 2, is written with 12
    // decimals and trimmed back to 123.45.
    const int magnitude = static_cast<int>(std::floor(std::log10(a)));
    std::string text = fixed(x, std::clamp(14 - magnitude, 0, 20), true, locale);
    return trimZeros(text, text.size());
}

std::optional<double> parse(std::string_view text, std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(
        icu::NumberFormat::createInstance(icu::Locale(std::string(locale).c_str()), status));
    if (U_FAILURE(status) || !f) return std::nullopt;
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::Formattable result;
    icu::ParsePosition pos(0);
    f->parse(s, result, pos);
    // ICU stops quietly at the first character it can't use, so "12abc" would read as 12.
    // Requiring the position to reach the end rejects it; position 0 means empty text or no number
    // at all.
    if (pos.getIndex() != s.length() || pos.getIndex() == 0) return std::nullopt;
    status = U_ZERO_ERROR;
    const double d = result.getDouble(status);
    if (U_FAILURE(status) || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace Fmt

// An absent or non-finite result becomes a blank cell, which Fmt::text shows as empty text rather
// than a dash.
DiduzCore::Value finiteValue(std::optional<double> x) {
    return x && std::isfinite(*x) ? DiduzCore::Value::num(*x) : DiduzCore::Value::blank();
}

// One format is chosen for the whole list, so its figures stay comparable. With d = 2 the limit is
// 0.005: a single 0.003, which would read 0.00, switches all to scientific. Exact zeros and
// non-finite values don't count.
CellFormat CellFormat::fixedUnlessTiny(int d, const std::vector<double>& values) {
    const double least = 0.5 * std::pow(10.0, -d);
    for (double v : values)
        if (std::isfinite(v) && v != 0 && std::fabs(v) < least) return scientific();
    return fixed(d);
}

}  // namespace AnalysisKit
