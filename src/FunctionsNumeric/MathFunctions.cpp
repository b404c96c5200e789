// Math functions: remainders, powers, roots, logarithms, factorials, combinations, aggregate products and
// sums of squares, paired sums, power series and random numbers.

#include <cmath>
#include <numbers>
#include <vector>

#include "DiduzCore/Engine/ArgWalkers.hpp"
#include "DiduzCore/Engine/CompensatedSum.hpp"
#include "FunctionsNumeric/Collect.hpp"
#include "FunctionsNumeric/MathKit.hpp"
#include "FunctionsNumeric/Matrix.hpp"
#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Support.hpp"

namespace FunctionsNumeric::NumericFunctions {

using DiduzCore::ArrayValue;
using DiduzCore::CompensatedSum;
using DiduzCore::EvalContext;
using DiduzCore::Operand;
using DiduzCore::ParamKind;
using DiduzCore::Value;
using namespace Support;

namespace {

using Num = std::expected<double, CellError>;
using Xs = std::span<const double>;

constexpr double kPi = 3.141592653589793;

// std::fmod gives a remainder with the dividend's sign, so a non-zero result whose sign differs
// from the divisor's is shifted by one divisor. For -3 and 2, fmod gives -1 and adding 2 gives 1;
// for 3 and -2, 1 becomes -1. A zero remainder must stay out of the shift, or it would turn into
// the divisor itself.
Num mod(Xs x) {
    if (x[1] == 0) return std::unexpected(CellError::div0);
    double r = std::fmod(x[0], x[1]);
    if (r != 0 && std::signbit(r) != std::signbit(x[1])) r += x[1];
    return r;
}

// Only a zero base needs cases of its own: 0 to the power 0 is #NUM!, 0 to a negative power is
// #DIV/0!, and 0 to a positive power is 0. Any other base goes straight to std::pow.
Num power(Xs x) {
    if (x[0] != 0) return std::pow(x[0], x[1]);
    if (x[1] == 0) return std::unexpected(CellError::num);
    if (x[1] < 0) return std::unexpected(CellError::div0);
    return 0.0;
}

Num logarithm(Xs x) {
    // One argument means the base was left out, so x[1] must not be read on this branch.
    if (x.size() < 2) {
        if (x[0] <= 0) return std::unexpected(CellError::num);
        return std::log10(x[0]);
    }
    if (x[0] <= 0 || x[1] <= 0) return std::unexpected(CellError::num);
    // The logarithm of 1 is 0, so base 1 would make the quotient below divide by zero.
    if (x[1] == 1) return std::unexpected(CellError::div0);
    // Bases 10 and 2 use the dedicated functions because the quotient of two rounded logarithms
    // can miss a whole result: log(1000) / log(10) comes out just under 3 in double arithmetic.
    if (x[1] == 10) return std::log10(x[0]);
    if (x[1] == 2) return std::log2(x[0]);
    return std::log(x[0]) / std::log(x[1]);
}

Num factDouble(Xs x) {
    double f = std::floor(x[0]);
    // The negated comparison also rejects NaN. 300 is the largest argument whose double factorial
    // still fits in a double (about 8.2e307).
    if (!(f >= 0) || f > 300) return std::unexpected(CellError::num);
    double p = 1;
    // Steps down by two, so 7 gives 7 * 5 * 3 = 105 and 6 gives 6 * 4 * 2 = 48. For 0 and 1 the
    // loop does not run and the result stays 1.
    for (double k = f; k > 1; k -= 2) p *= k;
    return p;
}

Num combinF(Xs x) {
    // Truncation comes before the range checks, so -0.5 counts as 0 and passes, while -1 is
    // refused.
    double n = std::trunc(x[0]), k = std::trunc(x[1]);
    if (n < 0 || k < 0 || n < k) return std::unexpected(CellError::num);
    return MathKit::combin(n, k);
}

Num combinA(Xs x) {
    double n = std::trunc(x[0]), k = std::trunc(x[1]);
    if (n < 0 || k < 0) return std::unexpected(CellError::num);
    // With n = 0 the formula below would ask for k items out of k - 1, which combin answers with
    // 0. Choosing nothing from nothing is therefore answered here as 1, and choosing something
    // from nothing is an error.
    if (n == 0) {
        if (k == 0) return 1.0;
        return std::unexpected(CellError::num);
    }
    // Choosing k of n with repetition equals choosing k of n + k - 1 without: for n = 4 and k = 3
    // this is combin(6, 3) = 20.
    return MathKit::combin(n + k - 1, k);
}

Num permut(Xs x) {
    double n = std::trunc(x[0]), k = std::trunc(x[1]);
    // Zero items are accepted only together with zero chosen; otherwise k must lie between 0 and
    // n.
    bool valid = (n > 0 && k >= 0 && n >= k) || (n == 0 && k == 0);
    if (!valid) return std::unexpected(CellError::num);
    double p = 1;
    // Multiplies the k factors n, n - 1, and so on: 5 and 2 give 5 * 4 = 20, and k = 0 leaves 1.
    for (double i = 0; i < k; i += 1) {
        p *= n - i;
        // The remaining factors are all at least 1, so an infinite product can no longer change.
        // Stopping here keeps a huge k from running a pointless loop.
        if (std::isinf(p)) break;
    }
    return p;
}

Num permutationA(Xs x) {
    double n = std::trunc(x[0]), k = std::trunc(x[1]);
    // Written as negated comparisons so that NaN is refused as well. Zero for both arguments
    // passes and gives 1, since std::pow(0, 0) is 1.
    if (!(n >= 0) || !(k >= 0)) return std::unexpected(CellError::num);
    return std::pow(n, k);
}

// Euclid's algorithm; the order of the arguments does not matter, because a smaller first one is
// swapped by the first step. 12 and 18 go through (18, 12), (12, 6) and (6, 0) to 6. When one
// argument is 0 the result is the other.
std::uint64_t gcd(std::uint64_t a, std::uint64_t b) {
    while (b != 0) {
        std::uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

Result gcdF(EvalContext& ctx, Args args) {
    // 0 is the neutral start, since gcd(0, n) is n; it is also the result when the walk delivers
    // no number.
    std::uint64_t g = 0;
    auto r = DiduzCore::forEachNumber(ctx, args, [&](double x) -> DiduzCore::Eval<void> {
        auto n = MathKit::natural(x);
        if (!n) return std::unexpected(n.error());
        // natural has already limited n to below 2^53, so the running divisor stays exact when it
        // is converted to double at the end.
        g = gcd(g, *n);
        return {};
    });
    if (!r) return fail(r.error());
    return number(static_cast<double>(g));
}

// Folds the numbers into a running least common multiple. A zero makes the whole result 0, but the
// walk goes on so that a later negative or oversized number is still reported as an error.
Result lcmF(EvalContext& ctx, Args args) {
    double l = 1;
    bool zero = false;
    auto r = DiduzCore::forEachNumber(ctx, args, [&](double x) -> DiduzCore::Eval<void> {
        auto n = MathKit::natural(x);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) {
            zero = true;
            return {};
        }
        // This test must follow the call of natural above, or numbers after a zero would escape
        // validation.
        if (zero) return {};
        auto u = static_cast<std::uint64_t>(l);
        // Dividing by the common divisor before multiplying keeps the product small: 4 and 6 give
        // 6 * (4 / 2) = 12. The product is formed in double because two factors near 2^53 would
        // wrap around in 64 bits.
        l = static_cast<double>(*n) * static_cast<double>(u / gcd(u, *n));
        // Below 2^53 each whole number is exact in a double, which is what lets the next step
        // convert l back to an integer without loss.
        if (l >= 9007199254740992.0) return std::unexpected(CellError::num);
        return {};
    });
    if (!r) return fail(r.error());
    return number(zero ? 0.0 : l);
}

// Builds the coefficient as a product of binomials instead of dividing factorials, which would
// overflow much sooner. For 2, 3 and 4 the factors are combin(2, 2) = 1, combin(5, 3) = 10 and
// combin(9, 4) = 126, giving 1260.
Result multinomialF(EvalContext& ctx, Args args) {
    double s = 0, p = 1;
    auto r = DiduzCore::forEachNumber(ctx, args, [&](double x) -> DiduzCore::Eval<void> {
        double t = std::trunc(x);
        if (!(t >= 0)) return std::unexpected(CellError::num);
        // The sum must include t before combin is called, because the factor counts the ways to
        // choose t items out of all those seen so far.
        s += t;
        p *= MathKit::combin(s, t);
        return {};
    });
    if (!r) return fail(r.error());
    return number(p);
}

Result productF(EvalContext& ctx, Args args) {
    double p = 1;
    std::int64_t count = 0;
    auto r = DiduzCore::forEachNumber(ctx, args, [&](double x) {
        p *= x;
        ++count;
    });
    if (!r) return fail(r.error());
    // Without the count, an empty product would show its starting value 1; no numbers at all gives
    // 0.
    return number(count == 0 ? 0.0 : p);
}

Result sumsqF(EvalContext& ctx, Args args) {
    CompensatedSum acc;
    auto r = DiduzCore::forEachNumber(ctx, args, [&](double x) { acc.add(x * x); });
    if (!r) return fail(r.error());
    return number(acc.value());
}

Result sumproductF(EvalContext& ctx, Args args) {
    // The outer optional tells whether the column path took the job at all, the inner expected
    // whether it succeeded. Only an empty optional falls through to the general path below.
    if (auto columns = Collect::columnProductSum(ctx, args)) {
        if (!*columns) return fail(columns->error());
        return number(**columns);
    }
    std::vector<Value> arrays;
    arrays.reserve(args.size());
    for (const Operand& op : args) {
        auto v = ctx.arrayValue(op);
        if (!v) return fail(v.error());
        arrays.push_back(std::move(*v));
    }
    // Taking the front relies on at least one argument, which the registered arity guarantees.
    const ArrayValue& first = arrays.front().asArray();
    std::vector<const Value*> items;
    items.reserve(arrays.size());
    for (const Value& v : arrays) {
        const ArrayValue& a = v.asArray();
        if (a.rows() != first.rows() || a.cols() != first.cols()) return fail(CellError::value);
        // These are bare pointers into the elements owned by `arrays`, so that vector must stay
        // alive and unchanged until the summing loop ends.
        items.push_back(a.items().data());
    }
    const auto n = static_cast<std::size_t>(first.count());
    CompensatedSum acc;
    // All arrays have the same shape, so one linear index addresses the corresponding element in
    // each of them.
    for (std::size_t i = 0; i < n; ++i) {
        // Polls once per 65536 elements, first at i = 65535, so that a long sum can be interrupted
        // without a call for each element.
        if ((i & 0xFFFF) == 0xFFFF) ctx.checkCancellation();
        double term = 1;
        for (const Value* it : items) {
            const Value& e = it[i];
            if (e.isNumber()) {
                term *= e.asNumber();
            } else if (e.isError()) {
                return fail(e.asError());
            } else {
                // A non-number makes the term zero without leaving the inner loop, so an error
                // value in a later array at the same position is still found and returned.
                term = 0;
            }
        }
        acc.add(term);
    }
    return number(acc.value());
}

// One body serves the three paired sums; the term is a template argument, so each instance is a
// plain function that can be registered. The loop indexes both lists by the length of the first
// and thus relies on Collect::pairs returning lists of equal length.
template <double (*Term)(double, double)>
Result pairSumF(EvalContext& ctx, Args args) {
    auto p = Collect::pairs(ctx, args[0], args[1]);
    if (!p) return fail(p.error());
    CompensatedSum acc;
    for (std::size_t i = 0; i < p->a.size(); ++i) acc.add(Term(p->a[i], p->b[i]));
    return number(acc.value());
}

double x2my2(double a, double b) {
    return a * a - b * b;
}
double x2py2(double a, double b) {
    return a * a + b * b;
}
double xmy2(double a, double b) {
    return (a - b) * (a - b);
}

// Holds what the paired sums have in common, their arity, category and parameter names, so that a
// registration supplies only a name, a summary and an implementation.
void pairSum(FunctionRegistry& r, std::string_view name, std::string summary, DiduzCore::FunctionImpl impl) {
    r.raw(name, Arity(2), FunctionCategory::math, {ParamKind::any}, std::string(name) + "(array_x, array_y)",
          std::move(summary), false, std::move(impl));
}

// Adds a * x^(n + i * m) for the coefficients in element order, with i counting from 0. With x =
// 2, n = 1, m = 2 and coefficients 3 and 5 this is 3 * 2 + 5 * 8 = 46.
Result seriesSumF(EvalContext& ctx, Args args) {
    double v[3];
    for (int i = 0; i < 3; ++i) {
        auto x = Array::val(args, static_cast<std::size_t>(i)).num();
        if (!x) return fail(x.error());
        v[i] = *x;
    }
    auto coeffs = ctx.arrayValue(args[3]);
    if (!coeffs) return fail(coeffs.error());
    CompensatedSum acc;
    double i = 0;
    for (const Value& a : coeffs->asArray().items()) {
        if (a.isError()) return fail(a.asError());
        // Unlike SUMPRODUCT, which counts a non-number as zero, a non-numeric coefficient fails
        // the whole sum.
        if (!a.isNumber()) return fail(CellError::value);
        acc.add(std::pow(v[0], v[1] + i * v[2]) * a.asNumber());
        i += 1;
    }
    return number(acc.value());
}

ValueResult randBetween(EvalContext& ctx, std::span<const Value> args) {
    auto bottom = args[0].num();
    if (!bottom) return std::unexpected(bottom.error());
    auto top = args[1].num();
    if (!top) return std::unexpected(top.error());
    // The bounds are rounded inward so that the result cannot leave the requested range: 1.5 and
    // 3.9 allow 2 and 3. Bounds with no whole number between them, such as 1.2 and 1.8, become 2
    // and 1 and are refused.
    double low = std::ceil(*bottom), high = std::floor(*top);
    if (high < low) return std::unexpected(CellError::num);
    // The + 1 gives the top bound a share of its own: for 2 to 3, a draw of 0.75 gives floor(2 *
    // 0.75) + 2 = 3.
    double r = std::floor((high - low + 1) * ctx.random()) + low;
    // Finite bounds can still span more than a double holds, for example -1e308 to 1e308, which
    // makes the product infinite or NaN.
    if (!std::isfinite(r)) return std::unexpected(CellError::num);
    return Value::num(r);
}

Result randArrayF(EvalContext& ctx, Args args) {
    // An argument can be absent in two ways, past the end of the list or left empty between
    // separators; both keep the default.
    auto present = [&](std::size_t i) { return i < args.size() && !args[i].isMissing(); };
    double dims[2] = {1, 1};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!present(i)) continue;
        auto x = Array::val(args, i).num();
        if (!x) return fail(x.error());
        if (!fitsInteger(*x)) return fail(CellError::num);
        dims[i] = std::trunc(*x);
    }
    double lo = 0, hi = 1;
    bool whole = false;
    if (present(2)) {
        auto x = Array::val(args, 2).num();
        if (!x) return fail(x.error());
        lo = *x;
    }
    if (present(3)) {
        auto x = Array::val(args, 3).num();
        if (!x) return fail(x.error());
        hi = *x;
    }
    if (present(4)) {
        auto t = Array::val(args, 4).truth();
        if (!t) return fail(t.error());
        whole = *t;
    }
    // The limits are checked only after all arguments are read, so an error in a later argument
    // takes precedence over a bad size.
    if (dims[0] < 1 || dims[1] < 1) return fail(CellError::value);
    // Besides the limit for each dimension there is a cap on the total: 1048576 rows by 16 columns
    // passes both single limits but exceeds ten million elements. It must come before the reserve
    // below.
    if (dims[0] > 1048576 || dims[1] > 16384 || dims[0] * dims[1] > 10000000) return fail(CellError::calc);
    // Equal bounds are allowed and fill the array with one value; the negated form also refuses
    // NaN.
    if (!(lo <= hi)) return fail(CellError::value);
    // Whole-number mode requires whole bounds and does not round them inward as randBetween does.
    if (whole && (lo != MathKit::roundHalfAway(lo) || hi != MathKit::roundHalfAway(hi)))
        return fail(CellError::value);
    const auto rows = static_cast<std::int64_t>(dims[0]);
    const auto cols = static_cast<std::int64_t>(dims[1]);
    std::vector<Value> items;
    items.reserve(static_cast<std::size_t>(rows * cols));
    for (std::int64_t i = 0; i < rows * cols; ++i) {
        if ((i & 0xFFFF) == 0xFFFF) ctx.checkCancellation();
        double r = ctx.random();
        // The whole form widens the span by one so that hi can be drawn: for 1 to 6, a draw of
        // 0.99 gives 1 + floor(5.94) = 6. The other form scales the draw linearly between the
        // bounds.
        items.push_back(Value::num(whole ? lo + std::floor(r * (hi - lo + 1)) : lo + r * (hi - lo)));
    }
    // A single element is returned as a plain value, not as a 1 x 1 array.
    if (rows == 1 && cols == 1) return Operand::value(items.front());
    return Operand::value(Value::array(ArrayValue(rows, cols, std::move(items))));
}

}  // namespace

