/*
 * Turns prices or per-period returns into performance and risk figures through free functions that
 * keep no state between calls. Compounding goes through sums of logs; means are annualised by the
 * number of periods per year and standard deviations by its square root, so rates passed in must
 * be per period. Undefined ratios come back as NaN, while the matrix, benchmark, value-at-risk and
 * summary functions throw on input they cannot use. The summary reuses the single-measure
 * functions, and the drawdown of returns is found by first building a wealth path and handing it
 * to the drawdown of values.
 */
#include "FinanceModels/Portfolio/PortfolioAnalytics.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Statistics/Core/JsonNumber.hpp"
#include "Statistics/Core/Order.hpp"
#include "Statistics/Core/Report.hpp"
#include "Statistics/Descriptive/Basic.hpp"
#include "Statistics/Distributions/ContinuousDistribution.hpp"

namespace FinanceModels::PortfolioAnalytics {

using Statistics::StatError;
namespace D = Statistics::Descriptive;

namespace {

// Marks a result that is undefined, such as a ratio whose deviation is zero, so callers must test
// for it before comparing or sorting.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Log returns add up directly; simple ones are first turned into logs. log1p keeps precision for
// tiny returns, where forming 1 + x would lose digits. A simple return of -1 gives minus infinity,
// which expm1 in the callers turns back into a total loss of -1.
double logSum(Series r, ReturnKind kind) {
    if (kind == ReturnKind::log) return D::sum(r);
    double s = 0;
    for (double x : r) s += std::log1p(x);
    return s;
}

// Interpolates linearly between the two order statistics around position (n - 1)p. The input must
// be sorted ascending and not empty, since size() - 1 is unsigned. With 5 values and p = 0.05, h
// is 0.2, so the result lies a fifth of the way from v[0] to v[1].
double quantile7(const std::vector<double>& v, double p) {
    const double h = static_cast<double>(v.size() - 1) * p;
    const auto i = static_cast<std::size_t>(std::floor(h));
    // At p = 1 the position is the last element, and the clamp keeps the upper neighbour inside
    // the vector.
    const std::size_t j = std::min(i + 1, v.size() - 1);
    return (v[j] - v[i]) * (h - static_cast<double>(i)) + v[i];
}

// Takes its length from a, so b must be at least as long.
std::vector<double> minus(Series a, Series b) {
    std::vector<double> out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] - b[i];
    return out;
}

std::vector<double> minus(Series a, double c) {
    std::vector<double> out(a.begin(), a.end());
    for (double& v : out) v -= c;
    return out;
}

}  // namespace

// n prices give n - 1 returns. Writing the test as i + 1 < size() keeps an empty series from
// wrapping around the unsigned size.
std::vector<double> returns(Series p, ReturnKind kind) {
    std::vector<double> out;
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
        out.push_back(kind == ReturnKind::simple ? p[i + 1] / p[i] - 1 : std::log(p[i + 1] / p[i]));
    return out;
}

// For simple returns of 0.10 and -0.10 the logs add up to ln 0.99, so the result is -0.01 rather
// than 0.
double cumulativeReturn(Series r, ReturnKind kind) { return r.empty() ? 0.0 : std::expm1(logSum(r, kind)); }

// Geometric rate: the average log return is scaled to a year and only then converted back. Three
// monthly returns of 1 % with ppy = 12 give 1.01^12 - 1, about 12.68 %.
double annualizedReturn(Series r, double ppy, ReturnKind kind) {
    if (r.empty()) return nan;
    return std::expm1(ppy * logSum(r, kind) / static_cast<double>(r.size()));
}

double annualizedMeanReturn(Series r, double ppy) { return D::mean(r) * ppy; }
double annualizedVolatility(Series r, double ppy) { return D::standardDeviation(r, true) * std::sqrt(ppy); }

