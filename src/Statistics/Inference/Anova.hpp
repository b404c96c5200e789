#pragma once

// Fixed-effects analysis of variance: one-way over k groups, two-way with one observation per cell, and
// two-way with replication on a balanced layout.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Statistics/Core/StatError.hpp"

namespace Statistics {

struct AnovaRow {
    std::string source;
    double sumOfSquares = 0;
    double df = 0;
    std::optional<double> meanSquare;  // absent on "Total"
    std::optional<double> f;           // effect rows only
    std::optional<double> pValue;
    std::optional<double> etaSquared;
    std::optional<double> partialEtaSquared;
    bool operator==(const AnovaRow&) const = default;
};

struct AnovaResult final : TableReport {
    struct GroupSummary {
        std::string label;
        std::int64_t count = 0;
        double mean = 0;
        double variance = 0;  // NaN for one observation
        // Computed near 1 and scaled back: a double where the variance of tiny data underflows.
        double standardDeviation = 0;
        bool operator==(const GroupSummary&) const = default;
    };

    std::string name;
    std::vector<AnovaRow> rows;
    std::vector<GroupSummary> groups;
    std::vector<std::string> assumptions;

    // The first row whose source equals the label exactly.
    std::optional<AnovaRow> row(const std::string& source) const;
    Table table() const override;
    bool operator==(const AnovaResult&) const = default;
};
void to_json(nlohmann::ordered_json& j, const AnovaRow& r);
void to_json(nlohmann::ordered_json& j, const AnovaResult::GroupSummary& g);
void to_json(nlohmann::ordered_json& j, const AnovaResult& r);
void from_json(const nlohmann::ordered_json& j, AnovaRow& r);
void from_json(const nlohmann::ordered_json& j, AnovaResult::GroupSummary& g);
void from_json(const nlohmann::ordered_json& j, AnovaResult& r);

}  // namespace Statistics

namespace Statistics::Inference {

// labels, when given, must name every group ("labels must name every group"); entries beyond are ignored.
AnovaResult oneWayANOVA(const std::vector<std::vector<double>>& groups,
                        const std::optional<std::vector<std::string>>& labels);
AnovaResult twoWayANOVA(const std::vector<std::vector<double>>& table);
AnovaResult twoWayANOVAReplicated(const std::vector<std::vector<std::vector<double>>>& layout);

// Shared with Tukey's comparisons: labels of the groups, checked for count.
std::vector<std::string> groupLabels(std::size_t count, const std::optional<std::vector<std::string>>& labels);

}  // namespace Statistics::Inference
