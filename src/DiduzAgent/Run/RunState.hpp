#pragma once

// What every part of one run agrees on: the run's identity and fixed settings, and its counters, lists and
// flags behind one plain lock (RunShared); the state of one agent in the run (AgentScope); why the engine
// stops a run early (EngineStop); and the tool call a command runs for (ToolCallContext).
//
// Locked sections are short and call nothing that could take another lock: callbacks (the pending-approval
// hook) run after the lock is released. A RunShared lock and an AgentScope lock are never held together.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAI/Privacy.hpp"
#include "DiduzAgent/Autonomy/AutonomyPolicy.hpp"
#include "DiduzAgent/Events/RunReport.hpp"
#include "DiduzAgent/Events/EventHub.hpp"
#include "DiduzAgent/Interaction/InteractionBroker.hpp"
#include "DiduzAgent/Text/AgentText.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"
#include "HalyxAgents/Model/AgentPlan.hpp"
#include "HalyxAgents/Safety/InjectionScanner.hpp"
#include "HalyxCore/Budget/Budget.hpp"
#include "HalyxCore/Domain/TokenUsage.hpp"

namespace DiduzAgent {

struct EngineStop {
    struct Budget {
        DiduzAgentBudgetKind kind;
        friend bool operator==(Budget, Budget) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Budget, Failed> value;
    static EngineStop budget(DiduzAgentBudgetKind k) { return {Budget{k}}; }
    static EngineStop failed(std::string m) { return {Failed{std::move(m)}}; }
    // "The run reached its <kind> budget." or the failure text.
    std::string message() const;
    friend bool operator==(const EngineStop&, const EngineStop&) = default;
};

// The tool call a command runs for; carried on the command request (CallOrigin), so the approval gate
// reads it from the request it decides.
using ToolCallContext = DiduzCommands::CallOrigin;

class RunShared {
  public:
    // The lock-guarded members, reached only through with().
    struct State {
        std::optional<std::int64_t> knownRevision;
        std::optional<std::int64_t> revisionAtStart;
        bool stale = false;
        std::int64_t conflicts = 0;
        std::vector<RunChange> changes;
        std::int64_t cellsChanged = 0;
        std::set<std::string> grants;
        NumberTokens::TokenSet knownNumbers;
        std::int64_t flagged = 0;
        std::optional<EngineStop> stop;
        std::int64_t inflight = 0;
        std::vector<ModelRequestRecord> requests;
        HalyxCore::TokenUsage usage;
        double knownCost = 0;
        bool costComplete = true;
        std::int64_t turns = 0;
        std::int64_t toolCalls = 0;
        std::int64_t approvalsRequested = 0;
        std::int64_t approvalsRejected = 0;
        std::map<std::string, DiduzCommands::JSONValue> modifications;
        std::set<std::string> autoApproved;
        std::int64_t lastApprovedWorkbookCharacters = 0;
        std::vector<DiduzAI::DataDisclosure::Item> disclosureItems;
        std::int64_t disclosedCells = 0;
        std::optional<VerificationResult> finalVerification;
        std::optional<AgentApprovalRequest> pendingApproval;
        std::function<void()> pendingHook;
        std::vector<std::string> notes;
        std::int64_t approvalCounter = 0;
    };

    struct Settings {
        Platform::Uuid runID;
        std::string goal;
        DiduzCommands::WorkbookID workbook;
        DiduzCommands::CommandActor actor;
        DiduzCommands::DiduzCommandExecutorPtr executor;
        AutonomyPolicy autonomy;
        DiduzAgentBudgets budgets;
        std::shared_ptr<AgentInteractionHandler> interaction;
        EventHubPtr hub;
        std::vector<std::string> toolNames;
        double elapsedBefore = 0;
        std::shared_ptr<const HalyxAgents::InjectionScanner> scanner;  // of the tool names; made from them when none
    };
    explicit RunShared(Settings settings);

    // Fixed members.
    const Platform::Uuid runID;
    const std::string goal;
    const DiduzCommands::WorkbookID workbook;
    const DiduzCommands::CommandActor actor;
    const DiduzCommands::DiduzCommandExecutorPtr executor;
    const AutonomyPolicy autonomy;
    const DiduzAgentBudgets budgets;
    const std::shared_ptr<AgentInteractionHandler> interaction;
    const EventHubPtr hub;
    // The command token of the run's requests, and a token of the platform's kind that follows it (for
    // waits on the user and for the model layer).
    const DiduzCommands::CancellationTokenPtr cancellation;
    const Platform::CancellationToken stopToken;
    const std::chrono::system_clock::time_point startedAt;
    const std::chrono::steady_clock::time_point startedTick;
    const double elapsedBefore;
    const std::shared_ptr<const HalyxAgents::InjectionScanner> scanner;  // shared by the runs of one catalogue

    // One locked section over the guarded members; the function must not call back into this object.
    template <class F>
    auto with(F&& f) const {
        std::lock_guard guard(lock_);
        return f(state_);
    }

    void cancel() const;
    bool isCancelled() const { return cancellation->isCancelled(); }

    // The first stop wins; true when this one was recorded.
    bool recordStop(EngineStop stop) const;
    std::optional<EngineStop> stop() const;
    void grant(const std::string& command, const std::set<std::string>& sheets) const;
    bool isGranted(const std::string& command, const std::set<std::string>& sheets) const;
    void learnNumbers(std::string_view text) const;
    void restore(std::vector<RunChange> changes) const;
    std::optional<DiduzAgentBudgetKind> exhaustedBudget() const;
    BudgetSnapshot snapshot() const;
    void add(const std::optional<HalyxCore::TokenUsage>& usage, const HalyxCore::CostEstimate& cost) const;
    void noteRead(const DiduzAI::DataDisclosure::Item& item, std::int64_t cells) const;
    void note(const std::string& text) const;
    // Stores (or clears) the pending approval; when that changes it, runs a copy of the hook after the
    // lock is released, on every change (the change to none included).
    void setPendingApproval(std::optional<AgentApprovalRequest> request) const;
    void setPendingHook(std::function<void()> hook) const;

    static std::string grantKey(const std::string& command, const std::string& sheet);

  private:
    mutable std::mutex lock_;
    mutable State state_;
};
using RunSharedPtr = std::shared_ptr<RunShared>;

class AgentScope {
  public:
    struct State {
        std::vector<std::string> loaded;
        std::optional<std::string> finishSummary;
        std::int64_t finishRejections = 0;
        std::int64_t consecutiveErrors = 0;
        std::set<std::string> handled;
        std::set<std::string> reported;
        std::optional<HalyxAgents::AgentPlan> plan;
        std::string lastText;
    };

    AgentScope(std::string name, std::int64_t depth, bool readOnly, const std::vector<std::string>& permitted,
               std::vector<std::string> loaded);

    const std::string name;
    const std::int64_t depth;
    const bool readOnly;
    const std::set<std::string> permitted;

    template <class F>
    auto with(F&& f) const {
        std::lock_guard guard(lock_);
        return f(state_);
    }
    // Loads the permitted names that are not loaded yet, in order; returns those it loaded.
    std::vector<std::string> load(const std::vector<std::string>& names) const;
    std::vector<std::string> loaded() const;

  private:
    mutable std::mutex lock_;
    mutable State state_;
};
using AgentScopePtr = std::shared_ptr<AgentScope>;

}  // namespace DiduzAgent
