// GCC 12 reports the moves of the optional event lists as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <atomic>

#include "support/AgentTesting.hpp"

namespace {

using namespace AgentTesting;
using Timeline = AgentTimelineEvent;

// A chat-completions stream whose answer is one tool call.
std::string toolCall(const std::string& id, const std::string& name, const std::string& arguments) {
    nlohmann::json call = {{"index", 0}, {"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
    return HalyxTest::sseBody({nlohmann::json({{"id", "r"}, {"choices", {{{"delta", {{"tool_calls", {call}}}}}}}}).dump(),
                               R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":50,"completion_tokens":9}})",
                               "[DONE]"});
}

// The cloud path: a custom endpoint on a loopback server answering with tool calls. The first request
// carries the workbook's opening context, so the user is asked before anything is sent, and the request
// that goes out is the approved one.
TEST(AgentCloudRun, WorkbookDataGoesOutOnlyAfterTheUserApprovedExactlyThatRequest) {
    AITesting::World ai;
    std::atomic<int> served{0};
    HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest&, HalyxTest::Reply& reply) {
        const int n = served++;
        if (n == 0) AITesting::answerSSE(reply, toolCall("c1", "range_write", R"({"range":"A1","values":[["cloud"]]})"));
        else AITesting::answerSSE(reply, toolCall("c2", "finish", R"({"summary":"Wrote A1."})"));
    });
    const auto model = ai.endpoint(server);
    auto directory = std::make_shared<DiduzCommands::HeadlessWorkbookDirectory>();
    auto book = directory->adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), "Book");
    auto engine = DiduzAgentEngine::make(ai.service, DiduzCommands::DiduzCommandRegistry::standard(), directory);
    AgentRunManager manager(engine, 50);
    auto request = AgentRunRequest::standard("Write cloud in A1", book->id(), model, AutonomyPolicy::advanced(std::nullopt));
    request.toolCalling.forced = ToolCallingMode::native;
    const auto id = manager.start(request).id;

    ASSERT_TRUE(eventually([&] { return !manager.get(id)->pendingDisclosures.empty(); }));
    EXPECT_EQ(served.load(), 0) << "nothing is sent while the disclosure waits";
    const auto pending = manager.get(id)->pendingDisclosures.front();
    EXPECT_EQ(pending.destination, "Local server") << "the endpoint as the user named it, as the sidebar names it";
    EXPECT_EQ(toJSON(*manager.get(id))["pendingDisclosures"][0]["destination"], "Local server");
    const auto proposal = manager.disclosure(id, pending.id).value();
    EXPECT_EQ(proposal.sha256, RequestFingerprint::sha256(proposal.content));
    EXPECT_GT(proposal.workbookCharacters, 0);
    EXPECT_TRUE(manager.resolveDisclosure(id, pending.id, true));
    // Each later request carries workbook data too (the context, the tool results): each is asked for, and
    // only the characters beyond the last approved request count as new.
    std::vector<AgentRunSnapshot::PendingDisclosure> later;
    while (!manager.handle(id)->finishedReport()) {
        const auto snapshot = manager.get(id);
        for (const auto& d : snapshot->pendingDisclosures) {
            later.push_back(d);
            manager.resolveDisclosure(id, d.id, true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(later.empty());
    EXPECT_LT(later[0].newWorkbookCharacters, later[0].workbookCharacters);
    const auto report = manager.wait(id).value();
    EXPECT_EQ(report.status, DiduzAgentRunStatus::completed()) << report.status.label();
    ASSERT_EQ(report.changes.size(), 1u);
    ASSERT_FALSE(report.requests.empty());
    EXPECT_EQ(report.requests[0].disclosureID, pending.id);
    EXPECT_EQ(report.requests[0].sha256, proposal.sha256) << "what was sent is what was approved";
    EXPECT_FALSE(report.requests[0].isLocal);
    const auto events = manager.events(id, 0);
    ASSERT_TRUE(events);
    const auto resolved = kinds<Timeline::DisclosureResolved>(*events);
    ASSERT_FALSE(resolved.empty());
    EXPECT_TRUE(resolved[0].approved);
    EXPECT_EQ(manager.undo(id).undoneSteps, 1);
}

TEST(AgentCloudRun, ARefusedDisclosureSendsNothing) {
    AITesting::World ai;
    std::atomic<int> served{0};
    HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest&, HalyxTest::Reply& reply) {
        ++served;
        AITesting::answerSSE(reply, toolCall("c1", "finish", R"({"summary":"x"})"));
    });
    const auto model = ai.endpoint(server);
    auto directory = std::make_shared<DiduzCommands::HeadlessWorkbookDirectory>();
    auto book = directory->adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}), "Book");
    AgentRunManager manager(DiduzAgentEngine::make(ai.service, DiduzCommands::DiduzCommandRegistry::standard(), directory), 50);
    auto request = AgentRunRequest::standard("Look at the book", book->id(), model, AutonomyPolicy::guided());
    request.toolCalling.forced = ToolCallingMode::native;
    const auto id = manager.start(request).id;
    ASSERT_TRUE(eventually([&] { return !manager.get(id)->pendingDisclosures.empty(); }));
    EXPECT_TRUE(manager.resolveDisclosure(id, manager.get(id)->pendingDisclosures.front().id, false));
    const auto report = manager.wait(id).value();
    EXPECT_EQ(served.load(), 0);
    EXPECT_TRUE(report.requests.empty());
    // Once the run has ended its snapshot shows the use at the end: the elapsed time stops growing.
    EXPECT_EQ(manager.get(id)->budget, report.budgets);
    EXPECT_EQ(manager.get(id)->budget.elapsedSeconds, report.budgets.elapsedSeconds);
    EXPECT_NE(report.status, DiduzAgentRunStatus::completed());
    // The endpoint is named as the user named it, on the timeline and in the refusal.
    const auto events = manager.events(id, 0);
    ASSERT_TRUE(events);
    const auto asked = kinds<Timeline::DisclosureRequested>(*events);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].destination, "Local server");
    EXPECT_NE(report.status.label().find("Sharing workbook data with Local server was not approved"), std::string::npos)
        << report.status.label();
}

}  // namespace
