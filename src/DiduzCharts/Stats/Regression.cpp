/*
 * Fits trend curves to points, evaluates them and prints their equations. Straight lines and
 * polynomials are solved by least squares in a scaled variable; exponential, logarithmic and power
 * curves are first turned into a straight line by taking logarithms, solved the same way and
 * converted back. A polynomial result keeps both the scaled coefficients, which evaluation uses
 * for accuracy, and the plain ones, which the equation text shows. The moving average has no
 * equation and is computed point by point.
 */
#include <array>
#include <charconv>
#include <cmath>

#include "DiduzCharts/Stats/ChartStats.hpp"
#include "DiduzCharts/Stats/TrendFit.hpp"

namespace DiduzCharts {

namespace {

constexpr std::string_view minus = "\u2212";

std::string printFixed(double v, int decimals) {
    std::array<char, 512> buf{};
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
    return std::string(buf.data(), r.ptr);
}

// The running product is itself a binomial after each step, so the division leaves no remainder:
// for 5 over 2 it goes 1, 4, 10.
double binomial(int n, int k) {
    double c = 1;
    for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
    return c;
}

}  // namespace

double TrendFit::value(double x) const {
    switch (kind) {
        case TrendlineKind::linear:
        case TrendlineKind::polynomial: {
            if (scaled.empty()) return 0;
            // Horner's scheme from the highest power down, in the same scaled variable the fit was
            // solved in; the plain coefficients would lose digits when x is large compared with
            // its spread.
            const double t = (x - center) / scale;
            double v = 0;
            for (auto it = scaled.rbegin(); it != scaled.rend(); ++it) v = v * t + *it;
            return v;
        }
        case TrendlineKind::exponential:
            return coefficients[0] * std::exp(coefficients[1] * x);
        case TrendlineKind::logarithmic:
            return x > 0 ? coefficients[0] * std::log(x) + coefficients[1] : NAN;
        case TrendlineKind::power:
            return x > 0 ? coefficients[0] * std::pow(x, coefficients[1]) : NAN;
        case TrendlineKind::movingAverage:
            return NAN;
    }
    return NAN;
}

// Expects a magnitude: equation writes the sign itself and passes the absolute value.
std::string TrendFit::sig(double v) {
    if (v == 0) return "0";
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return "\u221E";
    const int e = static_cast<int>(std::floor(std::log10(v)));
    // e is the decimal exponent, so 3 - e decimals leave four significant digits: 123.456 has e =
    // 2 and prints as 123.5.
    if (e >= -5 && e <= 5) return trimZeros(printFixed(v, std::max(3 - e, 0)));
    // For the tiniest values the power of ten would itself be subnormal and lose digits, so both
    // sides of the division are lifted by 1e300.
    const double m = e < -300 ? (v * 1e300) / std::pow(10.0, e + 300) : v / std::pow(10.0, e);
    return trimZeros(printFixed(m, 3)) + "×10" + superscript(e);
}

std::string TrendFit::equation() const {
    auto signed_ = [](double c) { return (c < 0 ? std::string(minus) : std::string()) + sig(std::fabs(c)); };
    switch (kind) {
        case TrendlineKind::linear:
        case TrendlineKind::polynomial: {
            std::string out = "y = ";
            bool written = false;
            for (std::size_t i = coefficients.size(); i-- > 0;) {
                const double c = coefficients[i];
                // Zero terms are left out, but a constant that would be the only term stays, so an
                // all-zero fit reads y = 0.
                if (c == 0 && !(i == 0 && !written)) continue;
                if (!written)
                    out += c < 0 ? std::string(minus) : std::string();
                else
                    out += c < 0 ? " − " : " + ";
                out += sig(std::fabs(c));
                if (i == 1) out += "x";
                if (i >= 2) out += "x" + superscript(static_cast<std::int64_t>(i));
                written = true;
            }
            if (!written) out += "0";
            return out;
        }
        case TrendlineKind::exponential:
            return "y = " + signed_(coefficients[0]) + "·exp(" + signed_(coefficients[1]) + "x)";
        case TrendlineKind::logarithmic:
            return "y = " + signed_(coefficients[0]) + "·ln(x)" + (coefficients[1] < 0 ? " − " : " + ") +
                   sig(std::fabs(coefficients[1]));
        case TrendlineKind::power:
            return "y = " + signed_(coefficients[0]) + "·x^" + signed_(coefficients[1]);
        case TrendlineKind::movingAverage:
            return "";
    }
    return "";
}

std::string TrendFit::r2Text() const {
    return "R² = " + (std::isnan(r2) ? std::string("nan") : std::isinf(r2) ? std::string("inf") : printFixed(r2, 4));
}

namespace Regression {

// Householder QR: each column is reflected so that its part below the diagonal vanishes, y
// undergoes the same reflections, and the remaining triangular system is solved from the bottom
// up. Mismatched sizes, fewer rows than columns and nearly dependent columns give nullopt.
std::optional<std::vector<double>> leastSquares(const std::vector<std::vector<double>>& rows,
                                                const std::vector<double>& y) {
    const std::size_t m = rows.size();
    if (m == 0 || y.size() != m) return std::nullopt;
    const std::size_t p = rows[0].size();
    if (p == 0 || p - 1 >= m) return std::nullopt;
    std::vector<double> a(m * p);  // column-major
    for (std::size_t l = 0; l < m; ++l) {
        if (rows[l].size() != p) return std::nullopt;
        for (std::size_t k = 0; k < p; ++k) a[k * m + l] = rows[l][k];
    }
    auto at = [&](std::size_t row, std::size_t col) -> double& { return a[col * m + row]; };
    std::vector<double> work = y, diagonal(p);
    double largest = 0;
    for (std::size_t k = 0; k < p; ++k) {
        double s = 0;
        for (std::size_t l = k; l < m; ++l) s += at(l, k) * at(l, k);
        if (s == 0 || !std::isfinite(s)) return std::nullopt;
        const double root = std::sqrt(s);
        // The sign opposite to the pivot makes the next subtraction add magnitudes instead of
        // cancelling: pivot 3 with root 5 gives alpha -5 and leaves 8 in the pivot's place.
        const double alpha = at(k, k) > 0 ? -root : root;
        // From here the column holds the reflection vector from row k down, which is why the true
        // diagonal entry is kept apart in diagonal.
        at(k, k) -= alpha;
        double vv = 0;
        for (std::size_t l = k; l < m; ++l) vv += at(l, k) * at(l, k);
        if (vv > 0) {
            for (std::size_t j = k + 1; j < p; ++j) {
                double c = 0;
                for (std::size_t l = k; l < m; ++l) c += at(l, k) * at(l, j);
                for (std::size_t l = k; l < m; ++l) at(l, j) -= at(l, k) * 2 * c / vv;
            }
            double c = 0;
            for (std::size_t l = k; l < m; ++l) c += at(l, k) * work[l];
            for (std::size_t l = k; l < m; ++l) work[l] -= at(l, k) * 2 * c / vv;
        }
        diagonal[k] = alpha;
        largest = std::max(largest, root);
    }
    // An entry tiny beside the largest column length means that column is almost a combination of
    // earlier ones, and dividing by it would magnify rounding errors.
    for (double d : diagonal)
        if (std::fabs(d) <= 1e-13 * largest) return std::nullopt;
    std::vector<double> beta(p);
    for (std::size_t k = p; k-- > 0;) {
        double sum = work[k];
        for (std::size_t j = k + 1; j < p; ++j) sum -= at(k, j) * beta[j];
        beta[k] = sum / diagonal[k];
    }
    return beta;
}

std::optional<TrendFit> polynomial(const std::vector<double>& x, const std::vector<double>& y, std::int64_t degree,
                                   TrendlineKind kind) {
    const std::size_t n = x.size();
    if (y.size() != n || n == 0) return std::nullopt;
    const auto d = static_cast<std::size_t>(std::clamp<std::int64_t>(degree, 1, 8));
    if (d >= n) return std::nullopt;
    double xMin = x[0], xMax = x[0];
    for (double v : x) {
        if (v < xMin) xMin = v;
        if (v > xMax) xMax = v;
    }
    if (!(xMin < xMax)) return std::nullopt;
    TrendFit f;
    f.kind = kind;
    f.xMin = xMin;
    f.xMax = xMax;
    // Maps x onto -1 to 1 so that high powers stay comparable in size: for x from 2000 to 2020 the
    // center is 2010, the scale 10, and 2020 becomes 1.
    f.center = (xMin + xMax) / 2;
    f.scale = (xMax - xMin) / 2;
    if (!std::isfinite(f.scale) || !(f.scale > 0)) return std::nullopt;
    std::vector<std::vector<double>> rows(n, std::vector<double>(d + 1));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (x[i] - f.center) / f.scale;
        double power = 1;
        for (std::size_t q = 0; q <= d; ++q, power *= t) rows[i][q] = power;
    }
    auto solved = leastSquares(rows, y);
    if (!solved) return std::nullopt;
    f.scaled = *solved;
    f.coefficients.assign(d + 1, 0);
    // Expands each a·(x - center)^q by the binomial theorem: with center 3 and q = 2, the
    // constant, x and x² coefficients gain 9a, -6a and a.
    for (std::size_t q = 0; q <= d; ++q) {
        const double a = f.scaled[q] / std::pow(f.scale, static_cast<double>(q));
        for (std::size_t j = 0; j <= q; ++j)
            f.coefficients[j] += a * binomial(static_cast<int>(q), static_cast<int>(j)) *
                                 std::pow(-f.center, static_cast<double>(q - j));
    }
    const double mean = ChartStats::mean(y);
    double sse = 0, sst = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = y[i] - f.value(x[i]);
        sse += r * r;
        sst += (y[i] - mean) * (y[i] - mean);
    }
    // Constant y leaves no variation to explain: an exact fit counts as 1, otherwise the ratio is
    // undefined.
    f.r2 = sst > 0 ? 1 - sse / sst : sse == 0 ? 1 : NAN;
    f.count = static_cast<std::int64_t>(n);
    return f;
}

