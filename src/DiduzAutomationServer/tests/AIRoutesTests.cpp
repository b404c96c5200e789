// The AI routes over the real generation service, model directory and settings, with a scripted
// on-device provider and an OpenAI-compatible endpoint on the loopback interface: the model list, chat
// bodies and their errors, JSON and streamed answers, and the disclosure gate for workbook data.

#include <fstream>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "APIFixture.hpp"
#include "DiduzAI/tests/support/AITesting.hpp"

using namespace DiduzAutomationServer;
using namespace DiduzAutomationServer::Testing;
using HalyxCore::ModelRef;
using HalyxCore::ProviderKind;
using HalyxCore::StreamEvent;

namespace {

HalyxCore::TokenUsage usage(std::int64_t in, std::int64_t out) {
    HalyxCore::TokenUsage u;
    u.inputTokens = in;
    u.outputTokens = out;
    return u;
}

// Default scopes of chat(). The ai scope alone suffices for a plain turn, while a body with
// workbook ranges also needs workbookRead, as the 403 at the end of the local turn test shows.
const std::set<TokenScope> aiReader{TokenScope::aiRun, TokenScope::workbookRead};

// One AI set-up per test. Members are destroyed in reverse order, so api goes first, then the
// endpoint server, then the world whose directory, service and settings api was built with. Keep
// that order when adding members.
struct AIFixture {
    AITesting::World world;
    // Any request to this endpoint gets the same streamed completion. Its two pieces join to
    // "Cloud answer", the text expected once a disclosure lets a turn through.
    HalyxTest::FakeHTTPServer endpointServer{[](const HalyxTest::RecordedRequest&, HalyxTest::Reply& reply) {
        AITesting::answerSSE(reply, AITesting::completionBody({"Cloud ", "answer"}, 5, 2));
    }};
    ModelRef cloud;
    std::unique_ptr<APIFixture> api;

    // Both parameters have defaults, so a test names just what it varies. With the default empty
    // budget function cloud turns go ahead; a function that throws refuses them.
    explicit AIFixture(DiduzAPIConfiguration configuration = {},
                       std::function<void(const ModelRef&)> checkDailyBudget = {}) {
        cloud = world.endpoint(endpointServer);
        // The one on-device model has no endpoint, so its id has an empty middle part:
        // "mlx||small".
        world.local->models = {AITesting::model(ModelRef(ProviderKind::mlx, "small"))};
        // The script is replayed for each turn until a test assigns another. The deltas join to
        // "Hello" and the usage event supplies the 3 input tokens that the JSON answer reports.
        world.local->script = {StreamEvent::messageStarted(), StreamEvent::textDelta("Hel"), StreamEvent::textDelta("lo"),
                               StreamEvent::usage(usage(3, 2)),
                               StreamEvent::messageCompleted(HalyxCore::StopReason::endOfTurn)};
        // The AI services have to be in place before the APIFixture is constructed: a fixture
        // built without them answers 404 on the AI routes.
        DiduzAPIServices services;
        services.ai = DiduzAIServices{world.directory, world.service, world.settings, std::move(checkDailyBudget)};
        api = std::make_unique<APIFixture>(configuration, services);
        // Fills four cells of different kinds: a number, a text with a tab in it, a boolean and an
        // empty cell. The raw string keeps the backslash, so the tab is a JSON escape decoded by
        // the server. The tab and the null matter later, when the range is written out as
        // tab-separated prompt text.
        api->send("PUT", "/v1/workbooks/" + api->workbook + "/ranges/A1:B2", api->token({TokenScope::workbookWrite}),
                  R"({"values":[[1,"tab\there"],[true,null]]})");
    }
    // Makes a token with exactly the given scopes for this one request, so a test can drop a scope
    // without touching the fixture. The body is sent as it is, which lets tests pass malformed
    // requests.
    std::optional<Response> chat(const std::string& body, const std::set<TokenScope>& scopes = aiReader) {
        return api->send("POST", "/v1/ai/chat", api->token(scopes), body);
    }
    // Returns a bare "context" member without braces or commas. Callers put it after a comma
    // inside an object and close the object themselves.
    std::string context() const { return R"("context":[{"workbook":")" + api->workbook + R"(","range":"A1:B2"}])"; }
};

// Returned by value, so a caller that goes on to use pointers or references into the result must
// first keep it in a named local, as the tests do with listed and answer.
HTTPJSON result(const Response& r) { return *APIFixture::json(r)["result"]; }
HTTPJSON error(const Response& r) { return *APIFixture::json(r)["error"]; }

}  // namespace

