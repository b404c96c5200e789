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

namespace FunctionsNumeric::Special {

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
