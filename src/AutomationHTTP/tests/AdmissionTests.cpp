/*
 * Sends requests to a running fixture server and checks which admission check answers first, with
 * what status, error code and headers. The table test covers the order of the checks, and the
 * tests after it cover rate limits, scopes, CORS and the lockout after failed tokens. Rate
 * allowances and failure counts belong to one server and carry over between its requests, so each
 * test builds its own fixture and its request order matters. The two ResponseHead tests need no
 * server: they call ConnectionHandler::responseHead directly and look at the text it returns.
 */
#include "AutomationHTTP/Connection.hpp"
#include "ServerFixture.hpp"

#include <array>

using namespace AutomationHTTP;
using namespace AutomationHTTP::Testing;

namespace {

// One row of the table below. The method has a default, but the status follows it in the
// aggregate, so each row still has to write the method out.
struct Case {
    std::string name;
    std::string target;
    std::string headers;  // besides Host (unless the case writes its own request)
    std::string method = "GET";
    int status;
    std::string code;  // empty: no error body expected
};

// Takes the text between the first "code":" and the next quote; the 8 is the length of that
// marker. A body without a code gives an empty string, which is what a Case with an empty code
// expects. An escaped quote inside a code would cut it short.
std::string codeOf(const Response& r) {
    auto at = r.body.find("\"code\":\"");
    if (at == std::string::npos) return "";
    at += 8;
    return r.body.substr(at, r.body.find('"', at) - at);
}

}  // namespace

TEST(Admission, RefusesInTheFixedOrder) {
    ServerFixture f;
    auto token = f.bearer({TokenScope::workbookRead});
    const std::string origin = "Origin: http://localhost:5173\r\n";
    // Several rows break more than one rule, and the expected code tells which check runs first.
    // The repeated origin carries no token yet gets 400, not 401, so the header check precedes the
    // token check. An unknown path gives 401 without a token and 404 with one, so routes are only
    // told apart after authentication.
    const std::vector<Case> cases{
        {"no token", "/v1/items", "", "GET", 401, "missing_token"},
        {"anonymous route ignores a bad token", "/v1/ping", "Authorization: Bearer nope\r\n", "GET", 200, ""},
        {"valid token", "/v1/items", token, "GET", 200, ""},
        {"repeated origin", "/v1/items", origin + origin, "GET", 400, "bad_request"},
        {"origin not allowed", "/v1/ping", "Origin: http://evil.example\r\n", "GET", 403, "origin_not_allowed"},
        {"cross-site fetch", "/v1/ping", "Sec-Fetch-Site: Cross-Site\r\n", "GET", 403, "cross_site_request"},
        {"same-site fetch", "/v1/ping", "Sec-Fetch-Site: same-site\r\n", "GET", 403, "cross_site_request"},
        {"cross-site with admitted origin", "/v1/ping", origin + "Sec-Fetch-Site: cross-site\r\n", "GET", 200, ""},
        {"dot segment", "/v1/items/%2e%2e", token, "GET", 400, "invalid_target"},
        {"token in query", "/v1/ping?Access_Token", "", "GET", 400, "token_in_query"},
        {"credential word as a value", "/v1/ping?x=token", "", "GET", 200, ""},
        {"unknown path without token", "/v1/nothing", "", "GET", 401, "missing_token"},
        {"unknown path with token", "/v1/nothing", token, "GET", 404, "route_not_found"},
        {"wrong method with token", "/v1/ping", token, "PUT", 405, "method_not_allowed"},
        {"missing scope", "/v1/admin", token, "POST", 403, "insufficient_scope"},
        {"two authorization headers", "/v1/items", token + token, "GET", 400, "bad_request"},
        {"two spaces", "/v1/items", "Authorization: Bearer  x\r\n", "GET", 401, "invalid_token"},
    };
    for (const auto& c : cases) {
        auto r = f.once(get(c.target, f.port, c.headers, c.method));
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name << "\n" << r->body;
        EXPECT_EQ(codeOf(*r), c.code) << c.name;
    }
    auto wrongHost = f.once("GET /v1/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");  // the port is required
    EXPECT_EQ(wrongHost->status, 403);
    // The host name matches in any case once the port is there.
    EXPECT_EQ(f.once("GET /v1/ping HTTP/1.1\r\nHost: LOCALHOST:" + std::to_string(f.port) + "\r\n\r\n")->status, 200);
}

