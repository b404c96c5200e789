#pragma once

// The estimator of the covariance of least-squares coefficients: classical, heteroskedasticity-consistent
// HC0 to HC3, Newey–West HAC with the Bartlett kernel, and cluster-robust. Stored inside every encoded
// linear-model result as a keyed object with one member named after the case.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/Matrix.hpp"

namespace Statistics {

struct CovarianceType {
    enum class Kind : std::uint8_t { nonrobust, hc0, hc1, hc2, hc3, hac, cluster };
    Kind kind = Kind::nonrobust;
    std::int64_t maxLags = 0;          // hac only
    std::vector<std::int64_t> groups;  // cluster only: one label per observation
    bool smallSample = false;          // hac and cluster only

    static CovarianceType simple(Kind k) { return {k, 0, {}, false}; }
    static CovarianceType hac(std::int64_t maxLags, bool smallSample) { return {Kind::hac, maxLags, {}, smallSample}; }
    static CovarianceType cluster(std::vector<std::int64_t> groups, bool smallSample) {
        return {Kind::cluster, 0, std::move(groups), smallSample};
    }

    // "nonrobust", "HC0" … "HC3", "HAC (Newey–West, Bartlett, 4 lags, small-sample)", "cluster (3 groups)".
    std::string label() const;
    // Number of distinct cluster labels.
    std::int64_t groupCount() const;

    bool operator==(const CovarianceType&) const = default;
};

void to_json(nlohmann::ordered_json& j, const CovarianceType& c);
// Exactly one case key (others ignored), else "Invalid number of keys found, expected one."; the payload
// keys of hac and cluster are required.
void from_json(const nlohmann::ordered_json& j, CovarianceType& c);

}  // namespace Statistics

namespace Statistics::LinearRegression {

// The k x k covariance of the coefficients from the whitened design x (n x k), whitened residuals e, the
// leverages, sigma2 = ssr / (n - k) and the bread (XᵀX)⁻¹. Throws invalidInput "HAC lags must be between 0
// and n − 1" and "one cluster label per observation is required", insufficientData "cluster-robust
// covariance needs at least 2 clusters". A leverage of exactly 1 gives HC2 and HC3 an infinite weight for
// that observation (its residual is zero, so the product is NaN): the covariance then shows as not
// estimable rather than as a finite number.
Matrix covarianceMatrix(const CovarianceType& type, const Matrix& x, std::span<const double> e,
                        std::span<const double> leverage, double sigma2, const Matrix& xtxInverse, std::int64_t n,
                        std::int64_t k);

}  // namespace Statistics::LinearRegression

template <>
struct std::hash<Statistics::CovarianceType> {
    std::size_t operator()(const Statistics::CovarianceType& c) const noexcept;
};