Statistics::Matrix covarianceMatrix(const std::vector<std::vector<double>>& cols) {
    // The order of the tests matters: cols[0] may be read only once cols is known not to be empty.
    if (cols.empty() || cols[0].size() < 2 ||
        std::any_of(cols.begin(), cols.end(), [&](const auto& c) { return c.size() != cols[0].size(); }))
        throw StatError::invalidInput("return series must have the same length (at least 2 observations)");
    const auto k = static_cast<std::int64_t>(cols.size());
    Statistics::Matrix m(k, k, 0.0);
    // Covariance is symmetric, so only the upper triangle is computed and each value is mirrored,
    // which makes the matrix exactly symmetric.
    for (std::int64_t i = 0; i < k; ++i)
        for (std::int64_t j = i; j < k; ++j)
            m(i, j) = m(j, i) = D::covariance(cols[static_cast<std::size_t>(i)], cols[static_cast<std::size_t>(j)], true);
    return m;
}

Statistics::Matrix correlationMatrix(const std::vector<std::vector<double>>& cols) {
    Statistics::Matrix m = covarianceMatrix(cols);
    const std::int64_t k = m.rows();
    std::vector<double> sd(static_cast<std::size_t>(k));
    // The deviations must be saved before the loop below, which overwrites the diagonal they come
    // from.
    for (std::int64_t i = 0; i < k; ++i) sd[static_cast<std::size_t>(i)] = std::sqrt(m(i, i));
    // The roots are taken apart: the product of two variances over- or underflows long before either does.
    for (std::int64_t i = 0; i < k; ++i)
        for (std::int64_t j = 0; j < k; ++j)
            m(i, j) = i == j ? 1.0 : m(i, j) / (sd[static_cast<std::size_t>(i)] * sd[static_cast<std::size_t>(j)]);
    return m;
}

// Entries beyond the shorter of the two inputs are ignored.
double portfolioReturn(Series w, Series mu) {
    double s = 0;
    for (std::size_t i = 0; i < std::min(w.size(), mu.size()); ++i) s += w[i] * mu[i];
    return s;
}

// Evaluates the quadratic form in two steps, first the matrix times the weights, then the dot
// product with the weights.
double portfolioVariance(Series w, const Statistics::Matrix& cov) {
    if (cov.cols() != static_cast<std::int64_t>(w.size()) || cov.rows() != cov.cols()) return nan;
    const std::vector<double> sw = cov * w;
    double s = 0;
    for (std::size_t i = 0; i < w.size(); ++i) s += w[i] * sw[i];
    return s;
}

// The same weights apply in every period, as if the portfolio were rebalanced each time. Series
// longer than the first are accepted, but only their first t periods count.
std::vector<double> portfolioReturns(Series w, const std::vector<std::vector<double>>& series) {
    if (series.empty() || w.size() != series.size() || series[0].empty()) return {};
    const std::size_t t = series[0].size();
    for (const auto& s : series)
        if (s.size() < t) return {};
    std::vector<double> out(t, 0.0);
    for (std::size_t p = 0; p < t; ++p)
        for (std::size_t i = 0; i < series.size(); ++i) out[p] += w[i] * series[i][p];
    return out;
}

// The mean grows with ppy and the deviation with its root, so their ratio grows with the root. A
// constant excess return has no deviation and yields NaN.
double sharpeRatio(Series r, double rf, double ppy) {
    const std::vector<double> e = minus(r, rf);
    const double s = D::standardDeviation(e, true);
    return s > 0 ? std::sqrt(ppy) * (D::mean(e) / s) : nan;
}

double downsideDeviation(Series r, double mar) {
    if (r.empty()) return nan;
    double s = 0;
    // Returns above the threshold add zero yet still count in the divisor. For 0.02, -0.03, 0.01
    // and -0.01 against 0, the mean square is 0.0010 / 4 = 0.00025 and the result about 0.0158.
    for (double x : r) s += std::min(0.0, x - mar) * std::min(0.0, x - mar);
    return std::sqrt(s / static_cast<double>(r.size()));
}

double sortinoRatio(Series r, double mar, double ppy) {
    if (r.empty()) return nan;
    double s = 0;
    for (double x : r) s += std::min(0.0, x - mar) * std::min(0.0, x - mar);
    const double d2 = s / static_cast<double>(r.size());
    // No shortfall below the threshold means nothing to divide by, so the ratio is undefined, not
    // infinite.
    if (!(d2 > 0)) return nan;
    return std::sqrt(ppy) * (D::mean(r) - mar) / std::sqrt(d2);
}

