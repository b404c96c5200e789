#pragma once

// Permutation tests of any statistic: two independent samples (labels exchanged between the pooled
// observations) and paired observations (signs of the differences flipped). Every arrangement is
// enumerated when their number is within the requested resamples, else arrangements are drawn from the
// seeded generator. At most 10,000,000 arrangements; the token is polled and progress reported as they go.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"

namespace Statistics {

struct PermutationTestResult : TableReport {
    double statistic = 0;
    double pValue = 1;
    Alternative alternative = Alternative::twoSided;
    bool exact = false;
    std::int64_t permutations = 0;
    std::string design;  // "independent" or "paired"
    std::optional<std::uint64_t> seed;
    std::vector<double> nullDistribution;

    Table table() const override;
    bool operator==(const PermutationTestResult&) const = default;
};

void to_json(nlohmann::ordered_json& j, const PermutationTestResult& r);
// The null distribution must hold `permutations` values.
void from_json(const nlohmann::ordered_json& j, PermutationTestResult& r);

}  // namespace Statistics

namespace Statistics::PermutationTest {

inline constexpr std::int64_t maxResamples = 10'000'000;

using TwoSampleStatistic = std::function<double(std::span<const double>, std::span<const double>)>;
using PairedStatistic = std::function<double(std::span<const double>)>;

// Throws insufficientData "both samples need at least one observation", then invalidInput "first sample
// contains missing values (NaN)" / "... contains infinite values" (the same for the second sample), then
// "resamples must be ≥ 1", "resamples must be at most 10000000", what the statistic throws,
// Platform::Cancelled. The default statistic is the difference of the (compensated) means. A given statistic
// scales with the data (its value on 2^k·x is 2^k times its value on x, as differences of means or medians
// are): data far from 1 are given to it scaled by a power of two, and its values are scaled back.
PermutationTestResult twoSample(std::span<const double> x, std::span<const double> y, Alternative alternative,
                                std::int64_t resamples, std::uint64_t seed, const TwoSampleStatistic& statistic = {},
                                const Platform::TaskContext& context = {});
// Throws invalidInput "paired test needs two non-empty series of equal length" first, then the refusals of
// NaN and infinite values as twoSample does; the default statistic is the mean difference.
PermutationTestResult paired(std::span<const double> x, std::span<const double> y, Alternative alternative,
                             std::int64_t resamples, std::uint64_t seed, const PairedStatistic& statistic = {},
                             const Platform::TaskContext& context = {});

}  // namespace Statistics::PermutationTest
