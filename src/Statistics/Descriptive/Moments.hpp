#pragma once

// Shape statistics and order statistics of one sample. Pure functions; nothing throws; undefined results
// are NaN, an empty list or an absent value. Functions that sort work on a copy ordered by the library's
// one comparator (NaN after every number, Statistics/Core/Order.hpp).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Statistics {

// Hyndman and Fan's definitions 1, 2, 4, 5, 6, 7, 8 and 9.
enum class QuantileMethod : std::uint8_t {
    invertedCDF,
    averagedInvertedCDF,
    interpolatedInvertedCDF,
    hazen,
    weibull,
    linear,
    medianUnbiased,
    normalUnbiased
};
inline constexpr std::array<QuantileMethod, 8> allQuantileMethods = {
    QuantileMethod::invertedCDF, QuantileMethod::averagedInvertedCDF, QuantileMethod::interpolatedInvertedCDF,
    QuantileMethod::hazen,       QuantileMethod::weibull,             QuantileMethod::linear,
    QuantileMethod::medianUnbiased, QuantileMethod::normalUnbiased};
std::string_view toString(QuantileMethod m);
std::optional<QuantileMethod> quantileMethodFromString(std::string_view raw);
void to_json(nlohmann::ordered_json& j, QuantileMethod m);
void from_json(const nlohmann::ordered_json& j, QuantileMethod& m);

}  // namespace Statistics

namespace Statistics::Descriptive {

// (1/n) Σ (x - mean)^k; NaN for no values.
double centralMoment(std::span<const double> x, int k);
// Skewness and excess kurtosis depend only on the shape of the data: they are computed on the data scaled by
// a power of two, so {1, ..., 6} × 1e-100 and × 1e100 have the skewness and kurtosis of {1, ..., 6}.
double skewness(std::span<const double> x, bool sample);
double kurtosis(std::span<const double> x, bool sample);
double standardError(std::span<const double> x);
double coefficientOfVariation(std::span<const double> x, bool sample);
double geometricMean(std::span<const double> x);
double harmonicMean(std::span<const double> x);
double trimmedMean(std::span<const double> x, double proportion);
std::vector<double> standardized(std::span<const double> x, bool sample);

// quantileSorted trusts its input to be sorted ascending; quantile and quantiles sort a copy.
double quantileSorted(std::span<const double> sorted, double p, QuantileMethod method);
// quantileSorted over n numbers given by rank: at(k) is the k-th smallest (0-based), for callers that select
// order statistics without sorting.
double quantileRanked(std::size_t n, const std::function<double(std::size_t)>& at, double p, QuantileMethod method);
double quantile(std::span<const double> x, double p, QuantileMethod method);
std::vector<double> quantiles(std::span<const double> x, std::span<const double> ps, QuantileMethod method);
double median(std::span<const double> x);
double medianSorted(std::span<const double> sorted);
double minimum(std::span<const double> x);
double maximum(std::span<const double> x);
double range(std::span<const double> x);
double interquartileRange(std::span<const double> x, QuantileMethod method);
// All most frequent values ascending; empty when no value occurs twice.
std::vector<double> modes(std::span<const double> x);
// The same from values already sorted by the library's comparator, in one pass.
std::vector<double> modesSorted(std::span<const double> sorted);
std::optional<double> mode(std::span<const double> x);

// A copy of x sorted by the library's comparator.
std::vector<double> sortedCopy(std::span<const double> x);

}  // namespace Statistics::Descriptive
