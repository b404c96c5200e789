#pragma once

// Fixed-effects (within) panel regression: entity effects, optionally time effects as entity-demeaned time
// dummies, with unadjusted, heteroskedasticity-robust or entity-clustered covariance, a within R², F tests of
// the regressors (classical and Wald-based), a poolability test and the estimated effects. Entity labels are
// texts; time labels are numbers (shown in their shortest form). The within design holds at most
// 200,000,000 values.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

enum class PanelClusterCorrection : std::uint8_t { none, linearmodels, lsdv };

struct PanelCovariance {
    enum class Kind : std::uint8_t { unadjusted, robust, clusteredByEntity };
    Kind kind = Kind::unadjusted;
    PanelClusterCorrection correction = PanelClusterCorrection::none;
    std::string label() const;
    bool operator==(const PanelCovariance&) const = default;
};

struct PanelResult : TableReport {
    std::string dependentName;
    std::vector<std::string> names;
    std::vector<double> coefficients, standardErrors, statistics, pValues, ciLower, ciUpper;
    double confidenceLevel = 0.95;
    Matrix covariance;
    PanelCovariance covarianceType;
    bool usesT = true;
    double dfInference = 0;
    std::int64_t nobs = 0, entityCount = 0, timeCount = 0;
    bool timeEffects = false;
    std::int64_t dfModel = 0, dfResidual = 0;
    double ssr = 0, sigma2 = 0, rSquared = 0, fStatistic = 0, fPValue = 0;
    std::optional<double> robustFStatistic, robustFPValue;
    double poolabilityF = 0, poolabilityPValue = 0;
    std::int64_t dfPoolability = 0;
    std::vector<std::string> entityLabels;
    std::vector<double> entityEffects;
    std::vector<std::string> timeLabels;
    std::vector<double> timeEffectValues;
    std::vector<double> residuals, estimatedEffects;

    Table table() const override;
    bool operator==(const PanelResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const PanelCovariance& c);
void from_json(const nlohmann::ordered_json& j, PanelCovariance& c);
void to_json(nlohmann::ordered_json& j, const PanelResult& r);

}  // namespace Statistics

namespace Statistics::PanelRegression {

struct Options {
    std::optional<std::vector<std::string>> names;
    std::optional<std::vector<double>> time;
    bool timeEffects = false;
    PanelCovariance covariance;
    double confidenceLevel = 0.95;
    std::optional<bool> useT;
    std::string dependentName = "y";
    // Called between the fit's stages (each may take a while on a large panel); throws to stop the fit.
    std::function<void()> checkCancelled;
};

PanelResult fixedEffects(const std::vector<double>& y, const Matrix& x, const std::vector<std::string>& entity,
                         const Options& options);

}  // namespace Statistics::PanelRegression