std::optional<TrendFit> fit(const std::vector<double>& x, const std::vector<double>& y, TrendlineKind kind,
                            std::int64_t order) {
    if (x.size() != y.size()) return std::nullopt;
    switch (kind) {
        case TrendlineKind::linear:
            return polynomial(x, y, 1, TrendlineKind::linear);
        case TrendlineKind::polynomial:
            return polynomial(x, y, order, TrendlineKind::polynomial);
        case TrendlineKind::movingAverage:
            return std::nullopt;
        default:
            break;
    }
    // Points whose logarithm does not exist are dropped, then a line is fitted: ln y against x for
    // exponential, y against ln x for logarithmic, ln y against ln x for power.
    std::vector<double> fx, fy, kept;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const bool usable = kind == TrendlineKind::exponential   ? y[i] > 0
                            : kind == TrendlineKind::logarithmic ? x[i] > 0
                                                                 : x[i] > 0 && y[i] > 0;
        if (!usable) continue;
        fx.push_back(kind == TrendlineKind::exponential ? x[i] : std::log(x[i]));
        fy.push_back(kind == TrendlineKind::logarithmic ? y[i] : std::log(y[i]));
        kept.push_back(x[i]);
    }
    auto line = polynomial(fx, fy, 1, TrendlineKind::linear);
    if (!line) return std::nullopt;
    const double c0 = line->coefficients[0], c1 = line->coefficients[1];
    TrendFit f;
    f.kind = kind;
    // value and equation rely on this order: the factor first, then the rate, exponent or added
    // constant. exp undoes the logarithm of the factor.
    f.coefficients = kind == TrendlineKind::logarithmic ? std::vector<double>{c1, c0} : std::vector<double>{std::exp(c0), c1};
    // Measured on the transformed points, so for exponential and power it describes the fit to ln
    // y.
    f.r2 = line->r2;
    f.count = static_cast<std::int64_t>(kept.size());
    f.xMin = *std::min_element(kept.begin(), kept.end());
    f.xMax = *std::max_element(kept.begin(), kept.end());
    return f;
}

std::vector<std::optional<double>> movingAverage(const std::vector<std::optional<double>>& values,
                                                 std::int64_t period) {
    const auto w = static_cast<std::size_t>(std::clamp<std::int64_t>(period, 2, 1'000'000'000));
    std::vector<std::optional<double>> out(values.size());
    // The first full window ends at w - 1, so period 3 leaves entries 0 and 1 absent. Each window
    // is summed afresh, so a missing value blanks only the windows that contain it.
    for (std::size_t j = w - 1; j < values.size(); ++j) {
        double sum = 0;
        bool complete = true;
        for (std::size_t i = j + 1 - w; i <= j && complete; ++i) {
            if (values[i])
                sum += *values[i];
            else
                complete = false;
        }
        if (complete) out[j] = sum / static_cast<double>(w);
    }
    return out;
}

}  // namespace Regression

}  // namespace DiduzCharts