TEST(AIRoutes, TheRowsExistOnlyWithAIServices) {
    APIFixture plain;
    // The token has the right scope, so the 404 can come only from the missing route. The next
    // request is the reverse: the route exists and the scope is wrong, which gives 403.
    EXPECT_EQ(plain.send("GET", "/v1/ai/models", plain.token({TokenScope::aiRun}))->status, 404);
    AIFixture f;
    EXPECT_EQ(f.api->send("GET", "/v1/ai/models", f.api->token({TokenScope::workbookRead}))->status, 403);
    auto caps = f.api->send("GET", "/v1/capabilities", f.api->token({TokenScope::aiRun}));
    EXPECT_NE(caps->body.find(R"("ai":true)"), std::string::npos);
}

TEST(AIRoutes, TheModelListNamesEveryUsableProviderAndOnlyLocalOnesInLocalOnlyMode) {
    AIFixture f;
    const auto token = f.api->token({TokenScope::aiRun});
    auto all = f.api->send("GET", "/v1/ai/models?refresh=true", token);
    ASSERT_EQ(all->status, 200) << all->body;
    const auto listed = result(*all);
    EXPECT_EQ(listed["routerMode"]->stringValue(), "manual");
    EXPECT_EQ(listed["localOnly"]->boolValue(), false);
    EXPECT_TRUE(listed["defaultModel"]->isNull());
    const auto* providers = listed["providers"]->arrayValue();
    ASSERT_TRUE(providers);
    bool sawEndpoint = false;
    // The provider id is made of provider and endpoint without a model, so it is "custom|E1"
    // although the endpoint's model is "custom|E1|m1". The loop looks for it anywhere in the list,
    // leaving the order of providers open.
    for (const auto& p : *providers) sawEndpoint = sawEndpoint || p["id"]->stringValue() == "custom|E1";
    EXPECT_TRUE(sawEndpoint) << all->body;
    EXPECT_EQ(f.api->send("GET", "/v1/ai/models?refresh=maybe", token)->status, 400);

    // A failing provider carries its error; the route still answers.
    f.world.local->listFailure = HalyxCore::HalyxError::network("The server could not be reached.");
    f.world.settings->setRouterMode(DiduzAI::RouterMode::localOnly);
    // The listings above may already have reached the endpoint, so the count is taken here and
    // compared after the local-only listing instead of being expected to be zero.
    const auto before = f.endpointServer.requests().size();
    auto local = f.api->send("GET", "/v1/ai/models?refresh=true", token);
    ASSERT_EQ(local->status, 200) << local->body;
    const auto only = result(*local);
    EXPECT_EQ(only["localOnly"]->boolValue(), true);
    ASSERT_EQ(only["providers"]->arrayValue()->size(), 1u) << local->body;
    const auto& mlx = (*only["providers"]->arrayValue())[0];
    EXPECT_EQ(mlx["id"]->stringValue(), "mlx");
    EXPECT_EQ(mlx["error"]->stringValue(), "The server could not be reached.");
    EXPECT_EQ(f.endpointServer.requests().size(), before);  // no cloud provider was asked
}

