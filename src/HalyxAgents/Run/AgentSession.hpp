#pragma once

// One run's state and loop, owned by the run's thread (internal to the runner: callers see only events).

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HalyxAgents/Model/AgentCheckpoint.hpp"
#include "HalyxAgents/Model/AgentEvent.hpp"
#include "HalyxAgents/Run/AgentRunner.hpp"
#include "HalyxAgents/Run/RunControl.hpp"
#include "HalyxAgents/Run/RunEvents.hpp"
#include "HalyxAgents/Safety/InjectionScanner.hpp"
#include "HalyxAgents/Safety/UntrustedEnvelope.hpp"
#include "HalyxCore/Provider/GenerationOutcome.hpp"

namespace HalyxAgents {

class AgentSession {
  public:
    struct Execution {
        std::string text;
        bool isError = false;
        std::vector<InjectionFinding> findings;
        std::optional<std::string> redacted = std::nullopt;  // of the text, when the tool gave it
    };

    AgentSession(const AgentRunner& runner, const AgentProfile& profile, std::optional<HalyxCore::Pricing> pricing,
                 std::shared_ptr<RunControl> control, Platform::Uuid runID, std::string goal);

    // Fills the state from a checkpoint, or starts the conversation with the history and the goal.
    void begin(const std::vector<HalyxCore::PromptMessage>& history, const std::optional<AgentCheckpoint>& resume);
    // Runs to the end on the calling thread, publishing every step to events; token cancels the run.
    void run(RunEvents& events, const Platform::CancellationToken& token);

    // Records the call and gives a reason when the agent is looping.
    std::optional<std::string> cycle(const HalyxCore::ToolCall& call);
    // The text the model reads for a failure.
    static std::string describe(std::exception_ptr error);

  private:
    enum class Turn { next, ended };

    void emit(AgentEvent::Value value);
    void finishRun(AgentRunStatus status, std::string finalText);
    void finishCancelled();
    Turn step();
    Turn handleCalls(const HalyxCore::GenerationOutcome& outcome);
    std::optional<BudgetKind> exceededBudget();
    void warn(BudgetKind kind, double used, double limit, std::string_view unit);
    void warnOnce(const std::string& key, BudgetKind kind, std::string message);
    void saveCheckpoint(bool complete);
    bool cancelled() const { return token_.isCancelled(); }

    std::optional<Execution> execute(const HalyxCore::ToolCall& call, bool isPlan);
    std::optional<Execution> executePlan(const HalyxCore::ToolCall& call);
    std::optional<Execution> executeTool(const HalyxCore::ToolCall& call);
    std::optional<ApprovalDecision> askApproval(const HalyxCore::ToolCall& call, const AgentTool& tool,
                                                const std::optional<std::string>& scope,
                                                std::vector<std::string> warnings);
    void record(const HalyxCore::ToolCall& call, const Execution& execution);
    void recordCutOff(const HalyxCore::ToolCall& call);
    void announce(const HalyxCore::ToolCall& call);

    // Fixed when the run starts.
    HalyxCore::InferenceOrchestrator orchestrator_;
    std::shared_ptr<const ToolRegistry> registry_;
    std::shared_ptr<ApprovalHandler> approvals_;
    AgentRunner::TurnTools turnTools_;
    AgentProfile profile_;
    std::optional<HalyxCore::Pricing> pricing_;
    std::shared_ptr<RunControl> control_;
    Platform::Uuid runID_;
    std::string goal_;
    UntrustedEnvelope envelope_;
    InjectionScanner scanner_;
    std::vector<SharedToolDefinition> tools_;  // shared with the tools, copied only into the requests
    std::int64_t resumedAfterStep_ = 0;
    std::chrono::system_clock::time_point startedAt_;
    std::chrono::steady_clock::time_point startedTick_;
    double elapsedBefore_ = 0;
    std::string system_;

    // Changes while it runs.
    RunEvents* events_ = nullptr;
    Platform::CancellationToken token_;
    std::vector<HalyxCore::PromptMessage> messages_;
    // The offered tools as the last request carried them back: every one, or with per-turn tools those
    // the names picked.
    std::optional<std::vector<HalyxCore::ToolDefinition>> sentTools_;
    std::vector<std::string> sentNames_;
    // The first messages of the conversation, each copied once, for the checkpoints to share (emptied
    // when the conversation is fitted to the context window and loses messages).
    RunEvents::Conversation sharedMessages_;
    std::int64_t step_ = 0;
    std::int64_t toolCalls_ = 0;
    HalyxCore::TokenUsage usage_;
    CostLedger cost_;
    std::optional<AgentPlan> plan_;
    ApprovalGrants grants_;
    std::vector<std::string> recentCalls_;
    bool sawFlaggedContent_ = false;
    bool wasComplete_ = false;
    std::set<std::string> warned_;
    std::string lastText_;
};

}  // namespace HalyxAgents
