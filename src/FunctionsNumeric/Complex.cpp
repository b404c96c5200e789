// The complex-number functions: COMPLEX, IMREAL, IMAGINARY, IMABS, IMARGUMENT, IMCONJUGATE, IMSQRT, IMEXP,
// IMLN, IMLOG10, IMLOG2, IMSIN, IMCOS, IMPOWER, IMSUB, IMDIV, IMSUM and IMPRODUCT.

#include "FunctionsNumeric/Complex.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "FunctionsNumeric/Collect.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric {

using DiduzCore::CellError;
using DiduzCore::Value;

namespace {

// A plain range test, so the answer does not depend on the locale and is defined for negative char
// values too.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// One decimal number at `pos`: an optional sign, digits and points (at least one digit), an optional
// exponent. Moves `pos` past it only when the piece converts as a whole.
std::optional<double> scanNumber(std::string_view s, std::size_t& pos) {
    // The scan runs on a copy of the position. On failure the caller's position is unchanged, and
    // fromText relies on this to look at the same sign again in "3+i".
    std::size_t i = pos;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const std::size_t bodyStart = i;
    bool digit = false;
    // Several points are let through at this stage. In "1.2.3" the whole run is taken, from_chars
    // stops at the second point and the end check below rejects it.
    while (i < s.size() && (isDigit(s[i]) || s[i] == '.')) {
        digit = digit || isDigit(s[i]);
        ++i;
    }
    if (!digit) return std::nullopt;
    // The exponent belongs to the number only if a digit follows: "2e3i" reads 2000 and leaves
    // "i", while "2e" reads 2 and leaves the "e" for the caller to reject.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    double v = 0;
    const char* first = s.data() + bodyStart;
    const char* last = s.data() + i;
    // from_chars takes no leading '+': the sign was read above; a second sign fails here.
    if (first < last && (*first == '+' || *first == '-')) return std::nullopt;
    auto r = std::from_chars(first, last, v);
    // A magnitude that does not fit a double, such as 1e999, is reported by from_chars as out of
    // range and fails here.
    if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
    pos = i;
    return negative ? -v : v;
}

// Only the lower-case letters count, so "3I" is not a complex number.
bool isUnit(char c) {
    return c == 'i' || c == 'j';
}

}  // namespace

// Reads at most two numbers and one closing letter, with no blanks allowed. In "3+4i" the first
// scan gives 3, the second takes "+4" with its sign, and the letter must then be the last
// character. An empty text is #NUM!, whereas a blank value is taken as 0 by fromValue.
std::expected<ComplexNumber, CellError> ComplexNumber::fromText(std::string_view s) {
    if (s.empty()) return std::unexpected(CellError::num);
    std::size_t pos = 0;
    ComplexNumber z;
    if (auto first = scanNumber(s, pos)) {
        if (pos == s.size()) {
            z.re = *first;
            return z;
        }
        // A single number followed directly by the letter is purely imaginary: "4i" gives re 0 and
        // im 4.
        if (pos + 1 == s.size() && isUnit(s[pos])) {
            z.im = *first;
            z.suffix = s[pos];
            return z;
        }
        z.re = *first;
    }
    // When no second number follows, the coefficient may be implied: "3-i" gives -1, "3+i" gives
    // 1, and a bare "i" gives 1.
    double coefficient;
    if (auto second = scanNumber(s, pos)) {
        coefficient = *second;
    } else if (pos < s.size() && s[pos] == '-') {
        coefficient = -1;
        ++pos;
    } else if (pos < s.size() && s[pos] == '+') {
        coefficient = 1;
        ++pos;
    } else if (pos == 0) {
        // Position 0 means that nothing has been read, so the text must be the letter alone. After
        // a real part a missing sign is an error, which also rules out "3i+4".
        coefficient = 1;
    } else {
        return std::unexpected(CellError::num);
    }
    // Exactly one character may remain, and it must be the letter. "3+4" and "3+4ij" both fail.
    if (pos + 1 != s.size() || !isUnit(s[pos])) return std::unexpected(CellError::num);
    z.im = coefficient;
    z.suffix = s[pos];
    return z;
}

std::expected<ComplexNumber, CellError> ComplexNumber::fromValue(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::number:
            // A plain number carries no suffix, so it fits with either letter in commonSuffix.
            return ComplexNumber{v.asNumber(), 0, std::nullopt};
        case Value::Kind::text:
            return fromText(v.textView());
        case Value::Kind::blank:
            return ComplexNumber{};
        case Value::Kind::error:
            return std::unexpected(v.asError());
        case Value::Kind::array:
            // An array is reduced to its scalar and converted again by the same rules.
            return fromValue(v.scalar());
        case Value::Kind::boolean:
        case Value::Kind::lambda:
            break;
    }
    return std::unexpected(CellError::value);
}