TEST(Admission, TheGlobalLimitComesBeforeTheHostCheck) {
    auto config = ServerFixture::quickConfiguration();
    // The two pings use up the allowance of 2. The third request has a wrong Host, which alone
    // would give 403, so its 429 shows that the limit was applied first.
    config.globalRateLimit = RateLimit(2, 0.001);
    ServerFixture f(config);
    f.once(get("/v1/ping", f.port));
    f.once(get("/v1/ping", f.port));
    auto r = f.once("GET /v1/ping HTTP/1.1\r\nHost: elsewhere\r\n\r\n");
    EXPECT_EQ(r->status, 429);
    EXPECT_EQ(codeOf(*r), "rate_limited");
    EXPECT_TRUE(r->header("Retry-After"));
    EXPECT_NE(r->body.find("retryAfterSeconds"), std::string::npos);
}

// One bucket per valid token and one for every request without a valid token: a flood of requests
// that hold no valid token, whatever their kind, leaves valid clients served, and one client's flood
// leaves the others and the untrusted bucket alone.
TEST(Admission, AFloodWithoutAValidTokenLeavesValidClientsServed) {
    auto config = ServerFixture::quickConfiguration();
    config.globalRateLimit = RateLimit(3, 0.001);
    // Both limits are 3, so a request charged to the wrong bucket changes one of the counts below.
    config.perTokenRateLimit = RateLimit(3, 0.001);
    ServerFixture f(config);
    const auto one = f.bearer({TokenScope::workbookRead}), two = f.bearer({TokenScope::workbookRead});
    const std::vector<std::array<std::string, 3>> floods{
        {"an anonymous route", "/v1/ping", ""},
        {"no token", "/v1/items", ""},
        {"a wrong token", "/v1/items", "Authorization: Bearer zelk_nope\r\n"},
        {"a wrong token on an anonymous route", "/v1/ping", "Authorization: Bearer zelk_nope\r\n"},
        {"a refused origin", "/v1/ping", "Origin: http://evil.example\r\n"},
        {"a refused origin with a valid token", "/v1/items", "Origin: http://evil.example\r\n"},
    };
    for (const auto& [name, target, headers] : floods) {
        // A new server for each flood, since the shared bucket drained by one row would otherwise
        // still be empty for the next.
        ServerFixture g(config);
        const auto valid = g.bearer({TokenScope::workbookRead});
        // The row's name decides whether the valid token is sent: only a name ending in "valid
        // token" gets it. Rewording a name can therefore change the request.
        const std::string sent = headers + (name.ends_with("valid token") ? valid : "");
        int limited = 0;
        // Counts only the 429 answers, because the first three differ by row (200, 401 or 403).
        // Six requests against an allowance of 3 leave exactly three limited.
        for (int i = 0; i < 6; ++i) limited += g.once(get(target, g.port, sent))->status == 429;
        EXPECT_EQ(limited, 3) << name;
        // In the row that sends the valid token with a refused origin, six requests charged to
        // that token would have emptied its bucket of 3. The 200 here shows that they went to the
        // shared one.
        EXPECT_EQ(g.once(get("/v1/items", g.port, valid))->status, 200) << name;
    }
    // Client one spends its own 3 requests and is limited on the fourth, while client two and the
    // anonymous route still have their full allowance.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.once(get("/v1/items", f.port, one))->status, 200);
    EXPECT_EQ(f.once(get("/v1/items", f.port, one))->status, 429);
    EXPECT_EQ(f.once(get("/v1/items", f.port, two))->status, 200);
    EXPECT_EQ(f.once(get("/v1/ping", f.port))->status, 200);  // the untrusted bucket is still full
}

