// The request explorer's builder: URL path and query from the typed values, the body as sent, the command
// input a request amounts to, and the curl, Python and JavaScript calls written from it.

#include <gtest/gtest.h>

#include "DiduzAPIHost/APIRequestBuilder.hpp"

using namespace DiduzAPIHost;
using DiduzAutomationServer::CommandBinding;
using DiduzAutomationServer::NativeRoute;
using DiduzAutomationServer::RouteSpec;
using DiduzAutomationServer::RouteTable;
using DiduzAutomationServer::ScalarKind;
using DiduzCommands::JSONValue;
namespace B = APIRequestBuilder;

namespace {

// Built on first use and held by a static, so the reference stays valid for all tests.
const DiduzCommands::DiduzCommandRegistry& registry() {
    static auto r = DiduzCommands::DiduzCommandRegistry::standard();
    return *r;
}

// Finds a command or native route by its signature, such as "GET
// /v1/workbooks/{id}/ranges/{address}". The table is static because the result refers into it. An
// unknown signature throws, which fails the calling test with the name in the message.
const RouteSpec& route(const std::string& signature) {
    static RouteTable table(registry(), DiduzAutomationServer::RouteFeatures::none);
    for (const auto& r : table.routes()) {
        if (r.signature() == signature) return r;
    }
    throw std::runtime_error("no route " + signature);
}

// A route with no command behind it. The path is free to choose and need not be in the route
// table, so URL building can be tested apart from any command.
RouteSpec native(const std::string& method, const std::string& path) {
    return {AutomationHTTP::HTTPMethod(method), path, NativeRoute::health, {}, "", "", "", ""};
}

// Holds only what a user typed. The name and the route text stay empty because prepare() is given
// the route separately.
ExplorerRequest typed(std::map<std::string, std::string> path, std::map<std::string, std::string> query = {},
                      std::string body = "", bool preview = false) {
    return {Platform::Uuid::random(), "", "", std::move(path), std::move(query), std::move(body), preview, {}};
}

// Returns the error so that callers can compare its message and path. If nothing is thrown, the
// test is marked as failed and an empty error is returned, so the caller's comparison still has a
// value to work on.
RequestBuildError failure(const RouteSpec& r, const ExplorerRequest& e) {
    try {
        B::prepare(r, e, registry(), 47821);
    } catch (const RequestBuildError& error) {
        return error;
    }
    ADD_FAILURE() << "prepared without error";
    return {"", std::nullopt};
}

}  // namespace

TEST(RequestBuilder, PathValuesAreTrimmedAndEncodedAsOneSegment) {
    const auto save = native("POST", "/v1/workbooks/{id}/save");
    // Trimming comes first, then encoding: "  Book 1  " loses its outer spaces and the inner one
    // becomes %20. A slash is encoded, or it would start a new segment. Text outside ASCII is
    // encoded byte by byte, so the two UTF-8 bytes here give two escapes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Book 1  ", "/v1/workbooks/Book%201/save"},
        {"a/b?c#d", "/v1/workbooks/a%2Fb%3Fc%23d/save"},
        {"\xC3\xA9", "/v1/workbooks/%C3%A9/save"},
        {"-_~!$'()*,:@", "/v1/workbooks/-_~!$'()*,:@/save"},
        // Dot segments would be removed by HTTP clients; encoded, they reach the server, which refuses them.
        {"..", "/v1/workbooks/%2E%2E/save"},
        {"v1.2", "/v1/workbooks/v1%2E2/save"},
    };
    for (const auto& [value, path] : cases) {
        EXPECT_EQ(B::prepare(save, typed({{"id", value}}), registry(), 47821).url, "http://127.0.0.1:47821" + path) << value;
    }
    // White space alone is trimmed to nothing and counts as missing. The path "$path.id" tells the
    // explorer which field to mark.
    EXPECT_EQ(failure(save, typed({{"id", " \t "}})), RequestBuildError("The path parameter {id} has no value.", "$path.id"));
    EXPECT_EQ(failure(save, typed({})).path, "$path.id");
}

