#pragma once

// The workbook agent's entry: a run request and its refusals, and the engine whose start checks the
// request, resolves the model and the workbook, checks a checkpoint to resume, assembles the run (actors,
// approval gate, executor, tool catalogue, timeline, shared state, lead scope, opening context), starts it
// on a thread of its own and returns its handle at once.
//
// What a host calls: make one DiduzAgentEngine over its generation service, command registry and workbook
// directory, one AgentRunManager over it (retention 50), and start runs with AgentRunRequest::standard.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAI/GenerationService.hpp"
#include "DiduzAgent/Checkpoint/RunCheckpoint.hpp"
#include "DiduzAgent/Run/RunHandle.hpp"
#include "DiduzAgent/Run/Specialists.hpp"
#include "DiduzAgent/Run/TurnProvider.hpp"
#include "DiduzAgent/Run/WorkspaceContext.hpp"
#include "DiduzCommands/Core/CommandContext.hpp"

namespace DiduzAgent {

struct AgentRunRequest {
    std::string goal;
    std::optional<DiduzCommands::WorkbookID> workbook;
    std::optional<HalyxCore::ModelRef> model;
    AutonomyPolicy autonomy = AutonomyPolicy::balanced();
    DiduzAgentBudgets budgets;
    AgentPrivacyMode privacy = AgentPrivacyMode::cloudWithDisclosure;
    DiduzCommands::FileAccessPolicy files = DiduzCommands::FileAccessPolicy::denyAll();
    DiduzCommands::CommandLimits limits;
    ToolSelection tools;
    ToolProjectionOptions projection{ToolProjectionOptions::defaultExcluded(), std::nullopt};
    std::int64_t maxLoadedTools = 24;
    ToolCallingPolicy toolCalling;
    ContextBudgetSpec context;
    std::shared_ptr<AgentWorkspaceProvider> workspace = std::make_shared<NoWorkspaceProvider>();
    TeamMode team;
    std::optional<CheckpointSettings> checkpoints;
    bool planning = true;
    std::optional<std::string> extraInstructions;
    HalyxCore::GenerationParameters parameters;
    bool allowUnpricedUnderBudget = true;

    // The request the application's sidebar and API make for a goal: automatic tools, 24 loaded at most,
    // JSON actions when tool support is missing or unknown, one agent, planning on.
    static AgentRunRequest standard(std::string goal, DiduzCommands::WorkbookID workbook, HalyxCore::ModelRef model,
                                    AutonomyPolicy autonomy);
};

class AgentRefusal : public std::runtime_error {
  public:
    enum class Kind { emptyGoal, noModelSelected, toolsUnsupported, cloudModelInLocalOnlyMode, workbookUnavailable,
                      staleCheckpoint, invalidTeam };
    static AgentRefusal emptyGoal();
    static AgentRefusal noModelSelected();
    static AgentRefusal toolsUnsupported(std::string text);
    static AgentRefusal cloudModelInLocalOnlyMode(std::string model);
    static AgentRefusal workbookUnavailable(std::string text);
    static AgentRefusal staleCheckpoint(StaleCheckpoint stale);
    static AgentRefusal invalidTeam(std::string text);

    Kind kind() const { return kind_; }
    const std::optional<StaleCheckpoint>& stale() const { return stale_; }
    std::string message() const { return what(); }
    friend bool operator==(const AgentRefusal& a, const AgentRefusal& b) {
        return a.kind_ == b.kind_ && std::string(a.what()) == b.what();
    }

  private:
    AgentRefusal(Kind kind, const std::string& message, std::optional<StaleCheckpoint> stale = std::nullopt)
        : std::runtime_error(message), kind_(kind), stale_(std::move(stale)) {}
    Kind kind_;
    std::optional<StaleCheckpoint> stale_;
};

class DiduzAgentEngine : public std::enable_shared_from_this<DiduzAgentEngine> {
  public:
    static constexpr std::string_view leadName = "agent";

    static std::shared_ptr<DiduzAgentEngine> make(std::shared_ptr<DiduzAI::GenerationService> service,
                                                  DiduzCommands::DiduzCommandRegistryPtr registry,
                                                  DiduzCommands::WorkbookDirectoryPtr directory);

    // Throws AgentRefusal; returns as soon as the run's thread has started.
    AgentRunHandlePtr start(const AgentRunRequest& request, std::shared_ptr<AgentInteractionHandler> interaction,
                            const std::optional<AgentRunCheckpoint>& resume = std::nullopt,
                            ResumePolicy resumePolicy = ResumePolicy::strict);
    ToolCatalog catalog(const AutonomyPolicy& autonomy, const ToolProjectionOptions& options) const;

    const std::shared_ptr<DiduzAI::GenerationService>& service() const { return service_; }
    const DiduzCommands::DiduzCommandRegistryPtr& registry() const { return registry_; }
    const DiduzCommands::WorkbookDirectoryPtr& directory() const { return directory_; }
    // How long a finishing run waits for tool calls still executing (15 s; tests shorten it).
    std::chrono::milliseconds inflightWait() const { return inflightWait_.load(); }
    void setInflightWait(std::chrono::milliseconds wait) { inflightWait_.store(wait); }

  private:
    DiduzAgentEngine(std::shared_ptr<DiduzAI::GenerationService> service, DiduzCommands::DiduzCommandRegistryPtr registry,
                     DiduzCommands::WorkbookDirectoryPtr directory);
    std::shared_ptr<DiduzAI::GenerationService> service_;
    DiduzCommands::DiduzCommandRegistryPtr registry_;
    DiduzCommands::WorkbookDirectoryPtr directory_;
    std::atomic<std::chrono::milliseconds> inflightWait_{std::chrono::seconds(15)};

    // The catalogue of a run with the names of all the run's tools and the injection scanner that knows
    // them.
    struct SharedTools {
        std::shared_ptr<const ToolCatalog> catalog;
        std::vector<std::string> toolNames;
        std::shared_ptr<const HalyxAgents::InjectionScanner> scanner;
    };
    // The catalogues of recent runs: one is built again only when the registry, the projection or the
    // granted scopes differ.
    SharedTools sharedCatalog(const ToolProjectionOptions& options, const std::optional<DiduzCommands::ScopeSet>& scopes) const;
    struct CachedCatalog {
        std::size_t commands = 0;  // the registry only grows, so its count tells its versions apart
        ToolProjectionOptions options;
        std::optional<DiduzCommands::ScopeSet> scopes;
        SharedTools tools;
    };
    mutable std::mutex catalogLock_;
    mutable std::vector<CachedCatalog> catalogs_;  // newest last, at most four
};
using DiduzAgentEnginePtr = std::shared_ptr<DiduzAgentEngine>;

}  // namespace DiduzAgent