TEST(Admission, PerTokenLimitAndScopeDetails) {
    auto config = ServerFixture::quickConfiguration();
    // One request per token: the first is served and the second meets the token's own limit, which
    // the message tells apart from the global one.
    config.perTokenRateLimit = RateLimit(1, 0.001);
    ServerFixture f(config);
    auto token = f.bearer({TokenScope::workbookRead});
    EXPECT_EQ(f.once(get("/v1/items", f.port, token))->status, 200);
    auto limited = f.once(get("/v1/items", f.port, token));
    EXPECT_EQ(limited->status, 429);
    EXPECT_NE(limited->body.find("Too many requests for this token"), std::string::npos);

    // Needs a newly issued token, because the first one's bucket is empty and would answer 429
    // before the scopes are looked at. The route requires two scopes and the token holds one, so
    // "missing" lists one and "required" lists both, in ascending order.
    auto scoped = f.once(get("/v1/admin", f.port, f.bearer({TokenScope::workbookRead}), "POST"));
    EXPECT_NE(scoped->body.find(R"("details":{"missing":["admin:manage"],"required":["admin:manage","workbook:read"]})"),
              std::string::npos);
    EXPECT_EQ(scoped->header("WWW-Authenticate"),
              "Bearer realm=\"Zelk Vedur\", error=\"insufficient_scope\", scope=\"admin:manage workbook:read\"");
}

