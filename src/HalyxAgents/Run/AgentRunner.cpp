#include "HalyxAgents/Run/AgentRunner.hpp"

#include <thread>

#include "HalyxAgents/Run/AgentSession.hpp"

namespace HalyxAgents {

namespace {

// The run's thread, as the reading side of its stream holds it: when the stream is dropped (or has
// ended), the queue is closed and the thread joined, so that no run outlives its stream.
struct RunThread {
    std::shared_ptr<RunEvents> events;
    std::thread thread;
    ~RunThread() {
        events->close();
        if (!thread.joinable()) return;
        if (thread.get_id() == std::this_thread::get_id()) thread.detach();
        else thread.join();
    }
};

}  // namespace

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
    // The watchdog starts before the run's thread, so that a resumed run with no time left stops before
    // its first request.
    if (profile.budgets.wallClockLimit)
        control->startWatchdog(*profile.budgets.wallClockLimit - (resumeFrom ? resumeFrom->elapsed : 0.0));
    // The stream is read on the reader's thread from the run's queue (unbounded: the run never waits for
    // its reader). Its token, which the run's token cancels and dropping the stream cancels too, is the
    // session's; the run's thread starts at once.
    auto runThread = std::make_shared<RunThread>();
    runThread->events = std::make_shared<RunEvents>();
    auto events = AgentEventStream::pulled(
        [runThread](const Platform::CancellationToken&) { return runThread->events->next(); }, token,
        [&](const Platform::CancellationToken& streamToken) {
            runThread->thread = std::thread([session, control, queue = runThread->events, streamToken] {
                try {
                    session->run(*queue, streamToken);
                } catch (...) {  // the run's thread boundary (the session ends every run with an event)
                }
                control->finish();
                queue->finish();
            });
        });
    return {runID, std::move(events), token};
}

}  // namespace HalyxAgents
