/*
 * Finds zeros of a scalar function with two solvers and one search, which share no state.
 * bracket() widens an interval until its end values differ in sign or one is zero, and that is
 * what brent() demands of its two ends. brent() then narrows the interval while keeping the root
 * enclosed. secant() needs no sign change, so it has no enclosure to fall back on and gives up
 * when its line has no usable crossing.
 */
#include "Statistics/Optimization/RootFinder.hpp"

#include <algorithm>
#include <cmath>

#include "Statistics/Core/StatError.hpp"

namespace Statistics::RootFinder {

RootResult brent(const std::function<double(double)>& f, double lower, double upper, double xtol,
                 std::int64_t maxIterations) {
    double fa = f(lower), fb = f(upper);
    if (!std::isfinite(fa) || !std::isfinite(fb))
        throw StatError::invalidInput("function is not finite at the bracket ends");
    // An exact zero at an end must return before the sign test, which would count 0 as
    // non-negative.
    if (fa == 0) return {lower, 0, 0, 2, true, "brent"};
    if (fb == 0) return {upper, 0, 0, 2, true, "brent"};
    if ((fa < 0) == (fb < 0))
        throw StatError::invalidInput("root is not bracketed: f(a) and f(b) have the same sign");
    const std::int64_t limit = maxIterations >= 2 ? maxIterations : 1;
    double a = lower, b = upper, c = a, fc = fa, d = b - a, e = d;
    std::int64_t evaluations = 2;
    for (std::int64_t pass = 1;; ++pass) {
        // b is the current estimate, a the previous one, and c the end that encloses the root with
        // b. If the new b has the sign of c, the old b had the other sign, so c moves there and
        // the step history restarts.
        if ((fb > 0) == (fc > 0)) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
        // Keeps the smaller residual in b. Afterwards a equals c, which selects the two-point
        // formula below.
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b, b = c, c = a;
            fa = fb, fb = fc, fc = fa;
        }
        const double tol1 = 4.440892098500626e-16 * std::fabs(b) + 0.5 * xtol;
        const double xm = 0.5 * (c - b);
        if (std::fabs(xm) <= tol1 || fb == 0) return {b, fb, pass, evaluations, true, "brent"};
        // Interpolates only if the step before last was not tiny and the last one reduced the
        // residual; otherwise bisects.
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            const double s = fb / fa;
            double p, q;
            // With two distinct points this is a secant step, with three an inverse quadratic one.
            // For x² - 3 on [0, 2], xm = -1 and s = -1/3 give p = 2/3, q = 4/3; after the sign
            // change below d = -0.5 and b becomes 1.5.
            if (a == c) {
                p = 2 * xm * s;
                q = 1 - s;
            } else {
                const double qq = fa / fc, r = fb / fc;
                p = s * (2 * xm * qq * (qq - r) - (b - a) * (r - 1));
                q = (qq - 1) * (r - 1) * (s - 1);
            }
            if (p > 0) q = -q;
            p = std::fabs(p);
            const double min1 = 3 * xm * q - std::fabs(tol1 * q), min2 = std::fabs(e * q);
            // Accepts p / q only if it stays within about three quarters of the way to c and is
            // under half the step before last, so slow interpolation gives way to bisection.
            if (2 * p < std::min(min1, min2)) {
                e = d;
                d = p / q;
            } else {
                d = e = xm;
            }
        } else {
            d = e = xm;
        }
        a = b;
        fa = fb;
        // Moves by at least tol1 towards c, so b cannot stall on steps too small to matter.
        b = std::fabs(d) > tol1 ? b + d : (xm > 0 ? b + tol1 : b - tol1);
        fb = f(b);
        ++evaluations;
        if (!std::isfinite(fb)) throw StatError::invalidInput("function is not finite inside the bracket");
        if (pass == limit) return {b, fb, maxIterations, limit + 2, false, "brent"};
    }
}

RootResult secant(const std::function<double(double)>& f, double x0, double x1, double xtol, double ftol,
                  std::int64_t maxIterations) {
    const std::int64_t passes = std::max<std::int64_t>(maxIterations, 1);
    double a = x0, fa = f(x0), b = x1, fb = f(x1);
    std::int64_t count = 2;
    for (std::int64_t p = 1;; ++p) {
        if (fb == 0 || std::fabs(fb) <= ftol) return {b, fb, p, count, true, "secant"};
        const double dd = fb - fa;
        if (!std::isfinite(fb) || dd == 0 || !std::isfinite(dd)) return {b, fb, p, count, false, "secant"};
        // Zero of the line through both points: for x² - 2 from 1 and 2, c = 2 - 1 · 2 / 3 ≈
        // 1.333.
        const double c = b - ((b - a) * fb) / dd;
        if (!std::isfinite(c)) return {b, fb, p, count, false, "secant"};
        const double fc = f(c);
        ++count;
        // The tolerance is absolute up to |c| = 1 and relative beyond: xtol 1e-6 at c = 200 allows
        // a step of 2e-4.
        if (std::fabs(c - b) <= xtol * std::max(1.0, std::fabs(c))) return {c, fc, p, count, std::isfinite(fc), "secant"};
        if (p == passes) return {c, fc, maxIterations, passes + 2, false, "secant"};
        a = b, fa = fb, b = c, fb = fc;
    }
}

std::optional<std::pair<double, double>> bracket(const std::function<double(double)>& f, double guess,
                                                 std::optional<double> step, double min, double max, double growth,
                                                 std::int64_t maxExpansions) {
    double s = step.value_or(std::max(0.01, 0.1 * std::fabs(guess)));
    // A NaN candidate falls back to the limit, here and in raised.
    auto lowered = [&](double v) { return min > v || std::isnan(v) ? min : v; };
    auto raised = [&](double v) { return v < max ? v : max; };
    double lo = lowered(guess - s), hi = raised(guess + s);
    if (lo == hi) return std::nullopt;
    double flo = f(lo), fhi = f(hi);
    auto found = [&] {
        return std::isfinite(flo) && std::isfinite(fhi) && (flo == 0 || fhi == 0 || ((flo < 0) != (fhi < 0)));
    };
    for (std::int64_t pass = 0; pass < maxExpansions; ++pass) {
        if (found()) return std::pair{lo, hi};
        s *= growth;
        const bool canLo = lo > min, canHi = hi < max;
        if (!canLo && !canHi) break;
        auto moveLo = [&] { lo = lowered(lo - s), flo = f(lo); };
        auto moveHi = [&] { hi = raised(hi + s), fhi = f(hi); };
        const bool finLo = std::isfinite(flo), finHi = std::isfinite(fhi);
        enum { both, lowFirst, highFirst } choice;
        if (!finLo && !finHi) choice = both;
        else if (!finLo) choice = highFirst;
        else if (!finHi) choice = lowFirst;
        else if (std::fabs(flo) > std::fabs(fhi)) choice = highFirst;
        else if (std::fabs(flo) < std::fabs(fhi)) choice = lowFirst;
        else choice = both;
        // The end with the smaller |f| moves, being presumably nearer a crossing; a tie moves
        // both. An end already at its limit passes the move to the other, and the break above
        // ensures that one can move.
        if (choice == both) {
            if (canLo) {
                moveLo();
                if (hi < max) moveHi();
            } else {
                moveHi();
            }
        } else if (choice == highFirst) {
            if (canHi) moveHi(); else moveLo();
        } else {
            if (canLo) moveLo(); else moveHi();
        }
    }
    // The loop tests before each widening, so the last one is tested here.
    if (found()) return std::pair{lo, hi};
    return std::nullopt;
}

}  // namespace Statistics::RootFinder
