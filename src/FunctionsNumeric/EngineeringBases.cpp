// The number-base conversions between binary, octal, decimal and hexadecimal, the bit functions and the
// step functions DELTA and GESTEP.

#include "FunctionsNumeric/EngineeringBases.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "DiduzCore/Engine/Evaluator.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"

namespace FunctionsNumeric {

using DiduzCore::CellError;
using DiduzCore::Value;

namespace RadixCodec {

// Turns digit strings in radix 2, 8 or 16 into signed 64-bit integers and back, and registers the
// worksheet functions built on that, along with bit operations, shifts and two comparisons. A
// base-to-base call goes through parse, which yields a plain integer, then format, which checks it
// against the target radix's range; conversions to or from decimal need just one of the two. Both
// take the sign bit's position from width, so negative values survive the trip. Bit operands are
// checked by bits first. Failures travel as a CellError inside std::expected.
int width(int radix) {
    if (radix == 2) return 10;
    if (radix == 8) return 30;
    return 40;
}

std::expected<std::int64_t, CellError> parse(const Value& value, int radix) {
    std::string text;
    switch (value.kind()) {
        case Value::Kind::number: {
            const double x = value.asNumber();
            // NaN fails the isfinite test, and the 1e15 bound keeps the cast to int64 below exact.
            // A negative whole number gets through here but is refused later, because its text
            // starts with a minus sign.
            if (!std::isfinite(x) || x != std::round(x) || !(std::fabs(x) < 1e15))
                return std::unexpected(CellError::num);
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(x));
            text.assign(buf, r.ptr);
            break;
        }
        case Value::Kind::text:
            text = std::string(value.textView());
            break;
        case Value::Kind::blank:
            text = "0";
            break;
        case Value::Kind::error:
            return std::unexpected(value.asError());
        case Value::Kind::array:
            return parse(value.scalar(), radix);
        case Value::Kind::boolean:
        case Value::Kind::lambda:
            return std::unexpected(CellError::value);
    }
    // The length check comes before the digit loop and is what keeps n from overflowing there. A
    // numeric argument of eleven or more digits is also stopped here.
    if (text.size() > 10) return std::unexpected(CellError::num);
    if (text.empty()) return 0;
    if (text[0] == '+' || text[0] == '-') return std::unexpected(CellError::num);
    std::int64_t n = 0;
    for (char ch : text) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'z')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'Z')
            d = ch - 'A' + 10;
        else
            return std::unexpected(CellError::num);
        // Letters were mapped to 10 to 35 whatever the radix, so this is the test that rejects "2"
        // in binary or "G" (16) in hexadecimal.
        if (d >= radix) return std::unexpected(CellError::num);
        n = n * radix + d;  // at most ten digits below 36: no overflow
    }
    const int w = width(radix);
    // Only a full ten-digit string can be negative. Binary "1111111111" reads as 1023, has bit 9
    // set and becomes 1023 - 1024 = -1, while the nine-digit "111111111" stays 511.
    if (text.size() == 10 && ((n >> (w - 1)) & 1) != 0) n -= std::int64_t{1} << w;
    return n;
}

