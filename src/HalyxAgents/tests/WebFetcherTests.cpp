#include <gtest/gtest.h>

#include <string>

#include "HalyxAgents/Builtin/CurlWebFetcher.hpp"
#include "HalyxAgents/tests/support/CurlWebFetcherTestHook.hpp"
#include "HalyxAgents/tests/support/FakeTLSServer.hpp"
#include "HalyxAgents/tests/support/ToolCall.hpp"

using namespace HalyxAgents;

namespace {

// The server, the address override and the URLs all use this one name; they have to agree for the
// fetch to reach the server under it.
const std::string host = "fetch.example.com";

struct FakeSite {
    HalyxTest::FakeTLSServer server;
    std::shared_ptr<CurlWebFetcher> fetcher = std::make_shared<CurlWebFetcher>();

    // The server is started in the initializer list because the hooks in the body need its port
    // and certificate file.
    explicit FakeSite(HalyxTest::FakeTLSServer::Handler handler, bool exempt = true) : server(host, std::move(handler)) {
        CurlWebFetcherTestHook::resolve(*fetcher, host, server.port(), "127.0.0.1");
        if (exempt) CurlWebFetcherTestHook::exempt(*fetcher, "127.0.0.1");
        CurlWebFetcherTestHook::trust(*fetcher, server.certificateFile());
    }
    std::string url(const std::string& path) const { return "https://" + host + ":" + std::to_string(server.port()) + path; }
    std::string fetch(const std::string& path, std::int64_t maxBytes = 2000000, std::int64_t maxCharacters = 20000) {
        // The server's port is handed to the policy, since the URLs built here carry it
        // explicitly.
        const WebFetchTool tool(fetcher, WebHostPolicy{{server.port()}}, maxBytes, maxCharacters, 5);
        return HalyxTest::call(tool, HalyxCore::JSONValue::object({{"url", url(path)}}).serialized());
    }
};

// The port appears in the body of the 404 answer alone, which no test compares, so callers can
// pass 0.
std::string pages(const std::string& path, int port) {
    const std::string self = "https://" + host + ":" + std::to_string(port);
    if (path == "/page")
        return HalyxTest::httpAnswer(200, "text/html; charset=utf-8",
                                     "<html><head><title>Fake</title></head><body><p>Hello &amp; welcome</p></body></html>");
    // A relative Location has to be resolved against the requested URL, which keeps the host and
    // the port.
    if (path == "/hop") return HalyxTest::httpAnswer(302, "text/plain", "", "Location: /page\r\n");
    // This target and the two after it are refused for different reasons: a private address, a
    // link-local address, and plain http on the same host.
    if (path == "/private") return HalyxTest::httpAnswer(302, "text/plain", "", "Location: https://10.0.0.5/x\r\n");
    if (path == "/metadata") return HalyxTest::httpAnswer(302, "text/plain", "", "Location: https://169.254.169.254/\r\n");
    if (path == "/plain") return HalyxTest::httpAnswer(301, "text/plain", "", "Location: http://" + host + "/page\r\n");
    if (path == "/big") return HalyxTest::httpAnswer(200, "text/plain", std::string(5000, 'z'));
    return HalyxTest::httpAnswer(404, "text/plain", "missing " + self);
}

}  // namespace

TEST(CurlWebFetcher, FetchesAPageOverTLSAndFollowsSameSiteRedirects) {
    FakeSite s([&](const std::string& path) { return pages(path, 0); });
    // The title gets its own line, the tags are gone and the entity is decoded to "&".
    EXPECT_EQ(s.fetch("/page"), "URL: " + s.url("/page") + "\nTitle: Fake\n\nHello & welcome");
    // The answer names the address where the redirect ended, not the one that was asked for.
    EXPECT_EQ(s.fetch("/hop"), "URL: " + s.url("/page") + "\nTitle: Fake\n\nHello & welcome");
    EXPECT_EQ(s.fetch("/missing"), "error: The server answered HTTP 404.");
}

TEST(CurlWebFetcher, RefusesRedirectsToPrivateAddressesWithoutFollowing) {
    FakeSite s([&](const std::string& path) { return pages(path, 0); });
    const std::string refused = "error: The page redirected to an address that is not allowed. Private, loopback and "
                                "link-local addresses cannot be fetched.";
    EXPECT_EQ(s.fetch("/private"), refused);
    EXPECT_EQ(s.fetch("/metadata"), refused);
    EXPECT_EQ(s.fetch("/plain"), "error: The page redirected to an address that is not allowed. Only https URLs can be fetched.");
    // One request per fetch arrived. The missing "/page" shows that the http redirect was not
    // followed on this server.
    EXPECT_EQ(s.server.paths(), (std::vector<std::string>{"/private", "/metadata", "/plain"}));
}

TEST(CurlWebFetcher, RefusesAPublicNameThatResolvesToLoopback) {
    // The name passes the textual policy; only the address the connection would use gives it away.
    FakeSite s([&](const std::string& path) { return pages(path, 0); }, /*exempt=*/false);
    EXPECT_EQ(s.fetch("/page"), "error: Private, loopback and link-local addresses cannot be fetched.");
    // The refusal comes before a request is sent, so the handler has seen no path.
    EXPECT_TRUE(s.server.paths().empty());
}

TEST(CurlWebFetcher, StopsReadingAtTheByteLimit) {
    FakeSite s([&](const std::string& path) { return pages(path, 0); });
    // The first 100 of 5000 bytes are kept, and the shortened page counts as a result with a note,
    // not as an error.
    EXPECT_EQ(s.fetch("/big", 100), "URL: " + s.url("/big") + "\n\n" + std::string(100, 'z') + "\n[\u2026 page truncated]");
    // Here the byte limit exceeds the page, so the limit of 40 characters does the cutting and
    // adds the same note.
    EXPECT_EQ(s.fetch("/big", 100000, 40), "URL: " + s.url("/big") + "\n\n" + std::string(40, 'z') + "\n[\u2026 page truncated]");
}
