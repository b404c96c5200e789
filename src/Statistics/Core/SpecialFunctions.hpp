#pragma once

// The numerical kernels beneath every distribution and test: log-gamma and log-beta, the regularised
// incomplete gamma and beta functions and the standard normal distribution and its inverse. Nothing throws;
// arguments outside the domain give NaN. Continued fractions and series stop at fixed caps that grow with
// the square root of the shape (computed in double and clamped, so an infinite or huge shape never
// converts a non-finite or oversized double to an integer) and return their last value silently.

namespace Statistics::SpecialFunctions {

struct PQ {
    double p;
    double q;
};

// log|Γ(x)| (the sign is discarded).
double logGamma(double x);
double logBeta(double a, double b);
// Regularised lower and upper incomplete gamma functions P(a, x), Q(a, x).
PQ gammaPQ(double a, double x);
double gammaP(double a, double x);
double gammaQ(double a, double x);
// Regularised incomplete beta I_x(a, b).
double betaI(double a, double b, double x);
// (I_x(a, b), 1 - I_x(a, b)) where the caller gives y = 1 - x computed accurately.
PQ betaIPair(double a, double b, double x, double y);
// Φ(x) = erfc(-x/√2)/2.
double normalCDF(double x);
// z with Φ(z) = p; ±∞ at the ends, NaN outside [0, 1].
double normalQuantile(double p);
// z with 1 - Φ(z) = q.
double normalQuantileUpper(double q);
// log(1 + x) - x, by a series near 0.
double log1pmx(double x);
// a log x - x - log Γ(a).
double logGammaPrefix(double a, double x);

// Internal to the library: the incomplete-beta continued fraction (modified Lentz) and the lower half of the
// normal quantile (Acklam's approximation with two Halley steps) for 0 < p <= 0.5.
double betaContinuedFraction(double a, double b, double x);
double normalQuantileLower(double p);

}  // namespace Statistics::SpecialFunctions