// One pass tracks the running peak and the deepest relative fall from it. For 100, 120, 90, 130,
// 117 the fall is 30 / 120 = 0.25, with peak 1, trough 2 and recovery 3. Strict comparisons keep
// the earliest peak and trough on ties.
std::optional<DrawdownResult> maxDrawdownOfValues(Series v) {
    if (v.empty()) return std::nullopt;
    double peak = v[0], best = 0;
    std::int64_t peakAt = 0, resultPeak = 0, trough = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] > peak) peakAt = static_cast<std::int64_t>(i), peak = v[i];
        const double d = peak > 0 ? (peak - v[i]) / peak : 0.0;
        // The peak index is stored with the fall because the running peak may move on to a later
        // high.
        if (d > best) best = d, trough = static_cast<std::int64_t>(i), resultPeak = peakAt;
    }
    DrawdownResult r;
    // A series that never falls reports zero, both indices 0 and no recovery.
    if (!(best > 0)) return r;
    r.maxDrawdown = best;
    r.peakIndex = resultPeak;
    r.troughIndex = trough;
    // Recovery is the first later value that reaches the old peak again; it stays unset if none
    // does.
    for (std::size_t j = static_cast<std::size_t>(trough) + 1; j < v.size(); ++j)
        if (v[j] >= v[static_cast<std::size_t>(resultPeak)]) {
            r.recoveryIndex = static_cast<std::int64_t>(j);
            break;
        }
    return r;
}

// Wealth starts at 1 so that a loss in the very first period counts. Indices therefore refer to
// the wealth path: index i is the state after i returns. The path is never empty, so the optional
// holds a value.
DrawdownResult maxDrawdownOfReturns(Series r) {
    std::vector<double> w{1.0};
    for (double x : r) w.push_back((x + 1) * w.back());
    return *maxDrawdownOfValues(w);
}

BenchmarkStatistics benchmarkStatistics(Series asset, Series bench, double rf, double ppy) {
    if (asset.size() != bench.size() || asset.size() < 3)
        throw StatError::invalidInput("asset and benchmark need the same number (≥ 3) of returns");
    const std::vector<double> a = minus(asset, rf), m = minus(bench, rf);
    const double vm = D::variance(m, true);
    // The negated test also rejects a NaN variance.
    if (!(vm > 0)) throw StatError::singular("the benchmark has no variance");
    BenchmarkStatistics s;
    // Beta and alpha form the regression line of excess returns; both moments are sample
    // statistics, so their divisors cancel.
    s.beta = D::covariance(a, m, true) / vm;
    s.alphaPerPeriod = D::mean(a) - s.beta * D::mean(m);
    s.alphaAnnualized = ppy * s.alphaPerPeriod;
    s.correlation = D::pearson(a, m);
    s.rSquared = s.correlation * s.correlation;
    // The raw series suffice here, since the risk-free rate would cancel in the difference.
    const std::vector<double> d = minus(asset, bench);
    s.trackingError = std::sqrt(ppy) * D::standardDeviation(d, true);
    s.informationRatio = s.trackingError > 0 ? D::mean(d) * ppy / s.trackingError : nan;
    return s;
}

// Losses are reported as positive numbers, so a negative result means a gain even at that
// quantile.
RiskMeasure valueAtRisk(Series r, double c, VaRMethod method) {
    if (r.size() < 2) throw StatError::insufficientData("VaR needs at least two returns");
    if (!(c > 0 && c < 1)) throw StatError::invalidInput("confidence must be between 0 and 1");
    RiskMeasure out{c, method, 0, 0};
    if (method == VaRMethod::historical) {
        std::vector<double> sorted(r.begin(), r.end());
        // std::sort needs a strict weak ordering, which plain < does not give when a NaN is
        // present.
        std::sort(sorted.begin(), sorted.end(), Statistics::nanLast);
        const double q = quantile7(sorted, 1 - c);
        std::vector<double> tail;
        // The tail holds returns at or below the quantile. For -0.04, -0.01, 0, 0.02, 0.03 at 95
        // %, q is -0.034, so the value at risk is 0.034 and the tail mean gives 0.04.
        for (double x : r)
            if (x <= q) tail.push_back(x);
        out.valueAtRisk = -q;
        out.conditionalVaR = -D::mean(tail);
    } else {
        const double mu = D::mean(r), sigma = D::standardDeviation(r, true);
        const double z = Statistics::NormalDistribution::standard.quantile(1 - c);
        // z is negative for confidence above one half. At 95 % it is about -1.645, so a mean of
        // 0.01 and a deviation of 0.04 give about 0.056, and about 0.073 for the conditional
        // figure.
        out.valueAtRisk = -(mu + sigma * z);
        out.conditionalVaR = sigma * Statistics::NormalDistribution::standard.pdf(z) / (1 - c) - mu;
    }
    return out;
}

