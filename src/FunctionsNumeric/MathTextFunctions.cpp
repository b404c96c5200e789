// ROMAN, ARABIC, BASE and DECIMAL: numbers to and from their written forms.

#include <cmath>
#include <string>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/RomanNumerals.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric::NumericFunctions {

using DiduzCore::EvalContext;
using DiduzCore::Value;
using Support::ValueResult;

namespace {

bool isBlankChar(char c) {
    return c == ' ' || c == '\t';
}

// Returns a view into the caller's characters, so the text behind it must outlive the result.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlankChar(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlankChar(s.back())) s.remove_suffix(1);
    return s;
}

ValueResult romanF(EvalContext&, std::span<const Value> args) {
    auto n = args[0].integer();
    if (!n) return std::unexpected(n.error());
    // Zero is accepted and passed on to the converter; only negative numbers and those above 3999
    // are refused here.
    if (*n < 0 || *n > 3999) return std::unexpected(CellError::value);
    std::int64_t form = 0;
    if (args.size() > 1) {
        // Logicals are tested before the integer conversion because they have a meaning of their
        // own here: TRUE selects form 0 and FALSE form 4, not the numbers 1 and 0.
        if (args[1].isBool()) {
            form = args[1].asBool() ? 0 : 4;
        } else {
            auto f = args[1].integer();
            if (!f) return std::unexpected(f.error());
            if (*f < 0 || *f > 4) return std::unexpected(CellError::value);
            form = *f;
        }
    }
    return Value::text(RomanNumerals::roman(*n, static_cast<int>(form)));
}

ValueResult arabicF(EvalContext&, std::span<const Value> args) {
    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    auto v = RomanNumerals::arabic(*s);
    if (!v) return std::unexpected(v.error());
    return Value::num(*v);
}

ValueResult baseF(EvalContext&, std::span<const Value> args) {
    auto x = args[0].num();
    if (!x) return std::unexpected(x.error());
    auto radix = args[1].integer();
    if (!radix) return std::unexpected(radix.error());
    std::int64_t minLength = 0;
    if (args.size() > 2) {
        auto m = args[2].integer();
        if (!m) return std::unexpected(m.error());
        minLength = *m;
    }
    const double t = std::trunc(*x);
    // The arguments have all been converted by now, so their own errors come before this range
    // error. The bound of 2^53 keeps the number exact in a double and the cast below valid; the
    // negated test also refuses NaN.
    if (*radix < 2 || *radix > 36 || minLength < 0 || minLength > 255 || !(t >= 0 && t < 9007199254740992.0))
        return std::unexpected(CellError::num);
    auto n = static_cast<std::uint64_t>(t);
    const auto base = static_cast<std::uint64_t>(*radix);
    std::string digits;
    // The body runs at least once, so that 0 yields the digit 0 and not an empty text.
    do {
        const auto d = static_cast<char>(n % base);
        // Remainders come out lowest digit first, hence the insertion at the front. 255 in base 16
        // leaves 15 twice and becomes FF; values from 10 upward map to letters starting at A.
        digits.insert(digits.begin(), d < 10 ? static_cast<char>('0' + d) : static_cast<char>('A' + d - 10));
        n /= base;
    } while (n != 0);
    // Only a shorter text is padded; the test also keeps the unsigned subtraction below from
    // wrapping around. 5 in base 2 with a minimum length of 6 becomes 000101.
    if (static_cast<std::int64_t>(digits.size()) < minLength)
        digits.insert(0, static_cast<std::size_t>(minLength) - digits.size(), '0');
    return Value::text(digits);
}

// Reads the digits from left to right, multiplying the running value by the radix before adding
// each one: FF in base 16 gives 15, then 15 * 16 + 15 = 255. A text that is empty after trimming
// gives 0, because the loop does not run.
ValueResult decimalF(EvalContext&, std::span<const Value> args) {
    auto s = args[0].str();
    if (!s) return std::unexpected(s.error());
    // The view points into the text held by `s`, which therefore has to stay in scope until the
    // digits are read.
    std::string_view text = trimBlanks(*s);
    auto radix = args[1].integer();
    if (!radix) return std::unexpected(radix.error());
    if (*radix < 2 || *radix > 36) return std::unexpected(CellError::num);
    // Digits are ASCII; a longer text of other characters fails on its first character anyway.
    if (text.size() > 255) return std::unexpected(CellError::value);
    double value = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'A' && c <= 'Z') {
            // Upper and lower case letters have the same digit values, A or a being 10 and Z or z
            // being 35.
            d = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'z') {
            d = c - 'a' + 10;
        } else {
            return std::unexpected(CellError::num);
        }
        // A letter or decimal digit can still be too large for the radix, such as 2 in base 2.
        // Signs, points and inner blanks have already failed above.
        if (d >= *radix) return std::unexpected(CellError::num);
        value = value * static_cast<double>(*radix) + d;
    }
    // The length limit alone does not prevent overflow: 255 digits of Z in base 36 reach far
    // beyond the range of a double.
    if (!std::isfinite(value)) return std::unexpected(CellError::num);
    return Value::num(value);
}

}  // namespace

// The functions with optional arguments, ROMAN and BASE, test the size of the argument span before
// reading them, so the arities given here and those tests must agree.
void registerMathText(FunctionRegistry& r) {
    const auto M = FunctionCategory::math;
    r.scalar("ROMAN", Arity(1, 2), M, "ROMAN(number, [form])",
             "Converts an Arabic numeral to Roman, as text.", false, romanF);
    r.scalar("ARABIC", Arity(1), M, "ARABIC(text)", "Converts a Roman numeral to Arabic.", false, arabicF);
    r.scalar("BASE", Arity(2, 3), M, "BASE(number, radix, [min_length])",
             "Converts a number to text in a given base.", false, baseF);
    r.scalar("DECIMAL", Arity(2), M, "DECIMAL(text, radix)",
             "Converts text in a given base to a decimal number.", false, decimalF);
}

}  // namespace FunctionsNumeric::NumericFunctions
