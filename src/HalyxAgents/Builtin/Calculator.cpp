/*
 * Evaluates an arithmetic expression while parsing it, with no syntax tree in between. The text is
 * checked for length, typographic symbols are replaced by ASCII spellings, and a recursive descent
 * parser walks the grapheme clusters from the loosest operators down to numbers, names and calls.
 * Values stay 64-bit integers as long as a result is whole and fits, and otherwise turn into
 * doubles. Errors in the expression are thrown as CalculatorError from any depth, and the tool
 * entry point turns them into a ToolError with a readable message.
 */
#include "HalyxAgents/Builtin/Calculator.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "HalyxAgents/Builtin/ToolSchemas.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/Whitespace.hpp"

namespace HalyxAgents {

namespace {

using Kind = CalculatorError::Kind;
using I64 = std::int64_t;

// The canonical spellings, used both for lookup and for the list in the unknown name message. A
// new entry needs its own branch in apply, because a listed name without one falls through to the
// gcd and lcm code at the end.
constexpr std::array<std::string_view, 30> names = {
    "sqrt", "cbrt", "abs",  "ln",    "log10", "log2",  "log",   "exp",   "sin",   "cos",
    "tan",  "asin", "acos", "atan",  "atan2", "sinh",  "cosh",  "tanh",  "floor", "ceil",
    "round", "trunc", "min", "max",  "factorial", "nCr", "nPr", "mod",   "gcd",   "lcm"};

// 2^53. Whole doubles below this magnitude convert to a 64-bit integer and back without loss.
constexpr double two53 = 9007199254740992.0;
constexpr double pi = 3.141592653589793;

[[noreturn]] void fail(Kind k, std::string text = {}) { throw CalculatorError{k, std::move(text)}; }

// Space and letter tests look at the first scalar of a cluster, while the digit test needs a
// cluster of exactly one byte, so a digit with a combining mark is not a digit.
bool isSpace(std::string_view ch) { return Platform::isWhiteSpace(firstScalar(ch)); }
bool isDigit(std::string_view ch) { return ch.size() == 1 && ch[0] >= '0' && ch[0] <= '9'; }
bool isLetter(std::string_view ch) { return !ch.empty() && u_isUAlphabetic(UChar32(firstScalar(ch))); }
bool isNameChar(std::string_view ch) { return isLetter(ch) || isDigit(ch) || ch == "_"; }

double roundAway(double x) { return std::round(x); }
// Rounds to 15 decimal places to remove floating point noise: sin(pi) comes out near 1.22e-16,
// scales to about 0.12 and rounds to 0.
double round15(double x) { return roundAway(x * 1e15) / 1e15; }

// Applied to function results and to the final value. Additions and multiplications of doubles are
// not checked on the spot, so an infinity they produce can travel through the expression until it
// gets here.
CalcValue checked(CalcValue v) {
    if (!v.isInteger()) {
        const double d = std::get<double>(v.value);
        if (std::isnan(d)) fail(Kind::domain, "the result is undefined");
        if (std::isinf(d)) fail(Kind::overflow);
    }
    return v;
}

CalcValue wholeOrReal(double r) {
    // The bound keeps the conversion to an integer exact and within range.
    if (std::fabs(r) < two53 && r == std::trunc(r)) return CalcValue::integer(I64(r));
    return CalcValue::real(r);
}

I64 whole(const CalcValue& v, std::string_view name) {
    if (v.isInteger()) return std::get<I64>(v.value);
    const double d = std::get<double>(v.value);
    // Accepts a double such as 5.0 but not 5.5; NaN fails because it does not equal itself.
    if (d == roundAway(d) && std::fabs(d) < two53) return I64(d);
    fail(Kind::domain, fmt::format("{} needs whole numbers", name));
}

CalcValue negate(const CalcValue& v) {
    if (v.isInteger()) {
        const I64 a = std::get<I64>(v.value);
        // The smallest 64-bit integer has no positive counterpart, so its negation is returned as
        // the double 2^63.
        if (a == std::numeric_limits<I64>::min()) return CalcValue::real(9223372036854775808.0);
        return CalcValue::integer(-a);
    }
    return CalcValue::real(-std::get<double>(v.value));
}

// Handles addition, subtraction and, for any other operator character, multiplication.
CalcValue add(const CalcValue& a, const CalcValue& b, char op) {
    if (a.isInteger() && b.isInteger()) {
        const I64 x = std::get<I64>(a.value), y = std::get<I64>(b.value);
        I64 r;
        // The builtins report overflow instead of wrapping. On overflow the operation is repeated
        // in doubles: 9223372036854775807 + 1 gives 9223372036854775808 as a real number.
        const bool over = op == '+' ? __builtin_add_overflow(x, y, &r)
                          : op == '-' ? __builtin_sub_overflow(x, y, &r)
                                      : __builtin_mul_overflow(x, y, &r);
        if (!over) return CalcValue::integer(r);
    }
    const double x = a.asDouble(), y = b.asDouble();
    return CalcValue::real(op == '+' ? x + y : op == '-' ? x - y : x * y);
}

CalcValue realQuotient(double q) {
    if (std::isnan(q)) fail(Kind::domain, "the result is undefined");
    if (std::isinf(q)) fail(Kind::overflow);
    return CalcValue::real(q);
}

CalcValue divide(const CalcValue& a, const CalcValue& b) {
    if (a.isInteger() && b.isInteger()) {
        const I64 x = std::get<I64>(a.value), y = std::get<I64>(b.value);
        if (y == 0) fail(Kind::divisionByZero);
        // Division by -1 is split off because the smallest integer divided by -1 overflows, and so
        // does the remainder test on the next line. That one case goes on to the double quotient.
        if (y == -1 && x != std::numeric_limits<I64>::min()) return CalcValue::integer(-x);
        // An integer comes back only when the division is exact: 6 / 2 is the integer 3, while 7 /
        // 2 is the real 3.5.
        if (y != -1 && x % y == 0) return CalcValue::integer(x / y);
        return realQuotient(double(x) / double(y));
    }
    if (b.asDouble() == 0) fail(Kind::divisionByZero);
    return realQuotient(a.asDouble() / b.asDouble());
}

CalcValue remainder(const CalcValue& a, const CalcValue& b) {
    if (a.isInteger() && b.isInteger()) {
        const I64 x = std::get<I64>(a.value), y = std::get<I64>(b.value);
        if (y == 0) fail(Kind::divisionByZero);
        // Any integer is divisible by -1, and computing it for the smallest integer would be
        // undefined behaviour.
        if (y == -1) return CalcValue::integer(0);
        // The result takes the sign of the dividend, so -7 % 3 is -1, whereas the function mod(-7,
        // 3) gives 2.
        return CalcValue::integer(x % y);
    }
    if (b.asDouble() == 0) fail(Kind::divisionByZero);
    return CalcValue::real(std::fmod(a.asDouble(), b.asDouble()));
}

CalcValue realPower(double x, double y) {
    const double r = std::pow(x, y);
    // Reached for a case like (-8) ^ 0.5, where std::pow returns NaN.
    if (std::isnan(r)) fail(Kind::domain, "a negative number cannot be raised to a fractional power");
    if (std::isinf(r)) fail(Kind::overflow);
    return CalcValue::real(r);
}

CalcValue power(const CalcValue& a, const CalcValue& b) {
    if (a.isInteger() && b.isInteger()) {
        I64 base = std::get<I64>(a.value), e = std::get<I64>(b.value);
        if (e < 0 && base == 0) fail(Kind::divisionByZero);
        // Negative exponents are computed in doubles, so 2 ^ -1 is 0.5. Zero as the base was
        // rejected just before.
        if (e < 0) return realPower(double(base), double(e));
        I64 result = 1;
        bool over = false;
        // Squares the base once per exponent bit. For 3 ^ 5 the low bit makes the result 3, the
        // base goes 9 and then 81, and the last bit gives 3 * 81 = 243. With exponent 0 the loop
        // does not run and the result is 1, even for base 0.
        while (e > 0 && !over) {
            if (e & 1) over = __builtin_mul_overflow(result, base, &result);
            e >>= 1;
            // Leaves out the squaring after the last bit. For 2 ^ 62 the last base used is 2^32;
            // squaring it once more would overflow although the result fits.
            if (e > 0 && !over) over = __builtin_mul_overflow(base, base, &base);
        }
        if (!over) return CalcValue::integer(result);
        // Starts again from the arguments, because the loop has changed base and result.
        return realPower(a.asDouble(), b.asDouble());
    }
    if (a.asDouble() == 0 && b.asDouble() < 0) fail(Kind::divisionByZero);
    return realPower(a.asDouble(), b.asDouble());
}

CalcValue factorial(const CalcValue& v) {
    const I64 n = whole(v, "factorial");
    if (n < 0) fail(Kind::domain, "the factorial of a negative number is undefined");
    // 170! is the largest factorial a double can hold.
    if (n > 170) fail(Kind::overflow);
    // 20! is the largest that fits a signed 64-bit integer; above it the product is accumulated in
    // doubles.
    if (n <= 20) {
        I64 r = 1;
        for (I64 i = 2; i <= n; ++i) r *= i;
        return CalcValue::integer(r);
    }
    double r = 1;
    for (I64 i = 2; i <= n; ++i) r *= double(i);
    return CalcValue::real(r);
}

CalcValue combinatoric(const CalcValue& nv, const CalcValue& kv, bool choose) {
    const std::string_view name = choose ? "nCr" : "nPr";
    const I64 n = whole(nv, name);
    I64 k = whole(kv, name);
    if (n < 0 || k < 0) fail(Kind::domain, fmt::format("{} needs non-negative whole numbers", name));
    if (n < k) return CalcValue::integer(0);
    // Choosing k items is the same as leaving out n - k, so the smaller count is used: nCr(52, 50)
    // becomes nCr(52, 2) and takes two steps instead of fifty.
    if (choose && n - k < k) k = n - k;
    // Bounds the number of loop steps.
    if (k > 100000) fail(Kind::overflow);
    if (k == 0) return CalcValue::integer(1);
    I64 exact = 1;
    bool exactOK = true;
    double approx = 1;
    // An exact integer and a double estimate run side by side, so the estimate is already complete
    // if the integer overflows partway.
    for (I64 i = 1; i <= k; ++i) {
        const I64 f = n - i + 1;
        if (exactOK) {
            I64 p;
            if (__builtin_mul_overflow(exact, f, &p)) exactOK = false;
            else exact = choose ? p / i : p;
        }
        approx *= double(f);
        if (choose) approx /= double(i);
        if (std::isinf(approx)) fail(Kind::overflow);
    }
    if (exactOK) return CalcValue::integer(exact);
    // The repeated divisions can leave a small fraction, and the true result is whole.
    return CalcValue::real(roundAway(approx));
}

// Subtracting in unsigned arithmetic gives 2^63 for the smallest integer, where negating the
// signed value would overflow.
std::uint64_t magnitude(I64 x) { return x < 0 ? std::uint64_t(0) - std::uint64_t(x) : std::uint64_t(x); }
// Euclid's algorithm. For 12 and 18 the pairs run (18, 12), (12, 6), (6, 0) and the result is 6;
// if one argument is zero, the other is returned.
std::uint64_t gcdU(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
        const std::uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

struct Arity {
    std::size_t low, high;  // high == 0: no upper bound
};

// Throws unless the argument count lies in the range. The "x or y" wording presumes a range of two
// neighbouring counts, such as 1 to 2.
void checkArity(std::string_view name, std::size_t got, Arity a) {
    const auto plural = [](std::size_t n) { return n == 1 ? "" : "s"; };
    if (a.high == 0) {
        if (got < a.low)
            fail(Kind::arity, fmt::format("{} needs at least {} argument{}, got {}.", name, a.low, plural(a.low), got));
        return;
    }
    if (got >= a.low && got <= a.high) return;
    const std::string count = a.low == a.high ? fmt::format("exactly {}", a.low) : fmt::format("{} or {}", a.low, a.high);
    fail(Kind::arity, fmt::format("{} takes {} argument{}, got {}.", name, count, plural(a.high), got));
}

// A cursor over one expression, meant for a single run, since the position is not reset. chars_
// holds views into text_, so an instance must stay where it was built: views in a copy would still
// point at the text of the source object.
class Evaluation {
  public:
    Evaluation(std::string text, AngleUnit angle) : text_(std::move(text)), angle_(angle) {
        const auto bounds = Platform::graphemeBoundaries(text_);
        for (std::size_t k = 0; k + 1 < bounds.size(); ++k)
            chars_.push_back(std::string_view(text_).substr(bounds[k], bounds[k + 1] - bounds[k]));
    }

    CalcValue run() {
        skipSpace();
        if (atEnd()) fail(Kind::syntax, "the expression is empty");
        CalcValue v = expression();
        skipSpace();
        // Input left after a complete expression is an error. There is no implied multiplication,
        // so "2pi" stops at the p.
        if (!atEnd()) unexpected();
        return checked(v);
    }

  private:
    // Counts recursion for the lifetime of the object and undoes it on return. Both expression and
    // unary hold one, so a pair of parentheses costs two levels, and long chains of signs or
    // powers are limited as well.
    struct Level {
        explicit Level(int& d) : depth(d) {
            if (++depth > Calculator::maxDepth)
                fail(Kind::tooComplex, fmt::format("nested too deeply (the limit is {} levels)", Calculator::maxDepth));
        }
        ~Level() { --depth; }
        int& depth;
    };

    bool atEnd() const { return i_ >= chars_.size(); }
    std::string_view peek() const { return atEnd() ? std::string_view() : chars_[i_]; }
    void skipSpace() {
        while (!atEnd() && isSpace(chars_[i_])) ++i_;
    }
    // Skips spaces even when the symbol does not match, and consumes the symbol only on a match.
    bool accept(std::string_view s) {
        skipSpace();
        if (peek() == s) {
            ++i_;
            return true;
        }
        return false;
    }
    // Must be called with input remaining, because it reads the current cluster. The position is
    // 1-based and refers to the text after symbol replacement, so a root sign earlier in the input
    // shifts it by three.
    [[noreturn]] void unexpected() const {
        fail(Kind::syntax, fmt::format("unexpected \u201C{}\u201D at position {}", chars_[i_], i_ + 1));
    }

    CalcValue expression() {
        Level level(depth_);
        // Looping instead of recursing makes the operators group from the left: 10 - 4 - 3 is 6 -
        // 3 = 3.
        CalcValue v = term();
        while (true) {
            if (accept("+")) v = add(v, term(), '+');
            else if (accept("-")) v = add(v, term(), '-');
            else return v;
        }
    }
    CalcValue term() {
        CalcValue v = unary();
        while (true) {
            if (accept("*")) v = add(v, unary(), '*');
            else if (accept("/")) v = divide(v, unary());
            else if (accept("%")) v = remainder(v, unary());
            else return v;
        }
    }
    CalcValue unary() {
        Level level(depth_);
        // The sign applies to everything unary parses next, including a power, so -2 ^ 2 is -(2 ^
        // 2) = -4.
        if (accept("-")) return negate(unary());
        if (accept("+")) return unary();
        CalcValue base = postfix();
        if (accept("^")) {
            // Reading the exponent through unary allows a sign in it, as in 2 ^ -1, and groups
            // powers from the right: 2 ^ 3 ^ 2 is 2 ^ 9 = 512.
            CalcValue exponent = unary();
            return power(base, exponent);
        }
        return base;
    }
    // Factorial binds tighter than a power, so 2 ^ 3! is 2 ^ 6 = 64. Repeated marks apply one
    // after another: 3!! is 6! = 720.
    CalcValue postfix() {
        CalcValue v = primary();
        while (accept("!")) v = factorial(v);
        return v;
    }
    CalcValue primary() {
        skipSpace();
        if (atEnd()) fail(Kind::syntax, "the expression ends too early");
        if (peek() == "(") {
            ++i_;
            CalcValue v = expression();
            if (!accept(")")) fail(Kind::syntax, "a closing parenthesis is missing");
            return v;
        }
        if (isDigit(peek()) || peek() == ".") return number();
        if (isLetter(peek())) return name();
        unexpected();
    }

    CalcValue number() {
        std::string token;
        bool plainInteger = true;
        const auto digits = [&] {
            while (!atEnd() && isDigit(peek())) token += chars_[i_++];
        };
        digits();
        if (peek() == ".") {
            plainInteger = false;
            token += chars_[i_++];
            digits();
        }
        // Looks ahead before consuming: the e belongs to the number only if a digit follows,
        // possibly after a sign. In "2e" it is left unread and then reported as unexpected.
        if (peek() == "e" || peek() == "E") {
            std::size_t j = i_ + 1;
            if (j < chars_.size() && (chars_[j] == "+" || chars_[j] == "-")) ++j;
            if (j < chars_.size() && isDigit(chars_[j])) {
                plainInteger = false;
                while (i_ < j) token += chars_[i_++];
                digits();
            }
        }
        if (plainInteger) {
            I64 r = 0;
            bool over = false;
            // The chain stops at the first overflow, and the digits are then read again as a
            // double.
            for (char c : token) over = over || __builtin_mul_overflow(r, 10, &r) || __builtin_add_overflow(r, c - '0', &r);
            if (!over) return CalcValue::integer(r);
        }
        const auto bad = [&] { fail(Kind::syntax, fmt::format("\u201C{}\u201D is not a valid number", token)); };
        if (token == ".") bad();
        char* end = nullptr;
        const double d = std::strtod(token.c_str(), &end);
        // The complete token must be consumed. A literal beyond the range of a double, such as
        // 1e999, is a syntax error, not an overflow.
        if (end != token.c_str() + token.size() || std::isinf(d)) bad();
        return CalcValue::real(d);
    }

    CalcValue name() {
        std::string raw;
        while (!atEnd() && isNameChar(peek())) raw += chars_[i_++];
        // Names ignore case, so SQRT(4) works. The opening parenthesis is tested before the
        // constants, so e(1) is looked up as a function and reported as unknown.
        const std::string lowered = Platform::toLower(raw);
        if (accept("(")) return call(lowered);
        if (lowered == "pi") return CalcValue::real(pi);
        if (lowered == "e") return CalcValue::real(2.718281828459045);
        if (lowered == "tau") return CalcValue::real(6.283185307179586);
        fail(Kind::unknownName, lowered);
    }

    CalcValue call(const std::string& name) {
        std::vector<CalcValue> args;
        skipSpace();
        // An empty list is passed on, and the arity check of the function produces the message.
        if (peek() == ")") {
            ++i_;
        } else {
            while (true) {
                args.push_back(expression());
                // Tested after the append, so 64 arguments pass and the 65th fails.
                if (args.size() > 64) fail(Kind::tooComplex, fmt::format("calling {} with too many arguments", name));
                if (!accept(",")) break;
            }
            if (!accept(")")) fail(Kind::syntax, "a closing parenthesis is missing after the arguments of " + name);
        }
        // Checking here stops an infinity or NaN before it reaches the surrounding expression:
        // exp(1000) fails as an overflow at once.
        return checked(apply(name, args));
    }

    double angleIn(double x) const { return angle_ == AngleUnit::degrees ? x * pi / 180 : x; }
    double angleOut(double r) const { return angle_ == AngleUnit::degrees ? r * 180 / pi : r; }

    CalcValue apply(const std::string& name, const std::vector<CalcValue>& a) {
        std::string_view known;
        // name arrives in lower case, while known takes the listed spelling that the branches
        // below compare with, such as nCr for "ncr".
        for (std::string_view n : names)
            if (Platform::toLower(n) == name) known = n;
        if (known.empty()) fail(Kind::unknownName, name);
        const auto need = [&](std::size_t low, std::size_t high) { checkArity(name, a.size(), {low, high}); };
        // Indexes the arguments without a check, so need has to run first in each branch.
        const auto x = [&](std::size_t k = 0) { return a[k].asDouble(); };
        const auto positive = [&] {
            // Written as a negated comparison so that NaN is rejected as well.
            if (!(x() > 0)) fail(Kind::domain, "the logarithm of a number that is not positive is undefined");
        };
        if (known == "sqrt") {
            need(1, 1);
            if (!(x() >= 0)) fail(Kind::domain, "the square root of a negative number is not a real number");
            const double r = std::sqrt(x());
            if (a[0].isInteger() && r == std::trunc(r) && r < two53) {
                I64 sq;
                const I64 ri = I64(r);
                // Squaring the root confirms that it is exact. For large integers the conversion
                // to double can round, and a root could look whole without being one.
                if (!__builtin_mul_overflow(ri, ri, &sq) && sq == std::get<I64>(a[0].value)) return CalcValue::integer(ri);
            }
            return CalcValue::real(r);
        }
        if (known == "cbrt") {
            need(1, 1);
            const double r = std::cbrt(x());
            // The bound keeps the cube within range: 2,000,000 cubed is 8e18, below the 64-bit
            // limit of about 9.22e18.
            if (a[0].isInteger() && r == std::trunc(r) && std::fabs(r) < 2000000) {
                const I64 ri = I64(r);
                if (ri * ri * ri == std::get<I64>(a[0].value)) return CalcValue::integer(ri);
            }
            return CalcValue::real(r);
        }
        if (known == "abs") {
            need(1, 1);
            if (a[0].isInteger()) {
                const I64 v = std::get<I64>(a[0].value);
                return v < 0 ? negate(a[0]) : a[0];
            }
            return CalcValue::real(std::fabs(x()));
        }
        // The comma operator evaluates from left to right, so arity and domain are checked before
        // the argument is used.
        if (known == "ln") return need(1, 1), positive(), CalcValue::real(std::log(x()));
        if (known == "log10") return need(1, 1), positive(), CalcValue::real(round15(std::log10(x())));
        if (known == "log2") return need(1, 1), positive(), CalcValue::real(round15(std::log2(x())));
        if (known == "log") {
            need(1, 2);
            positive();
            if (a.size() == 1) return CalcValue::real(round15(std::log10(x())));
            const double b = x(1);
            if (!(b > 0) || b == 1) fail(Kind::domain, "a logarithm base must be positive and different from 1");
            // log(1000, 10) divides to 2.9999999999999996, and rounding restores 3.
            return CalcValue::real(round15(std::log(x()) / std::log(b)));
        }
        if (known == "exp") return need(1, 1), CalcValue::real(std::exp(x()));
        if (known == "sin") return need(1, 1), CalcValue::real(round15(std::sin(angleIn(x()))));
        if (known == "cos") return need(1, 1), CalcValue::real(round15(std::cos(angleIn(x()))));
        if (known == "tan") {
            need(1, 1);
            const double t = angleIn(x());
            // At 90 degrees the cosine is about 6e-17 and rounds to zero, so the angle is refused
            // instead of giving a huge number.
            if (round15(std::cos(t)) == 0) fail(Kind::domain, "the tangent is undefined at this angle");
            return CalcValue::real(round15(std::tan(t)));
        }
        if (known == "asin" || known == "acos") {
            need(1, 1);
            if (std::fabs(x()) > 1) fail(Kind::domain, name + " is only defined between -1 and 1");
            return CalcValue::real(round15(angleOut(known == "asin" ? std::asin(x()) : std::acos(x()))));
        }
        if (known == "atan") return need(1, 1), CalcValue::real(round15(angleOut(std::atan(x()))));
        // The first argument is the y coordinate and the second is x.
        if (known == "atan2") return need(2, 2), CalcValue::real(round15(angleOut(std::atan2(x(0), x(1)))));
        if (known == "sinh") return need(1, 1), CalcValue::real(std::sinh(x()));
        if (known == "cosh") return need(1, 1), CalcValue::real(std::cosh(x()));
        if (known == "tanh") return need(1, 1), CalcValue::real(std::tanh(x()));
        if (known == "floor" || known == "ceil" || known == "trunc") {
            need(1, 1);
            if (a[0].isInteger()) return a[0];
            const double r = known == "floor" ? std::floor(x()) : known == "ceil" ? std::ceil(x()) : std::trunc(x());
            return std::fabs(r) < two53 ? CalcValue::integer(I64(r)) : CalcValue::real(r);
        }
        if (known == "round") return round(a, need);
        if (known == "min" || known == "max") {
            need(1, 0);
            // Remembers an index, not a number, so the chosen argument keeps its integer or real
            // form; on a tie the earliest one wins.
            std::size_t best = 0;
            for (std::size_t k = 1; k < a.size(); ++k)
                if (known == "min" ? x(k) < x(best) : x(k) > x(best)) best = k;
            return a[best];
        }
        if (known == "factorial") return need(1, 1), factorial(a[0]);
        if (known == "nCr" || known == "nPr") return need(2, 2), combinatoric(a[0], a[1], known == "nCr");
        if (known == "mod") return need(2, 2), floorMod(a[0], a[1]);
        return gcdLcm(known == "gcd", name, a, need);
    }

    template <class Need>
    CalcValue round(const std::vector<CalcValue>& a, const Need& need) {
        need(1, 2);
        if (a.size() == 1) {
            if (a[0].isInteger()) return a[0];
            const double r = roundAway(a[0].asDouble());
            return std::fabs(r) < two53 ? CalcValue::integer(I64(r)) : CalcValue::real(r);
        }
        const I64 places = whole(a[1], "round");
        if (places < -15 || places > 15) fail(Kind::domain, "round accepts between -15 and 15 decimal places");
        if (a[0].isInteger() && places >= 0) return a[0];
        // Negative places round to the left of the point: for round(1234, -2) the factor is 0.01,
        // 12.34 becomes 12, and dividing gives 1200.
        const double p = std::pow(10.0, double(places));
        return wholeOrReal(roundAway(a[0].asDouble() * p) / p);
    }

    static CalcValue floorMod(const CalcValue& a, const CalcValue& b) {
        if (a.isInteger() && b.isInteger()) {
            const I64 x = std::get<I64>(a.value), y = std::get<I64>(b.value);
            if (y == 0) fail(Kind::divisionByZero);
            if (y == -1) return CalcValue::integer(0);
            I64 r = x % y;
            // Moves the remainder to the sign of the divisor: for -7 and 3 the remainder -1
            // becomes 2, and for 7 and -3 it goes from 1 to -2.
            if (r != 0 && ((r < 0) != (y < 0))) r += y;
            return CalcValue::integer(r);
        }
        const double x = a.asDouble(), y = b.asDouble();
        if (y == 0) fail(Kind::divisionByZero);
        return CalcValue::real(x - std::floor(x / y) * y);
    }

    template <class Need>
    static CalcValue gcdLcm(bool isGcd, const std::string& name, const std::vector<CalcValue>& a, const Need& need) {
        need(2, 0);
        std::vector<I64> w;
        for (const auto& v : a) w.push_back(whole(v, name));
        if (isGcd) {
            std::uint64_t g = magnitude(w[0]);
            for (std::size_t k = 1; k < w.size(); ++k) g = gcdU(g, magnitude(w[k]));
            return CalcValue::integer(g > std::uint64_t(std::numeric_limits<I64>::max()) ? std::numeric_limits<I64>::max() : I64(g));
        }
        I64 v = w[0];
        for (std::size_t k = 1; k < w.size(); ++k) {
            const I64 xk = w[k];
            if (v == 0 || xk == 0) {
                // A zero argument makes the result zero, and it stays zero for the arguments that
                // follow.
                v = 0;
                continue;
            }
            const __int128 g = __int128(gcdU(magnitude(v), magnitude(xk)));
            // Divides before multiplying: for 4 and 6 the divisor is 2 and the product 6 * 2 = 12.
            // A 128-bit product of two 64-bit factors cannot overflow, so the range is tested
            // afterwards.
            const __int128 product = __int128(xk) * (__int128(v) / g);
            if (product > std::numeric_limits<I64>::max() || product <= std::numeric_limits<I64>::min()) fail(Kind::overflow);
            v = I64(product < 0 ? -product : product);
        }
        return CalcValue::integer(v);
    }

    std::string text_;
    std::vector<std::string_view> chars_;
    std::size_t i_ = 0;
    int depth_ = 0;
    AngleUnit angle_;
};

// Applies the replacements one after another over the whole text, so a later pair sees what an
// earlier one produced. The root sign turns into a name, and its operand still needs parentheses:
// √(9) becomes sqrt(9).
std::string substituted(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"\u00D7", "*"}, {"\u00B7", "*"}, {"\u00F7", "/"}, {"\u2212", "-"},
        {"\u2013", "-"}, {"**", "^"},     {"\u03C0", "pi"}, {"\u221A", "sqrt"}};
    std::string s(text);
    for (const auto& [from, to] : table) {
        std::string out;
        std::size_t pos = 0;
        for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size())
            out.append(s, pos, hit - pos).append(to);
        out.append(s, pos);
        s = std::move(out);
    }
    return s;
}

}  // namespace

