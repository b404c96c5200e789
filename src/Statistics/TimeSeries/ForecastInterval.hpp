#pragma once

// Forecasts of steps 1 … h with standard errors and normal prediction bounds, as exponential smoothing and
// ARIMA return them.

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/StatError.hpp"

namespace Statistics {

// The longest forecast any model makes: a horizon is a count of steps the caller chose, and each step holds
// five numbers.
inline constexpr std::int64_t maxForecastHorizon = 10000;

struct ForecastInterval : TableReport {
    std::vector<std::int64_t> horizon;
    std::vector<double> mean;
    std::vector<double> standardError;
    std::vector<double> lower;
    std::vector<double> upper;
    double confidence = 0.95;

    // Header "Horizon", "Forecast", "Std. error", "Lower P%", "Upper P%" (P the rounded percentage), then one
    // row per step.
    Table table() const override;
    bool operator==(const ForecastInterval&) const = default;
};

void to_json(nlohmann::ordered_json& j, const ForecastInterval& f);
// The five lists must be equally long.
void from_json(const nlohmann::ordered_json& j, ForecastInterval& f);

}  // namespace Statistics
