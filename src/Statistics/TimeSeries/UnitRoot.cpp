/*
 * Tests a series for a unit root by regressing its first differences on the previous level, lagged
 * differences and optional constant and trend terms. augmentedDickeyFuller validates and scales
 * the data, chooses a lag count, refits with that count and turns the level's t statistic into
 * critical values and a p-value. design and leastSquares share one convention: the level is column
 * 0, because only the first coefficient and its standard error are returned. The result keeps the
 * regression kind as its short string, which decoding checks.
 */
#include "Statistics/TimeSeries/UnitRoot.hpp"

#include <cmath>
#include <numbers>

#include <nlohmann/json.hpp>

#include "Platform/Json.hpp"
#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/LinearAlgebra.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Core/Scaling.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/TimeSeries/Autocorrelation.hpp"

namespace Statistics::UnitRootTest {

std::string_view toString(Regression r) {
    return r == Regression::none ? "n" : r == Regression::constant ? "c" : "ct";
}

std::optional<Regression> regressionFromString(std::string_view raw) {
    // Searching through toString keeps the two directions in step; a further kind would have to be
    // added to this list as well as there.
    for (Regression r : {Regression::none, Regression::constant, Regression::constantTrend})
        if (toString(r) == raw) return r;
    return std::nullopt;
}

namespace {

// The number of deterministic columns: none, a constant, or a constant and a trend.
std::int64_t deterministic(Regression r) { return r == Regression::none ? 0 : r == Regression::constant ? 1 : 2; }

// beta1 and se1 belong to column 0, the lagged level; ssr, rows and cols feed the information
// criteria.
struct Fit {
    double beta1, se1, ssr;
    std::int64_t rows, cols;
};

// Builds the regressors for responses d[m] onwards, where d[s] = y[s+1] − y[s], so y[s] is the
// level just before the change. m must be at least k, or the lagged differences would index before
// the start. With 10 levels, m = 2 and k = 1 there are 7 rows, and the first pairs d[2] with y[2]
// and d[1].
Matrix design(std::span<const double> y, const std::vector<double>& d, std::int64_t k, std::int64_t m, std::int64_t g) {
    const auto n = static_cast<std::int64_t>(d.size());
    const std::int64_t t = n - m, p = 1 + k + g;
    Matrix x(t, p, 0.0);
    for (std::int64_t row = 0; row < t; ++row) {
        const std::int64_t s = m + row;
        x(row, 0) = y[static_cast<std::size_t>(s)];
        for (std::int64_t j = 1; j <= k; ++j) x(row, j) = d[static_cast<std::size_t>(s - j)];
        if (g >= 1) x(row, 1 + k) = 1;
        // The trend counts from 1 within the rows used. A constant column is always present beside
        // it, so another origin would alter only the constant's coefficient.
        if (g == 2) x(row, 2 + k) = static_cast<double>(row + 1);
    }
    return x;
}

Fit leastSquares(const Matrix& x, std::span<const double> resp) {
    const auto qr = LinearAlgebra::qr(x);
    const std::int64_t n = x.rows(), p = x.cols();
    // Accumulates Qᵀ·resp, which turns the least-squares problem into the triangular system R·beta
    // = Qᵀ·resp.
    std::vector<double> qty(static_cast<std::size_t>(p), 0.0);
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < p; ++j) qty[static_cast<std::size_t>(j)] += qr.q(i, j) * resp[static_cast<std::size_t>(i)];
    const std::vector<double> beta = LinearAlgebra::backSubstitute(qr.r, qty);
    const std::vector<double> fitted = x * beta;
    double ssr = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double e = resp[static_cast<std::size_t>(i)] - fitted[static_cast<std::size_t>(i)];
        ssr += e * e;
    }
    // The variance factor of the first coefficient is entry (0,0) of (XᵀX)⁻¹ = R⁻¹R⁻ᵀ, that is,
    // the squared length of the first row of R⁻¹. Solving against each unit vector yields one
    // column of R⁻¹, of which only the top entry is needed.
    double row0 = 0;
    std::vector<double> unit(static_cast<std::size_t>(p), 0.0);
    for (std::int64_t l = 0; l < p; ++l) {
        unit[static_cast<std::size_t>(l)] = 1;
        const double v = LinearAlgebra::backSubstitute(qr.r, unit)[0];
        unit[static_cast<std::size_t>(l)] = 0;
        row0 += v * v;
    }
    // Needs more rows than columns; the size checks in augmentedDickeyFuller ensure this before
    // either call to regress.
    const double sigma2 = ssr / static_cast<double>(n - p);
    return {beta[0], std::sqrt(sigma2 * row0), ssr, n, p};
}

