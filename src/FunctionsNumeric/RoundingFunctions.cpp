// Rounding functions: to a number of digits, to integers and to multiples.

#include <cmath>

#include "FunctionsNumeric/NumericFunctions.hpp"
#include "FunctionsNumeric/Rounding.hpp"

namespace FunctionsNumeric::NumericFunctions {

namespace {

using Num = std::expected<double, CellError>;
using Xs = std::span<const double>;
using Rounding::Mode;
using Rounding::snappedCeil;
using Rounding::snappedFloor;

Num bad(CellError e) {
    return std::unexpected(e);
}

// Reads x[1] without a size check, so it fits only functions registered with exactly two
// arguments.
Num roundTo(Xs x, Mode mode) {
    auto d = Rounding::digits(x[1]);
    if (!d) return bad(d.error());
    return Rounding::round(x[0], *d, mode);
}

// Without a digit count d stays 0, which cuts to a whole number toward zero: -2.5 gives -2.
Num trunc(Xs x) {
    int d = 0;
    if (x.size() > 1) {
        auto dd = Rounding::digits(x[1]);
        if (!dd) return bad(dd.error());
        d = *dd;
    }
    return Rounding::round(x[0], d, Mode::down);
}

Num mround(Xs x) {
    double n = x[0], s = x[1];
    if (s == 0 || n == 0) return 0.0;
    // Past this test the signs agree and the quotient is positive, so halves move away from zero
    // in both signs: -7.5 with multiple -5 has quotient 1.5 and gives -10.
    if ((n > 0) != (s > 0)) return bad(CellError::num);
    return Rounding::round(n / s, 0, Mode::nearest) * s;
}

// The sign of s sets the direction for negative n, because the signed quotient is rounded up: -7
// with 2 goes from -3.5 to -3 and gives -6, while -7 with -2 goes from 3.5 to 4 and gives -8.
Num ceiling(Xs x) {
    double n = x[0], s = x[1];
    if (s == 0 || n == 0) return 0.0;
    if (n > 0 && s < 0) return bad(CellError::num);
    return snappedCeil(n / s) * s;
}

Num floorF(Xs x) {
    double n = x[0], s = x[1];
    // Zero is tested before the significance, so 0 with significance 0 gives 0 and not #DIV/0!. In
    // ceiling a zero significance gives 0 for any number.
    if (n == 0) return 0.0;
    if (s == 0) return bad(CellError::div0);
    if (n > 0 && s < 0) return bad(CellError::num);
    // Mirrors ceiling for negative n: -7 with 2 gives -8, and -7 with -2 gives -6.
    return snappedFloor(n / s) * s;
}

// CEILING.MATH (ceil true) and FLOOR.MATH (ceil false).
Num mathRound(Xs x, bool ceil) {
    double n = x[0];
    double m = x.size() > 1 ? std::fabs(x[1]) : 1;
    // Returns before any division by m, which is zero here.
    if (x.size() > 1 && x[1] == 0) return 0.0;
    if (n == 0) return 0.0;
    bool modeSet = x.size() > 2 && x[2] != 0;
    // Positive numbers leave here, so the mode affects negative ones only.
    if (n > 0) return (ceil ? snappedCeil(n / m) : snappedFloor(n / m)) * m;
    double a = std::fabs(n) / m;
    // Toward zero for CEILING.MATH and away from zero for FLOOR.MATH by default; the mode flips both.
    bool towardZero = ceil != modeSet;
    // Works on the magnitude and puts the sign back. For -5.5 and 2, a is 2.75: CEILING.MATH gives
    // -4, or -6 with the mode set, and FLOOR.MATH gives -6, or -4 with it.
    return -(towardZero ? snappedFloor(a) : snappedCeil(a)) * m;
}

Num precise(Xs x, bool ceil) {
    double n = x[0];
    double m = x.size() > 1 ? std::fabs(x[1]) : 1;
    if (x.size() > 1 && x[1] == 0) return 0.0;
    if (n == 0) return 0.0;
    // The quotient keeps the sign of n while m is positive, so the direction is the same on both
    // sides of zero: -5 with 2 gives -4 for the ceiling and -6 for the floor.
    return (ceil ? snappedCeil(n / m) : snappedFloor(n / m)) * m;
}

Num even(Xs x) {
    if (x[0] == 0) return 0.0;
    // Rounding up half the magnitude and doubling it yields an even number: 3 becomes 1.5, then 2,
    // then 4. An even input stays as it is.
    double e = snappedCeil(std::fabs(x[0]) * 0.5) * 2;
    return std::copysign(e, x[0]);
}

Num odd(Xs x) {
    double e = snappedCeil(std::fabs(x[0]));
    // An even ceiling moves one further from zero, so 2 gives 3 and -2 gives -3. Zero counts as
    // even and gives 1.
    double mag = std::fmod(e, 2) == 0 ? e + 1 : e;
    return x[0] < 0 ? -mag : mag;
}

}  // namespace

// Binds each worksheet name to its helper. The arity has to match how the helper reads x: those
// that index x[1] unchecked are registered with exactly two arguments, and those with optional
// arguments test x.size() first.
void registerRounding(FunctionRegistry& r) {
    const auto M = FunctionCategory::math;
    numeric(r, "ROUND", Arity(2), M, "ROUND(number, num_digits)",
            "Rounds a number to a specified number of digits.",
            [](Xs x) { return roundTo(x, Mode::nearest); });
    numeric(r, "ROUNDUP", Arity(2), M, "ROUNDUP(number, num_digits)", "Rounds a number up, away from zero.",
            [](Xs x) { return roundTo(x, Mode::up); });
    numeric(r, "ROUNDDOWN", Arity(2), M, "ROUNDDOWN(number, num_digits)",
            "Rounds a number down, toward zero.", [](Xs x) { return roundTo(x, Mode::down); });
    numeric(r, "TRUNC", Arity(1, 2), M, "TRUNC(number, [num_digits])",
            "Truncates a number to an integer or to a number of digits.", trunc);
    // Takes the plain binary floor, unlike TRUNC: -2.5 gives -3, and 2.9999999999999996 gives 2
    // where TRUNC's decimal path gives 3.
    numeric(r, "INT", Arity(1), M, "INT(number)", "Rounds a number down to the nearest integer.",
            [](Xs x) -> Num { return std::floor(x[0]); });
    numeric(r, "MROUND", Arity(2), M, "MROUND(number, multiple)", "Rounds a number to the nearest multiple.",
            mround);
    numeric(r, "CEILING", Arity(2), M, "CEILING(number, significance)",
            "Rounds a number up to the nearest multiple of significance.", ceiling);
    numeric(r, "FLOOR", Arity(2), M, "FLOOR(number, significance)",
            "Rounds a number down to the nearest multiple of significance.", floorF);
    numeric(r, "CEILING.MATH", Arity(1, 3), M, "CEILING.MATH(number, [significance], [mode])",
            "Rounds a number up to the nearest integer or multiple; mode controls negative numbers.",
            [](Xs x) { return mathRound(x, true); });
    numeric(r, "FLOOR.MATH", Arity(1, 3), M, "FLOOR.MATH(number, [significance], [mode])",
            "Rounds a number down to the nearest integer or multiple; mode controls negative numbers.",
            [](Xs x) { return mathRound(x, false); });
    // Shared by CEILING.PRECISE and ISO.CEILING, so a change here alters both.
    auto ceilPrecise = [](Xs x) { return precise(x, true); };
    numeric(r, "CEILING.PRECISE", Arity(1, 2), M, "CEILING.PRECISE(number, [significance])",
            "Rounds a number up (toward +∞) to the nearest multiple, whatever its sign.", ceilPrecise);
    numeric(r, "ISO.CEILING", Arity(1, 2), M, "ISO.CEILING(number, [significance])",
            "Rounds a number up (toward +∞) to the nearest multiple, whatever its sign.", ceilPrecise);
    numeric(r, "FLOOR.PRECISE", Arity(1, 2), M, "FLOOR.PRECISE(number, [significance])",
            "Rounds a number down (toward −∞) to the nearest multiple, whatever its sign.",
            [](Xs x) { return precise(x, false); });
    numeric(r, "EVEN", Arity(1), M, "EVEN(number)",
            "Rounds a number away from zero to the nearest even integer.", even);
    numeric(r, "ODD", Arity(1), M, "ODD(number)",
            "Rounds a number away from zero to the nearest odd integer.", odd);
}

}  // namespace FunctionsNumeric::NumericFunctions
