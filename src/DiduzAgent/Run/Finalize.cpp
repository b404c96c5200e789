// GCC 12 reports the moves of the JSON variants of the report as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <thread>

#include "DiduzAgent/Run/Session.hpp"
#include "DiduzAgent/Run/Verifier.hpp"
#include "HalyxAgents/Safety/AuditRedactor.hpp"

namespace DiduzAgent {

using Timeline = AgentTimelineEvent;

namespace {

// The text finalize puts in its own housekeeping stop, and later compares with, so that this stop
// is not mistaken for one that really ended the run.
constexpr std::string_view endedStop = "The run has ended.";

// Loop budget kinds without a case of their own are reported as wall clock, so a kind added to the
// loop needs a case here to keep its name.
DiduzAgentBudgetKind budgetKind(HalyxAgents::BudgetKind k) {
    switch (k) {
        case HalyxAgents::BudgetKind::steps: return DiduzAgentBudgetKind::steps;
        case HalyxAgents::BudgetKind::toolCalls: return DiduzAgentBudgetKind::toolCalls;
        case HalyxAgents::BudgetKind::tokens: return DiduzAgentBudgetKind::tokens;
        case HalyxAgents::BudgetKind::cost: return DiduzAgentBudgetKind::cost;
        default: return DiduzAgentBudgetKind::wallClock;
    }
}

}  // namespace

// Prefers the revision last seen, then the one at the start, then 0: with a start of 5 and no
// known revision it gives 5.
std::int64_t Session::lastRevision() const {
    return shared->with([](const RunShared::State& s) { return s.knownRevision.value_or(s.revisionAtStart.value_or(0)); });
}

// Gathers the run's shared state and the lead's own state in two separate reads. The caller
// supplies the revision and completeness because they differ by moment: save passes the last known
// revision, finalize the one in its report.
AgentRunCheckpoint Session::checkpoint(std::optional<HalyxAgents::AgentCheckpoint> loop, const AgentScope& lead,
                                       std::int64_t revision, bool complete) const {
    AgentRunCheckpoint c;
    c.runID = shared->runID;
    c.savedAt = std::chrono::system_clock::now();
    c.goal = shared->goal;
    c.model = model;
    c.autonomyLevel = std::string(rawValue(request.autonomy.level));
    c.workbook = shared->workbook;
    c.revision = revision;
    c.errorsAtStart = errorsAtStart;
    shared->with([&](const RunShared::State& s) {
        // The fallback runs the other way round from lastRevision: the start comes first, and the
        // known revision stands in only when no start was recorded.
        c.revisionAtStart = s.revisionAtStart.value_or(s.knownRevision.value_or(0));
        c.changes = s.changes;
        c.pendingApproval = s.pendingApproval;
        c.grants.assign(s.grants.begin(), s.grants.end());
        c.requests = s.requests;
        c.injectionFlags = s.flagged;
        return 0;
    });
    lead.with([&](const AgentScope::State& s) {
        c.plan = s.plan;
        // A loaded name that the catalogue cannot resolve is left out of the checkpoint.
        for (const auto& n : s.loaded)
            if (catalog->tool(n)) c.loadedTools.push_back(n);
        return 0;
    });
    c.budgets = shared->snapshot();
    // Without checkpoint settings the flag is true. The same flag is handed to sanitised below, so
    // the stored flag and the treatment of the loop agree.
    c.toolOutputsPersisted = request.checkpoints ? request.checkpoints->persistToolOutputs : true;
    c.isComplete = complete;
    if (loop) c.loop = AgentRunCheckpoint::sanitised(std::move(*loop), c.toolOutputsPersisted, redactions.get());
    return c;
}

// Stores the checkpoint in the handle first and then on disk, so a failed write still leaves the
// newest state available from the handle.
void Session::save(HalyxAgents::AgentCheckpoint loop, const AgentScope& lead) {
    const std::int64_t revision = lastRevision();
    // The step and the completeness are read here because loop is moved from two lines further
    // down.
    const std::int64_t step = loop.step;
    const bool complete = loop.isComplete;
    AgentRunCheckpoint c = checkpoint(std::move(loop), lead, revision, complete);
    std::optional<std::string> path;
    const std::string lead_name(DiduzAgentEngine::leadName);
    if (!request.checkpoints) {
        run->setCheckpoint(std::move(c));
    } else {
        // A copy goes to the handle, since c is still needed for the write.
        run->setCheckpoint(c);
        try {
            path = c.save(request.checkpoints->directory).string();
        } catch (const std::exception& e) {
            // A failed write becomes an event and does not end the run. The path then stays empty,
            // as it does when no directory is configured.
            shared->hub->emit(Timeline::Error{"checkpoint_failed", std::string("The checkpoint could not be written: ") + e.what()},
                              lead_name);
        }
    }
    shared->hub->emit(Timeline::CheckpointSaved{revision, step, path}, lead_name);
}

// Saves the run while an approval is pending, when no new loop state is at hand. It reuses the
// loop of the last checkpoint in the handle, or else the one the run was resumed from, and marks
// the result as incomplete.
void Session::savePending(const AgentScope& lead) {
    std::optional<HalyxAgents::AgentCheckpoint> loop = resumedLoop;
    if (auto held = run->checkpoint(); held && held->loop) loop = std::move(held->loop);
    AgentRunCheckpoint c = checkpoint(std::move(loop), lead, lastRevision(), false);
    run->setCheckpoint(c);
    if (request.checkpoints) {
        try {
            c.save(request.checkpoints->directory);
        } catch (...) {  // a pending-approval checkpoint that cannot be written stays in the handle
        }
    }
}

// Ends the run in a fixed order: block further commits, wait for calls in flight, settle the
// status, verify, build the report, store the last checkpoint, and only then release those who
// wait. Later steps read what earlier ones settled, so the order matters.
void Session::finalize(const SegmentOutcome& outcome, const AgentScopePtr& lead) {
    const std::string lead_name(DiduzAgentEngine::leadName);
    // No command may commit after the run has ended: record a stop and cancel the token before waiting, so
    // that a call still in flight is refused by the gate and the executor instead of changing the workbook
    // outside the report and the run's undo.
    const bool ours = shared->recordStop(EngineStop::failed(std::string(endedStop)));
    shared->cancel();
    // The steady clock keeps the wait at its set length even if the system time is changed
    // meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + engine->inflightWait();
    while (shared->with([](const RunShared::State& s) { return s.inflight; }) > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The note has to be added before the report copies the notes further down.
            shared->note("A tool call had not returned when the run ended; nothing can be committed after a run has stopped.");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // A loop status that has no branch below leaves the run as completed.
    DiduzAgentRunStatus status = DiduzAgentRunStatus::completed();
    bool failure = false;
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, HalyxAgents::AgentRunStatus::Failed>) {
                // The generation service reports an exhausted cost budget as a failure text.
                // Finding its prefix anywhere in the reason turns the failure into a budget end,
                // for which no run_failed event is sent.
                if (s.reason.find(DiduzAI::GenerationService::budgetMessagePrefix) != std::string::npos) {
                    status = DiduzAgentRunStatus::budgetExceeded(DiduzAgentBudgetKind::cost);
                } else {
                    status = DiduzAgentRunStatus::failed(s.reason);
                    failure = true;
                }
            } else if constexpr (std::is_same_v<T, HalyxAgents::AgentRunStatus::CycleDetected>) {
                status = DiduzAgentRunStatus::failed("Stopped: " + s.reason);
                failure = true;
            } else if constexpr (std::is_same_v<T, HalyxAgents::AgentRunStatus::Stopped>) {
                status = DiduzAgentRunStatus::cancelled();
            } else if constexpr (std::is_same_v<T, HalyxAgents::AgentRunStatus::BudgetExceeded>) {
                status = DiduzAgentRunStatus::budgetExceeded(budgetKind(s.kind));
            }
        },
        outcome.status.value);
    const auto stop = shared->stop();
    // The stop is set aside only if recordStop returned true above and the text is still
    // endedStop. Any other stop is the real reason and overrides what the loop reported.
    const bool realStop = stop && !(ours && stop->message() == endedStop);
    // Cancellation outranks a recorded stop, and a recorded stop outranks the loop's outcome. A
    // loop that failed after the user cancelled is thus reported as cancelled, with failure reset
    // so that no error event goes out.
    if (run->isCancelled()) {
        status = DiduzAgentRunStatus::cancelled();
        failure = false;
    } else if (realStop) {
        if (const auto* b = std::get_if<EngineStop::Budget>(&stop->value)) {
            status = DiduzAgentRunStatus::budgetExceeded(b->kind);
            failure = false;
        } else {
            status = DiduzAgentRunStatus::failed(stop->message());
            failure = true;
        }
    }
    // failure is true only where status was set to failed, so std::get finds the alternative it
    // asks for.
    if (failure) shared->hub->emit(Timeline::Error{"run_failed", std::get<DiduzAgentRunStatus::Failed>(status.value).message}, lead_name);

    // Read after the wait, so that changes recorded by calls that returned in time are included.
    auto changes = shared->with([](const RunShared::State& s) { return s.changes; });
    std::optional<VerificationResult> verification = shared->with([](const RunShared::State& s) { return s.finalVerification; });
    const bool finished = lead->with([](const AgentScope::State& s) { return s.finishSummary.has_value(); });
    // An earlier final verification is kept only if the lead also gave its finish summary. With
    // changes, a verification but no summary, the workbook is verified again; without changes
    // nothing is run here.
    if (!changes.empty() && !(verification && finished)) {
        verification = Verifier::final(*shared, errorsAtStart, 40, nullptr);
        shared->hub->emit(Timeline::Verification{*verification}, lead_name);
    }

    AgentRunReport report;
    report.runID = shared->runID;
    report.status = status;
    report.goal = HalyxAgents::AuditRedactor::redact(shared->goal);
    report.workbook = shared->workbook;
    shared->with([&](const RunShared::State& s) {
        report.revisionAtStart = s.revisionAtStart.value_or(s.knownRevision.value_or(0));
        report.requests = s.requests;
        report.approvalsRequested = s.approvalsRequested;
        report.approvalsRejected = s.approvalsRejected;
        report.injectionFlags = s.flagged;
        report.notes = s.notes;
        return 0;
    });
    std::optional<std::int64_t> current;
    try {
        current = engine->directory()->workbook(shared->workbook)->info().revision;
    } catch (...) {  // a workbook that is gone leaves the current revision unknown; the changes stand in for it
    }
    // For a workbook that is gone, a last change ending at revision 12 gives 12, and a run without
    // changes gives its start revision. This must come before changes is moved into the report.
    report.revisionAtEnd = current.value_or(changes.empty() ? report.revisionAtStart : changes.back().revisionAfter);
    report.modelSummary = HalyxAgents::AuditRedactor::redact(
        lead->with([](const AgentScope::State& s) { return s.finishSummary; }).value_or(outcome.summary));
    report.changes = std::move(changes);
    // The executor's history covers the workbook, so entries of other actors are filtered out.
    for (const auto& h : shared->executor->changeHistory(shared->workbook))
        if (h.actor == actor) report.history.push_back(h);
    report.totalCellsChanged = AgentRunReport::totalCells(report.changes);
    report.sheetsTouched = AgentRunReport::sheets(report.changes);
    report.verification = verification;
    report.budgets = shared->snapshot();
    // Needs revisionAtEnd, which is therefore set earlier.
    report.canUndo = AgentRunReport::undoable(report.changes, report.revisionAtEnd);
    report.undoSteps = AgentRunReport::steps(report.changes);
    for (auto& n : AgentRunReport::closingNotes(report.changes)) report.notes.push_back(std::move(n));

    std::optional<HalyxAgents::AgentCheckpoint> loop;
    if (auto held = run->checkpoint()) loop = std::move(held->loop);
    // Only a completed run gets a complete checkpoint; cancelled, failed and over-budget runs are
    // stored as incomplete.
    AgentRunCheckpoint last = checkpoint(std::move(loop), *lead, report.revisionAtEnd, std::holds_alternative<DiduzAgentRunStatus::Completed>(status.value));
    if (!request.checkpoints) {
        run->setCheckpoint(std::move(last));
    } else {
        run->setCheckpoint(last);
        try {
            last.save(request.checkpoints->directory);
        } catch (...) {  // the final checkpoint stays available from the handle
        }
    }
    shared->hub->emit(Timeline::Finished{report}, lead_name);
    shared->hub->finish();
    // Comes last because it wakes the threads blocked in report(): by then the final checkpoint is
    // in the handle and the Finished event has been emitted.
    run->complete(std::move(report));
}

}  // namespace DiduzAgent
