#pragma once

// The nonparametric bootstrap of any statistic: seeded resampling with replacement, the estimate, standard
// error and bias, and percentile and BCa intervals (acceleration from the jackknife). The statistic is
// called 1 + B + n times, in the order full sample, resamples 0 … B − 1, leave-one-out samples 0 … n − 1.
// Each index set is drawn just before its statistic is evaluated, into one reused buffer, so memory stays
// O(n + B) whatever B × n is; the results are those of drawing every set first, since the statistic never
// touches the generator. Replicates are sorted with NaN after every number. The token is polled and
// progress reported around every evaluation.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

struct BootstrapInterval {
    double lower = 0;
    double upper = 0;
    bool operator==(const BootstrapInterval&) const = default;
};

struct BootstrapResult : TableReport {
    double estimate = 0;
    std::vector<double> replicates;  // in draw order
    double standardError = 0;
    double bias = 0;
    double confidenceLevel = 0.95;
    BootstrapInterval percentile;
    std::optional<BootstrapInterval> bca;
    double biasCorrection = 0;
    double acceleration = 0;
    std::int64_t resamples = 0;
    std::int64_t sampleSize = 0;
    std::optional<std::uint64_t> seed;

    Table table() const override;
    bool operator==(const BootstrapResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const BootstrapResult& r);
// The replicate count must equal resamples.
void from_json(const nlohmann::ordered_json& j, BootstrapResult& r);

}  // namespace Statistics

namespace Statistics::Bootstrap {

inline constexpr std::int64_t maxResamples = 1'000'000;

using Statistic = std::function<double(std::span<const double>)>;
using IndexStatistic = std::function<double(std::span<const std::int64_t>)>;
using PairedStatistic = std::function<double(std::span<const double>, std::span<const double>)>;

// Throw insufficientData "bootstrap needs at least 2 observations", invalidInput "bootstrap needs at least 2
// resamples", "bootstrap needs at most 1000000 resamples", "confidence level must be in (0, 1)", what the
// statistic throws, and Platform::Cancelled.
BootstrapResult run(std::span<const double> data, std::int64_t resamples, double confidenceLevel, std::uint64_t seed,
                    const Statistic& statistic, const Platform::TaskContext& context = {});
BootstrapResult run(std::int64_t count, std::int64_t resamples, double confidenceLevel, std::uint64_t seed,
                    const IndexStatistic& statistic, const Platform::TaskContext& context = {});
// Also invalidInput "paired bootstrap needs series of equal length", first.
BootstrapResult runPaired(std::span<const double> x, std::span<const double> y, std::int64_t resamples,
                          double confidenceLevel, std::uint64_t seed, const PairedStatistic& statistic,
                          const Platform::TaskContext& context = {});
// The core over given index sets; seed absent. Throws invalidInput "confidence level must be in (0, 1)",
// insufficientData "bootstrap needs ≥ 2 observations and ≥ 2 resamples".
BootstrapResult evaluate(std::int64_t count, const std::vector<std::vector<std::int64_t>>& indexSets,
                         double confidenceLevel, const IndexStatistic& statistic,
                         const Platform::TaskContext& context = {});

}  // namespace Statistics::Bootstrap
