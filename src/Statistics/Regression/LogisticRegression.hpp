#pragma once

// Two-class logistic regression by maximum likelihood (iteratively reweighted least squares with step
// halving), with explicit detection of perfect and quasi-complete separation, Wald inference, odds ratios,
// likelihood-ratio test, McFadden's pseudo R² and a classification table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

struct LogisticResult : TableReport {
    std::string dependentName;
    std::vector<std::string> names;
    bool hasIntercept = true;
    std::int64_t nobs = 0;
    std::int64_t dfModel = 0;
    std::int64_t dfResidual = 0;
    std::vector<double> coefficients, standardErrors, statistics, pValues, ciLower, ciUpper;
    double confidenceLevel = 0.95;
    std::vector<double> oddsRatios;
    Matrix covariance;
    double logLikelihood = 0, nullLogLikelihood = 0, pseudoRSquared = 0, lrStatistic = 0;
    std::optional<double> lrPValue;
    double aic = 0, bic = 0;
    std::int64_t iterations = 0;
    bool converged = true;
    std::vector<double> fittedProbabilities;
    double threshold = 0.5;
    std::vector<std::vector<std::int64_t>> classificationTable{{0, 0}, {0, 0}};

    double accuracy() const;
    double sensitivity() const;
    double specificity() const;
    // Throws invalidInput "expected P regressors, got C".
    std::vector<double> predict(const Matrix& x) const;
    Table table() const override;
    bool operator==(const LogisticResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const LogisticResult& r);
// Checks the shapes while decoding (one value per name in every coefficient list, a 2 × 2 table).
void from_json(const nlohmann::ordered_json& j, LogisticResult& r);

}  // namespace Statistics

namespace Statistics::LogisticRegression {

struct Options {
    std::optional<std::vector<std::string>> names;
    bool intercept = true;
    double threshold = 0.5;
    double confidenceLevel = 0.95;
    std::int64_t maxIterations = 100;
    double tolerance = 1e-10;
    std::string dependentName = "y";
};

LogisticResult fit(const std::vector<double>& y, const Matrix& x, const Options& options);

}  // namespace Statistics::LogisticRegression
