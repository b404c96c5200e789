// Trigonometric and hyperbolic functions of angles in radians, their inverses and reciprocals, and the
// conversions between degrees and radians.

#include <cmath>

#include "FunctionsNumeric/NumericFunctions.hpp"

namespace FunctionsNumeric::NumericFunctions {

namespace {

using Num = std::expected<double, CellError>;
using Xs = std::span<const double>;

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

Num bad(CellError e) {
    return std::unexpected(e);
}

// Registers a function of one number, building its syntax text from the name. The parameter is a
// plain function pointer, so the lambdas passed in must not capture anything. Arity(1) is what
// makes x[0] valid.
void t(FunctionRegistry& r, std::string_view name, std::string summary, Num (*f)(double)) {
    numeric(r, name, Arity(1), FunctionCategory::trig, std::string(name) + "(number)", std::move(summary),
            [f](Xs x) { return f(x[0]); });
}

}  // namespace

void registerTrig(FunctionRegistry& r) {
    t(r, "SIN", "Sine of an angle in radians.", [](double x) -> Num { return std::sin(x); });
    t(r, "COS", "Cosine of an angle in radians.", [](double x) -> Num { return std::cos(x); });
    t(r, "TAN", "Tangent of an angle in radians.", [](double x) -> Num { return std::tan(x); });
    t(r, "ASIN", "Arcsine, in radians.", [](double x) -> Num {
        // The ends belong to the domain: ASIN(1) is π/2.
        if (std::fabs(x) > 1) return bad(CellError::num);
        return std::asin(x);
    });
    t(r, "ACOS", "Arccosine, in radians.", [](double x) -> Num {
        if (std::fabs(x) > 1) return bad(CellError::num);
        return std::acos(x);
    });
    t(r, "ATAN", "Arctangent, in radians.", [](double x) -> Num { return std::atan(x); });
    t(r, "SINH", "Hyperbolic sine.", [](double x) -> Num { return std::sinh(x); });
    t(r, "COSH", "Hyperbolic cosine.", [](double x) -> Num { return std::cosh(x); });
    t(r, "TANH", "Hyperbolic tangent.", [](double x) -> Num { return std::tanh(x); });
    t(r, "ASINH", "Inverse hyperbolic sine.", [](double x) -> Num { return std::asinh(x); });
    t(r, "ACOSH", "Inverse hyperbolic cosine.", [](double x) -> Num {
        // 1 itself is allowed and gives 0.
        if (x < 1) return bad(CellError::num);
        return std::acosh(x);
    });
    t(r, "ATANH", "Inverse hyperbolic tangent.", [](double x) -> Num {
        // Unlike ASIN, the ends are excluded, because the result grows without bound towards 1 and
        // -1.
        if (std::fabs(x) >= 1) return bad(CellError::num);
        return std::atanh(x);
    });
    // Needs no zero test: no double is exactly an odd multiple of π/2, so the cosine is never 0.
    // At kHalfPi it is about 6.1e-17 and the secant is merely huge.
    t(r, "SEC", "Secant of an angle in radians.", [](double x) -> Num { return 1 / std::cos(x); });
    t(r, "CSC", "Cosecant of an angle in radians.", [](double x) -> Num {
        // 0 is the only double whose sine is exactly 0. At kPi the sine is about 1.2e-16, so the
        // result is large but finite.
        if (x == 0) return bad(CellError::div0);
        return 1 / std::sin(x);
    });
    t(r, "COT", "Cotangent of an angle in radians.", [](double x) -> Num {
        if (x == 0) return bad(CellError::div0);
        // One call yields both the sine and the cosine of the same angle for the quotient.
        double s = 0, c = 0;
        ::sincos(x, &s, &c);
        return c / s;
    });
    t(r, "ACOT", "Arccotangent, in radians (0 to π).", [](double x) -> Num {
        // π/2 − atan x cancels for large x (ACOT(1e17) would be 0): take the reciprocal's arctangent there.
        if (x > 1) return std::atan(1 / x);
        // atan(1 / x) lies between -π/4 and 0 here, and adding π moves it into the range 0 to π:
        // ACOT(-2) is π - 0.4636, about 2.678.
        if (x < -1) return kPi + std::atan(1 / x);
        // Covers -1 to 1, including 0, where 1 / x could not be used: ACOT(0) is π/2.
        return kHalfPi - std::atan(x);
    });
    // cosh is at least 1, so the division needs no guard; when cosh overflows to infinity the
    // result is 0.
    t(r, "SECH", "Hyperbolic secant.", [](double x) -> Num { return 1 / std::cosh(x); });
    t(r, "CSCH", "Hyperbolic cosecant.", [](double x) -> Num {
        if (x == 0) return bad(CellError::div0);
        return 1 / std::sinh(x);
    });
    t(r, "COTH", "Hyperbolic cotangent.", [](double x) -> Num {
        if (x == 0) return bad(CellError::div0);
        return 1 / std::tanh(x);
    });
    t(r, "ACOTH", "Inverse hyperbolic cotangent.", [](double x) -> Num {
        // The reciprocal must fall strictly inside -1 to 1 for atanh: ACOTH(2) is atanh(0.5),
        // about 0.549.
        if (std::fabs(x) <= 1) return bad(CellError::num);
        return std::atanh(1 / x);
    });
    t(r, "DEGREES", "Converts radians to degrees.", [](double x) -> Num { return x * 180 / kPi; });
    t(r, "RADIANS", "Converts degrees to radians.", [](double x) -> Num { return x * kPi / 180; });
    // Registered directly because t handles one argument only.
    numeric(r, "ATAN2", Arity(2), FunctionCategory::trig, "ATAN2(x_num, y_num)",
            "Arctangent from x and y coordinates, in radians (−π to π).", [](Xs x) -> Num {
                // std::atan2 would return an angle even for the origin, where the direction is
                // undefined, so this case becomes #DIV/0! first.
                if (x[0] == 0 && x[1] == 0) return bad(CellError::div0);
                // The worksheet order is x then y, but std::atan2 takes y first: ATAN2(0, 1) is
                // π/2.
                return std::atan2(x[1], x[0]);
            });
}

}  // namespace FunctionsNumeric::NumericFunctions
