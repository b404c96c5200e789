#pragma once

// The bookkeeping and outcome of an agent run: what its turns cost, how it ended, what it was when it
// started, and the warning that a budget is nearly used up.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxAgents/Model/AgentProfile.hpp"
#include "HalyxCore/Budget/Budget.hpp"
#include "HalyxCore/Domain/TokenUsage.hpp"
#include "Platform/Uuid.hpp"

namespace HalyxAgents {

using Date = std::chrono::system_clock::time_point;

// Dates in the agent's records: seconds since 1 January 2001 00:00:00 UTC, as a number.
nlohmann::json agentDateToJSON(Date d);
Date decodeAgentDate(const nlohmann::json& j);

struct CostLedger {
    double knownUSD = 0;
    std::int64_t knownTurns = 0;
    std::int64_t unknownTurns = 0;
    std::int64_t onDeviceTurns = 0;
    std::int64_t estimatedTurns = 0;  // known turns whose cost was estimated, not reported
    std::optional<std::string> pricingAsOf;

    // Books one model turn.
    void add(const HalyxCore::CostEstimate& estimate);
    bool isComplete() const noexcept { return unknownTurns == 0; }
    // The run's cost so far: unavailable as soon as one turn's price is unknown.
    HalyxCore::CostEstimate total() const;
    friend bool operator==(const CostLedger&, const CostLedger&) = default;
};

// Field-wise sum (absent when both sides are absent), normalised like every usage the model layer makes.
HalyxCore::TokenUsage adding(const HalyxCore::TokenUsage& a, const HalyxCore::TokenUsage& b);

struct AgentRunStatus {
    struct Completed {
        friend bool operator==(Completed, Completed) = default;
    };
    struct Stopped {
        friend bool operator==(Stopped, Stopped) = default;
    };
    struct BudgetExceeded {
        BudgetKind kind;
        friend bool operator==(BudgetExceeded, BudgetExceeded) = default;
    };
    struct Failed {
        std::string reason;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct CycleDetected {
        std::string reason;
        friend bool operator==(const CycleDetected&, const CycleDetected&) = default;
    };
    std::variant<Completed, Stopped, BudgetExceeded, Failed, CycleDetected> value = Completed{};

    // "Completed", "Stopped", "Stopped at the <budget label>", "Failed: <reason>", "Stopped: <reason>".
    std::string label() const;
    friend bool operator==(const AgentRunStatus&, const AgentRunStatus&) = default;
};

struct AgentRunInfo {
    Platform::Uuid runID;
    std::string profileID;
    std::string profileName;
    std::string goal;
    HalyxCore::ModelRef model;
    std::vector<std::string> tools;  // offered, in offer order
    std::int64_t resumedAfterStep = 0;
    Date startedAt;
    friend bool operator==(const AgentRunInfo&, const AgentRunInfo&) = default;
};

struct BudgetWarning {
    BudgetKind kind = BudgetKind::steps;
    std::string message;
    friend bool operator==(const BudgetWarning&, const BudgetWarning&) = default;
};

// Record forms; decoding throws Platform::JsonDecodeError (a status object with no or several case names
// fails with "Invalid number of keys found, expected one.").
nlohmann::json toJSON(const CostLedger& c);
CostLedger decodeCostLedger(const nlohmann::json& j);
nlohmann::json toJSON(const AgentRunStatus& s);
AgentRunStatus decodeAgentRunStatus(const nlohmann::json& j);
nlohmann::json toJSON(const AgentRunInfo& i);
AgentRunInfo decodeAgentRunInfo(const nlohmann::json& j);
nlohmann::json toJSON(const BudgetWarning& w);
BudgetWarning decodeBudgetWarning(const nlohmann::json& j);
// A UUID in its canonical text; throws Platform::JsonDecodeError for anything else.
Platform::Uuid decodeUuid(const nlohmann::json& j);

}  // namespace HalyxAgents
