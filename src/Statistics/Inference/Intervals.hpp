#pragma once

// Two-sided confidence intervals for a mean, a proportion, a variance and a difference of two means, and the
// two-sample summary behind the two-sample t test. Every function checks its arguments in the documented
// order and throws StatError at the first failure; infinite data are refused by Inference::clean.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Inference/HypothesisTest.hpp"

namespace Statistics {

enum class ProportionIntervalMethod : std::uint8_t { wilson, wald, clopperPearson };
inline constexpr std::array<ProportionIntervalMethod, 3> allProportionIntervalMethods = {
    ProportionIntervalMethod::wilson, ProportionIntervalMethod::wald, ProportionIntervalMethod::clopperPearson};
std::string_view toString(ProportionIntervalMethod m);
std::optional<ProportionIntervalMethod> proportionIntervalMethodFromString(std::string_view raw);
void to_json(nlohmann::ordered_json& j, ProportionIntervalMethod m);
void from_json(const nlohmann::ordered_json& j, ProportionIntervalMethod& m);

}  // namespace Statistics

namespace Statistics::Inference {

// The figures are in the data's units (a variance of 1e200 data is +∞, as it is); the statistics that do not
// depend on the scale are computed from the data scaled by 2^-scale, where nothing overflows or vanishes.
struct TwoSampleStats {
    double difference;     // mean1 - mean2
    double standardError;  // pooled or Welch
    double df;             // n1 + n2 - 2, or Welch–Satterthwaite
    double mean1, mean2;
    double variance1, variance2;
    double pooledSD;
    std::int64_t count1, count2;
    int scale = 0;
    double scaledDifference = 0, scaledStandardError = 0, scaledPooledSD = 0;

    // (difference - hypothesised) / standardError, from the scaled figures.
    double tStatistic(double hypothesised) const;
    // difference / pooledSD, from the scaled figures.
    double cohensD() const { return scaledDifference / scaledPooledSD; }
};

// Student t, df = n - 1.
ConfidenceInterval meanInterval(std::span<const double> x, double level);
// Normal with a known σ (finite and positive, else "sigma must be positive").
ConfidenceInterval meanInterval(std::span<const double> x, double knownSigma, double level);
ConfidenceInterval proportionInterval(std::int64_t successes, std::int64_t trials, double level,
                                      ProportionIntervalMethod method);
ConfidenceInterval varianceInterval(std::span<const double> x, double level);
ConfidenceInterval meanDifferenceInterval(std::span<const double> x, std::span<const double> y,
                                          bool equalVariances, double level);
// Throws the clean() errors of "first sample" and "second sample" (minimum 2), then "both samples are
// constant: the standard error is zero".
TwoSampleStats twoSampleStats(std::span<const double> x, std::span<const double> y, bool equalVariances);

}  // namespace Statistics::Inference
