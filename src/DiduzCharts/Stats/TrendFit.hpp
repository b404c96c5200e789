#pragma once

// Least-squares trend lines of a series' points and trailing moving averages; a fit evaluates its
// curve and writes its equation and R² for display.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Model/SeriesStyle.hpp"

namespace DiduzCharts {

struct TrendFit {
    TrendlineKind kind = TrendlineKind::linear;
    // linear, polynomial: c0 ... cd in raw x; exponential and power: [a, b] of a·e^(bx) and a·x^b;
    // logarithmic: [a, b] of a·ln(x) + b.
    std::vector<double> coefficients;
    double r2 = 0;  // of the transformed linear fit for exponential, logarithmic and power
    std::int64_t count = 0;
    double xMin = 0, xMax = 0;
    double center = 0, scale = 1;  // polynomial kinds: t = (x - center) / scale
    std::vector<double> scaled;    // polynomial kinds: coefficients in t

    double value(double x) const;
    // "y = 2.5x² − 1.2x + 3", "y = 1.2·exp(0.5x)", "y = 2·ln(x) + 1", "y = 3·x^0.5".
    std::string equation() const;
    std::string r2Text() const;  // "R² = 0.9876"
    // About four significant digits of a non-negative magnitude; non-finite values print as "∞"
    // or "nan".
    static std::string sig(double v);

    // Trailing zeros of a decimal fraction removed, then a trailing "." (2.500 -> 2.5, 3.000 -> 3);
    // a text without "." is returned unchanged.
    static std::string trimZeros(std::string_view text);
    // The decimal digits of n as superscripts, "-" as "⁻" (-12 -> ⁻¹²).
    static std::string superscript(std::int64_t n);

    friend bool operator==(const TrendFit&, const TrendFit&) = default;
};

namespace Regression {

// The kind's least-squares fit; nothing for mismatched lengths, too few usable points, all x
// equal, a rank-deficient design, or movingAverage.
std::optional<TrendFit> fit(const std::vector<double>& x, const std::vector<double>& y, TrendlineKind kind,
                            std::int64_t order);
// A polynomial of the degree clamped to 1 ... 8 on normalised x.
std::optional<TrendFit> polynomial(const std::vector<double>& x, const std::vector<double>& y, std::int64_t degree,
                                   TrendlineKind kind);
// min |Aβ − y| by Householder QR; nothing when rank deficient (1e-13 relative) or ill-shaped.
std::optional<std::vector<double>> leastSquares(const std::vector<std::vector<double>>& rows,
                                                const std::vector<double>& y);
// Trailing means over max(period, 2) entries; missing where any entry of the window is missing.
std::vector<std::optional<double>> movingAverage(const std::vector<std::optional<double>>& values,
                                                 std::int64_t period);

}  // namespace Regression

}  // namespace DiduzCharts
