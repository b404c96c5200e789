/*
 * Measures data by the binary exponent of its largest finite magnitude, divides data by that power
 * of two and brings results back. The exponent overloads share largest and exponentOf, so they
 * treat non-finite values and zeros alike. The e given to back must be the one given to scaled,
 * with the degree by which the figure grows with the data.
 */
#include "Statistics/Core/Scaling.hpp"

#include <cmath>
#include <limits>

namespace Statistics::Scaling {

namespace {

double largest(std::span<const double> x) {
    double m = 0;
    for (double v : x)
        if (std::isfinite(v)) m = std::fmax(m, std::fabs(v));
    return m;
}

// ilogb(0) is a huge negative number, which needed() would take for tiny data; 0 leaves such data
// unscaled.
int exponentOf(double largest) { return largest > 0 ? std::ilogb(largest) : 0; }

}  // namespace

int exponent(std::span<const double> x) { return exponentOf(largest(x)); }

int exponent(std::span<const double> x, std::span<const double> y) {
    return exponentOf(std::fmax(largest(x), largest(y)));
}

int exponent(const std::vector<std::vector<double>>& groups) {
    double m = 0;
    for (const auto& g : groups) m = std::fmax(m, largest(g));
    return exponentOf(m);
}

std::vector<std::vector<double>> scaled(const std::vector<std::vector<double>>& groups, int e) {
    std::vector<std::vector<double>> out;
    out.reserve(groups.size());
    for (const auto& g : groups) out.push_back(scaled(g, e));
    return out;
}

std::vector<double> scaled(std::span<const double> x, int e) {
    std::vector<double> out(x.begin(), x.end());
    for (double& v : out) v = std::ldexp(v, -e);
    return out;
}

double back(double v, int e, int degree) {
    if (!std::isfinite(v) || v == 0 || e == 0 || degree == 0) return v;
    const double out = std::ldexp(v, degree * e);
    // A variance or a sum of squares beyond the doubles is the double it rounds to: +inf when it overflows,
    // zero or a subnormal number when it underflows.
    if (degree >= 2) return out;
    // v is not zero here, so a zero can only come from underflow.
    if (!std::isfinite(out) || out == 0) return std::numeric_limits<double>::quiet_NaN();
    return out;
}

std::optional<std::vector<double>> rescaled(std::span<const double> x) {
    const int e = exponent(x);
    if (!needed(e)) return std::nullopt;
    return scaled(x, e);
}

}  // namespace Statistics::Scaling
