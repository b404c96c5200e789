#pragma once

// What a caller fixes before an agent run starts: the model, the instructions, the tools it may call and
// the budgets that bound it. Budgets are clamped on construction and decoded leniently (every key
// optional, out-of-range numbers clamped), so every value a run sees is usable.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Domain/Messages.hpp"
#include "HalyxCore/Domain/ProviderKind.hpp"

namespace HalyxAgents {

enum class BudgetKind { steps, toolCalls, tokens, cost, wallClock };

std::string_view rawValue(BudgetKind k) noexcept;
std::optional<BudgetKind> budgetKindFromRaw(std::string_view text) noexcept;
// "step limit", "tool call limit", "token limit", "cost limit", "time limit".
std::string_view label(BudgetKind k) noexcept;
std::span<const BudgetKind> allBudgetKinds() noexcept;

struct AgentBudgets {
    std::int64_t maxSteps = 12;
    std::int64_t maxToolCalls = 30;
    std::optional<std::int64_t> maxOutputTokensPerTurn;
    std::optional<std::int64_t> maxTotalTokens;
    std::optional<double> maxTotalCostUSD;
    std::optional<double> wallClockLimit;  // seconds
    std::int64_t maxToolOutputCharacters = 12000;
    std::int64_t repeatLimit = 3;
    std::int64_t alternationLimit = 2;
    double warningFraction = 0.8;

    AgentBudgets() = default;
    // Clamps steps to >= 1, tool calls to >= 0, output characters to >= 256, both cycle limits to >= 2
    // and the warning fraction into 0.1 ... 1.0 (NaN gives 0.1); the four optional caps stay as given.
    AgentBudgets(std::int64_t maxSteps, std::int64_t maxToolCalls, std::optional<std::int64_t> maxOutputTokensPerTurn,
                 std::optional<std::int64_t> maxTotalTokens, std::optional<double> maxTotalCostUSD,
                 std::optional<double> wallClockLimit, std::int64_t maxToolOutputCharacters,
                 std::int64_t repeatLimit, std::int64_t alternationLimit, double warningFraction);

    friend bool operator==(const AgentBudgets&, const AgentBudgets&) = default;
};

struct AgentProfile {
    std::string id;
    std::string name;
    std::string instructions;
    HalyxCore::ModelRef model;
    std::vector<std::string> allowedTools;
    AgentBudgets budgets;
    std::vector<std::string> preApprovedWebHosts;
    HalyxCore::GenerationParameters parameters;
    bool planningEnabled = false;
    std::optional<std::int64_t> contextWindow;  // tokens

    friend bool operator==(const AgentProfile&, const AgentProfile&) = default;
};

// Record forms. Decoding throws Platform::JsonDecodeError: budgets only for a value of the wrong type,
// profiles also for a missing key other than contextWindow.
nlohmann::json toJSON(BudgetKind k);
BudgetKind decodeBudgetKind(const nlohmann::json& j);
nlohmann::json toJSON(const AgentBudgets& b);
AgentBudgets decodeAgentBudgets(const nlohmann::json& j);
nlohmann::json toJSON(const AgentProfile& p);
AgentProfile decodeAgentProfile(const nlohmann::json& j);
// An array of strings.
std::vector<std::string> decodeStringList(const nlohmann::json& j);

}  // namespace HalyxAgents
