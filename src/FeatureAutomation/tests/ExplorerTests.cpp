// The request explorer's model against the real API service on 127.0.0.1:0: choosing a route fills the
// window's workbook in, the body form turns into JSON and back, hostile path values stay one segment,
// HTTP and in-process sends give answers of one shape, a late answer never lands in another request,
// snippets run (curl against the server) or parse (Python, JavaScript), and saved requests round-trip.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "DiduzAPIHost/tests/ServiceFixture.hpp"
#include "DiduzHost/tests/FakeSession.hpp"
#include "FeatureAutomation/Docs/DocsModel.hpp"
#include "FeatureAutomation/Explorer/EndpointGroups.hpp"
#include "FeatureAutomation/Explorer/ExplorerModel.hpp"

namespace {

using namespace FeatureAutomation;
using namespace ServiceFixture;
using DiduzCommands::CommandSchema;
using DiduzCommands::JSONValue;
using P = CommandSchema::Property;

// Drives one explorer model against a running API service and a registered fake window. A test
// chooses a route by its signature, edits the model's request, form or raw text, sends, and then
// runs the app's queue until the answer has come in. SetUp registers the window first, because
// choosing a route needs its workbook id, and makes the model last on the app's queue. Tests that
// send must run that queue, since no other thread does it for them. Form fields, response text and
// schema examples are checked without a service.
struct Explorer : ::testing::Test {
    App app;
    std::shared_ptr<FakeSessions::FakeSession> window = std::make_shared<FakeSessions::FakeSession>();
    DiduzCommands::WorkbookID workbook;
    std::shared_ptr<ExplorerModel> model;

    void SetUp() override {
        workbook = app.center->registerSession(window, DiduzHost::DocumentHooks::detached("Book", window))->id();
        app.build();
        app.await(app.service->bootstrap());
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so no
        // test goes on to talk to a service that did not start.
        ASSERT_TRUE(app.service->status().isRunning());
        model = std::make_shared<ExplorerModel>(app.queue);
    }
    // Runs before the fixture's members are destroyed, so the service stops while the window, and
    // a model the test has not reset, still exist.
    void TearDown() override { app.service->shutdown(); }

