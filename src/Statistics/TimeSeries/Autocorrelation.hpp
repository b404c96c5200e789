#pragma once

// Series in time order: lag differencing and its inverse, sample autocovariances, the ACF with Bartlett
// standard errors, the PACF by the Durbin–Levinson recursion, and the default number of lags.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/StatError.hpp"

namespace Statistics {

struct AutocorrelationResult : TableReport {
    std::string kind;  // "ACF" or "PACF"
    std::vector<std::int64_t> lags;
    std::vector<double> values, standardErrors, lower, upper;
    double whiteNoiseBound = 0;
    double confidence = 0.95;
    std::int64_t n = 0;

    Table table() const override;
    bool operator==(const AutocorrelationResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const AutocorrelationResult& r);
// The four series must have one value per lag.
void from_json(const nlohmann::ordered_json& j, AutocorrelationResult& r);

}  // namespace Statistics

namespace Statistics::TimeSeries {

// lag ≥ 1 and order ≥ 0 are the caller's contract (lags below 1 return the series unchanged).
std::vector<double> difference(std::span<const double> x, std::int64_t lag, std::int64_t order);
std::vector<std::vector<double>> differenceHeads(std::span<const double> x, std::int64_t lag, std::int64_t order);
// Throw invalidInput "integrate needs exactly `lag` initial values".
std::vector<double> integrate(std::span<const double> d, std::span<const double> initial, std::int64_t lag);
std::vector<double> integrate(std::span<const double> d, const std::vector<std::vector<double>>& heads, std::int64_t lag);
std::vector<double> autocovariance(std::span<const double> x, std::int64_t maxLag);
std::int64_t defaultLags(std::int64_t n);
AutocorrelationResult acf(std::span<const double> x, std::optional<std::int64_t> maxLag, double confidence);
AutocorrelationResult pacf(std::span<const double> x, std::optional<std::int64_t> maxLag, double confidence);

struct DurbinLevinson {
    std::vector<double> pacf;
    std::vector<double> ar;
};
DurbinLevinson durbinLevinson(std::span<const double> r);

}  // namespace Statistics::TimeSeries
