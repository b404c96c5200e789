#pragma once

// Additive-error exponential smoothing of one series: simple smoothing, Holt's linear and damped trends,
// and Holt–Winters with an additive or multiplicative season; parameters given or estimated by least
// squares (bounded Nelder–Mead from five start points), initial states given or from a fixed heuristic
// (a seasonal model's heuristic states are then estimated with the parameters).
// Estimation polls the context's token at every objective evaluation.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/TimeSeries/ForecastInterval.hpp"

namespace Statistics::ExponentialSmoothing {

enum class Trend : std::uint8_t { none, additive, dampedAdditive };
enum class Seasonal : std::uint8_t { none, additive, multiplicative };
std::string_view toString(Trend t);
std::string_view toString(Seasonal s);
std::optional<Trend> trendFromString(std::string_view raw);
std::optional<Seasonal> seasonalFromString(std::string_view raw);

struct Parameters {
    double alpha = 0.5;
    std::optional<double> beta;
    std::optional<double> gamma;
    std::optional<double> phi;
    bool operator==(const Parameters&) const = default;
};

struct Initialization {
    enum class Kind : std::uint8_t { heuristic, known };
    Kind kind = Kind::heuristic;
    double level = 0;
    double trend = 0;
    std::vector<double> seasonal;
    static Initialization heuristic() { return {}; }
    static Initialization known(double level, double trend, std::vector<double> seasonal) {
        return {Kind::known, level, trend, std::move(seasonal)};
    }
    bool operator==(const Initialization&) const = default;
};

void to_json(nlohmann::ordered_json& j, const Parameters& p);
void from_json(const nlohmann::ordered_json& j, Parameters& p);
void to_json(nlohmann::ordered_json& j, const Initialization& i);
void from_json(const nlohmann::ordered_json& j, Initialization& i);

}  // namespace Statistics::ExponentialSmoothing

namespace Statistics {

struct ExponentialSmoothingFit : TableReport {
    ExponentialSmoothing::Trend trend = ExponentialSmoothing::Trend::none;
    ExponentialSmoothing::Seasonal seasonal = ExponentialSmoothing::Seasonal::none;
    std::int64_t period = 1;
    ExponentialSmoothing::Parameters parameters;
    double initialLevel = 0;
    std::optional<double> initialTrend;
    std::vector<double> initialSeasonal;
    std::vector<double> level;
    std::vector<double> trendComponent;
    std::vector<double> seasonalComponent;
    std::vector<double> fitted;
    std::vector<double> residuals;
    double sse = 0;
    std::int64_t n = 0;
    bool optimized = false;
    bool converged = true;

    double rmse() const;
    double mae() const;
    double mape() const;
    double mse() const;
    double residualVariance() const;
    double aic() const;
    double bic() const;
    std::int64_t parameterCount() const;
    // Empty for h ≤ 0. Throws invalidInput "horizon must be at most 10000" above the cap.
    std::vector<double> forecast(std::int64_t h) const;
    // In units of the residual variance; absent for a multiplicative season or h ≤ 0.
    std::optional<std::vector<double>> relativeForecastVariance(std::int64_t h) const;
    std::optional<ForecastInterval> forecastInterval(std::int64_t h, double confidence) const;
    Table table() const override;
    bool operator==(const ExponentialSmoothingFit&) const = default;
};

void to_json(nlohmann::ordered_json& j, const ExponentialSmoothingFit& f);
// Checks the shapes a fit gives (n entries per component list, m seasonal states) while decoding.
void from_json(const nlohmann::ordered_json& j, ExponentialSmoothingFit& f);

}  // namespace Statistics

namespace Statistics::ExponentialSmoothing {

ExponentialSmoothingFit fit(const std::vector<double>& y, Trend trend, Seasonal seasonal, std::int64_t period,
                            const std::optional<Parameters>& parameters, const Initialization& initialization,
                            const Platform::TaskContext& context = {});

}  // namespace Statistics::ExponentialSmoothing