// The registration route decides what an implementation receives: `numeric` hands over a span of
// doubles, `scalar` a span of values, and `raw` the operands themselves, which the function must
// read on its own. The flag before the implementation is true only for the two random functions.
void registerMath(FunctionRegistry& r) {
    const auto M = FunctionCategory::math;
    const auto S = FunctionCategory::statistical;
    numeric(r, "MOD", Arity(2), M, "MOD(number, divisor)",
            "Remainder after division; the result has the sign of the divisor.", mod);
    numeric(r, "QUOTIENT", Arity(2), M, "QUOTIENT(numerator, denominator)", "Integer portion of a division.",
            [](Xs x) -> Num {
                if (x[1] == 0) return std::unexpected(CellError::div0);
                // Truncates toward zero, so -7 and 2 give -3, whereas MOD follows the divisor's
                // sign and gives 1 for the same pair.
                return std::trunc(x[0] / x[1]);
            });
    numeric(r, "POWER", Arity(2), M, "POWER(number, power)", "Number raised to a power.", power);
    numeric(r, "SQRT", Arity(1), M, "SQRT(number)", "Positive square root.", [](Xs x) -> Num {
        if (x[0] < 0) return std::unexpected(CellError::num);
        return std::sqrt(x[0]);
    });
    numeric(r, "SQRTPI", Arity(1), M, "SQRTPI(number)", "Square root of (number × π).", [](Xs x) -> Num {
        if (x[0] < 0) return std::unexpected(CellError::num);
        return std::sqrt(x[0] * kPi);
    });
    numeric(r, "EXP", Arity(1), M, "EXP(number)", "e raised to the power of a number.",
            [](Xs x) -> Num { return std::exp(x[0]); });
    numeric(r, "LN", Arity(1), M, "LN(number)", "Natural logarithm.", [](Xs x) -> Num {
        if (x[0] <= 0) return std::unexpected(CellError::num);
        return std::log(x[0]);
    });
    numeric(r, "LOG", Arity(1, 2), M, "LOG(number, [base])",
            "Logarithm of a number to a base (10 by default).", logarithm);
    numeric(r, "LOG10", Arity(1), M, "LOG10(number)", "Base-10 logarithm.", [](Xs x) -> Num {
        if (x[0] <= 0) return std::unexpected(CellError::num);
        return std::log10(x[0]);
    });
    numeric(r, "PI", Arity(0), M, "PI()", "The constant π.", [](Xs) -> Num { return kPi; });
    numeric(r, "SIGN", Arity(1), M, "SIGN(number)", "Sign of a number: 1, 0 or −1.",
            [](Xs x) -> Num { return x[0] > 0 ? 1.0 : (x[0] < 0 ? -1.0 : 0.0); });
    numeric(r, "FACT", Arity(1), M, "FACT(number)", "Factorial of a number.",
            [](Xs x) -> Num { return MathKit::fact(x[0]); });
    numeric(r, "FACTDOUBLE", Arity(1), M, "FACTDOUBLE(number)", "Double factorial of a number.", factDouble);
    numeric(r, "COMBIN", Arity(2), M, "COMBIN(number, number_chosen)",
            "Number of combinations without repetition.", combinF);
    numeric(r, "COMBINA", Arity(2), M, "COMBINA(number, number_chosen)",
            "Number of combinations with repetitions.", combinA);
    numeric(r, "PERMUT", Arity(2), S, "PERMUT(number, number_chosen)",
            "Number of permutations without repetition.", permut);
    numeric(r, "PERMUTATIONA", Arity(2), S, "PERMUTATIONA(number, number_chosen)",
            "Number of permutations with repetitions.", permutationA);
    const std::vector<ParamKind> any{ParamKind::any};
    r.raw("GCD", Arity(1, DiduzCore::variadic), M, any, "GCD(number1, [number2], …)",
          "Greatest common divisor.", false, gcdF);
    r.raw("LCM", Arity(1, DiduzCore::variadic), M, any, "LCM(number1, [number2], …)",
          "Least common multiple.", false, lcmF);
    r.raw("MULTINOMIAL", Arity(1, DiduzCore::variadic), M, any, "MULTINOMIAL(number1, [number2], …)",
          "Multinomial of a set of numbers: (Σn)! / Πn!.", false, multinomialF);
    r.raw("PRODUCT", Arity(1, DiduzCore::variadic), M, any, "PRODUCT(number1, [number2], …)",
          "Multiplies its arguments.", false, productF);
    r.raw("SUMSQ", Arity(1, DiduzCore::variadic), M, any, "SUMSQ(number1, [number2], …)",
          "Sum of the squares of its arguments.", false, sumsqF);
    r.raw("SUMPRODUCT", Arity(1, DiduzCore::variadic), M, any, "SUMPRODUCT(array1, [array2], …)",
          "Sum of the products of corresponding array elements.", false, sumproductF);
    pairSum(r, "SUMX2MY2", "Sum of the differences of squares of corresponding values.", pairSumF<x2my2>);
    pairSum(r, "SUMX2PY2", "Sum of the sums of squares of corresponding values.", pairSumF<x2py2>);
    pairSum(r, "SUMXMY2", "Sum of the squares of differences of corresponding values.", pairSumF<xmy2>);
    r.raw("SERIESSUM", Arity(4), M, {ParamKind::scalar, ParamKind::scalar, ParamKind::scalar, ParamKind::any},
          "SERIESSUM(x, n, m, coefficients)", "Sum of a power series a₁xⁿ + a₂xⁿ⁺ᵐ + ….", false, seriesSumF);
    r.scalar("RANDBETWEEN", Arity(2), M, "RANDBETWEEN(bottom, top)",
             "Random integer between two bounds. Volatile.", true, randBetween);
    r.raw("RANDARRAY", Arity(0, 5), M, {ParamKind::scalar},
          "RANDARRAY([rows], [columns], [min], [max], [whole_number])", "Array of random numbers. Volatile.",
          true, randArrayF);
}

}  // namespace FunctionsNumeric::NumericFunctions