// Numbers without a letter do not take part: "3i" and 4 agree on i, "3i" and "4j" give #VALUE!.
// With no letter at all, or an empty list, the answer is i.
std::expected<char, CellError> ComplexNumber::commonSuffix(std::span<const ComplexNumber> numbers) {
    std::optional<char> found;
    for (const ComplexNumber& z : numbers) {
        if (!z.suffix) continue;
        if (found && *found != *z.suffix) return std::unexpected(CellError::value);
        found = z.suffix;
    }
    return found.value_or('i');
}

std::expected<Value, CellError> ComplexNumber::text(std::optional<char> letter) const {
    // This is the common overflow check for complex results: the formulas may produce infinity or
    // NaN, and here that becomes #NUM! before anything is formatted.
    if (!std::isfinite(re) || !std::isfinite(im)) return std::unexpected(CellError::num);
    const char unit = letter ? *letter : suffix.value_or('i');
    // A zero imaginary part, negative zero included, leaves just the real part without a letter,
    // though still as text.
    if (im == 0) return Value::text(Value::generalString(re));
    // A coefficient of 1 or -1 is written without its digit, giving "i" and "-i" rather than "1i"
    // and "-1i".
    std::string imText = im == 1 ? "" : im == -1 ? "-" : Value::generalString(im);
    std::string out;
    if (re != 0) {
        out = Value::generalString(re);
        // A negative imaginary text brings its own minus, so the plus is added only otherwise: 3
        // and -4 give "3-4i", 3 and 1 give "3+i". With a zero real part neither it nor the plus is
        // written, as in "2i".
        if (imText.empty() || imText[0] != '-') out += '+';
    }
    out += imText;
    out += unit;
    return Value::text(out);
}

