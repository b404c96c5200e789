/*
 * Tests the path from a raw request target to a route and its handler's input. RequestTarget
 * splits the target at its literal slashes and decodes each segment, Router matches those segments
 * against its templates, and RequestContext gives a handler the bound parameters and the JSON
 * body. Decoding after the split is what the tests lean on most: an encoded slash stays inside its
 * segment.
 */
#include <gtest/gtest.h>

#include "AutomationHTTP/Router.hpp"

using namespace AutomationHTTP;

namespace {

// Registration needs a handler, but the router tests only match and never call it.
RouteHandler nothing() {
    return [](RequestContext&) { return HTTPResponse::noContent(); };
}

// The parse result is dereferenced unchecked, so pass only targets that parse accepts.
std::vector<std::string> path(std::string_view target) { return RequestTarget::parse(target)->segments; }

}  // namespace

TEST(Router, RefusesBadTemplatesAndDuplicates) {
    // In turn: no leading slash, an empty segment, a trailing slash, a parameter without a name, a
    // name used twice, a parameter that is not a whole segment, and nested braces.
    for (const char* t : {"v1/jobs", "/v1//jobs", "/v1/jobs/", "/v1/{}", "/v1/{a}/{a}", "/v1/x{y}", "/v1/{a{b}}"}) {
        EXPECT_THROW(Router::parse(t), RouterError) << t;
    }
    EXPECT_TRUE(Router::parse("/").empty());
    Router r;
    r.tryAdd(HTTPMethod::get, "/v1/jobs/{id}", RouteAccess::anyone(), nothing());
    // Parameter names do not tell routes apart: both templates match the same paths, so the second
    // is a duplicate. A literal in that place or another method makes a different route, which
    // leaves three in the end.
    EXPECT_THROW(r.tryAdd(HTTPMethod::get, "/v1/jobs/{jobId}", RouteAccess::anyone(), nothing()), RouterError);
    EXPECT_NO_THROW(r.tryAdd(HTTPMethod::get, "/v1/jobs/active", RouteAccess::anyone(), nothing()));
    EXPECT_NO_THROW(r.tryAdd(HTTPMethod::del, "/v1/jobs/{id}", RouteAccess::anyone(), nothing()));
    EXPECT_EQ(r.routes().size(), 3u);
}

TEST(Router, LiteralBeatsParameterAtTheLeftmostDifference) {
    Router r;
    r.tryAdd(HTTPMethod::get, "/v1/workbooks/{id}", RouteAccess::anyone(), nothing());
    r.tryAdd(HTTPMethod::get, "/v1/workbooks/active", RouteAccess::anyone(), nothing());
    r.tryAdd(HTTPMethod::get, "/v1/a/{x}/c", RouteAccess::anyone(), nothing());
    r.tryAdd(HTTPMethod::get, "/v1/a/b/{y}", RouteAccess::anyone(), nothing());
    auto active = r.match(HTTPMethod::get, path("/v1/workbooks/active"));
    EXPECT_EQ(active.route->templateText, "/v1/workbooks/active");
    auto seven = r.match(HTTPMethod::get, path("/v1/workbooks/7"));
    EXPECT_EQ(seven.parameters.at("id"), "7");
    // Both four-segment templates match. They first differ at the third segment, where the literal
    // b beats {x}, although the other template has a literal at the end.
    EXPECT_EQ(r.match(HTTPMethod::get, path("/v1/a/b/c")).route->templateText, "/v1/a/b/{y}");
    EXPECT_EQ(r.match(HTTPMethod::get, path("/v1/workbooks/a%3Ab")).parameters.at("id"), "a:b");
    // A decoded slash binds one parameter; it never reaches a route of more segments.
    EXPECT_EQ(r.match(HTTPMethod::get, path("/v1/workbooks/a%2Fb")).parameters.at("id"), "a/b");
    // This is two segments, v1 and a/b/c, and no template has two.
    EXPECT_EQ(r.match(HTTPMethod::get, path("/v1/a%2Fb%2Fc")).kind, RouteMatch::Kind::notFound);
    // Three segments, the last being b/c: too few for the templates under /v1/a.
    EXPECT_EQ(r.match(HTTPMethod::get, path("/v1/a/b%2Fc")).kind, RouteMatch::Kind::notFound);
}

TEST(Router, HeadFallsBackToGetAndAllowListsAreSorted) {
    Router r;
    r.tryAdd(HTTPMethod::get, "/g", RouteAccess::anyone(), nothing());
    r.tryAdd(HTTPMethod::post, "/g", RouteAccess::anyone(), nothing());
    r.tryAdd(HTTPMethod::post, "/p", RouteAccess::anyone(), nothing());
    r.tryAdd(HTTPMethod::get, "/v1/jobs/{id}", RouteAccess::anyone(), nothing());
    EXPECT_EQ(r.match(HTTPMethod::head, path("/g")).kind, RouteMatch::Kind::found);
    // HEAD is served by a GET route alone, so a path with just POST refuses it and does not list
    // it.
    auto headPost = r.match(HTTPMethod::head, path("/p"));
    EXPECT_EQ(headPost.allowed, (std::vector<std::string>{"OPTIONS", "POST"}));
    // A GET route adds HEAD to the list, and OPTIONS is there for each path that has a route; an
    // unknown path gets an empty list.
    EXPECT_EQ(r.match(HTTPMethod::put, path("/g")).allowed, (std::vector<std::string>{"GET", "HEAD", "OPTIONS", "POST"}));
    // Nothing stands behind the last slash, and {id} does not bind an empty value.
    EXPECT_EQ(r.match(HTTPMethod::get, path("/v1/jobs/")).kind, RouteMatch::Kind::notFound);
    EXPECT_TRUE(r.allowedMethods(path("/none")).empty());
}

