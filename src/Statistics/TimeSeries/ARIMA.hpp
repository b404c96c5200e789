#pragma once

// ARIMA(p, d, q) models of one series: exact Gaussian maximum likelihood through the state-space filter
// (Nelder–Mead over a reparameterisation that keeps the AR part stationary and the MA part invertible),
// evaluation of given parameters, standard errors from the numerical observed information, forecasts with
// normal intervals, a report table and a JSON form. Orders are bounded (p, q ≤ 30, d ≤ 3) and forecasts at
// most 10,000 steps; the forecast variance is propagated step by step through an integrated state, so
// memory stays O(h + (r + d)²). Estimation polls the context's token at every likelihood evaluation.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"
#include "Statistics/TimeSeries/ForecastInterval.hpp"

namespace Statistics::ARIMA {

inline constexpr std::int64_t maxOrder = 30;

struct Order {
    std::int64_t p = 0, d = 0, q = 0;
    bool operator==(const Order&) const = default;
};

struct Parameters {
    std::vector<double> ar, ma;
    std::optional<double> mean;
    double sigma2 = 1;
    bool operator==(const Parameters&) const = default;
};

}  // namespace Statistics::ARIMA

namespace Statistics {

struct ARIMAFit : TableReport {
    ARIMA::Order order;
    ARIMA::Parameters parameters;
    std::vector<std::string> parameterNames;
    std::vector<double> estimates;
    std::vector<std::optional<double>> standardErrors;
    double logLikelihood = 0, aic = 0, bic = 0;
    std::int64_t nobs = 0;
    std::vector<double> residuals, standardizedResiduals, fitted;
    bool estimated = false, converged = true;
    std::vector<double> finalState, finalCovariance, lastLevels;

    std::vector<std::optional<double>> zStatistics() const;
    std::vector<std::optional<double>> pValues() const;
    // Throws invalidInput "horizon must be ≥ 1", "horizon must be at most 10000", "confidence must be in (0, 1)".
    ForecastInterval forecast(std::int64_t h, double confidence) const;
    Table table() const override;
    bool operator==(const ARIMAFit&) const = default;
};

void to_json(nlohmann::ordered_json& j, const ARIMAFit& f);
// Checks the invariants while decoding: k names, estimates and errors; nobs residuals; r and r·r state
// values for the order; d levels.
void from_json(const nlohmann::ordered_json& j, ARIMAFit& f);

}  // namespace Statistics

namespace Statistics::ARIMA {

// Throws the evaluation and fitting errors; "ARIMA orders are limited to p, q ≤ 30" above the cap.
ARIMAFit fit(std::span<const double> y, const Order& order, std::optional<bool> includeMean,
             const std::optional<Parameters>& fixed, const Platform::TaskContext& context = {});
double logLikelihood(std::span<const double> y, const Order& order, const Parameters& parameters);

}  // namespace Statistics::ARIMA
