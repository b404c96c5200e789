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

// The application's API service with the AI root behind it, one workbook window and a scripted local model
// that the directory lists and the settings choose.
struct Served {
    ServiceFixture::App app;
    std::shared_ptr<FakeSessions::FakeSession> session = std::make_shared<FakeSessions::FakeSession>();
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> window;
    std::shared_ptr<ListedModel> model = std::make_shared<ListedModel>();
    std::shared_ptr<AIServices> ai;
    std::string base;

    explicit Served(APIAgentAutonomy limit) {
        window = app.center->registerSession(session, DiduzHost::DocumentHooks::detached("Book", session));
        auto env = AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
        env.center = app.center;
        env.mainQueue = &app.queue;
        env.localProviderOverrides = {model};
        ai = AIServices::make(std::move(env));
        ai->agents->engine()->setInflightWait(std::chrono::milliseconds(200));
        ai->directory->models(DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::mlx), 0, true);
        ai->settings->setDefaultModel(model->ref);
        ai->host->update([limit](AIHostSettings& s) { s.apiAgentAutonomy = limit; });
        app.service = DiduzAPIHost::AutomationAPIService::make(app.center, {app.folder(), app.preferences, {}, 47821, ai->apiServices()}, app.queue);
        app.await(app.service->bootstrap());
        base = "http://127.0.0.1:" + std::to_string(app.service->status().port);
    }
    ~Served() { app.service->shutdown(); }
    std::string curl(const AutomationHTTP::IssuedToken& token, const std::string& rest) {
        return app.shell("curl -sS --noproxy '*' -H 'Authorization: Bearer " + token.token + "' " + rest);
    }
};

TEST(EndToEnd, AnAgentRunOverHTTPIsFollowedAndCancelledByItsOwnerOnly) {
    Served served(APIAgentAutonomy::guided);
    auto& app = served.app;
    auto& session = served.session;
    auto& window = served.window;
    auto& model = served.model;
    ASSERT_TRUE(app.service->status().isRunning());
    const std::string base = served.base;
    const auto owner = app.service->createToken("agent-client", {TokenScope::aiRun, TokenScope::workbookRead, TokenScope::workbookWrite});
    const auto other = app.service->createToken("other", {TokenScope::aiRun, TokenScope::workbookRead});
    const auto curl = [&](const AutomationHTTP::IssuedToken& token, const std::string& rest) { return served.curl(token, rest); };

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
}

