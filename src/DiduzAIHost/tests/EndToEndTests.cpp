// An agent run over the automation API as a client drives it: the application's API service on
// 127.0.0.1 with a real token, the AI root's agent-run service behind its routes, and curl as the client.
// The run is started, read, followed and cancelled by its owner; another token cannot tell it exists.

#include <gtest/gtest.h>

#include "DiduzAPIHost/tests/ServiceFixture.hpp"
#include "support/HostTesting.hpp"

namespace {

using namespace HostTesting;
using AutomationHTTP::TokenScope;

std::string field(const std::string& body, const std::string& key) {
    const auto at = body.find("\"" + key + "\":\"");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 4;
    return body.substr(start, body.find('"', start) - start);
}

TEST(EndToEnd, AnAgentRunOverHTTPIsFollowedAndCancelledByItsOwnerOnly) {
    ServiceFixture::App app;
    auto session = std::make_shared<FakeSessions::FakeSession>();
    const auto window = app.center->registerSession(session, DiduzHost::DocumentHooks::detached("Book", session));
    auto model = std::make_shared<ListedModel>();
    auto env = AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
    env.center = app.center;
    env.mainQueue = &app.queue;
    env.localProviderOverrides = {model};
    auto ai = AIServices::make(std::move(env));
    ai->agents->engine()->setInflightWait(std::chrono::milliseconds(200));
    ai->directory->models(DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::mlx), 0, true);
    ai->settings->setDefaultModel(model->ref);
    ai->host->update([](AIHostSettings& s) { s.apiAgentAutonomy = APIAgentAutonomy::guided; });

    app.service = DiduzAPIHost::AutomationAPIService::make(app.center, {app.folder(), app.preferences, {}, 47821, ai->apiServices()}, app.queue);
    app.await(app.service->bootstrap());
    ASSERT_TRUE(app.service->status().isRunning());
    const std::string base = "http://127.0.0.1:" + std::to_string(app.service->status().port);
    const auto owner = app.service->createToken("agent-client", {TokenScope::aiRun, TokenScope::workbookRead, TokenScope::workbookWrite});
    const auto other = app.service->createToken("other", {TokenScope::aiRun, TokenScope::workbookRead});
    const auto curl = [&](const AutomationHTTP::IssuedToken& token, const std::string& rest) {
        return app.shell("curl -sS --noproxy '*' -H 'Authorization: Bearer " + token.token + "' " + rest);
    };

    // The run writes A1, which needs the user's approval: it stays running until it is cancelled.
    model->script->add(ScriptedModel::call("c1", "range_write", R"({"range": "A1", "values": [[1]]})"));
    const auto started = curl(owner, "-X POST -H 'Content-Type: application/json' -d '{\"goal\": \"Write 1 in A1\", "
                                     "\"autonomy\": \"guided\", \"workbook\": \"" + window->id().rawValue + "\"}' " + base + "/v1/ai/agents/run");
    const std::string id = field(started, "id");
    ASSERT_EQ(id.size(), 36u) << started;
    EXPECT_NE(started.find("\"origin\":\"api\""), std::string::npos) << started;
    EXPECT_NE(started.find("\"autonomy\":\"guided\""), std::string::npos) << started;

    const auto url = base + "/v1/ai/agents/runs/" + id;
    ASSERT_TRUE(serveUntil(app.queue, [&] { return curl(owner, url).find("\"note\"") != std::string::npos; }));
    for (const std::string& suffix : {std::string(), std::string("/events")})
        EXPECT_NE(curl(other, "--max-time 5 " + url + suffix).find("agent_run_not_found"), std::string::npos) << suffix;
    EXPECT_NE(curl(other, "-X POST " + url + "/cancel").find("agent_run_not_found"), std::string::npos);
    EXPECT_NE(curl(owner, url).find("\"status\":\"running\""), std::string::npos) << "another token could not stop it";

    const auto cancelled = curl(owner, "-X POST " + url + "/cancel");
    EXPECT_NE(cancelled.find("\"status\":\"cancelled\""), std::string::npos) << cancelled;
    const auto events = curl(owner, "--max-time 10 " + url + "/events");
    EXPECT_TRUE(events.starts_with("event: ")) << events.substr(0, 300);
    EXPECT_NE(events.find("\nid: 1\n"), std::string::npos) << "the events replay from the first";
    EXPECT_NE(events.find("event: approval_requested\n"), std::string::npos) << events.substr(0, 300);
    EXPECT_NE(events.find("event: final_report\n"), std::string::npos) << events.substr(0, 300);
    EXPECT_TRUE(session->workbook().sheets[0]->value(0, 0).isBlank()) << "nothing was written without the user's approval";
    app.service->shutdown();
}

}  // namespace
