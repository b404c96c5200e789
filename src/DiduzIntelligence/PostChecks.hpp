#pragma once

// The checks of structured answers against the grounding: a review may only speak of findings it was given,
// charts may only use kinds the assistant knows and columns the profile has, and plan steps are held column
// by column against the columns that exist at that point of the plan. The raw shapes decode the model's JSON
// with most keys optional (DecodeFailure on a missing required key or a wrong type). The checks never fail.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DiduzIntelligence/Models.hpp"

namespace DiduzIntelligence::PostChecks {

struct RawReview {
    struct Item {
        std::string findingId;
        std::optional<std::int64_t> priority;
        std::optional<std::string> explanation, suggestedFix;
    };
    std::optional<std::string> overview;
    std::vector<Item> items;
    static RawReview decode(const nlohmann::json& j);
};

struct RawCharts {
    struct Item {
        std::string kind;
        std::optional<std::string> title, x;
        std::optional<std::vector<std::string>> y;
        std::optional<std::string> rationale;
    };
    std::vector<Item> charts;
    static RawCharts decode(const nlohmann::json& j);
};

struct RawPlan {
    struct Step {
        std::string operation;
        std::optional<std::vector<std::string>> columns, newColumns;
        std::optional<std::string> detail;
    };
    std::vector<Step> steps;
    static RawPlan decode(const nlohmann::json& j);
};

struct ChartCandidate {
    std::string kind, title;
    std::optional<std::string> x;
    std::vector<std::string> y;
    std::string rationale;
};

struct PlanCandidate {
    std::string operation;
    std::vector<std::string> columns, newColumns;
    std::string detail;
};

ErrorReview review(const RawReview& raw, const std::vector<AuditFindingSummary>& findings, std::int64_t total);

struct ChartResult {
    std::vector<ChartSuggestion> accepted;
    std::vector<std::string> rejected;
};
ChartResult charts(const std::vector<ChartCandidate>& items, const TableProfile& profile);

struct PlanResult {
    std::vector<PlanStep> steps;
    std::vector<std::string> rejected;
};
PlanResult plan(const std::vector<PlanCandidate>& steps, const TableProfile& profile);

}  // namespace DiduzIntelligence::PostChecks
