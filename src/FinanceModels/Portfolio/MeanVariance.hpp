#pragma once

// Mean-variance (Markowitz) portfolios over n assets from expected returns and their covariance: closed-form
// minimum-variance, efficient, tangency and frontier portfolios with short sales, and long-only ones from a
// small dense active-set quadratic-programming solver. Frontiers hold at most 10,000 points.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Core/StatError.hpp"

namespace FinanceModels {

struct FrontierPoint {
    double expectedReturn = 0, variance = 0, volatility = 0;
    std::vector<double> weights;
    bool operator==(const FrontierPoint&) const = default;
};

struct EfficientFrontier : Statistics::TableReport {
    bool longOnly = false;
    std::vector<std::string> assetNames;
    std::vector<FrontierPoint> points;
    FrontierPoint minimumVariance;
    Statistics::Table table() const override;
    bool operator==(const EfficientFrontier&) const = default;
};

void to_json(nlohmann::ordered_json& j, const FrontierPoint& p);
void to_json(nlohmann::ordered_json& j, const EfficientFrontier& f);

}  // namespace FinanceModels

namespace FinanceModels::MeanVariance {

using Returns = std::vector<double>;
using Statistics::Matrix;

FrontierPoint minimumVariancePortfolio(const Returns& mu, const Matrix& cov);
FrontierPoint efficientPortfolio(const Returns& mu, const Matrix& cov, double targetReturn);
FrontierPoint tangencyPortfolio(const Returns& mu, const Matrix& cov, double riskFree);
EfficientFrontier frontier(const Returns& mu, const Matrix& cov, std::int64_t count, std::optional<double> maxReturn = {},
                           const std::optional<std::vector<std::string>>& assetNames = {});
FrontierPoint longOnlyMinimumVariance(const Returns& mu, const Matrix& cov);
FrontierPoint longOnlyEfficientPortfolio(const Returns& mu, const Matrix& cov, double targetReturn);
EfficientFrontier longOnlyFrontier(const Returns& mu, const Matrix& cov, std::int64_t count,
                                   const std::optional<std::vector<std::string>>& assetNames = {});

}  // namespace FinanceModels::MeanVariance
