#pragma once

// Performance and risk of return series (per-period fractions): returns from prices, compounding and
// annualising, covariance and correlation matrices, portfolio return and variance, Sharpe and Sortino
// ratios, maximum drawdown, statistics against a benchmark, value at risk and a performance summary.
// Dispersions are sample statistics; means are compensated.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Core/StatError.hpp"

namespace FinanceModels {

enum class ReturnKind : std::uint8_t { simple, log };
enum class VaRMethod : std::uint8_t { historical, parametricNormal };

struct DrawdownResult {
    double maxDrawdown = 0;
    std::int64_t peakIndex = 0, troughIndex = 0;
    std::optional<std::int64_t> recoveryIndex;
    bool operator==(const DrawdownResult&) const = default;
};

struct BenchmarkStatistics : Statistics::TableReport {
    double beta = 0, alphaPerPeriod = 0, alphaAnnualized = 0, correlation = 0, rSquared = 0, trackingError = 0,
           informationRatio = 0;
    Statistics::Table table() const override;
    bool operator==(const BenchmarkStatistics&) const = default;
};

struct RiskMeasure {
    double confidence = 0.95;
    VaRMethod method = VaRMethod::historical;
    double valueAtRisk = 0, conditionalVaR = 0;
    bool operator==(const RiskMeasure&) const = default;
};

struct PerformanceSummary : Statistics::TableReport {
    std::int64_t observations = 0;
    double periodsPerYear = 12, meanReturn = 0, cumulativeReturn = 0, annualizedReturn = 0, annualizedVolatility = 0,
           sharpeRatio = 0, sortinoRatio = 0, maxDrawdown = 0, historicalVaR95 = 0, historicalCVaR95 = 0,
           bestPeriod = 0, worstPeriod = 0;
    Statistics::Table table() const override;
    bool operator==(const PerformanceSummary&) const = default;
};

void to_json(nlohmann::ordered_json& j, const DrawdownResult& d);
void to_json(nlohmann::ordered_json& j, const RiskMeasure& r);

}  // namespace FinanceModels

namespace FinanceModels::PortfolioAnalytics {

using Series = std::span<const double>;

std::vector<double> returns(Series prices, ReturnKind kind);
double cumulativeReturn(Series r, ReturnKind kind);
double annualizedReturn(Series r, double periodsPerYear, ReturnKind kind);
double annualizedMeanReturn(Series r, double periodsPerYear);
double annualizedVolatility(Series r, double periodsPerYear);
// Throw invalidInput "return series must have the same length (at least 2 observations)".
Statistics::Matrix covarianceMatrix(const std::vector<std::vector<double>>& columns);
Statistics::Matrix correlationMatrix(const std::vector<std::vector<double>>& columns);
double portfolioReturn(Series weights, Series expectedReturns);
// NaN unless the covariance is square over as many assets as there are weights.
double portfolioVariance(Series weights, const Statistics::Matrix& covariance);
// Empty unless there is one weight per series and every series is as long as the first.
std::vector<double> portfolioReturns(Series weights, const std::vector<std::vector<double>>& series);
double sharpeRatio(Series r, double riskFreePerPeriod, double periodsPerYear);
double downsideDeviation(Series r, double minimumAcceptableReturn);
double sortinoRatio(Series r, double minimumAcceptableReturn, double periodsPerYear);
std::optional<DrawdownResult> maxDrawdownOfValues(Series values);
DrawdownResult maxDrawdownOfReturns(Series r);
BenchmarkStatistics benchmarkStatistics(Series asset, Series benchmark, double riskFreePerPeriod, double periodsPerYear);
RiskMeasure valueAtRisk(Series r, double confidence, VaRMethod method);
PerformanceSummary summary(Series r, double riskFreePerPeriod, double periodsPerYear);

}  // namespace FinanceModels::PortfolioAnalytics