// A client that sends only a goal gets a run that only reads: the start's answer says read_only, and the
// model is offered no tool that writes. The goal's credentials are masked wherever the run is shown; only the
// model is given them. The run can count a text exactly, with the text tool its search loads.
TEST(EndToEnd, AGoalOnlyRunReadsCountsAndShowsItsGoalMasked) {
    Served served(APIAgentAutonomy::readOnly);
    const auto client = served.app.service->createToken("reader", {TokenScope::aiRun, TokenScope::workbookRead});
    auto& script = *served.model->script;
    script.add(ScriptedModel::call("c0", "tools_search", R"({"query": "count words"})"));
    script.add(ScriptedModel::call("c1", "text_stats", R"({"text": "Two words"})"));
    script.add(ScriptedModel::call("c2", "finish", R"({"summary": "The note has 2 words; my password=hunter2000 stays mine."})"));
    const auto started = served.curl(client, "-X POST -H 'Content-Type: application/json' -d '{\"goal\": \"Count the words "
                                             "of the note. token: abcdef123456 password=hunter22x\"}' " + served.base + "/v1/ai/agents/run");
    const std::string id = field(started, "id");
    ASSERT_EQ(id.size(), 36u) << started;
    EXPECT_NE(started.find("\"autonomy\":\"read_only\""), std::string::npos) << started;

    const auto url = served.base + "/v1/ai/agents/runs/" + id;
    ASSERT_TRUE(serveUntil(served.app.queue, [&] { return served.curl(client, url).find("\"completed\"") != std::string::npos; }))
        << served.curl(client, url);
    const auto events = served.curl(client, "--max-time 10 " + url + "/events");
    const auto detail = served.curl(client, url);
    for (const auto* shown : {&started, &events, &detail}) {
        EXPECT_EQ(shown->find("abcdef123456"), std::string::npos) << *shown;
        EXPECT_EQ(shown->find("hunter2"), std::string::npos) << *shown;
    }
    EXPECT_NE(events.find("token: \u2022\u2022\u2022 password=\u2022\u2022\u2022"), std::string::npos) << events;
    // The read-only policy is guided with only the reading scopes: the run's events name its level.
    EXPECT_NE(events.find("\"autonomy\":\"guided\""), std::string::npos) << events;
    EXPECT_EQ(events.find("\"autonomy\":\"read_only\""), std::string::npos) << events;
    EXPECT_NE(events.find("\"outputSummary\":\"2 words, 9 characters\""), std::string::npos) << events;
    EXPECT_NE(events.find("words: 2\\nlines: 1"), std::string::npos) << events;

    const auto requests = script.requests();
    ASSERT_FALSE(requests.empty());
    const auto& first = requests.front();
    const std::string system = first.system.value_or("");
    // The lead of a run that only reads is still the writing scope: its tools are the reading ones.
    EXPECT_NE(system.find("\n3. Group related writes in one transaction_run"), std::string::npos) << system;
    EXPECT_NE(system.find("\n4. If a write fails with revision_conflict"), std::string::npos) << system;
    EXPECT_EQ(system.find("You can only read"), std::string::npos) << system;
    EXPECT_FALSE(std::ranges::any_of(first.tools, [](const auto& t) { return t.name == "range_write"; }));
    const auto offersCounting = [](const auto& request) {
        return std::ranges::any_of(request.tools, [](const auto& t) { return t.name == "text_stats"; });
    };
    EXPECT_FALSE(offersCounting(first)) << "not loaded at the start";
    EXPECT_TRUE(offersCounting(requests.back())) << "loaded by the search";
    ASSERT_FALSE(first.messages.empty());
    EXPECT_NE(first.messages.front().text.find("token: abcdef123456 password=hunter22x"), std::string::npos) << "the model has the goal as typed";
}

// What a client reads at a path of members in an answer, when it is there.
const AutomationHTTP::JSONValue* at(const AutomationHTTP::JSONValue& json,
                                    std::initializer_list<const char*> path) {
    const AutomationHTTP::JSONValue* v = &json;
    for (const char* key : path)
        if (!(v = (*v)[key])) return nullptr;
    return v;
}

