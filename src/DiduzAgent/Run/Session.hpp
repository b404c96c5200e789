#pragma once

// The working record of one run, and what it does: the lead's segment on the generic agent loop (or a
// pipeline of specialist tasks), specialist runs, the checkpoints of the three moments, and finalisation
// into the report that completes the handle. Internal to the engine.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAgent/Run/Engine.hpp"
#include "HalyxAgents/Model/RunStatus.hpp"

namespace DiduzAgent {

struct SegmentOutcome {
    HalyxAgents::AgentRunStatus status;
    std::string summary;
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    DiduzAgentEnginePtr engine;
    AgentRunRequest request;
    HalyxCore::ModelRef model;
    ToolCallingMode mode = ToolCallingMode::native;
    std::shared_ptr<const ToolCatalog> catalog;
    RunSharedPtr shared;
    AgentRunHandlePtr run;
    DiduzCommands::CommandActor actor;
    DiduzCommands::CommandActor readOnlyActor;
    std::optional<std::int64_t> errorsAtStart;
    std::string contextText;
    std::vector<SpecialistProfile> specialists;
    std::optional<HalyxAgents::AgentCheckpoint> resumedLoop;
    std::shared_ptr<AgentRunCheckpoint::Redactions> redactions = std::make_shared<AgentRunCheckpoint::Redactions>();

    // tools: shared with the command tools of the segment (which may outlive it), not copied.
    SegmentOutcome runSegment(const AgentScopePtr& scope, const std::shared_ptr<const std::vector<ProjectedTool>>& tools,
                              const std::optional<SpecialistProfile>& specialist, const std::string& goal,
                              std::int64_t steps, std::int64_t toolCalls,
                              const std::optional<HalyxAgents::AgentCheckpoint>& resume, bool isLead);
    SpecialistOutcome runSpecialist(const SpecialistProfile& profile, const std::string& task);
    SegmentOutcome runPipeline(const std::vector<SpecialistTask>& tasks, std::int64_t maxParallelReadOnly);
    void finalize(const SegmentOutcome& outcome, const AgentScopePtr& lead);

    // Both take the loop's state instead of copying it.
    AgentRunCheckpoint checkpoint(std::optional<HalyxAgents::AgentCheckpoint> loop, const AgentScope& lead,
                                  std::int64_t revision, bool complete) const;
    void save(HalyxAgents::AgentCheckpoint loop, const AgentScope& lead);
    void savePending(const AgentScope& lead);

    std::string instructions(const AgentScope& scope, const std::optional<SpecialistProfile>& specialist,
                             bool delegates) const;
    std::int64_t lastRevision() const;
};

}  // namespace DiduzAgent
