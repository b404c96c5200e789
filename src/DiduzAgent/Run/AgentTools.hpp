#pragma once

// The tools of an agent segment: one command tool per projected command (the only way the agent reads or
// changes the workbook: through the run's executor, its approval gate and its change history), and the
// built-in finish, ask-user and tool-search tools. None throws: every problem is a result for the model,
// and each call reports its start and end to the run's timeline.

#include <memory>
#include <optional>
#include <string>

#include "DiduzAgent/Run/RunState.hpp"
#include "DiduzAgent/Tools/ToolCatalog.hpp"
#include "HalyxAgents/Builtin/TextTools.hpp"
#include "HalyxAgents/Tools/ToolRuntime.hpp"

namespace DiduzAgent {

class CommandAgentTool final : public HalyxAgents::AgentTool {
  public:
    struct Outcome {
        std::string text;
        bool isError = false;
        std::optional<std::string> errorCode;
        std::string summary;
        bool countsAsFailure = false;
    };

    // tool: shared with the catalogue it comes from, not copied.
    CommandAgentTool(std::shared_ptr<const ProjectedTool> tool, RunSharedPtr shared, AgentScopePtr scope,
                     DiduzCommands::CommandActor actor);

    HalyxCore::ToolDefinition definition() const override { return tool_.definition; }
    std::string name() const override { return tool_.definition.name; }
    HalyxAgents::SharedToolDefinition sharedDefinition() const override { return {held_, &tool_.definition}; }
    HalyxAgents::ToolRisk risk() const override { return HalyxAgents::ToolRisk::safe; }
    HalyxAgents::ToolOutput run(const HalyxCore::JSONValue& arguments, const HalyxAgents::ToolContext& context) const override;

    Outcome execute(DiduzCommands::JSONValue& input, const std::string& callID) const;
    // "options: {1 member}, range: A1:B2, values: [2 items]", or "no arguments".
    static std::string summary(const DiduzCommands::JSONValue& input);

  private:
    Outcome success(const DiduzCommands::DiduzCommandResult& result, const DiduzCommands::JSONValue& input,
                    const std::string& callID, bool mutates) const;
    Outcome failed(const DiduzCommands::DiduzCommandError& error) const;
    Outcome error(std::string code, std::string message, bool counted, std::optional<std::string> hint = std::nullopt) const;
    std::string title(const std::string& commandID) const;
    void emit(AgentTimelineEvent::Kind kind) const { shared_->hub->emit(std::move(kind), scope_->name); }

    std::shared_ptr<const ProjectedTool> held_;
    const ProjectedTool& tool_;  // *held_
    RunSharedPtr shared_;
    AgentScopePtr scope_;
    DiduzCommands::CommandActor actor_;
};

class FinishTool final : public HalyxAgents::AgentTool {
  public:
    FinishTool(RunSharedPtr shared, AgentScopePtr scope, std::optional<std::int64_t> errorsAtStart);
    HalyxCore::ToolDefinition definition() const override;
    HalyxAgents::ToolRisk risk() const override { return HalyxAgents::ToolRisk::safe; }
    HalyxAgents::ToolOutput run(const HalyxCore::JSONValue& arguments, const HalyxAgents::ToolContext& context) const override;

  private:
    RunSharedPtr shared_;
    AgentScopePtr scope_;
    std::optional<std::int64_t> errorsAtStart_;
};

class AskUserTool final : public HalyxAgents::AgentTool {
  public:
    AskUserTool(RunSharedPtr shared, AgentScopePtr scope);
    HalyxCore::ToolDefinition definition() const override;
    HalyxAgents::ToolRisk risk() const override { return HalyxAgents::ToolRisk::safe; }
    HalyxAgents::ToolOutput run(const HalyxCore::JSONValue& arguments, const HalyxAgents::ToolContext& context) const override;

  private:
    RunSharedPtr shared_;
    AgentScopePtr scope_;
};

// The built-in tools that are not loaded when a run starts but that "tools_search" finds and loads like a
// command's tool ("text_stats"), each as a tool without a command. They take a place in the tool window
// only once loaded.
const std::vector<ProjectedTool>& onDemandBuiltins();
bool isOnDemandBuiltin(std::string_view name);

class ToolSearchTool final : public HalyxAgents::AgentTool {
  public:
    // Searches the catalogue and the on-demand built-ins together, best first.
    ToolSearchTool(std::shared_ptr<const ToolCatalog> catalog, RunSharedPtr shared, AgentScopePtr scope, std::int64_t maxLoaded);
    HalyxCore::ToolDefinition definition() const override;
    HalyxAgents::ToolRisk risk() const override { return HalyxAgents::ToolRisk::safe; }
    HalyxAgents::ToolOutput run(const HalyxCore::JSONValue& arguments, const HalyxAgents::ToolContext& context) const override;

  private:
    std::shared_ptr<const ToolCatalog> catalog_;
    RunSharedPtr shared_;
    AgentScopePtr scope_;
    std::int64_t maxLoaded_;
};

// Exact counts of a text (the built-in "text_stats"), so that the agent never estimates a length; the call
// reports to the run's timeline like the other built-in tools.
class TextStatisticsTool final : public HalyxAgents::AgentTool {
  public:
    TextStatisticsTool(RunSharedPtr shared, AgentScopePtr scope);
    HalyxCore::ToolDefinition definition() const override { return counter_.definition(); }
    HalyxAgents::ToolRisk risk() const override { return HalyxAgents::ToolRisk::safe; }
    HalyxAgents::ToolOutput run(const HalyxCore::JSONValue& arguments, const HalyxAgents::ToolContext& context) const override;

  private:
    HalyxAgents::TextStatsTool counter_;
    RunSharedPtr shared_;
    AgentScopePtr scope_;
};

// "tries to override the instructions", "asks for secrets or keys", "asks for a tool to be used", "tries to
// send data to an address": the timeline's words for the scanner's findings.
std::string injectionLabel(HalyxAgents::InjectionFinding::Category category);

// The start and end of a built-in tool's call: counters, handled set and the two timeline events. The
// input and its summary are shown masked, as the model may have put a credential into them.
struct BuiltinCall {
    BuiltinCall(const RunShared& shared, const AgentScope& scope, const std::string& callID, const std::string& tool,
                std::string inputSummary, DiduzCommands::JSONValue input);
    ~BuiltinCall();
    void finished(bool ok, std::optional<std::string> errorCode, std::string summary, std::string output);

    const RunShared& shared;
    const AgentScope& scope;
    std::string callID, tool;
    bool done = false;
};

}  // namespace DiduzAgent