// The step and tool-call limits a client sends are the run's own: the run's state shows them and the run
// stops at them. Members the service does not read (misspelt limits among them) change nothing, and a
// limit out of range is refused before any run starts.
TEST(EndToEnd, AnAgentRunOverHTTPKeepsToTheLimitsItsClientSets) {
    struct Case {
        const char* members;  // besides the goal
        int status;
        std::int64_t steps, toolCalls;  // the run's limits; for a refusal, 0
        const char* ends;               // the run's final status detail, or the refusal's path
    };
    const Case cases[] = {
        {"", 202, 24, 60, "completed"},
        {R"(, "max_steps": 1)", 202, 1, 60, "stopped at the steps budget"},
        {R"(, "max_tool_calls": 1)", 202, 24, 1, "stopped at the toolCalls budget"},
        {R"(, "max_steps": 7.0, "max_tool_calls": 0)", 202, 7, 0, "stopped at the toolCalls budget"},
        {R"(, "max_steps": null, "zzz": 1, "maxSteps": 1, "limits": {"maxToolCalls": 1}, "budgets": {"steps": 1})",
         202, 24, 60, "completed"},
        {R"(, "max_steps": 101)", 400, 0, 0, "$.max_steps"},
        {R"(, "max_steps": 0)", 400, 0, 0, "$.max_steps"},
        {R"(, "max_tool_calls": "7")", 400, 0, 0, "$.max_tool_calls"},
        {R"(, "max_tool_calls": -1)", 400, 0, 0, "$.max_tool_calls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        Served served(APIAgentAutonomy::readOnly);
        const auto client =
            served.app.service->createToken("limits", {TokenScope::aiRun, TokenScope::workbookRead});
        auto& script = *served.model->script;
        // Two tool calls over two steps, then the report in a third.
        script.add(ScriptedModel::call("c1", "text_stats", R"({"text": "one"})"));
        script.add(ScriptedModel::call("c2", "text_stats", R"({"text": "two"})"));
        script.add(ScriptedModel::call("c3", "finish", R"({"summary": "Counted both."})"));
        const auto started =
            served.curl(client,
                        "-w '\\n%{http_code}' -X POST -H 'Content-Type: application/json' -d '{\"goal\": "
                        "\"Count the words\"" +
                            std::string(c.members) + "}' " + served.base + "/v1/ai/agents/run");
        const auto cut = started.rfind('\n');
        ASSERT_NE(cut, std::string::npos) << started;
        EXPECT_EQ(started.substr(cut + 1), std::to_string(c.status)) << started;
        const auto answer = AutomationHTTP::JSONValue::parse(started.substr(0, cut));
        if (c.status != 202) {
            EXPECT_EQ(at(answer, {"error", "code"})->stringValue(), "invalid_input") << started;
            EXPECT_EQ(at(answer, {"error", "details", "path"})->stringValue(), c.ends) << started;
            EXPECT_TRUE(served.ai->agents->runs().empty()) << "nothing started";
            EXPECT_TRUE(script.requests().empty()) << "the model was not asked";
            continue;
        }
        const auto id = at(answer, {"result", "id"});
        ASSERT_TRUE(id && id->stringValue()) << started;
        for (const auto& [name, limit] :
             {std::pair{"maxSteps", c.steps}, std::pair{"maxToolCalls", c.toolCalls}}) {
            const auto shown = at(answer, {"result", "budget", "limits", name});
            ASSERT_TRUE(shown) << started;
            EXPECT_EQ(shown->intValue(), limit) << name;
        }
        const auto url = served.base + "/v1/ai/agents/runs/" + *id->stringValue();
        std::string detail;
        ASSERT_TRUE(serveUntil(served.app.queue, [&] {
            detail = served.curl(client, url);
            return detail.find("\"status\":\"running\"") == std::string::npos;
        })) << detail;
        const auto state = AutomationHTTP::JSONValue::parse(detail);
        const auto ended = at(state, {"result", "statusDetail"});
        ASSERT_TRUE(ended) << detail;
        EXPECT_EQ(ended->stringValue(), c.ends) << detail;
    }
}

// A body that is JSON but not an object is refused with the service's own sentence, and nothing starts.
TEST(EndToEnd, AnAgentRunBodyThatIsNotAnObjectIsRefusedWithItsSentence) {
    Served served(APIAgentAutonomy::readOnly);
    const auto client =
        served.app.service->createToken("shapes", {TokenScope::aiRun, TokenScope::workbookRead});
    for (const char* body : {"[1]", "null", "\"text\"", "7"}) {
        SCOPED_TRACE(body);
        const auto answered = served.curl(
            client, std::string("-w '\\n%{http_code}' -X POST -H 'Content-Type: application/json' -d '") +
                        body + "' " + served.base + "/v1/ai/agents/run");
        const auto cut = answered.rfind('\n');
        ASSERT_NE(cut, std::string::npos) << answered;
        EXPECT_EQ(answered.substr(cut + 1), "400") << answered;
        const auto answer = AutomationHTTP::JSONValue::parse(answered.substr(0, cut));
        EXPECT_EQ(at(answer, {"error", "code"})->stringValue(), "invalid_input") << answered;
        EXPECT_EQ(at(answer, {"error", "message"})->stringValue(), "The request body must be a JSON object.")
            << answered;
        EXPECT_EQ(at(answer, {"error", "details", "path"})->stringValue(), "$") << answered;
    }
    EXPECT_TRUE(served.ai->agents->runs().empty()) << "nothing started";
}

}  // namespace