std::expected<Value, CellError> format(std::int64_t n, int radix, const std::optional<Value>& places) {
    const int w = width(radix);
    const std::int64_t smallest = -(std::int64_t{1} << (w - 1));
    const std::int64_t largest = (std::int64_t{1} << (w - 1)) - 1;
    // For radix 2 the range is -512 to 511. It is checked before places is looked at, so an n out
    // of range gives #NUM! whatever places holds.
    if (n < smallest || n > largest) return std::unexpected(CellError::num);
    char buf[72];
    // Adding 2^w gives the two's complement: -3 in binary becomes 1021, written "1111111101". The
    // sum is at least 2^(w-1), which takes exactly ten digits in each of the three radixes, so
    // negatives need no padding.
    const std::int64_t written = n < 0 ? n + (std::int64_t{1} << w) : n;
    auto r = std::to_chars(buf, buf + sizeof buf, written, radix);
    std::string digits(buf, r.ptr);
    for (char& ch : digits)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (n < 0) return Value::text(digits);
    if (!places || places->isBlank()) return Value::text(digits);
    auto count = places->integer();
    if (!count) return std::unexpected(count.error());
    // Refusing a count shorter than the digits also protects the unsigned subtraction below from
    // wrapping. For 5 in binary ("101"), places 8 gives "00000101" and places 2 gives #NUM!.
    if (*count < 1 || *count > 10 || *count < static_cast<std::int64_t>(digits.size()))
        return std::unexpected(CellError::num);
    digits.insert(0, static_cast<std::size_t>(*count) - digits.size(), '0');
    return Value::text(digits);
}

}  // namespace RadixCodec

