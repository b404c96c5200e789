// Discovery, the command catalogue, the OpenAPI document (validated as OpenAPI 3.1 by the pinned
// validator) and the administrative routes.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "APIFixture.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzAutomationServer;
using namespace DiduzAutomationServer::Testing;

namespace {

// Each test starts its own APIFixture, mints tokens with chosen scopes through f.token, sends
// requests through f.send and checks status codes and bodies. The helper here unwraps the "result"
// member of the success envelope, so it fits only answers that carry one. The OpenAPI test also
// writes the served document to disk and hands it to a Node script. The admin test is one long
// sequence: the token it creates is used, rotated and deleted in turn, and its last check depends
// on which request came just before.
HTTPJSON result(const Response& r) { return *APIFixture::json(r)["result"]; }

// Climbs four levels, so the fixtures directory must sit exactly four below the root: /r/a/b/c/d
// gives /r. A trailing slash in the macro would use up one of the steps.
std::filesystem::path repositoryRoot() {
    return std::filesystem::path(ZELK_TEST_FIXTURES).parent_path().parent_path().parent_path().parent_path();
}

}  // namespace

TEST(Discovery, HealthCapabilitiesApplicationAndCommands) {
    APIFixture f;
    auto health = f.send("GET", "/v1/health", "");
    ASSERT_EQ(health->status, 200);
    EXPECT_EQ(result(*health).text(), R"({"status":"ok"})");
    const auto reader = f.token({TokenScope::workbookRead});
    EXPECT_EQ(f.send("GET", "/v1/capabilities", "")->status, 401);
    const auto caps = result(*f.send("GET", "/v1/capabilities", reader));
    // "granted" reflects the calling token, while "all" lists every scope the server knows. A new
    // scope changes the 11 here and the list spelled out in the admin test's "is not a scope"
    // message.
    EXPECT_EQ((*caps["scopes"])["granted"]->text(), R"(["workbook:read"])");
    EXPECT_EQ((*caps["scopes"])["all"]->arrayValue()->size(), 11u);
    // Compared with the live table, so adding a route needs no change here.
    EXPECT_EQ(*(*caps["api"])["routes"], HTTPJSON(static_cast<std::int64_t>(f.api->table().routes().size())));
    EXPECT_EQ(*(*caps["limits"])["commandTimeoutSeconds"], HTTPJSON(120));
    EXPECT_EQ(*(*caps["features"])["ai"], HTTPJSON(false));
    const auto app = result(*f.send("GET", "/v1/application", reader));
    EXPECT_EQ(*app["openWorkbooks"], HTTPJSON(1));
    EXPECT_TRUE(app["bundleIdentifier"]->isNull());

    const auto command = result(*f.send("GET", "/v1/commands/range.write", reader));
    // The text comparison also fixes the order: the command's dedicated routes first, then the
    // generic POST /v1/commands route.
    EXPECT_EQ((*command["routes"]).text(),
              R"([{"method":"PUT","path":"/v1/workbooks/{id}/ranges/{address}"},{"method":"POST","path":"/v1/workbooks/{id}/ranges/batch"},{"method":"POST","path":"/v1/commands/range.write"}])");
    EXPECT_EQ(f.send("GET", "/v1/commands/no.such", reader)->status, 404);
    auto run = f.send("POST", "/v1/commands/workbook.list?foo=1", reader, "");
    EXPECT_NE(run->body.find("$query.foo: is not a known query parameter (known: async, expectedRevision, preview)"),
              std::string::npos);
}

TEST(OpenAPI, TheDocumentValidatesAndListsExactlyTheServedRoutes) {
    APIFixture f;
    auto r = f.send("GET", "/v1/openapi.json", f.token({TokenScope::workbookRead}));
    ASSERT_EQ(r->status, 200);
    const auto doc = APIFixture::json(*r);
    EXPECT_FALSE(doc["ok"]);  // the bare document, no envelope
    EXPECT_EQ(*doc["openapi"], HTTPJSON("3.1.0"));
    // Both sets hold entries such as "get /v1/health". Document keys are lower case, hence
    // asciiLower on the served side, and comparing whole sets catches a missing route as well as
    // an extra one.
    std::set<std::string> documented, served;
    for (const auto& [path, item] : *doc["paths"]->objectValue()) {
        // Every key under a path counts as a method, so a member shared by the whole path, such as
        // "parameters", would show up as a route nobody serves.
        for (const auto& [method, op] : *item.objectValue()) documented.insert(method + " " + path);
    }
    for (const auto& route : f.api->table().routes()) {
        served.insert(AutomationHTTP::asciiLower(route.method.rawValue) + " " + route.path);
    }
    EXPECT_EQ(documented, served);
    // An empty security list on the operation marks it as open to callers without a token.
    EXPECT_TRUE((*doc["paths"])["/v1/health"]->operator[]("get")->operator[]("security")->arrayValue()->empty());

    TestSupport::TempDir dir("zelk-openapi");
    const auto file = dir.path / "openapi.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the validator opens it.
    std::ofstream(file) << r->body;
    const auto script = repositoryRoot() / "scripts" / "openapi-check" / "validate.js";
    ASSERT_TRUE(std::filesystem::exists(repositoryRoot() / ".deps" / "openapi-check"))
        << "the OpenAPI validator is missing: run scripts/setup";
    // The single quotes keep paths with spaces in one piece, and 2>&1 brings the validator's error
    // text into the output printed on failure.
    const std::string command = "node '" + script.string() + "' '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    // Output is read in pieces of up to 512 bytes until fread returns 0, so the child has finished
    // writing before pclose waits for it.
    char buffer[512];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    // A zero exit code alone is not enough: the script must also report that it checked the
    // document as 3.1.0.
    EXPECT_NE(output.find("valid 3.1.0"), std::string::npos) << output;
}