// m, the number of leading differences skipped, is separate from the lag count k so that models
// with different lags can be fitted to the same rows. The response drops the same m entries as the
// design.
Fit regress(std::span<const double> y, const std::vector<double>& d, std::int64_t k, std::int64_t m, std::int64_t g) {
    const Matrix x = design(y, d, k, m, g);
    return leastSquares(x, std::span<const double>(d).subspan(static_cast<std::size_t>(m)));
}

}  // namespace

std::array<double, 3> criticalValues(Regression regression, std::optional<std::int64_t> nobs) {
    static constexpr double table[3][3][4] = {
        {{-2.56574, -2.2358, -3.627, 0}, {-1.941, -0.2686, -3.365, 31.223}, {-1.61682, 0.2656, -2.714, 25.364}},
        {{-3.43035, -6.5393, -16.786, -79.433}, {-2.86154, -2.8903, -4.234, -40.04}, {-2.56677, -1.5384, -2.809, 0}},
        {{-3.95877, -9.0531, -28.428, -134.155}, {-3.41049, -4.3904, -9.036, -45.374}, {-3.12705, -2.5856, -3.925, -22.38}},
    };
    std::array<double, 3> out{};
    // The enum value picks the row group, so the enum's numbering must follow the table's order.
    // Within a group the rows are the 1%, 5% and 10% levels, as the caller assigns them.
    const auto& rows = table[static_cast<int>(regression)];
    for (int l = 0; l < 3; ++l) {
        const auto& c = rows[l];
        // Without a sample size only the constant term remains, the limit of the polynomial as
        // 1/nobs goes to zero.
        if (!nobs) {
            out[static_cast<std::size_t>(l)] = c[0];
            continue;
        }
        const double u = 1 / static_cast<double>(*nobs);
        // A cubic in 1/nobs. For the middle row of the second group and nobs = 100: −2.86154 −
        // 0.028903 − 0.0004234 − 0.00004 ≈ −2.8909.
        out[static_cast<std::size_t>(l)] = c[0] + (c[1] + (c[2] + c[3] * u) * u) * u;
    }
    return out;
}

double mackinnonP(double tau, Regression regression) {
    struct Surface {
        double tauMax, tauMin, tauStar;
        double small[3], large[4];
    };
    // Each polynomial lists its coefficients from the lowest power up, hence the loops that run
    // downwards. tauStar separates the quadratic for small statistics from the cubic for larger
    // ones.
    static constexpr Surface surfaces[3] = {
        {INFINITY, -19.04, -1.04, {0.6344, 1.2378, 0.032496}, {0.4797, 0.93557, -0.06999, 0.033066}},
        {2.74, -18.83, -1.61, {2.1659, 1.4412, 0.038269}, {1.7339, 0.93202, -0.12745, -0.010368}},
        {0.7, -16.18, -2.89, {3.2512, 1.6047, 0.049588}, {2.5261, 0.61654, -0.37956, -0.060285}},
    };
    const Surface& s = surfaces[static_cast<int>(regression)];
    // Outside these limits the polynomials are not used and the p-value is pinned to 1 or 0. The
    // infinite limit in the first surface means that it never pins to 1. A NaN statistic passes
    // both tests and comes out as NaN.
    if (tau > s.tauMax) return 1;
    if (tau < s.tauMin) return 0;
    double v = 0;
    if (tau <= s.tauStar) {
        for (int i = 2; i >= 0; --i) v = v * tau + s.small[i];
    } else {
        for (int i = 3; i >= 0; --i) v = v * tau + s.large[i];
    }
    // The standard normal distribution function at v. For the second surface, tau = −2.86 gives v
    // ≈ −1.643 and a p-value of about 0.05.
    return 0.5 * std::erfc(-v / std::sqrt(2.0));
}

