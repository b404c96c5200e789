#pragma once

// The moments of two paired data sets, from which the correlation, covariance and least-squares line
// functions read their results.

#include <cstdint>
#include <span>

namespace FunctionsNumeric {

struct PairMoments {
    std::int64_t n = 0;
    double meanX = 0;
    double meanY = 0;
    double sxx = 0;  // sum of (x - meanX)^2
    double syy = 0;  // sum of (y - meanY)^2
    double sxy = 0;  // sum of (x - meanX)(y - meanY)
    // sum of the squared residuals from the least-squares line, (y - meanY - (sxy/sxx)(x - meanX))^2,
    // summed directly (syy - sxy^2/sxx cancels when the fit is close); 0 when sxx is 0
    double residual = 0;

    PairMoments() = default;
    // From two lists of equal length; the sums are compensated, in input order. All fields 0 for no pairs.
    PairMoments(std::span<const double> x, std::span<const double> y);
};

}  // namespace FunctionsNumeric
