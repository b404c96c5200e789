// The Local Only mode as every path to a cloud model meets it: the API's chat (with and without workbook
// data) and agent runs, the sidebar's chat and agent runs, a request prepared before the user turned Local
// Only on, and the one-shot question of the desktop bus and of workflows. The cloud model is an
// OpenAI-compatible endpoint on the loopback interface that records every request reaching it; the table
// says, for each path, whether a request may reach it once the user allows cloud models. In Local Only
// mode none may.

#include <gtest/gtest.h>

#include "DiduzAI/tests/support/AITesting.hpp"
#include "DiduzAPIHost/tests/ServiceFixture.hpp"
#include "support/HostTesting.hpp"

namespace {

using namespace HostTesting;
using AutomationHTTP::TokenScope;
using DiduzAgent::AgentPrivacyMode;

std::string field(const std::string& body, const std::string& key) {
    const auto at = body.find("\"" + key + "\":\"");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 4;
    return body.substr(start, body.find('"', start) - start);
}

struct Cloud {
    // Lists one model and answers every chat with a short streamed text.
    HalyxTest::FakeHTTPServer server{[](const HalyxTest::RecordedRequest& request, HalyxTest::Reply& reply) {
        if (request.target.find("/models") != std::string::npos) {
            reply.respond(200, R"({"object":"list","data":[{"id":"m1","object":"model"}]})",
                          {{"Content-Type", "application/json"}});
            return;
        }
        AITesting::answerSSE(reply, AITesting::completionBody({"Cloud ", "answer"}, 5, 2));
    }};
    // Chat requests only: the model listing carries no prompt and no workbook data.
    std::size_t chats() const {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.target.find("/models") == std::string::npos;
        return n;
    }
};

struct Fixture {
    ServiceFixture::App app;
    std::shared_ptr<FakeSessions::FakeSession> session = std::make_shared<FakeSessions::FakeSession>();
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> window =
        app.center->registerSession(session, DiduzHost::DocumentHooks::detached("Book", session));
    Cloud cloud;
    HalyxCore::ModelRef model{HalyxCore::ProviderKind::custom, "m1", "E1"};
    std::shared_ptr<AIServices> ai;
    std::filesystem::path testFolder;
    std::string base;
    AutomationHTTP::IssuedToken token;

    Fixture() {
        auto env = AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
        testFolder = env.supportDirectory.parent_path();
        env.center = app.center;
        env.mainQueue = &app.queue;
        env.localProviderOverrides = {std::make_shared<ListedModel>()};
        ai = AIServices::make(std::move(env));
        HalyxCore::EndpointProfile p;
        p.id = "E1";
        p.name = "Loopback server";
        p.baseURL = cloud.server.baseURL() + "/v1";
        p.createdAt = std::chrono::system_clock::now();
        ai->settings->upsertEndpoint(p);
        ai->settings->setDefaultModel(model);
        ai->directory->models(DiduzAI::ProviderIdentity(model), 0, true);
        ai->host->update([](AIHostSettings& s) { s.apiAgentAutonomy = APIAgentAutonomy::guided; });
        app.service = DiduzAPIHost::AutomationAPIService::make(app.center, {app.folder(), app.preferences, {}, 47821, ai->apiServices()},
                                                               app.queue);
        app.await(app.service->bootstrap());
        base = "http://127.0.0.1:" + std::to_string(app.service->status().port);
        token = app.service->createToken("client", {TokenScope::aiRun, TokenScope::workbookRead, TokenScope::workbookWrite});
    }
    ~Fixture() {
        app.service->shutdown();
        std::error_code ec;
        std::filesystem::remove_all(testFolder, ec);
    }
    std::string post(const std::string& path, const std::string& body) {
        return app.shell("curl -sS --noproxy '*' -X POST -H 'Authorization: Bearer " + token.token +
                         "' -H 'Content-Type: application/json' -d '" + body + "' " + base + path);
    }
    // Follows a run to its end, approving every disclosure it asks for (the user would review each).
    void finish(const Platform::Uuid& id) {
        const auto& runs = ai->agents->manager();
        serveUntil(app.queue, [&] {
            const auto s = runs->get(id);
            if (!s) return true;
            for (const auto& d : s->pendingDisclosures) runs->resolveDisclosure(id, d.id, true);
            return s->report.has_value();
        });
    }
    void agentRun(AgentPrivacyMode privacy) {
        const auto request = ai->agentRequest("Explain A1", window->id(), model, DiduzAgent::AutonomyPolicy::readOnly(),
                                              privacy, ai->workspace(window->id()));
        try {
            finish(ai->agents->start(request, AgentHost::Origin::interface).id);
        } catch (const DiduzAgent::AgentRefusal&) {
        }
    }
    DiduzAI::DiduzGenerationRequest chat() const {
        DiduzAI::DiduzGenerationRequest request;
        request.model = model;
        request.messages = {HalyxCore::PromptMessage::user("What is 6 times 7?")};
        return request;
    }
    static void drain(HalyxCore::EventStream events) {
        try {
            while (events.next()) {
            }
        } catch (const HalyxCore::HalyxError&) {
        }
    }
};

struct Path {
    const char* name;
    bool reachesWithCloud;  // whether the cloud model may be asked once the user allows cloud models
    std::function<void(Fixture&)> run;
};

const std::vector<Path>& paths() {
    static const std::vector<Path> table{
        {"API chat", true,
         [](Fixture& f) { f.post("/v1/ai/chat", R"({"messages":[{"role":"user","content":"hello"}]})"); }},
        {"API chat with workbook data", true,
         [](Fixture& f) {
             f.post("/v1/ai/chat", R"({"messages":[{"role":"user","content":"sum"}],"context":[{"workbook":")" +
                                       f.window->id().rawValue + R"(","range":"A1:B2"}],)" +
                                       R"("disclosure":{"acknowledged":true,"destination":"custom|E1"}})");
         }},
        {"API agent run asking for cloud models", true,
         [](Fixture& f) {
             const auto answer = f.post("/v1/ai/agents/run", R"({"goal":"Explain A1","privacy":"cloud","workbook":")" +
                                                                 f.window->id().rawValue + R"("})");
             if (const auto id = Platform::Uuid::fromString(field(answer, "id"))) f.finish(*id);
         }},
        {"sidebar chat", true, [](Fixture& f) { Fixture::drain(f.ai->generation->stream(f.chat())); }},
        {"sidebar agent run with cloud models allowed for the workbook", true,
         [](Fixture& f) { f.agentRun(AgentPrivacyMode::cloudWithDisclosure); }},
        {"sidebar agent run in Local Only", false, [](Fixture& f) { f.agentRun(AgentPrivacyMode::localOnly); }},
        {"a chat prepared before Local Only was turned on", false,
         [](Fixture& f) {
             try {
                 const auto prepared = f.ai->generation->prepare(f.chat());
                 f.ai->host->update([](AIHostSettings& s) { s.privacyMode = AgentPrivacyMode::localOnly; });
                 Fixture::drain(f.ai->generation->stream(prepared));
             } catch (const DiduzAI::GenerationRefusal&) {  // Local Only already
             }
         }},
        {"one-shot question (desktop bus, workflows)", false,
         [](Fixture& f) {
             try {
                 onWorker(f.app.queue, [&] { return f.ai->ask("What is in A1?", f.window->id()); });
             } catch (const AskRefusal&) {
             }
         }},
    };
    return table;
}

