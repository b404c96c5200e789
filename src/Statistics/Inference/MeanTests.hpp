#pragma once

// Tests about means and proportions: one-sample, two-sample (pooled or Welch) and paired t tests, one- and
// two-sample z tests, and one- and two-sample proportion z tests. Each returns a record with a two-sided
// interval at the level, an effect size, supporting numbers and the test's assumptions, or throws StatError
// at the first failed check (the order of each is in its comment).

#include <cstdint>
#include <optional>
#include <span>

#include "Statistics/Inference/HypothesisTest.hpp"

namespace Statistics::Inference {

// clean("sample", 2); level; "the sample is constant: the t statistic is undefined".
HypothesisTest tTest(std::span<const double> x, double mu, Alternative alternative, double level);
// twoSampleStats (clean of both samples, then the zero standard error); level.
HypothesisTest tTest(std::span<const double> x, std::span<const double> y, bool equalVariances, double difference,
                     Alternative alternative, double level);
// "paired samples must have the same length"; then the one-sample test of x - y.
HypothesisTest pairedTTest(std::span<const double> x, std::span<const double> y, double difference,
                           Alternative alternative, double level);
// clean("sample", 1 with sigma, else 2); level; "the standard deviation must be positive".
HypothesisTest zTest(std::span<const double> x, double mu, std::optional<double> sigma, Alternative alternative,
                     double level);
// clean of both (1 with a sigma, else 2); level; "the standard error is zero".
HypothesisTest zTest(std::span<const double> x, std::span<const double> y, std::optional<double> sigmaX,
                     std::optional<double> sigmaY, double difference, Alternative alternative, double level);
// "need 0 ≤ successes ≤ trials, trials > 0 and 0 < p0 < 1"; level.
HypothesisTest proportionZTest(std::int64_t successes, std::int64_t trials, double p0, Alternative alternative,
                               double level);
// "need 0 ≤ successes ≤ trials and trials > 0"; level; "pooled proportion is 0 or 1: the test is undefined".
HypothesisTest proportionZTest(std::int64_t successes1, std::int64_t trials1, std::int64_t successes2,
                               std::int64_t trials2, Alternative alternative, double level);

}  // namespace Statistics::Inference