namespace NumericFunctions {

namespace {

using DiduzCore::EvalContext;
using Values = std::span<const Value>;
using Out = std::expected<Value, CellError>;
using NumOut = std::expected<double, CellError>;

constexpr auto eng = FunctionCategory::engineering;
constexpr double bitLimit = 281474976710656.0;  // 2^48

struct Base {
    const char* prefix;
    int radix;
    const char* word;
};
constexpr Base bases[] = {{"BIN", 2, "binary"}, {"OCT", 8, "octal"}, {"HEX", 16, "hexadecimal"}};

// An omitted places becomes nullopt, while one that is present but blank arrives as a blank Value;
// format treats both as no padding.
std::optional<Value> placesArg(Values args) {
    if (args.size() < 2) return std::nullopt;
    return args[1];
}

// Accepts whole numbers from 0 to 2^48 - 1. The comparisons are written negated so that NaN, which
// fails them all, is rejected; infinity equals its own rounding but fails the upper bound.
std::expected<std::uint64_t, CellError> bits(double x) {
    if (!(x == std::round(x)) || !(x >= 0) || !(x < bitLimit)) return std::unexpected(CellError::num);
    return static_cast<std::uint64_t>(x);
}

// Wraps an integer operation as a two-argument worksheet function. The first operand's error wins
// when both are bad. AND, OR and XOR of values below 2^48 stay below 2^48, so the conversion back
// to double is exact.
template <class Op>
void bitwise(FunctionRegistry& r, std::string_view name, std::string_view summary, Op op) {
    numeric(r, name, 2, eng, std::string(name) + "(number1, number2)", std::string(summary),
            [op](std::span<const double> v) -> NumOut {
                auto a = bits(v[0]);
                if (!a) return std::unexpected(a.error());
                auto b = bits(v[1]);
                if (!b) return std::unexpected(b.error());
                return static_cast<double>(op(*a, *b));
            });
}

NumOut shift(double number, double amount) {
    auto n = bits(number);
    if (!n) return std::unexpected(n.error());
    const double s = std::trunc(amount);
    // The bound also rejects NaN and keeps the right-shift count below the 64 bits of the operand,
    // as C++ requires.
    if (!(std::fabs(s) <= 53)) return std::unexpected(CellError::num);
    if (s >= 0) {
        // Scaling in double avoids the bits that a 64-bit left shift would drop: multiplying by a
        // power of two is exact here, so the limit test sees the true result. 5 shifted by 2 gives
        // 20, and 2^47 shifted by 1 reaches the limit and gives #NUM!.
        const double v = static_cast<double>(*n) * std::exp2(s);
        if (!(v < bitLimit)) return std::unexpected(CellError::num);
        return v;
    }
    return static_cast<double>(*n >> static_cast<int>(-s));
}

}  // namespace

// Each base yields a pair with decimal, such as BIN2DEC and DEC2BIN, and one conversion to each
// other base, such as BIN2OCT and BIN2HEX. The handlers capture the radixes by value because the
// loop locals end with each pass.
void registerEngineeringBases(FunctionRegistry& r) {
    for (const Base& p : bases) {
        const std::string P = p.prefix;
        const int radix = p.radix;
        r.scalar(P + "2DEC", 1, eng, P + "2DEC(number)",
                 std::string("Converts a ") + p.word + " number to decimal.", false,
                 [radix](EvalContext&, Values a) -> Out {
                     auto n = RadixCodec::parse(a[0], radix);
                     if (!n) return std::unexpected(n.error());
                     return Value::num(static_cast<double>(*n));
                 });
        r.scalar("DEC2" + P, Arity(1, 2), eng, "DEC2" + P + "(number, [places])",
                 std::string("Converts a decimal number to ") + p.word + ".", false,
                 [radix](EvalContext&, Values a) -> Out {
                     auto x = a[0].num();
                     if (!x) return std::unexpected(x.error());
                     const double t = std::trunc(*x);
                     // Guards the cast to int64, and NaN fails it too. The tighter limit of the
                     // target radix is left to format.
                     if (!(std::fabs(t) < 1e15)) return std::unexpected(CellError::num);
                     return RadixCodec::format(static_cast<std::int64_t>(t), radix, placesArg(a));
                 });
        for (const Base& q : bases) {
            if (q.radix == p.radix) continue;
            const int to = q.radix;
            r.scalar(P + "2" + q.prefix, Arity(1, 2), eng, P + "2" + q.prefix + "(number, [places])",
                     std::string("Converts a ") + p.word + " number to " + q.word + ".", false,
                     [radix, to](EvalContext&, Values a) -> Out {
                         auto n = RadixCodec::parse(a[0], radix);
                         if (!n) return std::unexpected(n.error());
                         // The sign carries over: BIN2HEX of "1111111111" parses to -1 and is
                         // written "FFFFFFFFFF". A value too wide for the target fails here, as
                         // HEX2BIN of "200" (512) does, one above the binary maximum of 511.
                         return RadixCodec::format(*n, to, placesArg(a));
                     });
        }
    }
    bitwise(r, "BITAND", "Bitwise AND of two numbers.",
            [](std::uint64_t a, std::uint64_t b) { return a & b; });
    bitwise(r, "BITOR", "Bitwise OR of two numbers.", [](std::uint64_t a, std::uint64_t b) { return a | b; });
    bitwise(r, "BITXOR", "Bitwise exclusive OR of two numbers.",
            [](std::uint64_t a, std::uint64_t b) { return a ^ b; });
    numeric(r, "BITLSHIFT", 2, eng, "BITLSHIFT(number, shift_amount)",
            "Number shifted left by a number of bits.",
            [](std::span<const double> v) { return shift(v[0], v[1]); });
    // Shares shift by negating the amount: 13 shifted right by 2 becomes shift(13, -2), which is
    // 3. A negative amount therefore shifts left, under the same 2^48 limit.
    numeric(r, "BITRSHIFT", 2, eng, "BITRSHIFT(number, shift_amount)",
            "Number shifted right by a number of bits.",
            [](std::span<const double> v) { return shift(v[0], -v[1]); });
    numeric(r, "DELTA", Arity(1, 2), eng, "DELTA(number1, [number2])",
            "Tests whether two numbers are equal (1) or not (0).", [](std::span<const double> v) -> NumOut {
                // A missing second number counts as 0, so DELTA(0) is 1. The comparison is exact,
                // with no tolerance for rounding.
                const double b = v.size() > 1 ? v[1] : 0;
                return v[0] == b ? 1.0 : 0.0;
            });
    numeric(r, "GESTEP", Arity(1, 2), eng, "GESTEP(number, [step])",
            "Tests whether a number is greater than or equal to a threshold.",
            [](std::span<const double> v) -> NumOut {
                const double b = v.size() > 1 ? v[1] : 0;
                return v[0] >= b ? 1.0 : 0.0;
            });
}

}  // namespace NumericFunctions

}  // namespace FunctionsNumeric
