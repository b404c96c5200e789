#pragma once

// Tukey's honestly-significant-difference comparisons in the Tukey–Kramer form (unequal group sizes), with
// family-wise adjusted p-values and simultaneous intervals.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/StatError.hpp"

namespace Statistics {

struct TukeyHSDResult final : TableReport {
    struct Comparison {
        std::string groupA;
        std::string groupB;
        double difference = 0;  // mean A - mean B
        double q = 0;
        double pValue = 0;
        double lower = 0;
        double upper = 0;
        bool significant = false;
        bool operator==(const Comparison&) const = default;
    };
    std::vector<Comparison> comparisons;
    std::int64_t groupCount = 0;
    double dfError = 0;
    double meanSquareError = 0;
    double level = 0;
    double criticalQ = 0;  // NaN when the studentized-range quantile fails
    std::vector<std::string> assumptions;
    Table table() const override;
    bool operator==(const TukeyHSDResult&) const = default;
};
void to_json(nlohmann::ordered_json& j, const TukeyHSDResult& r);
void from_json(const nlohmann::ordered_json& j, TukeyHSDResult& r);

}  // namespace Statistics

namespace Statistics::Inference {

// "need at least two groups"; level; clean("group i", 1); "labels must name every group"; "need more
// observations than groups"; "no within-group variation".
TukeyHSDResult tukeyHSD(const std::vector<std::vector<double>>& groups,
                        const std::optional<std::vector<std::string>>& labels, double level);

}  // namespace Statistics::Inference