// A local model's capabilities are those the helper reports once it has loaded the model, also in a list
// asked for without a refresh.
TEST(AIRoutes, LocalModelsAreListedWithTheirCurrentCapabilities) {
    AIFixture f;
    const auto token = f.api->token({TokenScope::aiRun});
    // Asks for the list without a refresh and reads one capability of "mlx||small". Since each
    // call sends a new request, the calls after the change to the model below show whether the new
    // capabilities get through without a refresh.
    const auto capability = [&](const char* name) {
        auto r = f.api->send("GET", "/v1/ai/models", token);
        EXPECT_EQ(r->status, 200) << r->body;
        const auto listed = result(*r);
        for (const auto& m : *listed["models"]->arrayValue())
            if (m["id"]->stringValue() == "mlx||small") return *(*m["capabilities"])[name]->stringValue();
        return std::string("not listed");
    };
    EXPECT_NE(capability("tools"), "supported");
    // The helper loads the model and reports tool calling and JSON Schema output.
    f.world.local->models = {AITesting::model(ModelRef(ProviderKind::mlx, "small"),
                                              {HalyxCore::Capability::text, HalyxCore::Capability::tools,
                                               HalyxCore::Capability::structuredOutput})};
    EXPECT_EQ(capability("tools"), "supported");
    EXPECT_EQ(capability("structured_output"), "supported");
}

TEST(AIRoutes, ChatBodiesAreCheckedInOrderWithTheirPaths) {
    AIFixture f;
    struct Case {
        std::string body, path, text;
    };
    // Some bodies hold several errors, and the expected one shows the order of the checks. With
    // "zeta", "alpha" and empty messages the answer names $.alpha: unknown members come before
    // missing content, and alpha is named although zeta is written first. A bad model is reported
    // before empty messages, and in a context entry the missing range is reported before the
    // unknown "extra". Most bodies name no model, so these checks also come before a model is
    // chosen.
    const std::vector<Case> cases{
        {"[1]", "$", "the request body must be a JSON object"},
        {R"({"zeta":1,"alpha":2,"messages":[]})", "$.alpha", "is not a known property (known: context, costBudgetUSD, "
                                                             "disclosure, maxOutputTokens, messages, model, seed, stop, stream, "
                                                             "system, temperature, topP)"},
        {R"({"model":"mlx|small","messages":[]})", "$.model", "must be a model id as listed by /v1/ai/models (provider|endpoint|model)"},
        {R"({"model":{"provider":"nope","model":"x"}})", "$.model", "must be a model id, or an object with \u201Cprovider\u201D and \u201Cmodel\u201D"},
        {R"({"messages":null})", "$.messages", "is required (a non-empty array)"},
        {R"({"messages":[{"role":"system","content":"x"}]})", "$.messages[0].role", "must be \u201Cuser\u201D or \u201Cassistant\u201D"},
        {R"({"messages":[{"role":"user"}]})", "$.messages[0].content", "is required (a string)"},
        {R"({"messages":[{"role":"user","content":"x"}],"stream":"yes"})", "$.stream", "must be a boolean"},
        {R"({"messages":[{"role":"user","content":"x"}],"topP":"1"})", "$.topP", "must be a number"},
        {R"({"messages":[{"role":"user","content":"x"}],"maxOutputTokens":0})", "$.maxOutputTokens", "must be an integer \u2265 1"},
        {R"({"messages":[{"role":"user","content":"x"}],"maxOutputTokens":1.5})", "$.maxOutputTokens", "must be an integer \u2265 1"},
        {R"({"messages":[{"role":"user","content":"x"}],"stop":["a",1]})", "$.stop", "must be an array of strings"},
        {R"({"messages":[{"role":"user","content":"x"}],"context":[{"extra":1}]})", "$.context[0].range",
         "is required (a range such as Sheet1!A1:C10)"},
        {R"({"messages":[{"role":"user","content":"x"}],"context":[{"range":"A1","sheet":"x"}]})", "$.context[0].sheet",
         "is not a known property (known: diduz for the sheet, formulas, range, workbook)"},
        {R"({"messages":[{"role":"user","content":"x"}],"disclosure":[]})", "$.disclosure", "must be an object"},
    };
    // The path appears twice in an error, as the prefix of the message and alone in details.path,
    // so that clients need not parse the text. Both are compared with the same expected value.
    for (const auto& c : cases) {
        auto r = f.chat(c.body);
        ASSERT_EQ(r->status, 400) << c.body << " " << r->body;
        EXPECT_EQ(error(*r)["message"]->stringValue(), c.path + ": " + c.text) << c.body;
        EXPECT_EQ((*error(*r)["details"])["path"]->stringValue(), c.path) << c.body;
    }
    // Accepted forms: an empty endpoint part, null members, seed 0, a whole number written as 256.0.
    auto ok = f.chat(R"({"model":"mlx||small","messages":[{"role":"user","content":"x"}],"system":null,"seed":0,"maxOutputTokens":256.0})");
    EXPECT_EQ(ok->status, 200) << ok->body;
    // The same body without a model is well formed, but the fixture's settings have no default
    // model to fall back on, so it fails with its own code instead of a path error.
    auto none = f.chat(R"({"messages":[{"role":"user","content":"x"}]})");
    EXPECT_EQ(none->status, 400);
    EXPECT_EQ(error(*none)["code"]->stringValue(), "ai_no_model");
}