TEST(Admin, TokensClientsAndTheRequestRing) {
    APIFixture f;
    const auto admin = f.token({TokenScope::adminManage});
    // Holding every scope but adminManage shows that no other scope, nor all of them together,
    // opens the admin routes.
    std::set<TokenScope> allButAdmin;
    for (auto s : AutomationHTTP::allTokenScopes()) {
        if (s != TokenScope::adminManage) allButAdmin.insert(s);
    }
    const auto other = f.token(allButAdmin);
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/v1/admin/tokens"}, {"GET", "/v1/admin/clients"}, {"GET", "/v1/admin/requests"}}) {
        EXPECT_EQ(f.send(method, path, other)->status, 403) << path;
    }
    // The scope is given twice on purpose; the record must list it once.
    auto created = f.send("POST", "/v1/admin/tokens", admin, R"({"clientName":"ci","scopes":["workbook:read","workbook:read"]})");
    ASSERT_EQ(created->status, 201) << created->body;
    const auto issued = result(*created);
    const auto text = *issued["token"]->stringValue();
    EXPECT_EQ((*issued["record"])["scopes"]->text(), R"(["workbook:read"])");
    EXPECT_EQ(f.send("GET", "/v1/capabilities", text)->status, 200);
    // At least three tokens exist by now (admin, other and ci), so a page of one has to offer a
    // cursor.
    auto list = f.send("GET", "/v1/admin/tokens?limit=1", admin);
    EXPECT_EQ(list->body.find(text), std::string::npos);  // never the token text
    EXPECT_FALSE(result(*list)["nextCursor"]->isNull());

    struct Case {
        std::string body, message;
    };
    // Each message is searched for as part of the body. The first case has two unknown properties,
    // zeta before alpha, and expects alpha to be the one named, so the order in the body does not
    // decide.
    for (const auto& c : std::vector<Case>{
             {R"({"clientName":"x","scopes":["workbook:read"],"zeta":1,"alpha":2})",
              "$.alpha: is not a known property (known: clientName, expiresAt, expiresInSeconds, scopes)"},
             {R"({"clientName":"x","scopes":"workbook:read"})", "$.scopes: is required (an array of scope names)"},
             {R"({"clientName":"x","scopes":["Workbook:read"]})", "$.scopes[0]: is not a scope (known: workbook:read, "
              "workbook:write, formula:execute, data:query, chart:create, analysis:run, python:execute, workflow:run, "
              "export:create, admin:manage, ai:run)"},
             {R"({"clientName":"x","scopes":[]})", "A token needs at least one scope"},
             {R"({"clientName":"x","scopes":["workbook:read"],"expiresInSeconds":1.5})", "$.expiresInSeconds: must be a positive integer"},
             {R"({"clientName":"x","scopes":["workbook:read"],"expiresInSeconds":9007199254740991})",
              "$.expiresInSeconds: must be a positive integer"},
             {R"({"clientName":"x","scopes":["workbook:read"],"expiresAt":"2020-01-01T00:00:00Z"})", "The expiry is in the past"},
             {R"({"clientName":"x","scopes":["workbook:read"],"expiresAt":"10000-01-01T00:00:00Z"})",
              "$.expiresAt: must be an ISO 8601 date-time"},
             {R"({"clientName":"x","scopes":["workbook:read"],"expiresAt":"2999-01-01T00:00:00Z","expiresInSeconds":5})",
              "$.expiresInSeconds: cannot be combined with expiresAt"},
         }) {
        auto r = f.send("POST", "/v1/admin/tokens", admin, c.body);
        EXPECT_EQ(r->status, 400) << c.body;
        EXPECT_NE(r->body.find(c.message), std::string::npos) << r->body;
    }
    // 60.0 passes where 1.5 was refused: the value must be whole, however it is spelled.
    EXPECT_EQ(f.send("POST", "/v1/admin/tokens", admin, R"({"clientName":"x","scopes":["ai:run"],"expiresInSeconds":60.0})")->status, 201);

    // Rotation replaces the secret but keeps the id, so the same id serves for the deletion below.
    const auto id = *(*issued["record"])["id"]->stringValue();
    auto rotated = f.send("POST", "/v1/admin/tokens/" + id + "/rotate", admin);
    ASSERT_EQ(rotated->status, 200);
    EXPECT_EQ(f.send("GET", "/v1/capabilities", text)->status, 401);  // the old secret stops at once
    EXPECT_EQ(f.send("DELETE", "/v1/admin/tokens/" + id, admin)->status, 200);
    // A deleted token is still known, so rotating it is a conflict (409); an id that never existed
    // gives 404.
    EXPECT_EQ(f.send("POST", "/v1/admin/tokens/" + id + "/rotate", admin)->status, 409);
    EXPECT_EQ(f.send("DELETE", "/v1/admin/tokens/nope", admin)->status, 404);

    // This client stays in scope, so its own connection is there to be counted. Others may be too,
    // hence "at least 1".
    Client held(f.port);
    held.send(request("GET", "/v1/admin/clients", f.port, admin));
    const auto clients = APIFixture::json(*held.read());
    EXPECT_GE(*(*clients["result"])["count"]->intValue(), 1);
    auto ring = result(*f.send("GET", "/v1/admin/requests?limit=2", admin));
    EXPECT_EQ(*ring["count"], HTTPJSON(2));
    // The second entry must be the clients request sent just above; another request placed between
    // the two would break this check.
    EXPECT_EQ((*ring["requests"])[1]->operator[]("route")->stringValue(), "/v1/admin/clients");
}
