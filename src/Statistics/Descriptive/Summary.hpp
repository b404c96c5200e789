#pragma once

// The one-call description of a column (the layout of a spreadsheet's descriptive-statistics report), the
// same for several columns under a missing-value policy, and an equal-width histogram. Missing values are
// NaN; infinities are data.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/StatError.hpp"
#include "Statistics/Descriptive/Correlation.hpp"
#include "Statistics/Descriptive/Moments.hpp"

namespace Statistics {

struct DescriptiveSummary final : TableReport {
    std::string name;
    std::int64_t count = 0;
    std::int64_t missing = 0;
    double mean = 0;
    double standardError = 0;
    double median = 0;
    std::optional<double> mode;
    double standardDeviation = 0;
    double variance = 0;
    double kurtosis = 0;
    double skewness = 0;
    double range = 0;
    double minimum = 0;
    double maximum = 0;
    double sum = 0;
    double q1 = 0;
    double q3 = 0;
    double iqr = 0;
    double coefficientOfVariation = 0;
    double confidenceLevel = 0;
    double confidenceHalfWidth = 0;

    // The 19 report cells, in the order of rowLabels(); an absent mode is "#N/A".
    Row cells() const;
    // "Mean", "Standard Error", ..., "Confidence Level (95%)".
    static std::vector<std::string> rowLabels(double confidenceLevel);
    Table table() const override;
    bool operator==(const DescriptiveSummary&) const = default;
};

struct MultiSummary final : TableReport {
    std::vector<DescriptiveSummary> columns;
    MissingPolicy missingPolicy = MissingPolicy::pairwise;
    std::optional<std::int64_t> completeRows;  // listwise only
    Table table() const override;
    bool operator==(const MultiSummary&) const = default;
};

void to_json(nlohmann::ordered_json& j, const DescriptiveSummary& s);
void from_json(const nlohmann::ordered_json& j, DescriptiveSummary& s);
void to_json(nlohmann::ordered_json& j, const MultiSummary& s);
void from_json(const nlohmann::ordered_json& j, MultiSummary& s);

struct Histogram {
    std::vector<double> edges;          // binCount + 1
    std::vector<std::int64_t> counts;  // binCount
};

}  // namespace Statistics

namespace Statistics::Descriptive {

// Never throws; NaN values count as missing.
DescriptiveSummary summary(std::span<const double> values, std::string name, double confidenceLevel,
                           QuantileMethod quantileMethod);
// Throws invalidInput "columns must be non-empty and of equal length", and "names must hold one name per
// column" when names are given in another number. `poll` (when given) is called before each column, so
// that a caller can stop a long run (by throwing).
MultiSummary summary(const std::vector<std::vector<double>>& columns,
                     const std::optional<std::vector<std::string>>& names, MissingPolicy missing,
                     double confidenceLevel, QuantileMethod quantileMethod, const std::function<void()>& poll = {});

inline constexpr std::int64_t maximumBinCount = 10'000;
// Equal-width bins over [min, max], the last bin closed. A bin count of 0 or less, or no values, gives two
// empty lists. Throws invalidInput "bin count must be at most 10000" above that cap, and "histogram values
// must be finite" for a NaN or an infinity (no bin holds them). A span too wide for a double is divided
// before it is subtracted, so the bins stay finite.
Histogram histogram(std::span<const double> values, std::int64_t binCount);

}  // namespace Statistics::Descriptive