ADFResult augmentedDickeyFuller(std::span<const double> y, Regression regression, const LagSelection& lags,
                                const Platform::TaskContext& context) {
    for (double v : y)
        if (!std::isfinite(v)) throw StatError::invalidInput("series contains non-finite values");
    const std::int64_t g = deterministic(regression);
    const auto n = static_cast<std::int64_t>(y.size());
    if (n < g + 8) throw StatError::insufficientData("ADF needs more observations");
    // The t statistic does not depend on the scale of the series: data far from 1 (1e-308, 1e300) are fitted
    // scaled by 2^-shift, so that their squares neither vanish nor overflow; only the information criteria,
    // which do depend on it, are moved back.
    const int shift = Scaling::shift(Scaling::exponent(y));
    // Holds the storage that y views after the reassignment below, so it must live as long as y is
    // used.
    const std::vector<double> scaledY = shift ? Scaling::scaled(y, shift) : std::vector<double>();
    if (shift) y = scaledY;
    // Checked after scaling, so that tiny but varying data are not taken for constant because
    // their squares vanish.
    if (!(Descriptive::sumSquaredDeviations(y) > 0)) throw StatError::invalidInput("series is constant");
    const std::vector<double> d = TimeSeries::difference(y, 1, 1);
    const std::int64_t bigN = n - 1;
    ADFResult r;
    std::int64_t k = 0;
    if (lags.kind == LagSelection::Kind::fixed) {
        k = lags.lags.value_or(0);
        if (k < 0) throw StatError::invalidInput("lag must be ≥ 0");
    } else {
        // Grows with the fourth root of n and is capped so that short series keep enough rows.
        // With a constant, n = 100 gives min(12, 48) = 12, while n = 9 gives min(7, 2) = 2.
        const std::int64_t automatic =
            std::min(static_cast<std::int64_t>(std::ceil(12 * std::pow(static_cast<double>(n) / 100, 0.25))), n / 2 - g - 1);
        const std::int64_t maxLag = lags.lags.value_or(automatic);
        if (maxLag < 0) throw StatError::insufficientData("series too short for automatic lag selection");
        if (!(bigN - maxLag > maxLag + g + 2)) throw StatError::insufficientData("maxLag is too large for the sample");
        std::optional<double> best;
        for (std::int64_t lag = 0; lag <= maxLag; ++lag) {
            context.throwIfCancelled();
            context.report(static_cast<double>(lag) / static_cast<double>(maxLag + 1));
            // Every candidate skips maxLag differences, whatever its own lag count, because
            // information criteria are comparable only over the same observations.
            const Fit f = regress(y, d, lag, maxLag, g);
            const double t = static_cast<double>(f.rows), p = static_cast<double>(f.cols);
            const double penalty = lags.kind == LagSelection::Kind::aic ? 2 * p : p * std::log(t);
            // Minus twice the maximised Gaussian log-likelihood plus the penalty. Scaling by
            // 2^-shift multiplies the squared residuals by 2^(-2·shift), which the ln2 term
            // undoes; the term is equal for all lags, so it changes the reported value but not the
            // choice.
            const double ic =
                t * (std::log(f.ssr / t) + 2 * shift * std::numbers::ln2 + 1.8378770664093453 + 1) + penalty;
            // Strictly smaller only: ties go to the shorter lag, and a NaN never replaces (nor is replaced).
            if (!best || ic < *best) best = ic, k = lag;
        }
        r.informationCriterion = best;
    }
    // Applies to searched and fixed lags alike, and is the only upper limit on a fixed one. With a
    // constant and n = 9, two lags pass (5 columns and spare against 6 rows) but three do not (6
    // against 5).
    if (k >= bigN || 1 + k + g + 1 >= bigN - k) throw StatError::insufficientData("too many lags for the sample");
    // Refits with m = k, regaining the rows that the search gave up for longer lags. With n = 100
    // and k = 2 this leaves 97 rows, the count behind nobs and the critical values.
    const Fit f = regress(y, d, k, k, g);
    r.statistic = f.beta1 / f.se1;
    r.usedLag = k;
    r.nobs = f.rows;
    const auto cv = criticalValues(regression, r.nobs);
    r.critical1 = cv[0], r.critical5 = cv[1], r.critical10 = cv[2];
    r.pValue = mackinnonP(r.statistic, regression);
    r.regression = std::string(toString(regression));
    r.assumptions = std::string("H0: the series has a unit root (is non-stationary); H1: stationary") +
                    (regression == Regression::constantTrend ? " around a linear trend" : "") +
                    ". Errors of the test regression are assumed serially uncorrelated once the lagged differences are "
                    "included. The p-value is one-sided (lower tail), from MacKinnon's (1994) response surface.";
    return r;
}

}  // namespace Statistics::UnitRootTest