TEST(RequestTarget, RefusesDotSegmentsDotStepsAndBadEscapes) {
    // Dot steps are looked for after decoding and between encoded slashes and backslashes too, so
    // a%2F.. is refused as a/.. would be. The last targets hold broken escapes, control characters
    // and a byte that is not UTF-8.
    for (const char* t : {"jobs?x=1", "/v1/%2e%2e/x", "/v1/%2E/x", "/v1/./x", "/v1/../x", "/v1/wb/sheets/..",
                          "/v1/wb/sheets/..%2F..%2Fetc%2Fpasswd", "/v1/a%2F..", "/v1/a%2F.%2Fb", "/v1/..%5Cx",
                          "/v1/%2E%2E%5C", "/v1/%zz", "/v1/%4", "/v1/a%00b", "/v1/?q=%ff", "/v1/?q=a%0Ab", "/v1/%7f"}) {
        EXPECT_FALSE(RequestTarget::parse(t)) << t;
    }
    // An encoded slash or backslash is part of its segment's value and never splits it.
    const std::vector<std::pair<const char*, std::vector<std::string>>> kept{
        {"/v1/workbooks/a%2Fb", {"v1", "workbooks", "a/b"}},
        {"/v1/commands/a%20b%2Fc", {"v1", "commands", "a b/c"}},
        {"/v1/a%2fb/c", {"v1", "a/b", "c"}},
        {"/v1/a%5Cb", {"v1", "a\\b"}},
        {"/v1/..a%2F...", {"v1", "..a/..."}},
        {"/v1/%2F", {"v1", "/"}},
    };
    for (const auto& [t, segments] : kept) {
        const auto parsed = RequestTarget::parse(t);
        ASSERT_TRUE(parsed) << t;
        EXPECT_EQ(parsed->segments, segments) << t;
    }
    // The query keeps order and duplicates, drops the empty piece between two ampersands, and
    // gives b without an equals sign an empty value. A plus means a space here but stays a plus in
    // the path.
    auto q = RequestTarget::parse("/v1/a+b?a=1&&b&c=&a=2&x=a+b");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->segments, (std::vector<std::string>{"v1", "a+b"}));
    EXPECT_EQ(q->query.items, (std::vector<QueryItems::Item>{{"a", "1"}, {"b", ""}, {"c", ""}, {"a", "2"}, {"x", "a b"}}));
    // The empty middle segment is kept, so this target cannot match a template for /v1/jobs.
    EXPECT_EQ(RequestTarget::parse("/v1//jobs")->segments.size(), 3u);
    EXPECT_TRUE(RequestTarget::parse("/")->segments.empty());
    EXPECT_EQ(RequestTarget::parse("/...")->segments, (std::vector<std::string>{"..."}));
    // A slash is only refused inside a segment: in the query it is an ordinary character.
    EXPECT_EQ(RequestTarget::parse("/v1?path=%2Ftmp%2Fx")->query.items, (std::vector<QueryItems::Item>{{"path", "/tmp/x"}}));
}

TEST(RequestContext, JSONBodyAcceptance) {
    struct Case {
        std::optional<std::string> type;
        std::string body;
        std::string code;  // empty: accepted
    };
    // The media type is compared without regard to case or parameters, and it must be there. Any
    // JSON value will do as a body, so a bare 3 is accepted.
    const std::vector<Case> cases{
        {"application/json; charset=utf-8", "3", ""},
        {"Application/JSON", "{}", ""},
        {std::nullopt, "{}", "unsupported_media_type"},
        {"text/json", "{}", "unsupported_media_type"},
        {"application/json5", "{}", "unsupported_media_type"},
        {"application/json", "", "invalid_json"},
        {"application/json", "{", "invalid_json"},
    };
    for (const auto& c : cases) {
        RequestContext ctx;
        if (c.type) ctx.request.headers.add("Content-Type", *c.type);
        ctx.request.body.assign(c.body.begin(), c.body.end());
        try {
            ctx.jsonBody();
            // Reached when the body was accepted, so this fails for a case that expected an error
            // code.
            EXPECT_EQ(c.code, "") << c.body;
        } catch (const APIError& e) {
            EXPECT_EQ(e.code, c.code) << c.body;
        }
    }
    // Asking for a parameter the route does not bind throws an error that names the template,
    // rather than giving an empty value.
    RequestContext ctx;
    ctx.routeTemplate = "/v1/x";
    try {
        ctx.parameter("id");
        ADD_FAILURE();
    } catch (const APIError& e) {
        EXPECT_EQ(e.message, "Route /v1/x has no parameter 'id'");
    }
}
