// GCC 12 reports the moves of the optional event lists as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include "support/AgentTesting.hpp"

namespace {

using namespace AgentTesting;
using Timeline = AgentTimelineEvent;

// A goal that reads, proposes a write the approval gate holds, is approved, commits through the executor,
// is verified, finishes with a report that says what the workbook holds, and is undone in one step.
TEST(AgentRun, ReadsWritesIsApprovedVerifiedReportedAndUndone) {
    World w;
    w.userWrite("A1", "[[2], [3]]");
    const std::int64_t start = w.revision();
    w.model->add(ScriptedModel::call("c1", "range_read", R"({"range": "A1:A2"})"));
    w.model->add(ScriptedModel::call("c2", "range_write", R"({"range": "B1", "values": [[{"formula": "=A1+A2"}]]})"));
    w.model->add(ScriptedModel::call("c3", "finish", R"({"summary": "Added the total in B1."})"));
    auto snapshot = w.manager->start(w.request("Add A1 and A2 into B1", AutonomyPolicy::guided()));

    const bool asked = eventually([&] { return !w.manager->get(snapshot.id)->pendingApprovals.empty(); });
    if (!asked)
        for (const auto& e : w.handle(snapshot.id)->events(0)) ADD_FAILURE() << e.type() << ": " << e.compact();
    ASSERT_TRUE(asked);
    const auto pending = w.manager->get(snapshot.id)->pendingApprovals.front();
    EXPECT_EQ(pending.id, "ap-1");
    EXPECT_EQ(pending.callID, "c2");
    EXPECT_EQ(pending.tool, "range_write");
    EXPECT_EQ(pending.reasons, std::vector<std::string>{"changes the workbook"});
    ASSERT_TRUE(pending.preview);
    EXPECT_EQ(w.revision(), start) << "nothing is written while the approval waits";
    // The checkpoint saved at the approval change carries the pending request.
    ASSERT_TRUE(w.manager->checkpoint(snapshot.id));
    EXPECT_EQ(w.manager->checkpoint(snapshot.id)->pendingApproval, pending);

    EXPECT_TRUE(w.manager->approve(snapshot.id, "ap-1", AgentApprovalDecision::approve()));
    const auto report = w.manager->wait(snapshot.id).value();
    EXPECT_EQ(report.status, DiduzAgentRunStatus::completed()) << report.status.label();
    ASSERT_EQ(report.changes.size(), 1u);
    EXPECT_EQ(report.changes[0].commandID, "range.write");
    EXPECT_EQ(report.changes[0].ranges, (std::map<std::string, std::string>{{"Diduz1", "B1"}}));
    EXPECT_EQ(report.changes[0].formulaCells, 1);
    EXPECT_FALSE(report.changes[0].automatic);
    EXPECT_EQ(report.revisionAtStart, start);
    EXPECT_EQ(report.revisionAtEnd, w.revision());
    EXPECT_TRUE(report.canUndo);
    EXPECT_EQ(report.approvalsRequested, 1);
    EXPECT_EQ(report.modelSummary, "Added the total in B1.");
    ASSERT_TRUE(report.verification);
    EXPECT_TRUE(report.verification->passed());
    EXPECT_EQ(report.verification->formulasRechecked, 1);
    EXPECT_EQ(w.read("B1"), DiduzCommands::JSONValue::parse("[[5]]"));
    EXPECT_EQ(report.history.size(), 1u) << "the workbook history of the run's own actor";
    EXPECT_NE(report.changeStatement().find("\u2022 range.write: 1 cell [Diduz1!B1], 1 formula"), std::string::npos)
        << report.changeStatement();
    EXPECT_NE(report.changeStatement().find("Verification passed (1 formulas re-evaluated"), std::string::npos);

    // Every generation carries the run's session key.
    for (const auto& r : w.model->requests()) EXPECT_EQ(r.sessionKey, "agent-run:" + snapshot.id.string());

    const auto events = w.manager->events(snapshot.id, 0).value();
    const auto names = types(events);
    EXPECT_EQ(names.front(), "reading_workbook");
    EXPECT_EQ(names[1], "run_started");
    EXPECT_EQ(names.back(), "final_report");
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].sequence, static_cast<std::int64_t>(i + 1));
    const auto resolved = kinds<Timeline::ApprovalResolved>(events);
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved[0].decision, "approved");

    const auto undone = w.manager->undo(snapshot.id);
    EXPECT_EQ(undone.undoneSteps, 1);
    EXPECT_EQ(undone.revision, w.revision());
    EXPECT_EQ(w.read("B1"), DiduzCommands::JSONValue::parse("[[null]]"));
    EXPECT_THROW(w.manager->undo(snapshot.id), UndoRunError);
}

}  // namespace
