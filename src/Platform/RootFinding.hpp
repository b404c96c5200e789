#pragma once

// Brent's bracketing root finder in the zbrent form (inverse quadratic interpolation and secant steps,
// falling back to bisection), the one copy behind the inverse distribution functions and the iterative
// financial functions.
//
// Pure and bounded: at most `maxIterations` evaluations after the two ends. The function being solved may
// throw (an evaluation's interruption poll); that passes through unchanged.

#include <cmath>
#include <optional>

namespace Platform::RootFinding {

// What brentFrom does when the function gives a non-finite value at an iterate.
enum class NonFinite {
    giveUp,   // no root: the result is absent
    carryOn,  // the value takes part in the steps that follow (a NaN compares false everywhere)
};

// Brent's method from the ends a and b whose values fa and fb are already known. The ends should bracket a
// root (values of opposite signs); when they do not, the iteration still runs and gives the estimate it
// stops at. Stops at a zero or once the bracket is within 2 eps |b| + tolerance / 2; when the iterations
// run out, gives the last estimate. With NonFinite::carryOn the result is never absent.
template <NonFinite onNonFinite, class F>
std::optional<double> brentFrom(F&& f, double a, double b, double fa, double fb, double tolerance,
                                int maxIterations) {
    double c = a;
    double fc = fa;
    double d = b - a;
    double e = d;
    for (int i = 0; i < maxIterations; ++i) {
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tol1 = 4.440892098500626e-16 * std::fabs(b) + tolerance / 2;  // 2 eps |b| + tol / 2
        const double xm = 0.5 * (c - b);
        if (std::fabs(xm) <= tol1 || fb == 0) return b;
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            const double s = fb / fa;
            double p;
            double q;
            if (a == c) {
                p = 2.0 * xm * s;
                q = 1.0 - s;
            } else {
                const double qq = fa / fc;
                const double r = fb / fc;
                p = s * (2.0 * xm * qq * (qq - r) - (b - a) * (r - 1.0));
                q = (qq - 1.0) * (r - 1.0) * (s - 1.0);
            }
            if (p > 0) q = -q;
            p = std::fabs(p);
            const double min1 = 3.0 * xm * q - std::fabs(tol1 * q);
            const double min2 = std::fabs(e * q);
            if (2.0 * p < (min1 < min2 ? min1 : min2)) {
                e = d;
                d = p / q;
            } else {
                d = xm;
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        if (std::fabs(d) > tol1)
            b += d;
        else
            b += std::copysign(tol1, xm);
        fb = f(b);
        if constexpr (onNonFinite == NonFinite::giveUp) {
            if (!std::isfinite(fb)) return std::nullopt;
        }
        // The new estimate and the far end on one side: the bracket is c = a (a zero counts as negative).
        if ((fb > 0) == (fc > 0)) {
            c = a;
            fc = fa;
            d = b - a;
            e = d;
        }
    }
    return b;
}

// Brent's method on [lower, upper] (the ends need not be ordered). Gives up on non-finite end values, end
// values of one sign, or a non-finite value at an iterate; an end whose value is 0 is the root; running out
// of iterations returns the last estimate.
template <class F>
std::optional<double> brent(double lower, double upper, double tolerance, int maxIterations, F&& f) {
    const double fa = f(lower);
    const double fb = f(upper);
    if (!std::isfinite(fa) || !std::isfinite(fb)) return std::nullopt;
    if (fa == 0) return lower;
    if (fb == 0) return upper;
    if ((fa < 0) == (fb < 0)) return std::nullopt;
    return brentFrom<NonFinite::giveUp>(f, lower, upper, fa, fb, tolerance, maxIterations);
}

}  // namespace Platform::RootFinding
