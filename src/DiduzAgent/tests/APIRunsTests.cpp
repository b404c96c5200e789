// GCC 12 reports the moves of the JSON variants of the answers as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include "DiduzAgent/Run/APIAgentRuns.hpp"
#include "DiduzAutomationServer/tests/APIFixture.hpp"
#include "support/AgentTesting.hpp"

namespace {

using namespace AgentTesting;
using DiduzAutomationServer::TokenScope;

// Drives agent runs through the HTTP routes with a scripted model, and compares the answers with
// what the run manager and the workbook hold. The world owns the manager, the model and the book;
// the service wraps that same manager and the fixture serves the service, so a run started by a
// request can be approved, awaited and read directly through `w`. Both callbacks capture `this`,
// so the struct must stay at its address while the service can call them. Model replies have to be
// queued before the run is posted.
struct APIWorld {
    World w;
    APIAgentRunService::Settings settings;
    std::shared_ptr<APIAgentRunService> service;
    std::unique_ptr<DiduzAutomationServer::Testing::APIFixture> api;

    APIWorld() {
        // With balanced as the ceiling, the guided run of the first test is accepted and the
        // advanced request of the second is refused.
        settings.limit = APIAgentRunService::Autonomy::balanced;
        settings.request = [this](std::string goal, std::optional<DiduzCommands::WorkbookID> workbook,
                                  std::optional<HalyxCore::ModelRef> model, AutonomyPolicy policy, AgentPrivacyMode privacy) {
            // The world's own request is built first; the workbook and the model replace its
            // values when the caller gave them, while the privacy mode is always overwritten.
            auto r = w.request(std::move(goal), std::move(policy));
            if (workbook) r.workbook = workbook;
            if (model) r.model = model;
            r.privacy = privacy;
            return r;
        };
        // The service gets a function rather than a value, so each call reads the settings as they
        // are at that moment.
        service = std::make_shared<APIAgentRunService>(w.manager, [this] { return settings; });
        api = std::make_unique<DiduzAutomationServer::Testing::APIFixture>(
            DiduzAutomationServer::DiduzAPIConfiguration{}, DiduzAutomationServer::DiduzAPIServices{std::nullopt, service});
    }
};

TEST(APIAgentRuns, ARunStartedOverTheAPIWritesFinishesAndStreamsItsTimeline) {
    APIWorld f;
    f.w.model->add(ScriptedModel::call("c1", "range_write", R"({"range": "A1", "values": [["from the API"]]})"));
    f.w.model->add(ScriptedModel::call("c2", "finish", R"({"summary": "Wrote A1."})"));
    const auto token = f.api->token({TokenScope::aiRun, TokenScope::workbookRead, TokenScope::workbookWrite});
    auto started = f.api->send("POST", "/v1/ai/agents/run", token,
                               R"({"goal": "Write in A1", "autonomy": "guided", "workbook": ")" + f.w.book->id().rawValue + "\"}");
    // 202 means accepted, not done: the answer describes a run that is still going, so its result
    // has to be fetched later.
    ASSERT_EQ(started->status, 202) << started->body;
    const auto envelope = DiduzAutomationServer::Testing::APIFixture::json(*started);
    ASSERT_TRUE(envelope["result"]) << started->body;
    const auto body = *envelope["result"];
    const std::string id = *body["id"]->stringValue();
    EXPECT_EQ(*body["origin"], DiduzAutomationServer::HTTPJSON("api"));
    EXPECT_EQ(*body["autonomy"], DiduzAutomationServer::HTTPJSON("guided"));

    // The approval is the user's: the API shows it with a note and cannot give it.
    ASSERT_TRUE(eventually([&] {
        // A guided write stops until someone decides. Polling for the note makes sure the approval
        // is pending before it is answered below; answering at once could come before the model's
        // first call.
        return f.api->send("GET", "/v1/ai/agents/runs/" + id, token)->body.find("\"note\"") != std::string::npos;
    }));
    const auto uuid = *Platform::Uuid::fromString(id);
    EXPECT_TRUE(f.w.manager->approve(uuid, "ap-1", AgentApprovalDecision::approve()));
    // The run goes on in the background after the approval, so reading its status or A1 before
    // this wait could still show the state before the write.
    f.w.manager->wait(uuid);
    const auto done = *DiduzAutomationServer::Testing::APIFixture::json(*f.api->send("GET", "/v1/ai/agents/runs/" + id, token))["result"];
    EXPECT_EQ(*done["status"], DiduzAutomationServer::HTTPJSON("completed"));
    EXPECT_EQ(*done["changeCount"], DiduzAutomationServer::HTTPJSON(1));
    EXPECT_EQ(f.w.read("A1"), DiduzCommands::JSONValue::parse(R"([["from the API"]])"));

    const auto events = f.api->send("GET", "/v1/ai/agents/runs/" + id + "/events", token);
    ASSERT_EQ(events->status, 200);
    // An event numbered 1 in a stream opened after the end shows that the timeline is replayed
    // from its start, not just from the moment of connecting.
    EXPECT_NE(events->body.find("event: reading_workbook\nid: 1\n"), std::string::npos) << events->body.substr(0, 400);
    EXPECT_NE(events->body.find("event: final_report\n"), std::string::npos);
}

TEST(APIAgentRuns, TheBodyAndTheHostLimitsAreChecked) {
    APIWorld f;
    const auto token = f.api->token({TokenScope::aiRun, TokenScope::workbookRead});
    // Each row pairs a request body with a fragment of the message it must cause. The step count
    // of 0 lies just below the accepted range of 1 to 100, and advanced is a valid level that lies
    // above this host's ceiling.
    const std::pair<std::string, std::string> cases[] = {
        {R"({})", "goal\u201D is required"},
        {R"({"goal": "x", "autonomy": "wild"})", "must be one of read_only"},
        {R"({"goal": "x", "max_steps": 0})", "must be an integer between 1 and 100"},
        {R"({"goal": "x", "autonomy": "advanced"})", "are limited to"},
        {R"({"goal": "x", "privacy": "cloud"})", "Local Only mode"},
    };
    for (const auto& [request, message] : cases) {
        auto r = f.api->send("POST", "/v1/ai/agents/run", token, request);
        EXPECT_GE(r->status, 400) << request;
        EXPECT_NE(r->body.find(message), std::string::npos) << request << " " << r->body;
    }
    // The checks have to come before a run is created: five refused requests leave nothing in the
    // manager.
    EXPECT_TRUE(f.w.manager->list().empty());
    // The random ID is well formed, so the 404 stands for a run that does not exist, not for an ID
    // that cannot be read.
    EXPECT_EQ(f.api->send("GET", "/v1/ai/agents/runs/" + Platform::Uuid::random().string(), token)->status, 404);
}

}  // namespace