TEST(RequestBuilder, QueryItemsAreSortedAndCommandRoutesSendOnlyDeclaredNames) {
    // The same typed values serve two routes. On the native one the empty c is left out, and the
    // id and address are ignored because its path has no such placeholders. The plus sign becomes
    // %2B, since many servers read a bare + in a query as a space.
    const auto e = typed({{"id", "wb_1"}, {"address", "A1:B2"}}, {{"b", "2"}, {"a", "1 &+"}, {"c", ""}}, "", true);
    EXPECT_EQ(B::prepare(native("GET", "/v1/x"), e, registry(), 1).url, "http://127.0.0.1:1/v1/x?a=1%20%26%2B&b=2&preview=true");
    // A native route passes a typed "preview" like any other value, before the flag's own.
    auto p = typed({}, {{"preview", "false"}}, "", true);
    EXPECT_EQ(B::prepare(native("GET", "/v1/x"), p, registry(), 1).url, "http://127.0.0.1:1/v1/x?preview=false&preview=true");
    const auto& read = route("GET /v1/workbooks/{id}/ranges/{address}");
    // This route is bound to a command that does not declare a, b or c, so they are dropped. Only
    // the preview flag reaches the query.
    const auto prepared = B::prepare(read, e, registry(), 1);
    EXPECT_EQ(prepared.url, "http://127.0.0.1:1/v1/workbooks/wb_1/ranges/A1:B2?preview=true");
    EXPECT_FALSE(prepared.body);
    // Content-Type is absent because there is no body for it to describe.
    EXPECT_EQ(prepared.headers, (std::map<std::string, std::string>{{"Accept", "application/json"}}));
}

TEST(RequestBuilder, TheBodyIsACompactObjectOnlyForMethodsThatTakeOne) {
    const auto post = native("POST", "/v1/x");
    // The broken text does no harm here: for a GET the body is not parsed at all, so nothing is
    // thrown.
    EXPECT_FALSE(B::prepare(native("GET", "/v1/x"), typed({}, {}, "{oops"), registry(), 1).body);
    EXPECT_FALSE(B::prepare(post, typed({}, {}, "  \n "), registry(), 1).body);
    // Valid JSON of the wrong kind and text that does not parse get different messages; both point
    // at "$", the body as a whole.
    EXPECT_EQ(failure(post, typed({}, {}, "[1]")), RequestBuildError("The body must be a JSON object.", "$"));
    EXPECT_EQ(failure(post, typed({}, {}, "{")), RequestBuildError("The body is not valid JSON.", "$"));
    // Brackets nested 600 deep are well formed, yet they get the message for invalid JSON and not
    // the one for a non-object. The parser gives up on the depth before the kind of value is
    // looked at.
    EXPECT_EQ(failure(post, typed({}, {}, std::string(600, '[') + std::string(600, ']'))).message,
              "The body is not valid JSON.");
    // The body is parsed and written again: the white space goes, the keys are sorted, the string
    // "2" stays a string and the slash is not escaped.
    const auto p = B::prepare(post, typed({}, {}, "\n {\"b\": \"2\", \"a\": \"x/y\"} "), registry(), 1);
    EXPECT_EQ(p.body, R"({"a":"x/y","b":"2"})");
    EXPECT_EQ(p.headers.at("Content-Type"), "application/json");
    EXPECT_FALSE(p.command);
}

