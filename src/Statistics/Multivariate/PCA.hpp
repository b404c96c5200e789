#pragma once

// Principal components of the rows of a matrix, on the covariance or (standardised) correlation matrix,
// from one thin SVD of the centred data; no covariance matrix is formed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

struct PCAResult : TableReport {
    std::vector<std::string> variableNames;
    std::int64_t n = 0;
    std::vector<double> means;
    std::vector<double> scales;
    bool standardized = false;
    Matrix components;  // k x p, sign-normalised rows
    std::vector<double> explainedVariance;
    std::vector<double> explainedVarianceRatio;
    std::vector<double> singularValues;
    double totalVariance = 0;
    Matrix scores;  // n x k

    std::vector<double> cumulativeVarianceRatio() const;
    // p x k: weights times the square root of each (non-negative) variance.
    Matrix loadings() const;
    // Throws invalidInput "data must have P columns".
    Matrix transform(const Matrix& data) const;
    Table table() const override;
    bool operator==(const PCAResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const PCAResult& r);
// Checks that the shapes agree (p names, means and scales; k x p components; k variances) while decoding.
void from_json(const nlohmann::ordered_json& j, PCAResult& r);

}  // namespace Statistics

namespace Statistics::PCA {

// Throws insufficientData "PCA needs at least 2 observations and 1 variable"; invalidInput "data contain
// non-finite values", "one name per variable is required", "components must be between 1 and K",
// "variable J is constant: it cannot be standardised".
PCAResult fit(const Matrix& data, bool standardize, std::optional<std::int64_t> components,
              const std::optional<std::vector<std::string>>& names);

}  // namespace Statistics::PCA
