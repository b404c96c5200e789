/*
 * Supplies helpers that the worksheet functions share: optional arguments become counts, flags or
 * start positions, and numbers are rounded or turned into text. Helpers that can fail return a
 * CellError in the unexpected side of Eval, which callers such as FIND and SEARCH test and hand on
 * before using the value. No helper keeps state between calls, so the only required order is
 * registration: the entry point runs the families in sequence, passing the locale to those that
 * need it.
 */
#include "FunctionsText/TextFunctions.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "DiduzFormat/NumberFormat.hpp"
#include "Platform/Text/NumberText.hpp"

namespace FunctionsText::TextFunctions {

void registerInto(FunctionRegistry& registry, const FormatLocale& locale) {
    registerBasic(registry);
    registerSearch(registry);
    registerConversion(registry, locale);
    registerJoinSplit(registry);
    registerRegex(registry);
    registerDateBasics(registry, locale);
    registerDateSpans(registry, locale);
    registerWorkdays(registry, locale);
}

// The sign is tested before rounding, so -0.5 is an error while 0.5 becomes 0. Writing the test as
// a negated >= also turns NaN into #VALUE!, and the cap keeps the cast to an integer in range.
Eval<std::int64_t> count(std::span<const Value> args, std::size_t index, std::int64_t fallback) {
    if (index >= args.size()) return fallback;
    auto n = args[index].num();
    if (!n) return std::unexpected(n.error());
    if (!(*n >= 0)) return std::unexpected(CellError::value);
    if (*n > 1e9) return std::int64_t{1'000'000'000};
    return static_cast<std::int64_t>(std::floor(*n));
}

// The limit 9e15 lies just under 2^53, so every whole number that passes is exact in a double and
// fits the result type. Negative fractions move away from zero: -1.5 gives -2.
Eval<std::int64_t> floorInt(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 9e15) return std::unexpected(CellError::num);
    return static_cast<std::int64_t>(std::floor(x));
}

double decimalRound(double x, std::int64_t digits) {
    if (x == 0 || !std::isfinite(x)) return x;
    // The 15-significant-digit text, taken apart into its digits and a power of ten: |x| = D * 10^P.
    const std::string text = Platform::formatDouble(std::fabs(x), 'g', 15);
    std::string mantissa;
    std::int64_t exponent = 0;
    std::size_t i = 0;
    std::int64_t fractionDigits = 0;
    bool inFraction = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            mantissa.push_back(c);
            if (inFraction) ++fractionDigits;
        } else if (c == '.') {
            inFraction = true;
        } else if (c == 'e' || c == 'E') {
            break;
        } else {
            return x;
        }
    }
    // The loop stopped at an exponent mark. std::from_chars does not accept a leading plus sign,
    // so it is removed first.
    if (i < text.size()) {
        std::string_view e(text);
        e.remove_prefix(i + 1);
        if (!e.empty() && e.front() == '+') e.remove_prefix(1);
        auto [p, ec] = std::from_chars(e.data(), e.data() + e.size(), exponent);
        if (ec != std::errc() || p != e.data() + e.size()) return x;
    }
    // The mantissa was collected without its point, so each fraction digit lowers the power of ten
    // by one.
    exponent -= fractionDigits;
    const std::size_t firstNonZero = mantissa.find_first_not_of('0');
    if (firstNonZero == std::string::npos) return x;
    mantissa.erase(0, firstNonZero);

    // Clamping comes before the subtraction below, so an extreme digits argument cannot overflow
    // it.
    if (digits > 30) digits = 30;
    if (digits < -30) digits = -30;
    // Digits to drop from the end so that the last kept one stands for 10^-digits.
    const std::int64_t drop = -exponent - digits;
    if (drop > 0) {
        const auto len = static_cast<std::int64_t>(mantissa.size());
        // Here |x| is under a tenth of the rounding unit, as with 0.04 to 0 digits (drop 2, length
        // 1). When drop equals the length, the first digit still decides: 0.6 becomes 1 and 0.4
        // becomes 0.
        if (drop > len) return std::copysign(0.0, x);
        const char first = mantissa[static_cast<std::size_t>(len - drop)];
        mantissa.resize(static_cast<std::size_t>(len - drop));
        exponent += drop;
        if (first >= '5') {
            // Increment the kept digits (an empty kept part stands for 0).
            std::size_t k = mantissa.size();
            while (k > 0 && mantissa[k - 1] == '9') mantissa[--k] = '0';
            // The carry ran through all kept digits, or none were kept. 9.99 to 1 digit goes from
            // 99 to 00 to 100, and 100e-1 is 10.
            if (k == 0)
                mantissa.insert(mantissa.begin(), '1');
            else
                ++mantissa[k - 1];
        }
        if (mantissa.empty() || mantissa.find_first_not_of('0') == std::string::npos)
            return std::copysign(0.0, x);
    }
    std::string back = mantissa + "e" + std::to_string(exponent);
    double result = 0;
    auto [p, ec] = std::from_chars(back.data(), back.data() + back.size(), result);
    // The 15-digit form of the largest doubles lies above the double range, so the parse can fail;
    // x then comes back unrounded.
    if (ec != std::errc() || p != back.data() + back.size()) return x;
    return x < 0 ? -result : result;
}

Eval<std::vector<std::string>> strings(EvalContext& ctx, const Operand& operand) {
    auto array = ctx.array(operand);
    if (!array) return std::unexpected(array.error());
    std::vector<std::string> out;
    out.reserve(array->items().size());
    for (const Value& item : array->items()) {
        // The first error in item order ends the conversion, and no partial list is returned.
        if (item.isError()) return std::unexpected(item.asError());
        auto s = item.str();
        if (!s) return std::unexpected(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

Eval<bool> matchMode(std::span<const Operand> args, std::size_t index) {
    if (index >= args.size() || args[index].isMissing() || args[index].isRef()) return false;
    const Value* v = args[index].valueIf();
    auto n = v->num();
    if (!n) return std::unexpected(n.error());
    // Truncation is toward zero, so 1.9 selects true and -0.5 selects false.
    const double t = std::trunc(*n);
    if (t == 0) return false;
    if (t == 1) return true;
    return std::unexpected(CellError::value);
}

// Turns a one-based position into an index. In a text of length 3, start 3 gives index 2 and start
// 4 is an error; start 1 is also accepted on an empty text when the sought text is empty. Without
// a third argument the index is 0 even for an empty text, so callers must handle that case.
Eval<std::size_t> startPosition(std::span<const Value> args, std::size_t length, bool findTextEmpty) {
    if (args.size() < 3) return std::size_t{0};
    auto n = args[2].num();
    if (!n) return std::unexpected(n.error());
    if (!(*n >= 1) || *n > 1e9) return std::unexpected(CellError::value);
    const auto s = static_cast<std::size_t>(std::floor(*n));
    if (s <= length || (s == 1 && findTextEmpty)) return s - 1;
    return std::unexpected(CellError::value);
}

std::string conciseText(const Value& value, const FormatLocale& locale) {
    if (value.isError()) return std::string(DiduzCore::toString(value.asError()));
    if (value.isNumber()) return DiduzFormat::NumberFormat::general(value.asNumber(), std::nullopt, locale);
    return value.description();
}

}  // namespace FunctionsText::TextFunctions