    const ExplorerModel::Route& route(const std::string& signature) {
        const auto* r = model->route(*app.service, signature);
        EXPECT_NE(r, nullptr) << signature;
        return *r;
    }
    // The workbook id is passed for whichever route is chosen; select decides where it belongs in
    // the path values.
    void choose(const std::string& signature) { model->select(route(signature), *app.service, workbook); }
    // Runs the queue in 5 ms slices because the answer is delivered through it; sleeping instead
    // would leave the model sending. The 15 s deadline turns a lost answer into a failure rather
    // than a hang. The ASSERT leaves this helper alone, so the calling test continues and checks
    // the response itself.
    void waitForAnswer() {
        const auto until = steady_clock::now() + 15s;
        while (model->sending.get() && steady_clock::now() < until) app.queue.runFor(5ms);
        ASSERT_FALSE(model->sending.get());
    }
};

TEST_F(Explorer, ChoosingARouteFillsTheWindowsWorkbookWhereTheRouteTakesIt) {
    choose("PUT /v1/workbooks/{id}/ranges/{address}");
    EXPECT_EQ(model->request.get().pathValues.at("id"), workbook.rawValue);
    EXPECT_EQ(model->request.get().route, "PUT /v1/workbooks/{id}/ranges/{address}");
    EXPECT_TRUE(model->scopes.get().contains(TokenScope::workbookWrite));
    // Choosing the shown route again keeps what was typed.
    model->form.set({{"values", "[[1]]"}});
    choose("PUT /v1/workbooks/{id}/ranges/{address}");
    EXPECT_EQ(model->form.get().at("values"), "[[1]]");
    // An anonymous native route asks for no scope at all.
    for (const auto& r : app.service->api()->table().routes())
        if (r.access.anonymous) {
            EXPECT_TRUE(ExplorerModel::requiredScopes(r, *app.service).empty()) << r.signature();
            break;
        }
}

TEST_F(Explorer, BodyFormBecomesJSONAndBack) {
    choose("PUT /v1/workbooks/{id}/ranges/{address}");
    // The fields come from the chosen route's body, so a route must be selected first. A value
    // taken from the path must not be asked for a second time in the form.
    const auto fields = model->bodyFields(*app.service);
    ASSERT_FALSE(fields.empty());
    std::vector<std::string> keys;
    for (const auto& f : fields) keys.push_back(f.key);
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "address"), keys.end()) << "the path binds the address";
    EXPECT_EQ(model->body(*app.service), std::nullopt) << "a blank form sends no body";
    // A blank form gives no body when sent, yet writes "{}" as raw text, so a user who switches to
    // raw mode starts from a valid empty object.
    model->syncRawFromForm(app.service.get());
    EXPECT_EQ(model->raw.get(), "{}");
    // The value is JSON text that must be parsed into the body, not sent as a string. The ": "
    // inside its string looks like a key separator and has to come through unchanged.
    model->form.set({{"values", "[[1, \"x: y\"]]"}, {"unknown", "dropped"}});
    model->syncRawFromForm(app.service.get());
    const auto raw = JSONValue::parse(model->raw.get());
    EXPECT_EQ(raw["values"][0][1], JSONValue("x: y"));
    model->raw.set(R"({"values": [[2]], "extra": 1})");
    model->syncFormFromRaw(*app.service);
    EXPECT_EQ(model->form.get().at("values"), "[[2]]");
    // The raw text has no such key, so the sync must take stale entries out of the form and not
    // merely overwrite the ones it finds.
    EXPECT_FALSE(model->form.get().contains("unknown"));
    // Raw text that is not an object leaves the form as it was.
    model->raw.set("[1,2]");
    model->syncFormFromRaw(*app.service);
    EXPECT_EQ(model->form.get().at("values"), "[[2]]");
    // From here body() reads the raw text instead of the form, and text the user typed freely can
    // fail to parse.
    model->rawMode.set(true);
    model->raw.set("{not json");
    try {
        (void)model->body(*app.service);
        ADD_FAILURE() << "bad JSON accepted";
    } catch (const RequestBuildError& e) {
        // A syntax error belongs to no single field, so the error points at the root of the body.
        EXPECT_EQ(e.path, std::optional<std::string>("$"));
        EXPECT_EQ(e.message, "The body is not valid JSON.");
    }
    // The brackets balance, so this is valid JSON syntax 600 levels deep. The depth error must
    // surface as the same exception type as a syntax error, or callers that catch
    // RequestBuildError would miss it.
    model->raw.set(std::string(600, '[') + std::string(600, ']'));
    EXPECT_THROW((void)model->body(*app.service), RequestBuildError) << "nesting deeper than the parser allows";
    // Blank raw text means no body, just as a blank form does; it is not reported as bad JSON.
    model->raw.set("  \n ");
    EXPECT_EQ(model->body(*app.service), std::nullopt);
}

