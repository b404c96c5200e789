#include "Statistics/Optimization/RootFinder.hpp"

#include <cmath>

#include "Statistics/Core/StatError.hpp"

namespace Statistics::RootFinder {

RootResult brent(const std::function<double(double)>& f, double lower, double upper, double xtol,
                 std::int64_t maxIterations) {
    double fa = f(lower), fb = f(upper);
    if (!std::isfinite(fa) || !std::isfinite(fb))
        throw StatError::invalidInput("function is not finite at the bracket ends");
    if (fa == 0) return {lower, 0, 0, 2, true, "brent"};
    if (fb == 0) return {upper, 0, 0, 2, true, "brent"};
    if ((fa < 0) == (fb < 0))
        throw StatError::invalidInput("root is not bracketed: f(a) and f(b) have the same sign");
    const std::int64_t limit = maxIterations >= 2 ? maxIterations : 1;
    double a = lower, b = upper, c = a, fc = fa, d = b - a, e = d;
    std::int64_t evaluations = 2;
    for (std::int64_t pass = 1;; ++pass) {
        if ((fb > 0) == (fc > 0)) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b, b = c, c = a;
            fa = fb, fb = fc, fc = fa;
        }
        const double tol1 = 4.440892098500626e-16 * std::fabs(b) + 0.5 * xtol;
        const double xm = 0.5 * (c - b);
        if (std::fabs(xm) <= tol1 || fb == 0) return {b, fb, pass, evaluations, true, "brent"};
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            const double s = fb / fa;
            double p, q;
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
        b = std::fabs(d) > tol1 ? b + d : (xm > 0 ? b + tol1 : b - tol1);
        fb = f(b);
        ++evaluations;
        if (!std::isfinite(fb)) throw StatError::invalidInput("function is not finite inside the bracket");
        if (pass == limit) return {b, fb, maxIterations, limit + 2, false, "brent"};
    }
}

}  // namespace Statistics::RootFinder
