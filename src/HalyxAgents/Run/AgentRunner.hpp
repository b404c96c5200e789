#pragma once

// The agent engine's entry: a runner drives a goal through model turns and tool calls under the
// profile's budgets, on a thread of its own, and publishes every step as an AgentEvent. Every ending is
// one runFinished event, never a thrown error. The caller reads the events, answers approvals through
// its ApprovalHandler, keeps the latest checkpoint and may cancel.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HalyxAgents/Model/AgentCheckpoint.hpp"
#include "HalyxAgents/Model/AgentEvent.hpp"
#include "HalyxAgents/Model/AgentProfile.hpp"
#include "HalyxAgents/Tools/Approvals.hpp"
#include "HalyxAgents/Tools/ToolRuntime.hpp"
#include "HalyxCore/Domain/ModelInfo.hpp"
#include "HalyxCore/Provider/AsyncStream.hpp"
#include "HalyxCore/Provider/InferenceOrchestrator.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Uuid.hpp"

namespace HalyxAgents {

using AgentEventStream = HalyxCore::AsyncStream<AgentEvent>;

struct AgentRun {
    Platform::Uuid id;
    AgentEventStream events;  // ends after runFinished; dropping it cancels the run
    Platform::CancellationToken token;

    // Asks the run to stop; the events go on up to its runFinished.
    void cancel() const { token.cancel(); }
};

class AgentRunner {
  public:
    // Names of the offered tools a turn's request carries, asked once per turn (a caller whose provider
    // sends only some of the tools it is offered narrows the request before it is copied down the chain).
    using TurnTools = std::function<std::vector<std::string>()>;

    // turnTools: none sends every offered tool in each turn. The system prompt and the fitting of the
    // conversation count every offered tool either way.
    AgentRunner(HalyxCore::InferenceOrchestrator orchestrator, ToolRegistry registry,
                std::shared_ptr<ApprovalHandler> approvals, TurnTools turnTools = {});

    // Starts the run at once on a thread of its own. history goes ahead of the goal in a new run; a
    // checkpoint continues the run it was saved from (its id, goal, conversation, counters and grants).
    AgentRun start(const AgentProfile& profile, const std::string& goal,
                   const std::vector<HalyxCore::PromptMessage>& history = {},
                   const std::optional<HalyxCore::Pricing>& pricing = std::nullopt,
                   const std::optional<AgentCheckpoint>& resumeFrom = std::nullopt) const;

    // The registry's allowed definitions; with planning on, the plan tool first and only once.
    std::vector<HalyxCore::ToolDefinition> offeredTools(const AgentProfile& profile) const;
    // The same definitions shared with the tools that keep them.
    std::vector<SharedToolDefinition> sharedOfferedTools(const AgentProfile& profile) const;
    static std::string systemPrompt(const AgentProfile& profile, const std::vector<HalyxCore::ToolDefinition>& tools);
    // The same for the tools of these names.
    static std::string systemPromptNaming(const AgentProfile& profile, const std::vector<std::string>& toolNames);
    // Drops the oldest message groups (a call stays with its results) until the estimate fits, keeping
    // the last group and the last one that begins with a user message; the result starts with a user
    // message unless only one message is left.
    static std::vector<HalyxCore::PromptMessage> fit(std::vector<HalyxCore::PromptMessage> messages,
                                                     std::int64_t inputBudget);

    // The tool name, U+001F and the compact JSON of the arguments with every string folded to lower-case
    // words: calls that differ only in case, spacing or key order are the same call.
    static std::string signature(const HalyxCore::ToolCall& call);
    // URL-like strings in a value (members in key order), at most 4000 characters each.
    static std::vector<std::string> urls(const HalyxCore::JSONValue& value);

    const ToolRegistry& registry() const noexcept { return *registry_; }

  private:
    friend class AgentSession;
    HalyxCore::InferenceOrchestrator orchestrator_;
    std::shared_ptr<const ToolRegistry> registry_;
    std::shared_ptr<ApprovalHandler> approvals_;
    TurnTools turnTools_;
};

}  // namespace HalyxAgents