TEST(PrivacyMode, NoPathReachesACloudModelInLocalOnlyMode) {
    for (const auto mode : {AgentPrivacyMode::localOnly, AgentPrivacyMode::cloudWithDisclosure}) {
        const bool cloudAllowed = mode == AgentPrivacyMode::cloudWithDisclosure;
        for (const auto& path : paths()) {
            SCOPED_TRACE(std::string(path.name) + (cloudAllowed ? ", cloud models allowed" : ", Local Only"));
            Fixture f;
            f.ai->host->update([mode](AIHostSettings& s) { s.privacyMode = mode; });
            ASSERT_EQ(f.ai->privacy->localOnly(), !cloudAllowed);
            path.run(f);
            EXPECT_EQ(f.cloud.chats() > 0, cloudAllowed && path.reachesWithCloud) << f.cloud.chats() << " requests";
        }
    }
}

TEST(PrivacyMode, TheAPIRefusesACloudChatInLocalOnlyModeBeforeReadingTheWorkbook) {
    Fixture f;
    ASSERT_TRUE(f.ai->privacy->localOnly()) << "a fresh profile is in Local Only mode";
    const auto answer = f.post("/v1/ai/chat", R"({"messages":[{"role":"user","content":"sum"}],"context":[{"workbook":")" +
                                                  f.window->id().rawValue + R"(","range":"A1"}]})");
    EXPECT_NE(answer.find("\"ai_cloud_forbidden\""), std::string::npos) << answer;
    // The endpoint, named "Loopback server" in the settings, is named by its kind as every refusal does.
    EXPECT_NE(
        answer.find("\"Zelk Vedur is in Local Only mode: nothing is sent to Custom endpoint until the user "
                    "allows cloud models in the app.\""),
        std::string::npos)
        << answer;
    EXPECT_NE(answer.find("\"destination\":\"custom|E1\""), std::string::npos) << answer;
    // The model list asks no cloud provider either.
    const auto before = f.cloud.server.requestCount();
    f.app.shell("curl -sS --noproxy '*' -H 'Authorization: Bearer " + f.token.token + "' '" + f.base + "/v1/ai/models?refresh=true'");
    EXPECT_EQ(f.cloud.server.requestCount(), before);
}

}  // namespace

namespace {

// With cloud models allowed, a cloud answer passes through the generation tap as local ones do, so the
// sidebar shows its text while it streams.
TEST(PrivacyMode, ACloudAnswerIsCopiedToLiveTextListeners) {
    Fixture f;
    f.ai->host->update([](AIHostSettings& s) { s.privacyMode = AgentPrivacyMode::cloudWithDisclosure; });
    const auto listener = f.ai->tap->stream();
    auto request = f.chat();
    request.sessionKey = "agent-run:live";
    Fixture::drain(f.ai->generation->stream(request));
    std::string text;
    for (const auto& e : listener->drain())
        if (const auto* t = std::get_if<GenerationTap::Event::Text>(&e.kind); t && e.sessionKey == "agent-run:live") text += t->text;
    EXPECT_EQ(text, "Cloud answer");
}

}  // namespace