TEST(AIRoutes, ALocalTurnAnswersJSONWithTheWorkbookRangesInItsPromptAndNoDisclosure) {
    AIFixture f;
    auto r = f.chat(R"({"model":"mlx||small","system":"Be brief.","messages":[{"role":"user","content":"Sum?"}],)" +
                    f.context() + "}");
    ASSERT_EQ(r->status, 200) << r->body;
    const auto answer = result(*r);
    EXPECT_EQ(answer["text"]->stringValue(), "Hello");
    EXPECT_EQ(answer["stopReason"]->stringValue(), "endOfTurn");
    EXPECT_EQ(answer["model"]->stringValue(), "mlx||small");
    EXPECT_EQ(answer["local"]->boolValue(), true);
    EXPECT_EQ((*answer["usage"])["type"]->stringValue(), "usage");
    EXPECT_EQ((*answer["usage"])["input_tokens"]->intValue(), 3);
    // A reference into answer, which has to outlive it. The cell count is 4 because the empty B2
    // counts as well: it is the size of the range, not the number of filled cells.
    const auto& data = *answer["workbookData"];
    EXPECT_EQ(data["included"]->boolValue(), true);
    EXPECT_EQ(data["cells"]->intValue(), 4);
    ASSERT_EQ(f.world.local->requests.size(), 1u);
    const auto& sent = f.world.local->requests[0];
    ASSERT_TRUE(sent.system);
    // The caller's system text comes first, then a blank line and a labelled block for the range.
    // Tabs separate columns and newlines separate rows, so the tab inside B1 is turned into a
    // space to keep the row at two columns. The null in B2 leaves nothing after the tab in the
    // second row.
    EXPECT_EQ(*sent.system, "Be brief.\n\n[Workbook data: A1:B2]\n1\ttab here\ntrue\t");

    // Reading the ranges needs the caller's own workbook:read.
    EXPECT_EQ(f.chat(R"({"model":"mlx||small","messages":[{"role":"user","content":"x"}],)" + f.context() + "}",
                     {TokenScope::aiRun})->status, 403);
}

