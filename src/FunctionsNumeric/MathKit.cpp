/*
 * Computes factorials from a table and binomial coefficients by a product or, for large cases,
 * through log-gamma. Rounding back to whole numbers keeps the binomials from drifting, and
 * out-of-range input to the checked conversions becomes #NUM!.
 */
#include "FunctionsNumeric/MathKit.hpp"

#include <array>
#include <cmath>

namespace FunctionsNumeric::MathKit {

using DiduzCore::CellError;

const double* factorials() {
    static const std::array<double, 171> table = [] {
        // The products are carried as an unevaluated sum hi + lo (about 32 significant digits), so that
        // every entry is the correctly rounded factorial; plain double products drift by a few ulps.
        std::array<double, 171> t{};
        t[0] = 1;
        double hi = 1;
        double lo = 0;
        for (std::size_t k = 1; k < t.size(); ++k) {
            const double kd = static_cast<double>(k);
            const double p = hi * kd;
            // fma recovers the exact rounding error of hi * kd, to which the scaled old error is
            // added; the next two lines split the sum again into a rounded hi and its remainder
            // lo.
            const double e = std::fma(hi, kd, -p) + lo * kd;
            hi = p + e;
            lo = e - (hi - p);
            t[k] = hi;
        }
        return t;
    }();
    return table.data();
}

std::expected<double, CellError> fact(double x) {
    double f = std::floor(x);
    if (!(f >= 0) || f > 170) return std::unexpected(CellError::num);
    return factorials()[static_cast<std::size_t>(f)];
}

double roundHalfAway(double x) {
    // Adding a full 0.5 would carry 0.49999999999999994 up to 1; the next smaller double leaves it
    // at 0 and still takes 0.5 to 1.
    return std::trunc(x + std::copysign(0.49999999999999994, x));
}

namespace {
double lgammaR(double x) {
    // lgamma_r returns the sign through this variable instead of writing the global signgam, which
    // threads would share.
    int sign = 0;
    return ::lgamma_r(x, &sign);
}
}  // namespace

double combin(double n, double k) {
    if (k < 0 || k > n) return 0;
    // Uses the symmetry of k and n - k to take the shorter loop.
    double m = std::fmin(n - k, k);
    if (m == 0) return 1;
    if (m > 100000) return roundHalfAway(std::exp(lgammaR(n + 1) - lgammaR(m + 1) - lgammaR(n - m + 1)));
    double r = 1;
    for (double c = 1; c <= m; c += 1) {
        if (r < 9e15) {
            // After step c the value is a whole binomial, so rounding removes the division error:
            // 5 over 2 runs 1, 4, 10.
            r = roundHalfAway(r * (n - m + c) / c);
        } else {
            // Past about 2^53 rounding no longer helps; dividing first keeps the intermediate
            // value from overflowing early.
            r = r / c * (n - m + c);
        }
    }
    return r;
}

std::expected<std::uint64_t, CellError> natural(double x) {
    // The check must precede the cast, which is undefined for NaN and out-of-range values.
    if (!(x >= 0 && x < 9007199254740992.0)) return std::unexpected(CellError::num);
    return static_cast<std::uint64_t>(x);
}

}  // namespace FunctionsNumeric::MathKit
