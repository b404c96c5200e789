#pragma once

// The input side of a Monte Carlo simulation: named uncertain inputs, an optional target rank correlation
// between them, and the reproducible matrix of draws (one column per input, one entry per trial). Rank
// correlation is imposed by Iman–Conover reordering of independent draws, or by a Gaussian copula. The
// generator is consumed in a fixed order per path, so equal arguments give bit-identical draws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/Matrix.hpp"
#include "Statistics/Random/InputDistribution.hpp"

namespace Statistics {

struct MonteCarloInput {
    std::string name;
    InputDistribution distribution;
    bool operator==(const MonteCarloInput&) const = default;
};

struct MonteCarloCorrelation {
    enum class Method : std::uint8_t { imanConover, gaussianCopula };
    std::vector<std::vector<double>> matrix;
    Method method = Method::imanConover;
    bool operator==(const MonteCarloCorrelation&) const = default;
};

std::string_view toString(MonteCarloCorrelation::Method m);
std::optional<MonteCarloCorrelation::Method> monteCarloMethodFromString(std::string_view raw);

void to_json(nlohmann::ordered_json& j, const MonteCarloInput& i);
void from_json(const nlohmann::ordered_json& j, MonteCarloInput& i);
void to_json(nlohmann::ordered_json& j, const MonteCarloCorrelation& c);
void from_json(const nlohmann::ordered_json& j, MonteCarloCorrelation& c);

}  // namespace Statistics

namespace Statistics::MonteCarlo {

inline constexpr std::int64_t maxTrials = 10'000'000;
// Trials times columns (inputs plus outputs): what a run holds at once.
inline constexpr double maxCells = 2e8;

// Column i, entry t: input i in trial t. Throws invalidInput "trials must be ≥ 1", "trials must be at most
// 10000000", "a simulation holds at most 200000000 values (trials × columns)", "<name>: <validation
// message>", the correlation matrix messages; insufficientData "Iman–Conover needs more trials than
// inputs"; Platform::Cancelled. extraColumns counts the outputs the caller will hold beside the inputs.
std::vector<std::vector<double>> sampleInputs(const std::vector<MonteCarloInput>& inputs, std::int64_t trials,
                                              std::uint64_t seed, const std::optional<MonteCarloCorrelation>& correlation,
                                              const Platform::TaskContext& context = {}, std::int64_t extraColumns = 0);

// The checks of sampleInputs that come before any allocation, for callers that hold more per trial.
void checkSize(std::int64_t trials, std::int64_t columns);

}  // namespace Statistics::MonteCarlo

template <>
struct std::hash<Statistics::MonteCarloInput> {
    std::size_t operator()(const Statistics::MonteCarloInput& i) const noexcept;
};