std::string CalculatorError::description() const {
    switch (kind) {
        case Kind::syntax: return "Syntax error: " + text + ".";
        case Kind::unknownName: {
            std::string list;
            for (std::string_view n : names) list += (list.empty() ? "" : ", ") + std::string(n);
            return "Unknown name \u201C" + text + "\u201D. Constants: pi, e, tau. Functions: " + list + ".";
        }
        // Arity messages are complete sentences already; the other kinds that carry text hold a
        // fragment that is wrapped here.
        case Kind::arity: return text;
        case Kind::domain: return "Math error: " + text + ".";
        case Kind::tooComplex: return "The expression is " + text + ".";
        case Kind::divisionByZero: return "Math error: division by zero.";
        case Kind::overflow: return "Math error: the result is too large to represent.";
    }
    return "The expression could not be evaluated.";
}

namespace Calculator {

std::span<const std::string_view> functionNames() noexcept { return names; }

CalcValue evaluate(std::string_view text, AngleUnit angle) {
    // The limit counts user-perceived characters of the input as given, before replacements such
    // as √ to sqrt lengthen it.
    if (Platform::graphemeCount(text) > maxLength)
        fail(Kind::tooComplex, fmt::format("too long (the limit is {} characters)", maxLength));
    return Evaluation(substituted(text), angle).run();
}

std::string compute(std::string_view text, AngleUnit angle) { return format(evaluate(text, angle)); }

std::string format(const CalcValue& value) {
    if (value.isInteger()) return std::to_string(std::get<I64>(value.value));
    const double d = std::get<double>(value.value);
    if (d == 0) return "0";
    // Whole doubles below 1e15 are printed without a point or exponent, just like integers.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(I64(d));
    char buffer[64];
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is stored as 0.30000000000000004
    // and prints as 0.3.
    std::snprintf(buffer, sizeof buffer, "%.15g", d);
    return buffer;
}

}  // namespace Calculator

