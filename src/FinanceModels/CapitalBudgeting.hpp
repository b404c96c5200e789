#pragma once

// Appraisal of investment projects (named periodic cash flows): payback and discounted payback,
// profitability index, equivalent annual annuity, and a comparison that ranks projects by NPV and finds the
// rates where two projects' NPVs cross. Nothing throws: failed IRR or MIRR searches become absent values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Statistics/Core/StatError.hpp"

namespace FinanceModels {

struct Project {
    std::string name;
    std::vector<double> cashFlows;
    bool operator==(const Project&) const = default;
};

struct ProjectMetrics {
    std::string name;
    double npv = 0;
    std::optional<double> irr;
    std::int64_t irrCount = 0;
    std::optional<double> mirr, payback, discountedPayback, profitabilityIndex, equivalentAnnualAnnuity;
    std::int64_t npvRank = 0;
    bool operator==(const ProjectMetrics&) const = default;
};

struct CapitalBudgetComparison : Statistics::TableReport {
    double discountRate = 0;
    std::vector<ProjectMetrics> projects;  // in input order
    std::optional<std::string> bestByNPV;
    std::vector<double> crossoverRates;

    Statistics::Table table() const override;
    bool operator==(const CapitalBudgetComparison&) const = default;
};

void to_json(nlohmann::ordered_json& j, const Project& p);
void from_json(const nlohmann::ordered_json& j, Project& p);
void to_json(nlohmann::ordered_json& j, const ProjectMetrics& m);
void to_json(nlohmann::ordered_json& j, const CapitalBudgetComparison& c);

}  // namespace FinanceModels

namespace FinanceModels::CapitalBudgeting {

std::optional<double> payback(std::span<const double> cashFlows);
std::optional<double> discountedPayback(std::span<const double> cashFlows, double rate);
std::optional<double> profitabilityIndex(std::span<const double> cashFlows, double rate);
std::optional<double> equivalentAnnualAnnuity(std::span<const double> cashFlows, double rate);
// The IRR searches poll the context (Platform::Cancelled).
ProjectMetrics metrics(const Project& project, double rate, std::optional<double> financeRate = {},
                       std::optional<double> reinvestRate = {}, const Platform::TaskContext& context = {});
// Ranks by NPV, highest first; equal NPVs keep input order and a NaN NPV ranks after every number.
CapitalBudgetComparison compare(const std::vector<Project>& projects, double rate, std::optional<double> financeRate = {},
                                std::optional<double> reinvestRate = {}, const Platform::TaskContext& context = {});
std::vector<double> crossoverRates(std::span<const double> first, std::span<const double> second,
                                   const Platform::TaskContext& context = {});

}  // namespace FinanceModels::CapitalBudgeting