namespace Statistics {

Table ADFResult::table() const {
    using Report::row;
    const std::string terms = regression == "n" ? "none" : regression == "c" ? "constant" : "constant and trend";
    return {row("Test", "Augmented Dickey–Fuller (H0: unit root)"),
            row("Deterministic terms", terms),
            row("Statistic", statistic),
            row("p-value (one-sided, MacKinnon)", pValue),
            row("Lags used", usedLag),
            row("Observations", nobs),
            row("Critical value 1%", critical1),
            row("Critical value 5%", critical5),
            row("Critical value 10%", critical10),
            row("Assumptions", assumptions)};
}

void to_json(nlohmann::ordered_json& j, const ADFResult& r) {
    using JsonNumber::encodeNumber;
    j = nlohmann::ordered_json::object();
    j["statistic"] = encodeNumber(r.statistic);
    j["pValue"] = encodeNumber(r.pValue);
    j["usedLag"] = r.usedLag;
    j["nobs"] = r.nobs;
    j["critical1"] = encodeNumber(r.critical1);
    j["critical5"] = encodeNumber(r.critical5);
    j["critical10"] = encodeNumber(r.critical10);
    j["regression"] = r.regression;
    // The key is written only when a lag search produced a value; decoding maps its absence back
    // to an empty optional.
    if (r.informationCriterion) j["informationCriterion"] = encodeNumber(*r.informationCriterion);
    j["assumptions"] = r.assumptions;
}

void from_json(const nlohmann::ordered_json& j, ADFResult& r) {
    using namespace Platform::Json;
    using JsonNumber::decodeNumber;
    r.statistic = decodeNumber(member(j, "statistic"));
    r.pValue = decodeNumber(member(j, "pValue"));
    r.usedLag = getInteger(member(j, "usedLag"), 0);
    r.nobs = getInteger(member(j, "nobs"), 0);
    r.critical1 = decodeNumber(member(j, "critical1"));
    r.critical5 = decodeNumber(member(j, "critical5"));
    r.critical10 = decodeNumber(member(j, "critical10"));
    r.regression = getString(member(j, "regression"));
    if (!UnitRootTest::regressionFromString(r.regression)) fail("Cannot initialize Regression from invalid String value " + r.regression);
    const auto* ic = optionalMember(j, "informationCriterion");
    r.informationCriterion = ic ? std::optional(decodeNumber(*ic)) : std::nullopt;
    r.assumptions = getString(member(j, "assumptions"));
}

}  // namespace Statistics