namespace NumericFunctions {

namespace {

using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::ParamKind;
using Support::Args;
using Values = std::span<const Value>;
using Out = std::expected<Value, CellError>;
using Z = ComplexNumber;
using ZOut = std::expected<ComplexNumber, CellError>;

constexpr auto eng = FunctionCategory::engineering;

// The result has no suffix on purpose; whoever formats it passes the letter of the inputs to
// text().
Z make(double re, double im) {
    return Z{re, im, std::nullopt};
}

// Registers a function from one complex number to a real one. The body f may return its own error,
// and a result that is not finite becomes #NUM!, since this route does not pass through text().
template <class F>
void toReal(FunctionRegistry& r, std::string_view name, std::string_view summary, F f) {
    r.scalar(name, 1, eng, std::string(name) + "(inumber)", std::string(summary), false,
             [f](EvalContext&, Values a) -> Out {
                 auto z = Z::fromValue(a[0]);
                 if (!z) return std::unexpected(z.error());
                 std::expected<double, CellError> x = f(*z);
                 if (!x) return std::unexpected(x.error());
                 if (!std::isfinite(*x)) return std::unexpected(CellError::num);
                 return Value::num(*x);
             });
}

// Registers a function from one complex number to another. The letter is taken from the argument
// rather than from f's result, so "3+4j" stays in j although make() drops the suffix.
template <class F>
void toComplex(FunctionRegistry& r, std::string_view name, std::string_view summary, F f) {
    r.scalar(name, 1, eng, std::string(name) + "(inumber)", std::string(summary), false,
             [f](EvalContext&, Values a) -> Out {
                 auto z = Z::fromValue(a[0]);
                 if (!z) return std::unexpected(z.error());
                 ZOut w = f(*z);
                 if (!w) return std::unexpected(w.error());
                 return w->text(z->suffix.value_or('i'));
             });
}

// Registers a function of two complex numbers. The order of the steps decides which error wins:
// first argument, second argument, the computation, differing letters, and last a result that is
// not finite.
template <class F>
void binary(FunctionRegistry& r, std::string_view name, std::string_view summary, F f) {
    r.scalar(name, 2, eng, std::string(name) + "(inumber1, inumber2)", std::string(summary), false,
             [f](EvalContext&, Values a) -> Out {
                 auto x = Z::fromValue(a[0]);
                 if (!x) return std::unexpected(x.error());
                 auto y = Z::fromValue(a[1]);
                 if (!y) return std::unexpected(y.error());
                 ZOut w = f(*x, *y);
                 if (!w) return std::unexpected(w.error());
                 const Z both[] = {*x, *y};
                 auto letter = Z::commonSuffix(both);
                 if (!letter) return std::unexpected(letter.error());
                 return w->text(*letter);
             });
}

// One value of a fold argument; `inReference` makes arrays and lambdas #VALUE!.
std::expected<void, CellError> gatherValue(const Value& v, bool inReference, std::vector<Z>& out) {
    if (v.isArray()) {
        if (inReference) return std::unexpected(CellError::value);
        for (const Value& item : v.asArray().items()) {
            // Blank items are skipped, not read as 0, which would otherwise turn a whole product
            // into 0.
            if (item.isBlank()) continue;
            // Without this test fromValue would quietly reduce a nested array to its scalar.
            if (item.isArray()) return std::unexpected(CellError::value);
            auto z = Z::fromValue(item);
            if (!z) return std::unexpected(z.error());
            out.push_back(*z);
        }
        return {};
    }
    auto z = Z::fromValue(v);
    if (!z) return std::unexpected(z.error());
    out.push_back(*z);
    return {};
}

// Registers a function over any number of arguments. All numbers are collected before any are
// combined, since the letters must be compared over the full list; an argument that fails to
// convert is therefore reported ahead of a clash of letters, and that ahead of an overflow.
template <class Combine>
void fold(FunctionRegistry& r, std::string_view name, std::string_view summary, Z start, Combine combine) {
    r.raw(name, Arity(1, DiduzCore::variadic), eng, {ParamKind::any},
          std::string(name) + "(inumber1, [inumber2], …)", std::string(summary), false,
          [start, combine](EvalContext& ctx, Args args) -> Support::Result {
              std::vector<Z> zs;
              for (const Operand& op : args) {
                  if (op.isMissing()) {
                      // An omitted argument counts as 0, so it makes IMPRODUCT 0.
                      zs.push_back(Z{});
                  } else if (const auto* area = op.areaIf()) {
                      // Blank cells are already left out here, so they do not affect a product.
                      auto cells = Collect::cells(ctx, *area);
                      if (!cells) return std::unexpected(cells.error());
                      for (const GatheredCell& c : *cells) {
                          // For a formula cell the number is in the formula's result, not in the
                          // cell's stored value.
                          const Value& v = c.cell.formula ? c.cell.formula->value : c.cell.value;
                          if (auto g = gatherValue(v, true, zs); !g) return std::unexpected(g.error());
                      }
                  } else if (auto g = gatherValue(*op.valueIf(), false, zs); !g) {
                      return std::unexpected(g.error());
                  }
              }
              // If the arguments yield no numbers, as with a range of blank cells, the start value
              // is the result: 0 for IMSUM and 1 for IMPRODUCT.
              Z acc = start;
              for (const Z& z : zs) acc = combine(acc, z);
              auto letter = Z::commonSuffix(zs);
              if (!letter) return std::unexpected(letter.error());
              auto t = acc.text(*letter);
              if (!t) return std::unexpected(t.error());
              return Operand::value(*t);
          });
}

// Gives the logarithm of the modulus as real part and the angle, from -π to π, as imaginary part.
// Zero has no logarithm and gives #NUM!. IMLOG10 and IMLOG2 scale this result and pass its error
// on.
ZOut ln(const Z& z) {
    if (z.re == 0 && z.im == 0) return std::unexpected(CellError::num);
    return make(std::log(std::hypot(z.re, z.im)), std::atan2(z.im, z.re));
}

}  // namespace

// The helpers above cover functions whose arguments are all complex. COMPLEX and IMPOWER also take
// real numbers, so they are registered directly and handle the letter themselves.
void registerComplex(FunctionRegistry& r) {
    r.scalar("COMPLEX", Arity(2, 3), eng, "COMPLEX(real_num, i_num, [suffix])",
             "Complex number from real and imaginary coefficients, as text.", false,
             [](EvalContext&, Values a) -> Out {
                 auto re = a[0].num();
                 if (!re) return std::unexpected(re.error());
                 auto im = a[1].num();
                 if (!im) return std::unexpected(im.error());
                 char letter = 'i';
                 // A blank third argument counts as left out and keeps the letter i.
                 if (a.size() > 2 && !a[2].isBlank()) {
                     auto s = a[2].str();
                     if (!s) return std::unexpected(s.error());
                     if (*s != "i" && *s != "j") return std::unexpected(CellError::value);
                     letter = (*s)[0];
                 }
                 // Formatting follows the general rules: 3, 4 and "j" give "3+4j", while 3 and 0
                 // give just "3".
                 return make(*re, *im).text(letter);
             });
    using RealOut = std::expected<double, CellError>;
    toReal(r, "IMREAL", "Real coefficient of a complex number.", [](const Z& z) -> RealOut { return z.re; });
    toReal(r, "IMAGINARY", "Imaginary coefficient of a complex number.",
           [](const Z& z) -> RealOut { return z.im; });
    toReal(r, "IMABS", "Absolute value (modulus) of a complex number.",
           [](const Z& z) -> RealOut { return std::hypot(z.re, z.im); });
    toReal(r, "IMARGUMENT", "Argument θ of a complex number, in radians.", [](const Z& z) -> RealOut {
        // The test must be explicit because atan2(0, 0) returns an angle instead of failing. The
        // error here is div0, where the logarithms use num.
        if (z.re == 0 && z.im == 0) return std::unexpected(CellError::div0);
        return std::atan2(z.im, z.re);
    });
    toComplex(r, "IMCONJUGATE", "Complex conjugate of a complex number.",
              [](const Z& z) -> ZOut { return make(z.re, -z.im); });
    // Takes the root of the modulus and half the angle, which yields the root whose real part is
    // not negative. For 3+4i the modulus is 5 and the half angle about 0.4636, giving about 2+i.
    toComplex(r, "IMSQRT", "Square root of a complex number.", [](const Z& z) -> ZOut {
        const double m = std::sqrt(std::hypot(z.re, z.im));
        const double t = std::atan2(z.im, z.re) / 2;
        return make(m * std::cos(t), m * std::sin(t));
    });
    // The real part sets the modulus and the imaginary part the angle. If the exponential
    // overflows, text() turns the result into #NUM!.
    toComplex(r, "IMEXP", "Exponential of a complex number.", [](const Z& z) -> ZOut {
        const double e = std::exp(z.re);
        return make(e * std::cos(z.im), e * std::sin(z.im));
    });
    toComplex(r, "IMLN", "Natural logarithm of a complex number.", ln);
    toComplex(r, "IMLOG10", "Base-10 logarithm of a complex number.", [](const Z& z) -> ZOut {
        auto w = ln(z);
        if (!w) return w;
        // A change of base scales both parts by the same factor: for 100 the real part 4.60517
        // becomes about 2.
        return make(w->re * 0.4342944819032518, w->im * 0.4342944819032518);
    });
    toComplex(r, "IMLOG2", "Base-2 logarithm of a complex number.", [](const Z& z) -> ZOut {
        auto w = ln(z);
        if (!w) return w;
        return make(w->re * 1.4426950408889634, w->im * 1.4426950408889634);
    });
    toComplex(r, "IMSIN", "Sine of a complex number.", [](const Z& z) -> ZOut {
        return make(std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im));
    });
    toComplex(r, "IMCOS", "Cosine of a complex number.", [](const Z& z) -> ZOut {
        // For a real argument sinh(0) makes the imaginary part zero, possibly negative zero, and
        // text() then writes a plain real number.
        return make(std::cos(z.re) * std::cosh(z.im), -std::sin(z.re) * std::sinh(z.im));
    });
    r.scalar("IMPOWER", 2, eng, "IMPOWER(inumber, number)", "Complex number raised to a real power.", false,
             [](EvalContext&, Values a) -> Out {
                 auto z = Z::fromValue(a[0]);
                 if (!z) return std::unexpected(z.error());
                 auto p = a[1].num();
                 if (!p) return std::unexpected(p.error());
                 const char letter = z->suffix.value_or('i');
                 // Zero has no usable angle, so it is settled first: a positive power gives 0, a
                 // power of zero or below gives #NUM!.
                 if (z->re == 0 && z->im == 0) {
                     if (*p > 0) return make(0, 0).text(letter);
                     return std::unexpected(CellError::num);
                 }
                 // The modulus is raised to the power and the angle multiplied by it. For 2i and 3
                 // this is modulus 8 at angle 3π/2, about -8i.
                 const double m = std::pow(std::hypot(z->re, z->im), *p);
                 const double t = std::atan2(z->im, z->re) * *p;
                 return make(m * std::cos(t), m * std::sin(t)).text(letter);
             });
    binary(r, "IMSUB", "Difference of two complex numbers.",
           [](const Z& a, const Z& b) -> ZOut { return make(a.re - b.re, a.im - b.im); });
    // The zero divisor is found in the computation, before the letters are compared.
    binary(r, "IMDIV", "Quotient of two complex numbers.", [](const Z& a, const Z& b) -> ZOut {
        // Multiplying by the conjugate of b leaves its squared modulus as the divisor. For
        // (2+4i)/(1+i) that is 2, and the parts are 6/2 and 2/2, giving "3+i".
        const double d = b.re * b.re + b.im * b.im;
        if (d == 0) return std::unexpected(CellError::num);
        return make((a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d);
    });
    fold(r, "IMSUM", "Sum of complex numbers.", make(0, 0),
         [](const Z& acc, const Z& z) { return make(acc.re + z.re, acc.im + z.im); });
    // The start value 1 leaves the first factor unchanged. For 1+2i and 3+4i the parts are 3-8 and
    // 4+6, giving "-5+10i".
    fold(r, "IMPRODUCT", "Product of complex numbers.", make(1, 0), [](const Z& acc, const Z& z) {
        return make(acc.re * z.re - acc.im * z.im, acc.re * z.im + acc.im * z.re);
    });
}

}  // namespace NumericFunctions

}  // namespace FunctionsNumeric
