#pragma once

// Everything an agent run does, published to its caller in order: runStarted first, runFinished last
// and exactly once, and in between the steps, the model's text, plan updates, tool calls with their
// approvals and results, usage and cost, budget warnings and checkpoints.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "HalyxAgents/Model/AgentCheckpoint.hpp"
#include "HalyxAgents/Model/AgentPlan.hpp"
#include "HalyxAgents/Model/RunStatus.hpp"
#include "HalyxAgents/Safety/InjectionScanner.hpp"
#include "HalyxAgents/Tools/Approvals.hpp"
#include "HalyxCore/Budget/Budget.hpp"
#include "HalyxCore/Domain/Messages.hpp"
#include "HalyxCore/Domain/TokenUsage.hpp"

namespace HalyxAgents {

struct AgentEvent {
    struct RunStarted {
        AgentRunInfo info;
        friend bool operator==(const RunStarted&, const RunStarted&) = default;
    };
    struct StepStarted {
        std::int64_t step;  // counted from 1 over the whole run, resumes included
        friend bool operator==(const StepStarted&, const StepStarted&) = default;
    };
    struct ModelTextDelta {
        std::string text;
        friend bool operator==(const ModelTextDelta&, const ModelTextDelta&) = default;
    };
    struct PlanUpdated {
        AgentPlan plan;
        friend bool operator==(const PlanUpdated&, const PlanUpdated&) = default;
    };
    struct ToolRequested {
        HalyxCore::ToolCall call;  // arguments redacted, no provider state
        friend bool operator==(const ToolRequested&, const ToolRequested&) = default;
    };
    struct ApprovalRequested {
        ApprovalRequest request;
        friend bool operator==(const ApprovalRequested&, const ApprovalRequested&) = default;
    };
    struct ApprovalResolved {
        std::string callID;
        ApprovalDecision decision;
        friend bool operator==(const ApprovalResolved&, const ApprovalResolved&) = default;
    };
    struct ToolStarted {
        std::string callID, name;
        friend bool operator==(const ToolStarted&, const ToolStarted&) = default;
    };
    struct ToolFinished {
        std::string callID, name;
        std::string output;  // as the model reads it before wrapping, secrets masked
        bool isError = false;
        std::vector<InjectionFinding> flagged;
        friend bool operator==(const ToolFinished&, const ToolFinished&) = default;
    };
    struct Usage {
        HalyxCore::TokenUsage total;  // over the whole run so far
        HalyxCore::CostEstimate cost;
        friend bool operator==(const Usage&, const Usage&) = default;
    };
    struct BudgetWarned {
        BudgetWarning warning;
        friend bool operator==(const BudgetWarned&, const BudgetWarned&) = default;
    };
    struct CheckpointSaved {
        AgentCheckpoint checkpoint;
        friend bool operator==(const CheckpointSaved&, const CheckpointSaved&) = default;
    };
    struct RunFinished {
        AgentRunStatus status;
        std::string finalText;
        friend bool operator==(const RunFinished&, const RunFinished&) = default;
    };

    using Value = std::variant<RunStarted, StepStarted, ModelTextDelta, PlanUpdated, ToolRequested,
                               ApprovalRequested, ApprovalResolved, ToolStarted, ToolFinished, Usage, BudgetWarned,
                               CheckpointSaved, RunFinished>;
    Value value;

    template <class T>
    const T* as() const noexcept {
        return std::get_if<T>(&value);
    }
    friend bool operator==(const AgentEvent&, const AgentEvent&) = default;
};

}  // namespace HalyxAgents