// A spent daily cloud budget refuses a cloud model's turn before anything is read or sent; on-device
// models are not counted against it.
TEST(AIRoutes, ASpentDailyBudgetRefusesCloudTurnsBeforeTheyAreSent) {
    // Declared before the fixture because the budget function captures it by reference and is
    // handed to the API, which must not outlive it.
    std::vector<std::string> checked;
    AIFixture f({}, [&](const ModelRef& model) {
        checked.push_back(model.id());
        throw std::runtime_error("Today's cloud budget is used up.");
    });
    // The turn asks for streaming and still gets a plain 422 with a JSON error, since the refusal
    // comes before the stream starts. The text of the thrown exception becomes the error message.
    auto r = f.chat(R"({"model":")" + f.cloud.id() + R"(","messages":[{"role":"user","content":"x"}],"stream":true})");
    ASSERT_EQ(r->status, 422) << r->body;
    EXPECT_EQ(error(*r)["code"]->stringValue(), "ai_budget_exceeded");
    EXPECT_EQ(error(*r)["message"]->stringValue(), "Today's cloud budget is used up.");
    EXPECT_EQ(checked, std::vector<std::string>{f.cloud.id()});
    EXPECT_TRUE(f.endpointServer.requests().empty());
    EXPECT_EQ(f.chat(R"({"model":"mlx||small","messages":[{"role":"user","content":"x"}]})")->status, 200);
    // Still one entry after the local turn, so the budget function was not called for the
    // on-device model.
    EXPECT_EQ(checked.size(), 1u);
}

TEST(AIRoutes, WorkbookDataForACloudModelNeedsAMatchingDisclosure) {
    DiduzAPIConfiguration configuration;
    // A1:B2 has four cells, one above this limit. The request names the local model, so the 413
    // shows that the cell limit holds for on-device turns too, where no disclosure is asked for.
    configuration.maxAIContextCells = 3;
    AIFixture small(configuration);
    auto over = small.chat(R"({"model":"mlx||small","messages":[{"role":"user","content":"x"}],)" + small.context() + "}");
    EXPECT_EQ(over->status, 413);
    EXPECT_EQ(error(*over)["message"]->stringValue(), "The context holds more than 3 cells: narrow the ranges.");

    AIFixture f;
    // Left without its closing brace so that each request below can either close it or append a
    // "disclosure" member first.
    const std::string ask = R"({"model":"custom|E1|m1","messages":[{"role":"user","content":"x"}],)" + f.context();
    auto required = f.chat(ask + "}");
    ASSERT_EQ(required->status, 403) << required->body;
    EXPECT_EQ(error(*required)["code"]->stringValue(), "ai_disclosure_required");
    const auto summary = *error(*required)["details"];
    EXPECT_EQ(summary["destination"]->stringValue(), "custom|E1");
    EXPECT_EQ(summary["cells"]->intValue(), 4);
    // Taken from the refusal itself, so the limits below are set exactly at and just under the
    // real size without repeating how the text is laid out.
    const auto characters = *summary["characters"]->intValue();

    struct Case {
        std::string disclosure, message;
    };
    // The first case names the provider without its endpoint, which does not match "custom|E1". In
    // the second both limits are too low and the message speaks of characters, so characters are
    // compared before cells. The third gives no character limit and fails on cells alone: 4
    // against 3.
    const std::vector<Case> mismatches{
        {R"({"acknowledged":true,"destination":"custom"})",
         "The disclosure must have \u201Cacknowledged\u201D: true and \u201Cdestination\u201D: \u201Ccustom|E1\u201D."},
        {R"({"acknowledged":true,"destination":"custom|E1","maxCharacters":)" + std::to_string(characters - 1) + R"(,"maxCells":1})",
         "The request holds " + std::to_string(characters) + " characters of workbook data; the disclosure allows " +
             std::to_string(characters - 1) + "."},
        {R"({"acknowledged":true,"destination":"custom|E1","maxCells":3})",
         "The request holds 4 cells of workbook data; the disclosure allows 3."},
    };
    for (const auto& c : mismatches) {
        auto r = f.chat(ask + R"(,"disclosure":)" + c.disclosure + "}");
        ASSERT_EQ(r->status, 403) << r->body;
        EXPECT_EQ(error(*r)["code"]->stringValue(), "ai_disclosure_mismatch");
        EXPECT_EQ(error(*r)["message"]->stringValue(), c.message);
    }
    // A limit equal to the actual size is enough, and maxCells may be left out: a disclosure
    // restricts only what it names.
    auto allowed = f.chat(ask + R"(,"disclosure":{"acknowledged":true,"destination":"custom|E1","maxCharacters":)" +
                          std::to_string(characters) + "}}");
    ASSERT_EQ(allowed->status, 200) << allowed->body;
    EXPECT_EQ(result(*allowed)["text"]->stringValue(), "Cloud answer");
    ASSERT_FALSE(f.endpointServer.requests().empty());
    EXPECT_NE(f.endpointServer.requests().back().body.find("[Workbook data: A1:B2]"), std::string::npos);

    // This request carries no workbook data, so the refusal comes from the router mode alone and
    // not from the disclosure check.
    f.world.settings->setRouterMode(DiduzAI::RouterMode::privacyFirst);
    auto forbidden = f.chat(R"({"model":"custom|E1|m1","messages":[{"role":"user","content":"x"}]})");
    ASSERT_EQ(forbidden->status, 403);
    EXPECT_EQ(error(*forbidden)["code"]->stringValue(), "ai_cloud_forbidden");
    EXPECT_EQ(error(*forbidden)["message"]->stringValue(),
              "The AI settings are in \u201CPrivacy First\u201D mode: only on-device models may be used.");
}

