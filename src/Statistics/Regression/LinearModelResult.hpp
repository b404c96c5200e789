#pragma once

// The record of a fitted linear model (ordinary or weighted least squares): estimates and their inference
// under one covariance estimator, overall fit, per-observation measures, variance inflation factors and the
// data needed to re-estimate the covariance later (design, y, weights).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Core/StatError.hpp"
#include "Statistics/Regression/CovarianceType.hpp"

namespace Statistics {

struct LinearModelResult : TableReport {
    std::string method;  // "OLS" or "WLS"
    std::string dependentName;
    std::vector<std::string> names;
    bool hasIntercept = false;
    bool hasConstant = false;
    std::int64_t nobs = 0;
    std::int64_t dfModel = 0;
    std::int64_t dfResidual = 0;
    std::vector<double> coefficients;
    std::vector<double> standardErrors;
    std::vector<double> statistics;
    std::vector<double> pValues;
    std::vector<double> ciLower;
    std::vector<double> ciUpper;
    double confidenceLevel = 0.95;
    Matrix covariance;
    CovarianceType covarianceType;
    bool usesT = true;
    double dfInference = 0;
    double rSquared = 0;
    double adjustedRSquared = 0;
    std::optional<double> fStatistic;
    std::optional<double> fPValue;
    double sigma2 = 0;
    double ssr = 0;
    double tss = 0;
    double logLikelihood = 0;
    double aic = 0;
    double bic = 0;
    std::vector<double> fitted;
    std::vector<double> residuals;
    std::vector<double> leverage;
    std::vector<double> studentizedResiduals;
    std::vector<double> cooksDistance;
    std::vector<std::optional<double>> vif;
    double conditionNumber = 0;
    Matrix design;
    std::vector<double> y;
    std::optional<std::vector<double>> weights;

    double residualStandardError() const;
    struct Whitened {
        Matrix x;
        std::vector<double> e;
    };
    // Design rows and residuals times √wᵢ with weights; unchanged without.
    Whitened whitened() const;
    // Predictions for new rows of the regressors (the constant column excluded when the fit added it).
    // Throws invalidInput "expected P regressors, got C".
    std::vector<double> predict(const Matrix& x) const;
    // The regression report: fit statistics, the coefficient block, diagnostics and VIFs.
    Table table() const override;

    bool operator==(const LinearModelResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const LinearModelResult& r);
// Fails with Platform::JsonDecodeError when a field is missing or mistyped, or when the arrays disagree in
// length with nobs and the number of names (a decoded record keeps the shapes a fit gives).
void from_json(const nlohmann::ordered_json& j, LinearModelResult& r);

}  // namespace Statistics

template <>
struct std::hash<Statistics::LinearModelResult> {
    std::size_t operator()(const Statistics::LinearModelResult& r) const noexcept;
};