TEST(RequestBuilder, ACommandRouteAlsoGivesTheCommandInputTheRequestAmountsTo) {
    // A sheet is named by its number or its name; "name:" makes digits a name.
    const auto& rename = route("PATCH /v1/workbooks/{id}/sheets/{diduzId}");
    const auto* binding = rename.binding();
    ASSERT_TRUE(binding);
    // The binding lists path parameters in the order of the placeholders, so 0 is the workbook and
    // 1 the sheet. Each has the name of the command input member it fills, which need not be the
    // placeholder's name.
    const auto& sheet = binding->path.at(1);
    ASSERT_EQ(sheet.kind, ScalarKind::stringOrInteger);
    // The body sets the sheet member too, to a different value. In the command input the value
    // from the URL must win over it.
    const std::string body = R"({"name":"New",")" + sheet.member + R"(":"from body"})";
    const std::vector<std::pair<std::string, JSONValue>> sheets = {
        {"3", JSONValue(3)}, {"name:3", JSONValue("3")}, {"Book1", JSONValue("Book1")}};
    for (const auto& [value, expected] : sheets) {
        const auto p = B::prepare(rename, typed({{"id", " wb_1 "}, {"diduzId", value}}, {}, body), registry(), 1);
        EXPECT_EQ(p.command, "diduz.rename");
        ASSERT_TRUE(p.commandInput);
        EXPECT_EQ((*p.commandInput)[sheet.member], expected) << value;
        // The URL carries the trimmed value, the input the value as typed; the body sent keeps the user's member.
        EXPECT_EQ((*p.commandInput)[binding->path.at(0).member], JSONValue(" wb_1 "));
        EXPECT_NE(p.url.find("/workbooks/wb_1/sheets/"), std::string::npos);
        EXPECT_NE(p.body->find("from body"), std::string::npos);
    }

    const auto& write = route("PUT /v1/workbooks/{id}/ranges/{address}");
    // A string where the command expects other values. The command input is checked while the
    // request is being prepared, so the error comes before anything is sent and names the member
    // at fault.
    const auto broken = failure(write, typed({{"id", "3"}, {"address", "A1"}}, {}, R"({"values":"x"})"));
    EXPECT_EQ(broken.path, "$.values");
    EXPECT_TRUE(broken.message.starts_with("$.values: ")) << broken.message;

    // A copy, because the route itself belongs to the table shared by all tests.
    RouteSpec unregistered = write;
    std::get<CommandBinding>(unregistered.action).command = "no.such.command";
    // A command the registry does not know is no error: the request is still prepared, only
    // without a command or its input.
    const auto p = B::prepare(unregistered, typed({{"id", "3"}, {"address", "A1"}}), registry(), 1);
    EXPECT_FALSE(p.command);
    EXPECT_FALSE(p.commandInput);
}

TEST(RequestBuilder, ScalarsFollowTheAPIsReadingOfURLText) {
    struct Case {
        std::string text;
        ScalarKind kind;
        std::optional<JSONValue> value;  // none: refused
    };
    // No trimming is done here, so " true" is refused. Twenty nines do not fit a 64-bit integer,
    // and 1e999 is beyond the range of a double. For a stringOrInteger, digits alone make a
    // number, so "007" is 7, while "-7" stays a name.
    const std::vector<Case> cases = {
        {"TRUE", ScalarKind::boolean, JSONValue(true)},  {"0", ScalarKind::boolean, JSONValue(false)},
        {"False", ScalarKind::boolean, JSONValue(false)}, {"yes", ScalarKind::boolean, std::nullopt},
        {" true", ScalarKind::boolean, std::nullopt},      {"", ScalarKind::boolean, std::nullopt},
        {"-12", ScalarKind::integer, JSONValue(-12)},      {"3.5", ScalarKind::integer, std::nullopt},
        {"99999999999999999999", ScalarKind::integer, std::nullopt},
        {"1e3", ScalarKind::number, JSONValue(1000.0)},   {"inf", ScalarKind::number, std::nullopt},
        {"1e999", ScalarKind::number, std::nullopt},       {"", ScalarKind::string, JSONValue("")},
        {"007", ScalarKind::stringOrInteger, JSONValue(7)}, {"-7", ScalarKind::stringOrInteger, JSONValue("-7")},
        {"name:", ScalarKind::stringOrInteger, JSONValue("")},
    };
    for (const auto& c : cases) {
        if (c.value) {
            EXPECT_EQ(B::scalar(c.text, c.kind, "$query.x"), *c.value) << c.text;
            continue;
        }
        // The error carries the path handed in, and its message ends with the refused text in
        // curly quotes.
        try {
            B::scalar(c.text, c.kind, "$query.x");
            ADD_FAILURE() << c.text << " accepted";
        } catch (const RequestBuildError& e) {
            EXPECT_EQ(e.path, "$query.x");
            EXPECT_TRUE(e.message.starts_with("$query.x: must be ")) << e.message;
            EXPECT_TRUE(e.message.ends_with("\u201C" + c.text + "\u201D")) << e.message;
        }
    }
}

