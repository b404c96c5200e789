#pragma once

// Ordinary and weighted least squares with any of the covariance estimators of CovarianceType, producing a
// LinearModelResult. Every failure is a StatError thrown before any result exists.

#include <optional>
#include <string>
#include <vector>

#include "Statistics/Regression/LinearModelResult.hpp"

namespace Statistics::LinearRegression {

struct FitOptions {
    std::optional<std::vector<std::string>> names;  // one per column of x; absent: x1, x2, …
    bool intercept = true;
    std::optional<std::vector<double>> weights;  // absent: OLS
    CovarianceType covariance;
    double confidenceLevel = 0.95;
    std::optional<bool> useT;  // absent: Student t for nonrobust only
    std::string dependentName = "y";
};

LinearModelResult fit(const std::vector<double>& y, const Matrix& x, const FitOptions& options);
// One array of n values per regressor. Throws invalidInput "every regressor needs one value per observation".
LinearModelResult fit(const std::vector<double>& y, const std::vector<std::vector<double>>& columns,
                      const FitOptions& options);
// The covariance of the result's coefficients under another estimator.
Matrix covarianceMatrix(const LinearModelResult& result, const CovarianceType& type);
// A copy whose inference fields follow the new estimator and t rule.
LinearModelResult reestimate(const LinearModelResult& result, const CovarianceType& type, std::optional<bool> useT);

}  // namespace Statistics::LinearRegression