TEST(FormFields, ControlsAndConversionsFollowTheSchema) {
    const auto schema = CommandSchema::object({
        P::required("name", CommandSchema::string()),
        P::optional("count", CommandSchema::integer()),
        P::optional("flag", CommandSchema::boolean().withDefault(true)),
        P::optional("mode", CommandSchema::enumeration({"a", "b"})),
        P::optional("either", CommandSchema::oneOf({CommandSchema::string(), CommandSchema::number()})),
        P::optional("options", CommandSchema::object({P::required("x", CommandSchema::number()), P::optional("y", CommandSchema::string())})),
        P::optional("open", CommandSchema::openObject()),
        P::optional("skip", CommandSchema::string()),
    });
    // The second argument names the keys to leave out, which is how "skip" disappears from the
    // list below.
    const auto fields = FormField::fields(schema, {"skip"});
    std::vector<std::string> keys;
    for (const auto& f : fields) keys.push_back(f.key);
    // A nested object with known members is flattened into dotted keys, one field per member, and
    // has no field of its own. An open object has no known members to flatten, so it stays a
    // single field edited as JSON.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "count", "flag", "mode", "either", "options.x", "options.y", "open"}));
    EXPECT_EQ(fields[2].placeholder, "true");
    EXPECT_EQ(fields[3].control.options, (std::vector<std::string>{"a", "b"}));
    // Marking options.x as required would force the user to fill in an object that may be left out
    // altogether.
    EXPECT_FALSE(fields[5].isRequired) << "required inside an optional parent";
    EXPECT_EQ(fields[7].control.kind, FormField::Kind::json);

    // Plain strings keep their spaces and quotes, though a blank one gives no value. Enumeration
    // text is trimmed. A boolean is true just for "true", so "True" gives false. Where string and
    // number are both allowed, 42 becomes a number and quoted "42" a string.
    const struct {
        std::size_t field;
        std::string text;
        std::optional<JSONValue> value;
    } cases[] = {
        {0, " a b ", JSONValue(" a b ")},  {0, " \n ", std::nullopt},     {0, "\"42\"", JSONValue("\"42\"")},
        {1, "1e3", JSONValue(1000.0)},     {1, "-0.5", JSONValue(-0.5)}, {2, "True", JSONValue(false)},
        {2, "true", JSONValue(true)},      {3, " b ", JSONValue("b")},   {4, "42", JSONValue(42)},
        {4, "\"42\"", JSONValue("42")},    {7, "{\"k\":1}", JSONValue::object({{"k", 1}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fields[c.field].value(c.text, memberSchema(&schema, fields[c.field].key)), c.value)
            << fields[c.field].key << " " << c.text;
    // C number parsing accepts "inf", but JSON cannot express it, so it must fail like "abc". No
    // schema is passed, so the field's own control is enough to demand a number.
    for (const std::string bad : {"abc", "inf"}) {
        try {
            (void)fields[1].value(bad, nullptr);
            ADD_FAILURE() << bad;
        } catch (const RequestBuildError& e) {
            EXPECT_EQ(e.message, "$.count: must be a number");
            EXPECT_EQ(e.path, std::optional<std::string>("$.count"));
        }
    }
    EXPECT_THROW((void)fields[7].value("{", nullptr), RequestBuildError);
}

TEST_F(Explorer, HTTPAndInProcessSendsGiveAnswersOfOneShape) {
    choose("GET /v1/workbooks/{id}/ranges/{address}");
    // The edited copy keeps the workbook id that choose filled in, so the address is the one value
    // left to supply.
    auto request = model->request.get();
    request.pathValues["address"] = "A1:B2";
    model->request.set(request);
    model->send(app.service);
    model->send(app.service);  // a second press while the first is under way does nothing
    // The flag must be up before send returns. Otherwise the second press would start another
    // request and waitForAnswer would return at once.
    ASSERT_TRUE(model->sending.get());
    waitForAnswer();
    ASSERT_TRUE(model->response.get());
    // Copied out, because the second send replaces the model's response and both are compared at
    // the end.
    const auto http = *model->response.get();
    EXPECT_EQ(http.transport, DiduzAPIHost::StudioResponse::Transport::http);
    EXPECT_TRUE(http.succeeded) << http.errorMessage.value_or("");
    // With the service disabled the same send call goes through the in-process path, and nothing
    // else about the request changes.
    app.await(app.service->setEnabled(false));
    model->send(app.service);
    waitForAnswer();
    const auto local = *model->response.get();
    EXPECT_EQ(local.transport, DiduzAPIHost::StudioResponse::Transport::inProcess);
    EXPECT_TRUE(local.succeeded) << local.errorMessage.value_or("");
    ASSERT_TRUE(http.result && local.result);
    // Command and output are compared because they must not depend on the transport, which does
    // differ between the two.
    EXPECT_EQ(http.result->command, local.result->command);
    EXPECT_EQ(http.result->output, local.result->output);
}

TEST_F(Explorer, AnAnswerArrivingAfterTheUserChoseAnotherRouteIsDropped) {
    choose("GET /v1/workbooks/{id}/ranges/{address}");
    auto request = model->request.get();
    request.pathValues["address"] = "A1";
    model->request.set(request);
    model->send(app.service);
    // The queue has not run since send, so the new choice is certain to come before the first
    // answer is handled.
    choose("GET /v1/workbooks/{id}");
    waitForAnswer();
    EXPECT_EQ(model->response.get(), nullptr);
    EXPECT_EQ(model->selected.get(), std::optional<std::string>("GET /v1/workbooks/{id}"));
    // An answer to a closed window goes nowhere.
    model->send(app.service);
    // The test gives up its own reference while a request is under way. If the pending work kept a
    // strong one after finishing, the weak pointer would not expire.
    std::weak_ptr<ExplorerModel> weak = model;
    model.reset();
    // A fixed time is used because no model is left whose sending flag could be watched.
    app.queue.runFor(500ms);
    EXPECT_TRUE(weak.expired());
}

TEST_F(Explorer, HostilePathValuesStayOneSegmentAndTheCurlSnippetRuns) {
    choose("POST /v1/workbooks/{id}/sheets");
    // A sheet really named ".." is created first, so a server that took the path value for a sheet
    // name would have something to delete.
    model->raw.set(R"({"name":".."})");
    model->rawMode.set(true);
    model->send(app.service);
    waitForAnswer();
    ASSERT_TRUE(model->response.get() && model->response.get()->succeeded);
    // Counted after the sheet was added, so the final check notices a deletion.
    const auto sheets = window->workbook().sheets.size();
    choose("DELETE /v1/workbooks/{id}/sheets/{diduzId}");
    auto request = model->request.get();
    request.pathValues["diduzId"] = "..";
    model->request.set(request);
    const auto prepared = model->prepared(*app.service);
    // Left bare, ".." would let a client that resolves dot segments climb from the sheet to the
    // workbook's own path, where DELETE means something else.
    EXPECT_NE(prepared.url.find("/sheets/%2E%2E"), std::string::npos) << prepared.url;
    std::string snippet;
    // Without a token in the text, the snippet is handed over before copySnippet returns; the
    // checks below use it without running the queue.
    model->copySnippet("curl", app.service, [&](const std::string& s, bool secret) {
        snippet = s;
        EXPECT_FALSE(secret);
    });
    EXPECT_EQ(model->notice.get(),
              std::optional<std::string>("Copied. The token is the environment variable ZELK_DIDUZ_TOKEN."));
    // Curl resolves dot segments before sending unless this flag is given.
    EXPECT_NE(snippet.find("--path-as-is"), std::string::npos);
    // The snippet reads its token from the environment, so one is created here with both read and
    // write scope; a 400 is then not caused by a missing permission.
    const auto token = app.service->createToken("Snippet", {TokenScope::workbookRead, TokenScope::workbookWrite}).token;
    // The extra options print the status code after the body and keep a proxy set in the
    // environment from taking the loopback request.
    const auto out =
        app.shell("ZELK_DIDUZ_TOKEN=" + token + " " + snippet + " -w ' status=%{http_code}' --noproxy '*'");
    EXPECT_NE(out.find("status=400"), std::string::npos) << out;
    EXPECT_EQ(window->workbook().sheets.size(), sheets);
}

TEST_F(Explorer, PythonAndJavaScriptSnippetsParse) {
    choose("PUT /v1/workbooks/{id}/ranges/{address}");
    auto request = model->request.get();
    request.pathValues["address"] = "A1";
    model->request.set(request);
    // This cell value mixes double quotes, a triple single quote, a backtick and ${x}, which would
    // end a Python string or start a substitution in a JavaScript template if the snippet did not
    // escape them.
    model->form.set({{"values", R"([["it's \"quoted\" ''' `${x}`"]])"}});
    for (const std::string language : {"python", "javascript"}) {
        std::string snippet;
        model->copySnippet(language, app.service, [&](const std::string& s, bool) { snippet = s; });
        const auto file = app.home.path / (language + ".txt");
        // The temporary stream is closed at the end of the statement, so the whole snippet is on
        // disk before the checker opens the file.
        std::ofstream(file) << snippet;
        // Both commands parse the snippet without running it. The .mjs copy makes Node read it as
        // an ES module, where await is allowed at top level.
        const std::string check = language == "python"
                                      ? "/usr/bin/python3 -c 'import ast,sys; ast.parse(open(sys.argv[1]).read())' " + file.string()
                                      : "cp " + file.string() + " " + file.string() + ".mjs && node --check " + file.string() + ".mjs";
        EXPECT_EQ(std::system((check + " 2>&1").c_str()), 0) << snippet;
    }
    // With the studio token the snippet is a secret and says so.
    model->includeToken.set(true);
    bool secret = false;
    model->copySnippet("curl", app.service, [&](const std::string&, bool s) { secret = s; });
    // Unlike the plain snippet, this one may arrive later through the queue, so the test runs the
    // queue until the callback reports a secret.
    const auto until = steady_clock::now() + 10s;
    while (!secret && steady_clock::now() < until) app.queue.runFor(5ms);
    EXPECT_TRUE(secret);
    EXPECT_EQ(model->notice.get(), std::optional<std::string>("Copied with the Studio token: treat the clipboard as a secret."));
}

TEST_F(Explorer, SavedRequestsRoundTripAndAVanishedRouteOnlySaysSo) {
    choose("PUT /v1/workbooks/{id}/ranges/{address}");
    model->form.set({{"values", "[[3]]"}});
    // The name is trimmed when saved, so this entry and the next end up with equal names. Both are
    // kept: saving neither replaces nor refuses a duplicate.
    model->saveName.set("  Write three \t");
    model->save(*app.service);
    model->saveName.set("Write three");
    model->save(*app.service);
    ASSERT_EQ(model->saved.get().size(), 2u);
    EXPECT_EQ(model->saved.get()[0].name, "Write three");
    // A name that is blank after trimming saves nothing.
    model->saveName.set("   ");
    model->save(*app.service);
    EXPECT_EQ(model->saved.get().size(), 2u);

    // Moves to another route first, so that load has to bring back the selection and not just the
    // values.
    choose("GET /v1/workbooks/{id}");
    model->load(model->saved.get()[1], *app.service);
    EXPECT_EQ(model->selected.get(), std::optional<std::string>("PUT /v1/workbooks/{id}/ranges/{address}"));
    // A loaded request opens in raw mode, yet the form is filled too, so switching back loses
    // nothing.
    EXPECT_TRUE(model->rawMode.get());
    EXPECT_EQ(model->form.get().at("values"), "[[3]]");
    auto gone = model->saved.get()[0];
    gone.route = "PUT /v1/nothing";
    // Taken before the load to show that a missing route leaves the current request untouched and
    // changes the notice alone.
    const auto before = model->request.get();
    model->load(gone, *app.service);
    EXPECT_EQ(model->notice.get(), std::optional<std::string>("This saved request uses an endpoint that no longer exists."));
    EXPECT_EQ(model->request.get(), before);
}

TEST(ResponseText, ShowsIndentedJSONAndCopiesTheBytesReceived) {
    DiduzAPIHost::StudioResponse r;
    // The text value contains a quote, a spaced colon and another quote, which a formatter working
    // on characters instead of parsed JSON could mistake for a separator.
    r.body = R"({"text":"a \" : \" b","n":1})";
    r.json = JSONValue::parse(*r.body);
    const auto shown = responseText(r);
    EXPECT_NE(shown.find(R"("text": "a \" : \" b")"), std::string::npos) << shown;
    EXPECT_EQ(responseCopy(r), *r.body);
}

TEST_F(Explorer, DocumentationFollowsTheLiveTableAndExportsTheServedOpenAPIDocument) {
    const auto& routes = app.service->api()->table().routes();
    std::size_t listed = 0;
    // An empty search filters nothing out, so a route that was dropped, or listed under two
    // groups, would shift the total.
    for (const auto& g : endpointGroups(routes, "")) listed += g.routes.size();
    EXPECT_EQ(listed, routes.size());
    // Comparing addresses shows that the lookup returns the table's own entry and not a copy.
    for (const auto& r : routes) EXPECT_EQ(DocsModel::route(app.service->api()->table(), r.signature()), &r);
    EXPECT_EQ(DocsModel::route(app.service->api()->table(), "overview"), nullptr);
    // The search ignores case and surrounding blanks, and it finds a route by the command bound to
    // it.
    const auto writes = endpointGroups(routes, "  RANGE.WRITE\t");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0].routes[0]->binding()->command, "range.write");

    DocsModel docs;
    const auto file = app.home.path / "zelk-sheet-openapi.json";
    docs.exportOpenAPI(*app.service->api(), file);
    EXPECT_EQ(docs.notice.get(), std::optional<std::string>("Exported to zelk-sheet-openapi.json."));
    const auto token = app.service->createToken("Docs", {TokenScope::workbookRead}).token;
    const auto served = app.shell("curl -sS --noproxy '*' -H 'Authorization: Bearer " + token + "' http://127.0.0.1:" +
                                  std::to_string(app.service->status().port) + "/v1/openapi.json");
    // Parsed values are compared, so differences in indentation between the file and the served
    // text do not matter.
    EXPECT_EQ(JSONValue::parse(read(file)), JSONValue::parse(served));
    // The export does not create the missing folder, and it reports the failure through the notice
    // instead of throwing.
    docs.exportOpenAPI(*app.service->api(), app.home.path / "missing" / "x.json");
    EXPECT_TRUE(docs.notice.get()->starts_with("The OpenAPI document could not be saved")) << *docs.notice.get();

    // Every command route's example request prepares: the docs never show an example that fails.
    for (const auto& r : routes) {
        const auto id = r.commandID();
        // A route without a command id gives a null command. Its example is still built, which
        // shows that a null descriptor is accepted, but it is not prepared.
        const auto command = id ? app.center->registry()->command(*id) : nullptr;
        const auto example = DocsExamples::request(r, command ? &command->descriptor() : nullptr);
        if (!command) continue;
        try {
            (void)DiduzAPIHost::APIRequestBuilder::prepare(r, example, *app.center->registry(), 47821);
        } catch (const RequestBuildError& e) {
            ADD_FAILURE() << r.signature() << ": " << e.message;
        }
    }
}