TEST(RequestBuilder, SnippetsQuoteWhatTheyEmbed) {
    // Filled in by hand, so the snippet writers are tested without prepare(). The Accept header is
    // set here but does not appear in the curl text below.
    PreparedRequest get{AutomationHTTP::HTTPMethod::get, "http://127.0.0.1:47821/v1/workbooks", {{"Accept", "application/json"}},
                        std::nullopt, std::nullopt, std::nullopt, false};
    // Without a token the snippet reads it from an environment variable, inside double quotes so
    // that the shell expands it. The --path-as-is option stops curl from removing dot segments.
    EXPECT_EQ(B::curl(get),
              "curl -sS --path-as-is -X GET 'http://127.0.0.1:47821/v1/workbooks' \\\n"
              "  -H \"Authorization: Bearer $ZELK_DIDUZ_TOKEN\"");
    EXPECT_NE(B::python(get).find("token = os.environ[\"ZELK_DIDUZ_TOKEN\"]\n"), std::string::npos);
    EXPECT_TRUE(B::javascript(get).starts_with("const token = process.env.ZELK_DIDUZ_TOKEN;\n"));

    const auto post = B::prepare(native("POST", "/v1/it's"), typed({}, {}, R"({"b":"2","a":"it's x/y"})"), registry(), 47821);
    // A single-quoted shell string cannot contain an apostrophe, so each one becomes '\'': close
    // the string, add an escaped apostrophe, open it again. This applies to the URL and to the
    // body.
    EXPECT_EQ(B::curl(post, "zv_abc"),
              "curl -sS --path-as-is -X POST 'http://127.0.0.1:47821/v1/it'\\''s' \\\n"
              "  -H \"Authorization: Bearer zv_abc\" \\\n"
              "  -H 'Content-Type: application/json' \\\n"
              "  -d '{\"a\":\"it'\\''s x/y\",\"b\":\"2\"}'");
    // A token the shell would expand is not put between double quotes.
    EXPECT_NE(B::curl(get, "a\"$(id)").find("-H 'Authorization: Bearer a\"$(id)'"), std::string::npos);
    const auto py = B::python(post, "a\"b\\c");
    EXPECT_NE(py.find("token = \"a\\\"b\\\\c\"\n"), std::string::npos) << py;
    EXPECT_NE(py.find("body = json.loads(r'''{\n"), std::string::npos) << py;
    EXPECT_NE(py.find("\"it\\u0027s x/y\""), std::string::npos) << "an apostrophe would close the raw string: " << py;
    EXPECT_NE(py.find("    data=json.dumps(body).encode(),\n"), std::string::npos);
    const auto js = B::javascript(post, "a\"b");
    EXPECT_TRUE(js.starts_with("const token = \"a\\\"b\";\n")) << js;
    EXPECT_NE(js.find("  headers: { Authorization: `Bearer ${token}`, \"Content-Type\": \"application/json\" },\n"),
              std::string::npos);
    // JSON text can stand as a JavaScript object literal, so here the body is written as code and
    // not as a quoted string.
    EXPECT_NE(js.find("  body: JSON.stringify({\n    \"a\""), std::string::npos) << js;
}