TEST(Admission, CORSPreflightAndTheAsteriskTarget) {
    ServerFixture f;
    auto star = f.once("OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(f.port) + "\r\n\r\n");
    EXPECT_EQ(star->status, 204);
    EXPECT_EQ(star->header("Allow"), "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    EXPECT_FALSE(star->header("Content-Length"));

    // The origin's host is in upper case and no token is sent: the preflight is admitted by its
    // origin alone, compared without regard to case.
    const std::string preflight = "Origin: http://LOCALHOST:5173\r\nAccess-Control-Request-Method: DELETE\r\n";
    auto ok = f.once(get("/v1/items", f.port, preflight, "OPTIONS"));
    EXPECT_EQ(ok->status, 204);
    // The methods are those of this route, sorted, unlike the server-wide list that the asterisk
    // target gets.
    EXPECT_EQ(ok->header("Access-Control-Allow-Methods"), "DELETE, GET, HEAD, OPTIONS");
    EXPECT_EQ(ok->header("Access-Control-Allow-Headers"), "Authorization, Content-Type");
    EXPECT_EQ(ok->header("Access-Control-Max-Age"), "600");
    EXPECT_EQ(ok->header("Access-Control-Allow-Origin"), "http://LOCALHOST:5173");  // as the client sent it
    EXPECT_EQ(ok->header("Vary"), "Origin");
    EXPECT_FALSE(ok->header("Access-Control-Allow-Credentials"));
    // An unknown path is answered with 404 here even without a token, as the admitted preflight is
    // not asked for one.
    EXPECT_EQ(f.once(get("/v1/none", f.port, preflight, "OPTIONS"))->status, 404);

    // Without an admitted origin, OPTIONS needs a token and answers the allow list.
    EXPECT_EQ(f.once(get("/v1/items", f.port, "", "OPTIONS"))->status, 401);
    auto allow = f.once(get("/v1/items", f.port, f.bearer(), "OPTIONS"));
    EXPECT_EQ(allow->status, 204);
    EXPECT_EQ(allow->header("Allow"), "DELETE, GET, HEAD, OPTIONS");
}

TEST(Admission, RepeatedFailuresAreDelayedThenLockedOut) {
    auto config = ServerFixture::quickConfiguration();
    // The third failure reaches the threshold. It is still answered with 401 itself, and the
    // lockout shows from the next request on.
    config.authDamping.threshold = 3;
    ServerFixture f(config);
    auto good = f.tokens->create("x", {TokenScope::workbookRead}).token;
    // A token is 5 + 12 + 1 + 43 = 61 characters, so this keeps all but the last and puts a
    // different one there. The id stays the same, which matters because failures are counted by
    // id, and the format stays valid.
    auto wrong = good.substr(0, 60) + (good.back() == 'a' ? "b" : "a");
    for (int i = 0; i < 3; ++i) {
        auto r = f.once(get("/v1/items", f.port, "Authorization: Bearer " + wrong + "\r\n"));
        EXPECT_EQ(r->status, 401);
        EXPECT_EQ(r->header("WWW-Authenticate"),
                  "Bearer realm=\"Zelk Vedur\", error=\"invalid_token\", error_description=\"The token is invalid\"");
    }
    // Locked: even the right token of that id is refused, before verification.
    auto locked = f.once(get("/v1/items", f.port, "Authorization: Bearer " + good + "\r\n"));
    EXPECT_EQ(locked->status, 429);
    // The code separates this 429 from that of the rate limits, which is "rate_limited".
    EXPECT_EQ(codeOf(*locked), "auth_throttled");
    // A missing header never counts as a failure.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.once(get("/v1/items", f.port))->status, 401);
    // Other ids are not affected.
    EXPECT_EQ(f.once(get("/v1/items", f.port, f.bearer()))->status, 200);
}

TEST(ResponseHead, FieldsAreSetAsHeadersSetThem) {
    // The head against the server's fields and then the handler's set one by one on HTTPHeaders, whose
    // set() drops every earlier field of the name in any case and appends: overrides of the server's own
    // fields, names repeated in other cases, more fields than the head reserves room for.
    struct Case {
        // Hides the Case of the same name at the top within this test.
        HTTPStatus status;
        std::vector<HTTPHeaders::Field> fields;
        std::optional<std::string> origin, contentType;
        std::optional<std::int64_t> length;
        bool keepAlive;
    };
    std::vector<HTTPHeaders::Field> many;
    // Twenty fields over seven names, X-F0 to X-F6. Only the last value of each name survives, so
    // the head should hold X-F6: 13, then X-F0: 14 and so on up to X-F5: 19.
    for (int i = 0; i < 20; ++i) many.push_back({"X-F" + std::to_string(i % 7), std::to_string(i)});
    const std::string json = "application/json; charset=utf-8";
    // The lengths cover their own edges: 0 is still written, 2 to the power 62 needs 64 bits, 9 is
    // left out because the status is 204, and the absent length gives no field.
    const std::vector<Case> cases{
        {HTTPStatus(200), {}, std::nullopt, json, 123, true},
        {HTTPStatus(200), {{"ETag", "\"7\""}}, std::nullopt, json, 0, false},
        {HTTPStatus(201), {{"cache-control", "max-age=5"}, {"X-A", "1"}, {"x-a", "2"}, {"X-B", "3"}, {"X-CONTENT-TYPE-OPTIONS", "x"}},
         std::nullopt, std::nullopt, std::int64_t{1} << 62, true},
        {HTTPStatus(200), {{"Access-Control-Expose-Headers", "ETag"}, {"Cache-Control", "private"}}, "http://a", json, 5, true},
        {HTTPStatus(204), {{"X-A", "1"}}, "http://a", std::nullopt, 9, false},
        {HTTPStatus(200), many, std::nullopt, std::string("text/event-stream"), std::nullopt, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        HTTPResponse r = HTTPResponse::noContent();
        // add() keeps repeated names, so it is left to responseHead to resolve them.
        for (const auto& f : c.fields) r.headers.add(f.name, f.value);
        auto trace = ConnectionHandler::Trace::fresh();
        trace.allowedOrigin = c.origin;
        const auto head = ConnectionHandler::responseHead(c.status, r, trace, c.keepAlive, c.contentType, c.length);
        // The date depends on the clock, so it is cut out of the produced head and put into the
        // expected one; everything else is compared byte for byte. The 2 skips the line break
        // before the name, and the 6 below skips "Date: ".
        const auto dateAt = head.find("\r\nDate: ") + 2, dateEnd = head.find("\r\n", dateAt);
        HTTPHeaders h;
        h.set("Date", head.substr(dateAt + 6, dateEnd - dateAt - 6));
        if (c.contentType) h.set("Content-Type", *c.contentType);
        if (c.length && c.status.code != 204) h.set("Content-Length", std::to_string(*c.length));
        h.set("X-Request-Id", trace.requestID);
        h.set("Cache-Control", std::string("no-store"));
        h.set("X-Content-Type-Options", std::string("nosniff"));
        if (c.origin) {
            h.set("Access-Control-Allow-Origin", *c.origin);
            h.set("Vary", std::string("Origin"));
        }
        // The order of these calls is the rule under test: the handler's fields come after the
        // server's defaults and can replace them, while Connection is set last and so overrides a
        // handler's value.
        for (const auto& f : c.fields) h.set(f.name, f.value);
        h.set("Connection", std::string(c.keepAlive ? "keep-alive" : "close"));
        std::string expected = "HTTP/1.1 " + std::to_string(c.status.code) + " " + std::string(c.status.reasonPhrase()) + "\r\n";
        for (const auto& f : h.fields()) expected += f.name + ": " + f.value + "\r\n";
        EXPECT_EQ(head, expected + "\r\n");
    }
}

TEST(ResponseHead, FiltersHandlerHeaders) {
    HTTPResponse r = HTTPResponse::noContent();
    // Mixes fields that only the server may write, fields that depend on the origin, and malformed
    // ones. A line feed in a value could start a new header line, and a space or colon is not
    // allowed in a name; a tab inside a value is allowed.
    r.headers = HTTPHeaders{{"content-length", "9"}, {"VARY", "x"}, {"Transfer-Encoding", "chunked"},
                            {"Cache-Control", "max-age=5"}, {"access-control-expose-headers", "X"},
                            {"Access-Control-Allow-Credentials", "true"}, {"X-Line", "a\nb"},
                            {"X-Tab", "a\tb"}, {"Bad Name", "v"}, {"Bad:Name", "v"}};
    auto trace = ConnectionHandler::Trace::fresh();
    auto head = ConnectionHandler::responseHead(HTTPStatus(204), r, trace, true, std::nullopt, 0);
    EXPECT_EQ(head.find("Content-Length"), std::string::npos);  // never on a 204
    // The search is case-sensitive, so each fragment is spelled as in the handler's field. "Bad"
    // covers both malformed names.
    for (const char* absent : {"VARY", "chunked", "expose", "Credentials", "X-Line", "Bad"}) {
        EXPECT_EQ(head.find(absent), std::string::npos) << absent;
    }
    EXPECT_NE(head.find("X-Tab: a\tb\r\n"), std::string::npos);
    // The handler's Cache-Control replaces the server's and moves behind the server's other
    // fields.
    EXPECT_LT(head.find("X-Content-Type-Options"), head.find("Cache-Control: max-age=5"));
    EXPECT_TRUE(head.ends_with("Connection: keep-alive\r\n\r\n"));
    // With an admitted origin the same handler fields give another result: the expose list is
    // kept, while the credentials field is still dropped.
    trace.allowedOrigin = "http://a";
    auto withOrigin = ConnectionHandler::responseHead(HTTPStatus(200), r, trace, false, std::nullopt, 0);
    EXPECT_NE(withOrigin.find("access-control-expose-headers: X"), std::string::npos);
    // The length comes from the argument, 0, and not from the handler's 9.
    EXPECT_NE(withOrigin.find("Content-Length: 0"), std::string::npos);
    EXPECT_EQ(withOrigin.find("Credentials"), std::string::npos);
}
