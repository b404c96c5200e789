#pragma once

// The report builders both ANOVA tools share: source labels, the analysis-of-variance table and the group
// summary table.

#include <optional>
#include <string>
#include <vector>

#include "AnalysisKit/Model/Report.hpp"
#include "Statistics/Inference/Anova.hpp"

namespace StatsBasic::AnovaSupport {

std::string source(const std::string& text, const std::optional<std::string>& rowName, const std::optional<std::string>& colName);
AnalysisKit::ReportTable table(const Statistics::AnovaResult& r, const std::optional<std::string>& rowName,
                               const std::optional<std::string>& colName);
AnalysisKit::ReportTable groupTable(const std::vector<Statistics::AnovaResult::GroupSummary>& groups, std::string title);

}  // namespace StatsBasic::AnovaSupport