TEST(AIRoutes, StreamedTurnsBeginWithPreparedAndProviderErrorsMapToAIErrors) {
    AIFixture f;
    const std::string ask = R"({"model":"mlx||small","messages":[{"role":"user","content":"x"}])";
    auto streamed = f.chat(ask + R"(,"stream":true})");
    ASSERT_EQ(streamed->status, 200);
    const auto& body = streamed->body;
    // Positions in the whole body stand for the order of events: prepared has to come before the
    // first text, and the text before the completion.
    const auto prepared = body.find("event: prepared"), delta = body.find("event: text_delta"),
               done = body.find("event: message_completed");
    ASSERT_NE(prepared, std::string::npos) << body;
    EXPECT_LT(prepared, delta);
    EXPECT_LT(delta, done);
    EXPECT_EQ(body.find("id:"), std::string::npos);

    // A wait of 2.2 seconds becomes "Retry-After: 3": the header takes whole seconds, and rounding
    // down would invite the client back too early.
    f.world.local->script = {StreamEvent::messageStarted(),
                             StreamEvent::error(HalyxCore::HalyxError::rateLimited(2.2, std::string("Slow down.")))};
    auto limited = f.chat(ask + "}");
    ASSERT_EQ(limited->status, 429) << limited->body;
    EXPECT_EQ(error(*limited)["code"]->stringValue(), "ai_rate_limited");
    EXPECT_EQ(limited->header("Retry-After"), "3");
    // The same failing script, now streamed. The error arrives as an event after prepared, where
    // the JSON form above could still answer with status 429.
    auto failing = f.chat(ask + R"(,"stream":true})");
    EXPECT_LT(failing->body.find("event: prepared"), failing->body.find("event: error")) << failing->body;

    // The provider's 503 reaches the client as 502, because the failure lies upstream of this API.
    // The transient flag in the details still tells the client that trying again may help.
    f.world.local->script = {StreamEvent::messageStarted(), StreamEvent::error(HalyxCore::HalyxError::server(503))};
    auto provider = f.chat(ask + "}");
    ASSERT_EQ(provider->status, 502);
    EXPECT_EQ(error(*provider)["code"]->stringValue(), "ai_provider_error");
    EXPECT_EQ((*error(*provider)["details"])["transient"]->boolValue(), true);
}

