/*
 * Describes specialists as plain values that can be compared and, for profiles and tasks, stored
 * as JSON. A profile becomes usable through tools(), which resolves its commands against a
 * catalog. DelegateTool does not start an agent itself: it picks the profile by id and calls the
 * Runner it was given, which returns a SpecialistOutcome. This keeps the tool independent of the
 * code that runs the segments.
 */
#pragma once

// Specialist agents: their profiles (six built in), the tasks given to them, the run's team mode (one
// agent, a lead that delegates, or a pipeline of tasks), what a specialist run returns, and the delegate
// tool through which a lead hands a self-contained sub-task to a specialist.

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAgent/Run/RunState.hpp"
#include "DiduzAgent/Tools/ToolCatalog.hpp"
#include "HalyxAgents/Tools/ToolRuntime.hpp"

namespace DiduzAgent {

// An aggregate that is filled by position in builtIn and decodeSpecialistProfile, so reordering
// the members means changing both.
struct SpecialistProfile {
    std::string id;
    std::string name;
    std::string instructions;
    // Command ids, not tool names; tools() looks them up in the catalog.
    std::vector<std::string> commands;
    bool includesCodeTools = false;
    // Limits the tools to read-only scopes, selects the read-only actor, and lets a pipeline run
    // the specialist beside others.
    bool readOnly = false;
    std::int64_t maxSteps = 10;
    std::int64_t maxToolCalls = 24;

    static const SpecialistProfile& dataPreparation();
    static const SpecialistProfile& financialModeling();
    static const SpecialistProfile& statistical();
    static const SpecialistProfile& visualization();
    static const SpecialistProfile& auditor();
    static const SpecialistProfile& verification();
    static const std::vector<SpecialistProfile>& all();

    std::vector<ProjectedTool> tools(const ToolCatalog& catalog) const;
    friend bool operator==(const SpecialistProfile&, const SpecialistProfile&) = default;
};
Json toJSON(const SpecialistProfile& p);
SpecialistProfile decodeSpecialistProfile(const Json& j);

struct SpecialistTask {
    SpecialistProfile specialist;
    std::string task;
    friend bool operator==(const SpecialistTask&, const SpecialistTask&) = default;
};
Json toJSON(const SpecialistTask& t);
SpecialistTask decodeSpecialistTask(const Json& j);

struct TeamMode {
    struct Single { friend bool operator==(Single, Single) = default; };
    struct Lead {
        std::vector<SpecialistProfile> specialists;
        friend bool operator==(const Lead&, const Lead&) = default;
    };
    struct Pipeline {
        std::vector<SpecialistTask> tasks;
        // Upper limit for one group of neighbouring read-only tasks; at 1 they run one after
        // another.
        std::int64_t maxParallelReadOnly = 1;
        friend bool operator==(const Pipeline&, const Pipeline&) = default;
    };
    std::variant<Single, Lead, Pipeline> value = Single{};
    friend bool operator==(const TeamMode&, const TeamMode&) = default;
};

struct SpecialistOutcome {
    bool ok = false;
    std::string status;
    std::string answer;
    // The changes recorded under this specialist's name since its run began.
    std::vector<RunChange> changes;
};

class DelegateTool final : public HalyxAgents::AgentTool {
  public:
    using Runner = std::function<SpecialistOutcome(const SpecialistProfile&, const std::string& task)>;
    DelegateTool(std::vector<SpecialistProfile> specialists, RunSharedPtr shared, AgentScopePtr scope, Runner runner);

    HalyxCore::ToolDefinition definition() const override { return definition_; }
    HalyxAgents::ToolRisk risk() const override { return HalyxAgents::ToolRisk::safe; }
    HalyxAgents::ToolOutput run(const HalyxCore::JSONValue& arguments, const HalyxAgents::ToolContext& context) const override;

  private:
    std::vector<SpecialistProfile> specialists_;
    RunSharedPtr shared_;
    AgentScopePtr scope_;
    Runner runner_;
    // Built in the constructor and not changed afterwards.
    HalyxCore::ToolDefinition definition_;
};

}  // namespace DiduzAgent
