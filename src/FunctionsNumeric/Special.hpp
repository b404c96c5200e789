#pragma once

// Special-function kernels in double precision: regularised incomplete beta and gamma functions, the
// Student t, F and gamma densities and tails, the standard normal quantile and the inverse distribution
// functions found by a bracketed root search.
//
// The kernels are pure, keep no state and never fail: at the edges of their domains they return fixed values
// (0, 1, +-infinity) or let NaN through. Callers check their arguments first and turn non-finite results into
// #NUM!. Every loop has a hard cap, so each call does bounded work.
//
// The density terms follow Loader's saddle-point method (Stirling error and deviance), the continued
// fractions are evaluated with the modified Lentz method and the root searches with Brent's method.

#include <cmath>
#include <limits>

#include "Platform/RootFinding.hpp"

namespace FunctionsNumeric::Special {

// Brent's method (see Platform/RootFinding.hpp) on [lo, hi] for an increasing function f, at most 300
// iterations, tolerance 2 eps |b| + 1e-300; the current estimate is returned when the iterations run out.
template <class F>
double brentRoot(F&& f, double lo, double hi, double flo, double fhi) {
    using Platform::RootFinding::NonFinite;
    return *Platform::RootFinding::brentFrom<NonFinite::carryOn>(f, lo, hi, flo, fhi, 2e-300, 300);
}

// The root of an increasing f on [0, infinity): the upper bound starts at `hi` and doubles (the lower bound
// following) while f is still negative there, at most 2000 times; +infinity when the bound overflows. When f
// is already positive at the first bound, the bound halves while it stays positive, so that the bracket is
// within a factor of 2 of the root.
template <class F>
double increasingRoot(F&& f, double hi) {
    double lo = 0;
    double fhi = f(hi);
    bool moved = false;
    double flo = 0;
    for (int i = 0; i < 2000 && fhi < 0; ++i) {
        lo = hi;
        flo = fhi;
        moved = true;
        hi *= 2;
        if (!std::isfinite(hi)) return std::numeric_limits<double>::infinity();
        fhi = f(hi);
    }
    if (!moved) {
        flo = f(lo);
        // A root far below the first bound (a quantile of a tiny probability) is bracketed by halving:
        // Brent's method on [0, hi] would spend its iterations bisecting down to it and stop short.
        for (int i = 0; i < 2000 && flo < 0 && fhi > 0; ++i) {
            const double mid = hi / 2;
            if (!(mid > 0)) break;
            const double fmid = f(mid);
            if (fmid > 0) {
                hi = mid;
                fhi = fmid;
                continue;
            }
            if (fmid == 0) return mid;
            lo = mid;
            flo = fmid;
            break;
        }
    }
    if (flo == 0) return lo;
    if (fhi == 0) return hi;
    return brentRoot(f, lo, hi, flo, fhi);
}

// Standard normal quantile for 0 < p < 1; p <= 0 gives -infinity, p >= 1 gives +infinity. For p > 0.5 the
// result is exactly -normInv(1 - p).
double normInv(double p);

// Stirling error ln Gamma(n+1) - (n+1/2) ln n + n - ln sqrt(2 pi).
double stirlerr(double n);

// Binomial deviance x ln(x/M) + M - x.
double bd0(double x, double M);

// Poisson density for real x: lambda^x e^-lambda / Gamma(x+1); lambda = 0 gives 1 for x = 0, else 0.
double poissonRaw(double x, double lambda);

// Probability of k successes in n trials (real k and n) with success probability p; q = 1 - p as the caller
// computes it. p = 0 gives 1 only for k = 0; q = 0 gives 1 only for k = n.
double binomRaw(double k, double n, double p, double q);

// The same term given the successes k and the failures m (so that n = k + m is not rounded first).
double binomTerm(double k, double m, double p, double q);

// Regularised incomplete beta I_x(a, b), with y = 1 - x supplied separately; clamped to [0, 1].
double betaI(double a, double b, double x, double y);

// Two-tailed Student probability P(|T| >= |t|) for nu degrees of freedom (real, > 0).
double tTwoTail(double t, double nu);

// Student t density.
double tPdf(double t, double nu);

// The t >= 0 with tTwoTail(t, nu) = p; p >= 1 gives 0, p <= 0 gives +infinity.
double tInvTwoTail(double p, double nu);

// Lower regularised gamma P(a, x) by its power series (meant for x < a + 1); capped at 1.
double gammaSeries(double a, double x);

// Upper regularised gamma Q(a, x) by its continued fraction (meant for x >= a + 1); capped at 1.
double gammaFraction(double a, double x);

// The regularised gammas by the fixed rule: series below a + 1, continued fraction from a + 1 on; x <= 0
// gives P = 0, Q = 1 and x = +infinity gives P = 1, Q = 0.
double gammaP(double a, double x);
double gammaQ(double a, double x);

// Gamma density with the given shape and scale; at x = 0: +infinity for shape < 1, 1/scale for shape 1 and 0
// for shape > 1.
double gammaPdf(double x, double shape, double scale);

// The x (unit scale) with P(shape, x) = p, or Q(shape, x) = p when `upper` is set.
double gammaInv(double p, double shape, bool upper);

// F distribution function P(F <= x) and upper tail P(F > x); each accurate in its own small tail.
double fCdf(double x, double d1, double d2);
double fSf(double x, double d1, double d2);

// The x in [0, 1] with I_x(alpha, beta) = p; p <= 0 gives 0, p >= 1 gives 1.
double betaInv(double p, double alpha, double beta);

// The natural logarithm of |Gamma(x)|, reentrant (never touches the global sign variable).
double lnGamma(double x);

}  // namespace FunctionsNumeric::Special
