#pragma once

// The plan an agent publishes for a task of several steps, and the built-in "update_plan" tool through
// which the model sends the whole list each time. The session handles that tool itself; it is never an
// entry of a tool registry.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxCore/Domain/JSONValue.hpp"
#include "HalyxCore/Domain/Messages.hpp"

namespace HalyxAgents {

struct AgentPlan {
    enum class Status { pending, inProgress, done, skipped };
    struct Step {
        std::int64_t id = 0;  // position, counted from 1
        std::string title;
        Status status = Status::pending;
        friend bool operator==(const Step&, const Step&) = default;
    };

    std::vector<Step> steps;

    // Steps that are done or skipped.
    std::int64_t completedCount() const noexcept;
    friend bool operator==(const AgentPlan&, const AgentPlan&) = default;
};

std::string_view rawValue(AgentPlan::Status s) noexcept;  // "pending", "in_progress", "done", "skipped"
std::optional<AgentPlan::Status> planStatusFromRaw(std::string_view text) noexcept;
std::span<const AgentPlan::Status> allPlanStatuses() noexcept;

nlohmann::json toJSON(const AgentPlan& plan);
// Throws Platform::JsonDecodeError.
AgentPlan decodeAgentPlan(const nlohmann::json& j);

namespace PlanTool {
inline constexpr std::string_view name = "update_plan";
const HalyxCore::ToolDefinition& definition();
// Validates the arguments against the definition (throwing the validator's ToolError unchanged) and
// numbers the steps 1, 2, 3 … whatever ids the model sent.
AgentPlan plan(const HalyxCore::JSONValue& arguments);
// "Plan recorded: 2 of 5 steps finished."
std::string recordedText(const AgentPlan& plan);
}  // namespace PlanTool

}  // namespace HalyxAgents
