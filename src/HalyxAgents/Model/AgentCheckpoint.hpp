#pragma once

// The resumable state of an agent run: the conversation, the counters budgets are measured against, the
// cost ledger, the plan, the run's grants, the recent calls of the cycle check and timing. The engine
// writes nothing to disk; its caller keeps the latest checkpoint and hands it back to resume.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxAgents/Model/AgentPlan.hpp"
#include "HalyxAgents/Model/RunStatus.hpp"
#include "HalyxAgents/Tools/Approvals.hpp"
#include "HalyxCore/Domain/Messages.hpp"
#include "HalyxCore/Domain/TokenUsage.hpp"
#include "Platform/Uuid.hpp"

namespace HalyxAgents {

struct AgentCheckpoint {
    static constexpr std::int64_t currentVersion = 1;
    static constexpr std::size_t maxRecentCalls = 32;

    std::int64_t version = currentVersion;
    Platform::Uuid runID;
    std::string profileID;
    std::string goal;
    std::vector<HalyxCore::PromptMessage> messages;
    std::int64_t step = 0;
    std::int64_t toolCalls = 0;  // plan calls are not counted
    HalyxCore::TokenUsage usage;
    CostLedger cost;
    std::optional<AgentPlan> plan;
    ApprovalGrants grants;
    std::vector<std::string> recentCalls;  // signatures, oldest first
    bool sawFlaggedContent = false;
    double elapsed = 0;  // seconds over all sessions of the run
    Date savedAt;
    bool isComplete = false;

    // Compact UTF-8 JSON with sorted keys, dates as seconds since 2001, images as Base64. Throws
    // Platform::JsonDecodeError ("… is not a valid JSON number.") for a number that is not finite.
    std::string encoded() const;
    // Throws Platform::JsonDecodeError for text that is not a checkpoint, and HalyxError (unsupported,
    // "This run was saved by a newer version of the app.") for a newer format.
    static AgentCheckpoint decode(std::string_view data);

    friend bool operator==(const AgentCheckpoint&, const AgentCheckpoint&) = default;
};

// The nested form (inside a larger document): the same keys, without the version rule.
nlohmann::json toJSON(const AgentCheckpoint& c);
AgentCheckpoint decodeAgentCheckpoint(const nlohmann::json& j);

}  // namespace HalyxAgents
