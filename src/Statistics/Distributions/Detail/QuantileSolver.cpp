#include "Statistics/Distributions/Detail/QuantileSolver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Statistics::Detail {

double solveQuantile(const QuantileProblem& pr, double x0) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo = 0, hi = inf;
    if (pr.unitRange) {
        hi = 1;
    } else {
        if (!(std::isfinite(x0) && x0 > 0)) x0 = 1;
        double step = std::max(x0, 1.0);
        for (int i = 0; i < 2000 && hi == inf; ++i) {
            const double x = std::max(x0, lo) + step;
            if (pr.g(x) >= 0) {
                hi = x;
            } else {
                lo = std::max(lo, x);
                step *= 2;
            }
        }
    }
    double x = (lo < x0 && x0 < hi) ? x0 : (lo + hi) / 2;
    for (int pass = 1;; ++pass) {
        const double g = pr.g(x);
        if (g == 0) return x;
        if (g < 0)
            lo = x;
        else
            hi = x;
        double next = 0;
        bool accepted = false;
        const double d = pr.density(x);
        if (std::isfinite(d) && d > 0) {
            const double p = pr.tail(x);
            double candidate;
            if (pr.target > 0 && p > 0) {
                const double logStep = std::log(p / pr.target) * p / d;
                candidate = pr.lower ? x - logStep : x + logStep;
            } else {
                candidate = x - g / d;
            }
            if (lo < candidate && candidate < hi) {
                next = candidate;
                accepted = true;
            }
        }
        if (!accepted) {
            if (lo > 0 && hi / lo > 16)
                next = std::sqrt(lo * hi);
            else if (lo == 0 && hi > 0 && hi < 0.001)
                next = hi * 0.0625;
            else
                next = (lo + hi) / 2;
        }
        if (next == x || std::fabs(next - x) <= 4.440892098500626e-16 * std::fabs(next) || pass == 300 ||
            hi - lo <= 8.881784197001252e-16 * std::max(std::fabs(lo), std::fabs(hi)))
            return next;
        x = next;
    }
}

}  // namespace Statistics::Detail
