#pragma once

// Exact rescaling of data by a power of two. Multiplying a normal double by 2^k changes only its exponent, so
// a statistic that does not depend on the scale of the data (a t statistic, skewness, the Shapiro–Wilk W, a
// correlation) computed on data brought near 1 is the same, bit for bit, as on the data themselves wherever
// no intermediate result overflowed or underflowed, and stays defined where one would have (squares of
// 1e200, fourth powers of 1e-100).

#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace Statistics::Scaling {

// The binary exponent of the largest finite magnitude in x (2^e ≤ max |x| < 2^(e+1)); 0 when x holds no
// finite value other than zero.
int exponent(std::span<const double> x);
int exponent(std::span<const double> x, std::span<const double> y);
int exponent(const std::vector<std::vector<double>>& groups);

// Whether data whose largest magnitude has exponent e need rescaling before sums of up to fourth powers:
// beyond 2^±128 a fourth power of a deviation may leave the range of normal doubles.
inline bool needed(int e) { return e > 128 || e < -128; }

// Whether squares of values whose largest magnitude has exponent e, summed over up to 2^60 terms, stay
// normal doubles (2^±480, about 1e±144): beyond, a fit over sums of squares cannot be computed as it stands.
inline bool squaresFit(int e) { return e <= 480 && e >= -480; }
inline constexpr const char* outOfRangeMessage =
    "the data are too large or too small to fit (magnitudes beyond 1e144 or all below 1e-144): rescale them";

// The exponent to divide data by before sums of squares: the exponent of the largest magnitude when the data
// need rescaling, else 0 (use the data as they are). Groups share one shift, so their ratios stay exact.
inline int shift(int e) { return needed(e) ? e : 0; }

// x times 2^-e, element by element (NaN and infinities stay as they are).
std::vector<double> scaled(std::span<const double> x, int e);
std::vector<std::vector<double>> scaled(const std::vector<std::vector<double>>& groups, int e);

// A figure computed on data scaled by 2^-e, for a figure that scales with the data to the power `degree` (1
// for a mean, a spread, a quantile or a difference of them; 2 for a variance or a sum of squares), in the
// unit of the data: v times 2^(degree·e). A first-degree figure that lies beyond the doubles (it overflows
// or underflows to zero) is NaN, so that no wrong figure stands in for it; one of degree 2 or more is the
// double it rounds to (+inf, zero or a subnormal number), as its own arithmetic on the data would give.
// NaN and infinities stay as they are.
double back(double v, int e, int degree = 1);

// The data times 2^-exponent(x) when they need rescaling, else nothing (use the data as they are).
std::optional<std::vector<double>> rescaled(std::span<const double> x);

// The one path for a statistic of data that may lie far from 1: compute it on `data` (the data brought near
// 1 by the power of two `shift`, or the data as they are), take a figure that does not depend on the scale
// as it comes, and bring one that scales with the data back with back(v, degree).
struct NearOne {
    int shift = 0;
    std::vector<double> data;
    explicit NearOne(std::span<const double> x)
        : shift(Scaling::shift(exponent(x))), data(scaled(x, shift)) {}
    double back(double v, int degree = 1) const { return Scaling::back(v, shift, degree); }
};

// Brings figures of the scaled data back to the data's unit, one degree at a time, and remembers whether any
// finite figure found no double there, above the largest or below the smallest, so that a result can say why
// the figures it leaves blank are blank.
struct BackToUnit {
    const NearOne& near;
    bool above = false, below = false;
    double operator()(double x) {
        const double held = near.back(x);
        if (std::isfinite(x) && !std::isfinite(held)) (std::ilogb(x) + near.shift > 0 ? above : below) = true;
        return held;
    }
    std::vector<double> all(std::vector<double> xs) {
        for (double& x : xs) x = (*this)(x);
        return xs;
    }
};

}  // namespace Statistics::Scaling
