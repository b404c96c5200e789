/*
 * Builds timeline events and their payloads as plain values with fixed filler. A payload such as a
 * text or a finished report is passed to the event builder, which wraps it with a sequence number,
 * a run id and a time. No state is kept between calls, so the caller picks the sequence numbers.
 */
#pragma once

// Timeline events for the tests: each kind made with the fields the sidebar reads.

#include "DiduzAgent/Events/Timeline.hpp"

namespace FeatureAITest {

namespace TK = DiduzAgent::TimelineKinds;
using DiduzAgent::AgentTimelineEvent;

// The time is derived from the sequence, so no real clock is read: sequence 5 is stamped
// 1800000005 seconds after the clock's epoch, one second after sequence 4.
inline AgentTimelineEvent event(std::int64_t sequence, AgentTimelineEvent::Kind kind, Platform::Uuid run = {}) {
    return AgentTimelineEvent{sequence, std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + sequence)), run,
                              "agent", std::move(kind)};
}

inline TK::ModelText text(std::string t) { return TK::ModelText{std::move(t)}; }

inline DiduzAgent::AgentApprovalRequest approvalRequest(std::string id, std::vector<std::string> cells = {"B2"}) {
    DiduzAgent::AgentApprovalRequest r;
    r.id = std::move(id);
    // Built from r.id because id has already been moved from; "a1" gives "call-a1".
    r.callID = "call-" + r.id;
    r.tool = "range.write";
    r.commandID = "range.write";
    r.commandTitle = "Write Range";
    r.canApproveForRun = true;
    DiduzCommands::ChangeSet preview;
    for (auto& c : cells) {
        DiduzCommands::ChangeSet::CellChange change;
        change.sheet = "Data";
        change.cell = c;
        preview.cells.push_back(change);
    }
    r.preview = preview;
    return r;
}

inline DiduzAgent::AgentRunReport report(DiduzAgent::DiduzAgentRunStatus status, std::string summary = {}) {
    DiduzAgent::AgentRunReport r;
    r.status = std::move(status);
    r.modelSummary = std::move(summary);
    return r;
}

inline TK::Finished finished(DiduzAgent::DiduzAgentRunStatus status, std::string summary = {}) {
    return TK::Finished{report(std::move(status), std::move(summary))};
}

}  // namespace FeatureAITest