// A provider stream that ends without saying why, or whose tool calls break the order rules, is a failed
// turn: the client gets the provider error (502 as JSON, an "error" event when streamed) and the usage
// ledger's line says the answer was malformed rather than a success or a stop.
TEST(AIRoutes, UnendedAndMalformedStreamsFailAndAreRecordedAsMalformed) {
    // Guards lines, which the test sets and the server's handler reads. Both are declared before
    // the server because its handler captures them by reference.
    std::mutex lock;
    std::vector<std::string> lines;
    HalyxTest::FakeHTTPServer server([&](const HalyxTest::RecordedRequest&, HalyxTest::Reply& reply) {
        std::lock_guard guard(lock);
        AITesting::answerSSE(reply, HalyxTest::sseBody(lines));
    });
    AIFixture f;
    // A second endpoint beside the fixture's own E1, whose fixed answer cannot be changed per
    // case.
    const auto model = f.world.endpoint(server, "E2");
    const std::string ask = R"({"model":")" + model.id() + R"(","messages":[{"role":"user","content":"x"}])";
    // The call id is the same whatever the index and name. Two chunks with index 0 and 1 therefore
    // claim to start two different calls under the one id "call_1", which breaks the order rules.
    const auto toolCall = [](int index, const std::string& name) {
        return R"({"id":"r1","choices":[{"index":0,"delta":{"tool_calls":[{"index":)" +
               std::to_string(index) + R"(,"id":"call_1","function":{"name":")" + name +
               R"(","arguments":"{}"}}]}}]})";
    };
    struct Case {
        std::vector<std::string> lines;
        std::string message;
    };
    // The first stream has text and the "[DONE]" mark but no finish_reason. The second does have a
    // finish_reason, so its repeated call id is the only thing wrong with it.
    const std::vector<Case> cases{
        {{R"({"id":"r1","model":"m1","choices":[{"index":0,"delta":{"content":"Partial"}}]})", "[DONE]"},
         "The response stream was malformed: the stream ended without completing the message"},
        {{toolCall(0, "first"), toolCall(1, "second"),
          R"({"choices":[{"index":0,"finish_reason":"tool_calls"}]})", "[DONE]"},
         "The response stream was malformed: tool call call_1 started twice"},
    };
    const auto ledgerFile = f.world.folder.path / DiduzAI::UsageLedger::fileName;
    // Runs on across cases and modes, as the ledger file is shared by all turns of this fixture:
    // two cases in two modes end at 4.
    std::size_t recorded = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        {
            // The lock is held in this inner block only. Were it still held during the chat call
            // below, the handler would wait for it and the request could not be answered.
            std::lock_guard guard(lock);
            lines = c.lines;
        }
        for (const bool streamed : {false, true}) {
            auto r = f.chat(ask + (streamed ? R"(,"stream":true})" : "}"));
            ASSERT_TRUE(r);
            if (streamed) {
                // A streamed turn has already sent its status when the fault shows, so it stays
                // 200 and the failure has to be read from the events: an error is present and
                // message_completed is absent.
                ASSERT_EQ(r->status, 200);
                EXPECT_NE(r->body.find("event: error"), std::string::npos) << r->body;
                EXPECT_NE(r->body.find(c.message), std::string::npos) << r->body;
                EXPECT_EQ(r->body.find("event: message_completed"), std::string::npos) << r->body;
            } else {
                ASSERT_EQ(r->status, 502) << r->body;
                EXPECT_EQ(error(*r)["code"]->stringValue(), "ai_provider_error");
                EXPECT_EQ(error(*r)["message"]->stringValue(), c.message);
                EXPECT_EQ((*error(*r)["details"])["title"]->stringValue(), "Unexpected response");
            }
            // One line per turn (a malformed answer is not tried again), written before the answer.
            std::ifstream in(ledgerFile);
            std::vector<nlohmann::json> records;
            for (std::string line; std::getline(in, line);)
                if (!line.empty()) records.push_back(nlohmann::json::parse(line));
            // The expected count goes up by one for each turn, so a retry that wrote a second line
            // would fail here. The check must stop the test on failure, since back() below needs
            // at least one record.
            ASSERT_EQ(records.size(), ++recorded);
            EXPECT_EQ(records.back()["stopReason"], "error");
            EXPECT_EQ(records.back()["errorCategory"], "Unexpected response");
        }
    }
}
