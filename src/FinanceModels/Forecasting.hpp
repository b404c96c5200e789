#pragma once

// Simple business forecasts of one series in time order (period t has time index t, from 1): compound
// growth rates, a least-squares straight-line trend with prediction intervals, the seasonal-naive and drift
// benchmarks, and Holt–Winters through exponential smoothing.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/StatError.hpp"
#include "Statistics/TimeSeries/ExponentialSmoothing.hpp"

namespace FinanceModels {

struct LinearTrend : Statistics::TableReport {
    double slope = 0;
    double intercept = 0;
    double rSquared = 0;       // NaN for a constant series
    double standardError = 0;  // NaN for two values
    std::int64_t observations = 0;
    std::vector<double> fitted;

    // The line at time index n + steps.
    double forecast(std::int64_t steps) const;
    // Steps 1 … h; empty for h ≤ 0. Throws invalidInput "horizon must be at most 10000" above the cap.
    std::vector<double> forecasts(std::int64_t horizon) const;
    // (NaN, NaN) for fewer than three values.
    std::pair<double, double> predictionInterval(std::int64_t steps, double confidence) const;
    Statistics::Table table() const override;
    bool operator==(const LinearTrend&) const = default;
};

void to_json(nlohmann::ordered_json& j, const LinearTrend& t);
void from_json(const nlohmann::ordered_json& j, LinearTrend& t);

}  // namespace FinanceModels

namespace FinanceModels::Forecasting {

// (last / first)^(1 / (n − 1)) − 1 with both ends positive; absent otherwise.
std::optional<double> cagr(const std::vector<double>& values);
std::optional<double> cagr(double begin, double end, double periods);
double compoundGrowth(double from, double rate, double periods);
// Throws insufficientData "a trend needs at least two observations".
LinearTrend linearTrend(const std::vector<double>& values);
// Throws insufficientData "seasonal naive needs at least one full season of data", invalidInput "horizon
// cannot be negative" and "horizon must be at most 10000".
std::vector<double> seasonalNaive(const std::vector<double>& values, std::int64_t seasonLength, std::int64_t horizon);
// Throws insufficientData "drift needs at least two observations" and the horizon cap.
std::vector<double> drift(const std::vector<double>& values, std::int64_t horizon);
// Throws invalidInput "season length must be at least 2", insufficientData "Holt–Winters needs at least two
// full seasons", and what the fit throws.
Statistics::ExponentialSmoothingFit holtWinters(const std::vector<double>& values, std::int64_t seasonLength,
                                                bool multiplicative, bool dampedTrend,
                                                const Platform::TaskContext& context = {});
std::vector<double> holtWintersForecast(const std::vector<double>& values, std::int64_t seasonLength,
                                        std::int64_t horizon, bool multiplicative,
                                        const Platform::TaskContext& context = {});

}  // namespace FinanceModels::Forecasting