TEST(DocsModel, MemberRowsAndExamplesComeFromTheSchema) {
    const auto inner = [](CommandSchema leaf) {
        return CommandSchema::object({P::optional("d", std::move(leaf))});
    };
    const auto schema = CommandSchema::object({
        P::required("sheet", CommandSchema::string()),
        P::optional("options", CommandSchema::object({P::optional("header", CommandSchema::boolean("Treat the first row as headers").withDefault(true))})),
        P::optional("rows", CommandSchema::array(CommandSchema::object({P::required("id", CommandSchema::integer())}))),
        P::optional("deep", inner(inner(inner(inner(CommandSchema::string()))))),
    });
    std::vector<std::string> names;
    for (const auto& r : SchemaRow::rows(schema.properties)) names.push_back(r.name);
    // Array items appear as "[]" in the name. The schema nests "deep" one level further than
    // listed: rows stop after four name parts, so deep.d.d.d.d is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"sheet", "options", "options.header", "rows", "rows[].id", "deep", "deep.d",
                                               "deep.d.d", "deep.d.d.d"}));
    EXPECT_EQ(SchemaRow::rows(schema.properties)[2].summary, "Treat the first row as headers Default: true.");
    // An explicit example wins over a default, and an enumeration gives its first option.
    // Otherwise a known name such as "address" picks a typical value, while "Range" with a capital
    // is not known and returns itself. Number arrays count up from 1, nested ones as two rows of
    // two. An array without an item schema, or an object with no required member, stays empty.
    const struct {
        CommandSchema schema;
        std::string name;
        JSONValue example;
    } cases[] = {
        {CommandSchema::string().example("x").withDefault("y"), "range", JSONValue("x")},
        {CommandSchema::enumeration({"asc", "desc"}), "range", JSONValue("asc")},
        {CommandSchema::string(), "Range", JSONValue("Range")},
        {CommandSchema::string(), "address", JSONValue("A1:B10")},
        {CommandSchema::string(), "path", JSONValue("/home/me/Documents/data.csv")},
        {CommandSchema::array(CommandSchema::number()), "values", JSONValue::array({1})},
        {CommandSchema::array(CommandSchema::array(CommandSchema::number())), "values",
         JSONValue::array({JSONValue::array({1, 2}), JSONValue::array({3, 4})})},
        {CommandSchema::array(std::nullopt), "values", JSONValue::array()},
        {CommandSchema::object({P::optional("a", CommandSchema::string())}), "o", JSONValue(JSONValue::Object{})},
    };
    for (const auto& c : cases) EXPECT_EQ(DocsExamples::value(c.schema, c.name), c.example) << c.name;
}

}  // namespace