// The description repeats the functions and constants by hand, so it has to be updated together
// with the names table.
CalculatorTool::CalculatorTool()
    : definition_{"calculator",
                  "Evaluates one arithmetic expression exactly. Operators: + - * / ^ % (remainder) and ! (factorial), "
                  "with parentheses. Constants: pi, e, tau. Functions: sqrt cbrt abs ln log10 log2 log(x, base) exp sin "
                  "cos tan asin acos atan atan2 sinh cosh tanh floor ceil round(x, digits) trunc min max factorial nCr "
                  "nPr mod gcd lcm. Numbers only: no variables, no code.",
                  schemaFromText(R"J({"type":"object","additionalProperties":false,"required":["expression"],
        "properties":{
          "expression":{"type":"string","minLength":1,"maxLength":1000,"description":"For example (3 + 4) * 2 ^ 3 or nCr(52, 5)"},
          "angle_unit":{"type":"string","enum":["radians","degrees"],"description":"Unit for trigonometric functions. Default: radians."}}})J")} {}

ToolOutput CalculatorTool::run(const HalyxCore::JSONValue& arguments, const ToolContext&) const {
    const std::string expression = stringMember(arguments, "expression");
    // Any value other than "degrees" selects radians.
    const AngleUnit angle = stringMember(arguments, "angle_unit") == "degrees" ? AngleUnit::degrees : AngleUnit::radians;
    try {
        return {Calculator::format(Calculator::evaluate(expression, angle))};
    } catch (const CalculatorError& e) {
        // Only calculator errors are translated; other exceptions pass through unchanged.
        throw ToolError(e.description());
    }
}

}  // namespace HalyxAgents