// Treats r as simple returns. The risk-free rate also serves as the minimum acceptable return of
// the Sortino ratio.
PerformanceSummary summary(Series r, double rf, double ppy) {
    if (r.size() < 2) throw StatError::insufficientData("at least two returns are needed");
    const RiskMeasure risk = valueAtRisk(r, 0.95, VaRMethod::historical);
    PerformanceSummary s;
    s.observations = static_cast<std::int64_t>(r.size());
    s.periodsPerYear = ppy;
    s.meanReturn = D::mean(r);
    s.cumulativeReturn = cumulativeReturn(r, ReturnKind::simple);
    s.annualizedReturn = annualizedReturn(r, ppy, ReturnKind::simple);
    s.annualizedVolatility = std::sqrt(ppy) * D::standardDeviation(r, true);
    s.sharpeRatio = sharpeRatio(r, rf, ppy);
    s.sortinoRatio = sortinoRatio(r, rf, ppy);
    s.maxDrawdown = maxDrawdownOfReturns(r).maxDrawdown;
    s.historicalVaR95 = risk.valueAtRisk;
    s.historicalCVaR95 = risk.conditionalVaR;
    s.bestPeriod = *std::max_element(r.begin(), r.end());
    s.worstPeriod = *std::min_element(r.begin(), r.end());
    return s;
}

}  // namespace FinanceModels::PortfolioAnalytics

namespace FinanceModels {

Statistics::Table BenchmarkStatistics::table() const {
    using Statistics::Report::row;
    return {row("Beta", beta),
            row("Alpha (per period)", alphaPerPeriod),
            row("Alpha (annualised)", alphaAnnualized),
            row("Correlation", correlation),
            row("R²", rSquared),
            row("Tracking error (annualised)", trackingError),
            row("Information ratio", informationRatio)};
}

Statistics::Table PerformanceSummary::table() const {
    using Statistics::Report::row;
    return {row("Observations", observations),
            row("Periods per year", periodsPerYear),
            row("Mean return (per period)", meanReturn),
            row("Cumulative return", cumulativeReturn),
            row("Annualised return (geometric)", annualizedReturn),
            row("Annualised volatility", annualizedVolatility),
            row("Sharpe ratio", sharpeRatio),
            row("Sortino ratio", sortinoRatio),
            row("Maximum drawdown", maxDrawdown),
            row("Historical VaR 95 %", historicalVaR95),
            row("Historical CVaR 95 %", historicalCVaR95),
            row("Best period", bestPeriod),
            row("Worst period", worstPeriod)};
}

void to_json(nlohmann::ordered_json& j, const DrawdownResult& d) {
    j = nlohmann::ordered_json{{"maxDrawdown", Statistics::JsonNumber::encodeNumber(d.maxDrawdown)},
                               {"peakIndex", d.peakIndex},
                               {"troughIndex", d.troughIndex}};
    // The key is left out when the peak was not reached again.
    if (d.recoveryIndex) j["recoveryIndex"] = *d.recoveryIndex;
}

void to_json(nlohmann::ordered_json& j, const RiskMeasure& r) {
    j = nlohmann::ordered_json{
        {"confidence", Statistics::JsonNumber::encodeNumber(r.confidence)},
        {"method", r.method == VaRMethod::historical ? "historical" : "parametricNormal"},
        {"valueAtRisk", Statistics::JsonNumber::encodeNumber(r.valueAtRisk)},
        {"conditionalVaR", Statistics::JsonNumber::encodeNumber(r.conditionalVaR)}};
}

}  // namespace FinanceModels
