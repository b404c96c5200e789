#include "HalyxAgents/Run/AgentRunner.hpp"

#include "HalyxAgents/Run/AgentSession.hpp"

namespace HalyxAgents {

AgentRunner::AgentRunner(HalyxCore::InferenceOrchestrator orchestrator, ToolRegistry registry,
                         std::shared_ptr<ApprovalHandler> approvals, TurnTools turnTools)
    : orchestrator_(std::move(orchestrator)),
      registry_(std::make_shared<const ToolRegistry>(std::move(registry))),
      approvals_(approvals ? std::move(approvals) : ClosureApprovalHandler::denyAll()),
      turnTools_(std::move(turnTools)) {}

AgentRun AgentRunner::start(const AgentProfile& profile, const std::string& goal,
                            const std::vector<HalyxCore::PromptMessage>& history,
                            const std::optional<HalyxCore::Pricing>& pricing,
                            const std::optional<AgentCheckpoint>& resumeFrom) const {
    Platform::CancellationToken token;
    auto control = std::make_shared<RunControl>(token);
    const Platform::Uuid runID = resumeFrom ? resumeFrom->runID : Platform::Uuid::random();
    auto session = std::make_shared<AgentSession>(*this, profile, pricing, control, runID,
                                                  resumeFrom ? resumeFrom->goal : goal);
    session->begin(history, resumeFrom);
    auto events = AgentEventStream::start(
        [session, control](const AgentEventStream::Continuation& c) {
            session->run(c);
            control->finish();
        },
        [](const AgentEvent&) -> std::size_t { return 0; },  // unbounded: the run never waits for its reader
        AgentEventStream::defaultLimit, {}, token, true);
    if (profile.budgets.wallClockLimit)
        control->startWatchdog(*profile.budgets.wallClockLimit - (resumeFrom ? resumeFrom->elapsed : 0.0));
    return {runID, std::move(events), token};
}

}  // namespace HalyxAgents
