#pragma once

// The texts the sidebar's views build from records: usage lines, report titles and change locations,
// the before and after texts of a change preview, the review of code an agent asks to run, the names of
// autonomy levels and router modes, disclosure items and the context chips' structure text. Pure
// functions over values (no widgets), looked up through the feature's string table.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAI/Privacy.hpp"
#include "DiduzAI/ProviderSettings.hpp"
#include "DiduzAIHost/AppWorkspace.hpp"
#include "DiduzAgent/Autonomy/AutonomyPolicy.hpp"
#include "DiduzAgent/Events/RunRecords.hpp"
#include "DiduzAgent/Interaction/Interaction.hpp"
#include "DiduzCommands/Core/ChangeSet.hpp"

namespace FeatureAI::Views {

namespace AIFormat {
// Below 10,000 the grouped integer; then thousands or millions with one decimal ("12.4K", "3M").
std::string tokens(std::int64_t count);
// US dollars, 4 decimals below a cent (but not for 0), else 2.
std::string usd(double amount);
// "%@ context" with the compact count, or "Context unknown".
std::string context(std::optional<std::int64_t> tokens);
// An integer with the grouping separators of English ("12,345").
std::string grouped(std::int64_t value);
// A moment in the abbreviated date and the short time of the user's locale, without seconds
// ("Jan 2, 2027, 9:22 AM").
std::string answerTime(std::chrono::system_clock::time_point when);
}  // namespace AIFormat

namespace UsageLine {
std::string text(const DiduzAgent::BudgetSnapshot& budget, bool isLocal);
std::string shortText(const DiduzAgent::BudgetSnapshot& budget);
}  // namespace UsageLine

// The report card's title for a run status ("Done", "Stopped at the wallClock budget", ...).
std::string reportTitle(const DiduzAgent::DiduzAgentRunStatus& status);
// The command id followed by "sheet!range" per written sheet, sorted by sheet, joined with " · ".
std::string changeLocation(const DiduzAgent::RunChange& change);

namespace ChangePreview {
// The text shown for a cell state: its input, "—" for a blank, else the value's compact JSON.
std::string display(const DiduzCommands::ChangeSet::CellState& state);
// The computed value of a formula state; none for a constant or a blank.
std::optional<std::string> computed(const DiduzCommands::ChangeSet::CellState& state);
// "Added chart “Sales” on Sheet1" for an object change.
std::string objectLine(const DiduzCommands::ChangeSet::ObjectChange& change);
// "Sheet1!B2: 4 → 9" for a dependent (not looked up).
std::string dependentLine(const DiduzCommands::ChangeSet::DependentChange& change);
inline constexpr std::size_t cap = 8;
}  // namespace ChangePreview

namespace CodeReview {
struct Review {
    std::optional<std::string> mode, hash;
    std::optional<bool> syntaxOK;
    std::optional<std::string> syntaxError;
    std::vector<std::string> imports, capabilities, evidence;
    friend bool operator==(const Review&, const Review&) = default;
};
struct Capability {
    const char* key;
    const char* title;
};
inline constexpr Capability capabilityNames[] = {
    {"files", "reads or writes files"},       {"network", "uses the network"},
    {"processes", "starts processes"},        {"nativeCode", "loads native code"},
    {"dynamicCode", "builds code at run time"}, {"workbookRead", "reads the workbook"},
    {"workbookWrite", "writes to the workbook"}, {"figures", "draws figures"},
};
Review review(const DiduzAgent::AgentApprovalRequest& request);
// The static-analysis sentence and whether it warns.
std::pair<std::string, bool> analysisLine(const DiduzAgent::AgentApprovalRequest& request, const Review& review);
}  // namespace CodeReview

std::string autonomyTitle(DiduzAgent::AutonomyPolicy::Level level);
std::string autonomySummary(DiduzAgent::AutonomyPolicy::Level level);
std::string routerTitle(DiduzAI::RouterMode mode);

// "Sheet1!A1:B4 — values" for a disclosed item.
std::string disclosureItemText(const DiduzAI::DataDisclosure::Item& item);
// "Structure: 3 names, 1 tables", or "Structure".
std::string structureChipText(const DiduzAIHost::AppWorkspaceSnapshot& snapshot);

}  // namespace FeatureAI::Views
