#pragma once

// Monte Carlo simulation: a model run over many trials of randomly drawn inputs, every output summarised
// by moments, order statistics, percentiles, a histogram, the convergence of its running mean and its rank
// correlation with every input. All randomness is drawn before the first model call. The context's token is
// polled and progress reported every `progressInterval` trials; a cancelled run returns the trials done.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"
#include "Statistics/Resampling/MonteCarloSampling.hpp"

namespace Statistics {

struct MonteCarloOptions {
    std::int64_t trials = 10000;
    std::uint64_t seed = 1;
    std::vector<double> percentiles{0.01, 0.05, 0.1, 0.25, 0.5, 0.75, 0.9, 0.95, 0.99};
    std::int64_t histogramBins = 40;
    std::int64_t convergencePoints = 100;
    std::optional<MonteCarloCorrelation> correlation;
    bool keepSamples = true;
    std::int64_t progressInterval = 256;
    bool operator==(const MonteCarloOptions&) const = default;
};

struct MonteCarloPercentile {
    double probability = 0;
    double value = 0;
    bool operator==(const MonteCarloPercentile&) const = default;
};

struct MonteCarloHistogram {
    std::vector<double> edges;
    std::vector<std::int64_t> counts;
    bool operator==(const MonteCarloHistogram&) const = default;
};

struct MonteCarloConvergencePoint {
    std::int64_t trials = 0;
    double mean = 0;
    double standardError = 0;
    bool operator==(const MonteCarloConvergencePoint&) const = default;
};

struct MonteCarloSensitivity {
    std::string input;
    double rankCorrelation = 0;
    double contributionToVariance = 0;
    bool operator==(const MonteCarloSensitivity&) const = default;
};

struct MonteCarloOutput : TableReport {
    std::string name;
    std::int64_t count = 0;
    std::int64_t invalidCount = 0;
    double mean = 0, standardDeviation = 0, standardError = 0;
    double minimum = 0, maximum = 0, median = 0;
    double skewness = 0, excessKurtosis = 0;
    std::vector<MonteCarloPercentile> percentiles;
    MonteCarloHistogram histogram;
    std::vector<MonteCarloConvergencePoint> convergence;
    std::vector<MonteCarloSensitivity> sensitivities;

    // Share of the finite samples at or below x; NaN without finite samples.
    static double probability(double atMost, std::span<const double> samples);
    Table table() const override;
    bool operator==(const MonteCarloOutput&) const = default;
};

struct MonteCarloResult : TableReport {
    std::vector<MonteCarloInput> inputs;
    std::vector<MonteCarloOutput> outputs;
    std::int64_t trialsRequested = 0;
    std::int64_t trialsCompleted = 0;
    bool cancelled = false;
    std::uint64_t seed = 0;
    std::optional<std::vector<std::vector<double>>> achievedInputRankCorrelation;
    std::vector<std::vector<double>> inputSamples;
    std::vector<std::vector<double>> outputSamples;

    Table table() const override;
    bool operator==(const MonteCarloResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const MonteCarloOptions& o);
void from_json(const nlohmann::ordered_json& j, MonteCarloOptions& o);
void to_json(nlohmann::ordered_json& j, const MonteCarloOutput& o);
void from_json(const nlohmann::ordered_json& j, MonteCarloOutput& o);
void to_json(nlohmann::ordered_json& j, const MonteCarloResult& r);
void from_json(const nlohmann::ordered_json& j, MonteCarloResult& r);

}  // namespace Statistics

namespace Statistics::MonteCarlo {

inline constexpr std::int64_t maxHistogramBins = 10000;

using Model = std::function<std::vector<double>(std::span<const double>)>;

// Throws invalidInput "a simulation needs at least one input", "a simulation needs at least one output",
// "histogram bins must be at most 10000", the sampling's refusals, "the model returned N values for M
// outputs", and what the model throws.
MonteCarloResult run(const std::vector<MonteCarloInput>& inputs, const std::vector<std::string>& outputNames,
                     const MonteCarloOptions& options, const Model& model, const Platform::TaskContext& context = {});
MonteCarloResult run(const std::vector<MonteCarloInput>& inputs, const std::string& outputName,
                     const MonteCarloOptions& options, const std::function<double(std::span<const double>)>& model,
                     const Platform::TaskContext& context = {});

MonteCarloOutput summarize(const std::string& name, std::span<const double> samples,
                           const std::vector<std::string>& inputNames,
                           const std::vector<std::vector<double>>& inputSamples, const MonteCarloOptions& options);
MonteCarloHistogram histogram(std::span<const double> sorted, std::int64_t bins);
std::vector<MonteCarloConvergencePoint> convergence(std::span<const double> values, std::int64_t points);

}  // namespace Statistics::MonteCarlo
