/*
 * Tests how answers travel over HTTP: cutting bytes into lines, reading server-sent events from
 * lines, judging which addresses and redirects are acceptable, and the transport itself. The
 * parsing and policy tests run on fixed inputs without a network. The transport tests talk to
 * small servers on this machine whose handlers answer, stall or break off as the case needs.
 * Errors are compared by their message, with an empty message standing for success.
 */
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <thread>

#include <gtest/gtest.h>

#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/Transport/EndpointPolicy.hpp"
#include "HalyxCore/Transport/LineSplitter.hpp"
#include "HalyxCore/Transport/SSEParser.hpp"
#include "HalyxCore/tests/support/HalyxTesting.hpp"

using namespace HalyxCore;
using namespace HalyxTest;

namespace {

// Reads until the stream reports its end, keeping empty lines, since those separate events. An
// error in the transfer comes out as an exception and not as a shorter list.
std::vector<std::string> allLines(LineStream& s) {
    std::vector<std::string> out;
    while (auto l = s.next()) out.push_back(*l);
    return out;
}

}  // namespace

TEST(LineSplitter, SplitsAtLineFeedsAndBoundsALine) {
    struct Case {
        std::string body;
        std::vector<std::string> lines;
    };
    // One carriage return directly before the line feed belongs to the line ending; any other
    // stays in the text, so "x\r\r\n" gives "x\r". A final line feed does not open another empty
    // line, and an invalid byte such as 0xFF becomes the three bytes of the replacement character
    // U+FFFD.
    const Case cases[] = {
        {"data: a\r\ndata: b\r\n\r\n", {"data: a", "data: b", ""}},
        {"last", {"last"}},
        {"one\n", {"one"}},
        {"a\rb\n", {"a\rb"}},
        {"x\r\r\n", {"x\r"}},
        {"bad\xFF\n", {"bad\xEF\xBF\xBD"}},
    };
    for (const auto& c : cases) {
        LineSplitter s(maxStreamLineBytes);
        std::vector<std::string> got;
        const auto emit = [&](std::string l) {
            got.push_back(std::move(l));
            return true;
        };
        // Fed one byte at a time, so no split depends on where the network cut the body.
        for (char ch : c.body) s.feed(std::string_view(&ch, 1), emit);
        // Hands over a last line that had no line feed, such as "last"; without this call it would
        // be lost.
        s.finish(emit);
        EXPECT_EQ(got, c.lines) << c.body;
    }
    // The line feed does not count towards the limit, so a line of exactly the maximum length
    // still passes.
    LineSplitter exact(maxStreamLineBytes);
    std::size_t delivered = 0;
    exact.feed(std::string(maxStreamLineBytes, 'x') + "\n", [&](std::string l) {
        delivered = l.size();
        return true;
    });
    EXPECT_EQ(delivered, maxStreamLineBytes);
    LineSplitter over(maxStreamLineBytes);
    // The error comes out of feed() although no line feed has arrived, so an endless line cannot
    // pile up in memory while its end is awaited.
    EXPECT_EQ(thrownMessage([&] { over.feed(std::string(maxStreamLineBytes + 1, 'x'), [](std::string) { return true; }); }),
              "The response stream was malformed: A single stream line exceeded 8 MB.");
}

TEST(SSEParser, ReadsBlocksByTheRules) {
    SSEParser p;
    // The byte order mark is dropped at the very start of the stream. The literal is split in two
    // because the letters "da" would otherwise be read as more digits of the \xBF escape.
    EXPECT_FALSE(p.feed("\xEF\xBB\xBF" "data: a"));
    EXPECT_FALSE(p.feed("data:b"));
    EXPECT_FALSE(p.feed(": keep-alive"));
    EXPECT_FALSE(p.feed("retry: 3000"));
    EXPECT_FALSE(p.feed("id: 7"));
    // The blank line closes the block. Its two data lines are joined by a line feed, whether or
    // not a space followed the colon; the comment, retry and id lines leave no mark on the event.
    EXPECT_EQ(p.feed(""), (SSEEvent{std::nullopt, "a\nb"}));
    EXPECT_EQ(p.comments(), 1);
    // A block without data gives no event, and its name is forgotten: the next event has no name
    // and not "ping".
    EXPECT_FALSE(p.feed("event: ping"));
    EXPECT_FALSE(p.feed(""));
    EXPECT_FALSE(p.feed("data:  x"));
    EXPECT_EQ(p.feed(""), (SSEEvent{std::nullopt, " x"}));  // one space removed, not two
    // An empty event name is kept as an empty string, distinct from none at all, and a bare "data"
    // counts as one empty data line. finish() delivers the block although no blank line closed it.
    EXPECT_FALSE(p.feed("event:"));
    EXPECT_FALSE(p.feed("data"));
    EXPECT_EQ(p.finish(), (SSEEvent{std::string(), ""}));
    EXPECT_FALSE(p.feed("\xEF\xBB\xBF" "data: late"));  // a later mark is part of the field name
    EXPECT_FALSE(p.finish());
    // A new parser given a blank line first has nothing to deliver, and the data that follows is
    // unaffected.
    SSEParser fresh;
    EXPECT_FALSE(fresh.feed(""));
    EXPECT_FALSE(fresh.feed("data: x"));
    EXPECT_EQ(fresh.finish(), (SSEEvent{std::nullopt, "x"}));
}

TEST(EndpointPolicy, AcceptsHttpsAndOnlyLocalPlainHTTP) {
    // Surrounding blanks and line ends, as left by pasting, are trimmed, and the cleaned address
    // is returned.
    EXPECT_EQ(EndpointPolicy::validate("  https://api.example.com/v1 \n", false), "https://api.example.com/v1");
    struct Case {
        const char* url;
        bool allowInsecure;
        std::string error;  // empty: accepted
    };
    const std::string full = "Enter a full URL such as https://api.example.com/v1.";
    const Case cases[] = {
        {"ftp://example.com/v1", true, "Only https (or local http) endpoints are supported."},
        {"https://user@example.com/v1", false, "Do not put credentials in the URL; use the API key field."},
        {"https://user:pw@example.com/v1", false, "Do not put credentials in the URL; use the API key field."},
        {"example.com/v1", false, full},
        {"http://192.168.1.20:8080/v1", true, ""},
        {"http://192.168.1.20:8080/v1", false,
         "Plain HTTP sends your prompts and key unencrypted. Use https, or explicitly allow insecure HTTP for a "
         "server on your own network."},
        {"http://203.0.113.5/v1", true,
         "Plain HTTP is only allowed for servers on your local network. Use https for \u201C203.0.113.5\u201D."},
        {"http://192.168.1.20.example.com/v1", true,
         "Plain HTTP is only allowed for servers on your local network. Use https for "
         "\u201C192.168.1.20.example.com\u201D."},
        {"http://printer.local/v1", true, ""},
        {"http://[::1]:8080/v1", true, ""},
    };
    // IPv4 forms that the URL parser (and so the transport) reads as another address than they show are
    // refused whatever the scheme; the plain forms are judged as the address they are.
    const std::string form =
        "Write the host as a name, as four decimal numbers (192.168.1.20) or as an IPv6 address in brackets.";
    const std::string remote10 = "Plain HTTP is only allowed for servers on your local network. Use https for ";
    const Case forms[] = {
        {"http://127.1/v1", true, form},
        {"https://127.1/v1", false, form},
        {"http://0x7f.0.0.1/v1", true, form},
        {"http://0x7F000001:8080/v1", true, form},
        {"http://2130706433/v1", true, form},
        {"https://2130706433/v1", false, form},
        {"http://010.0.0.1/v1", true, form},  // octal: the transport would go to the public 8.0.0.1
        {"http://127.000.000.001/v1", true, form},
        {"http://10.0.0.1./v1", true, form},
        {"http://user@127.1/v1", true, "Do not put credentials in the URL; use the API key field."},
        {"http://127.0.0.1:8080/v1", true, ""},
        {"http://10.0.0.1/v1", true, ""},
        {"https://203.0.113.5/v1", false, ""},
        {"http://8.8.8.8/v1", true, remote10 + "\u201C8.8.8.8\u201D."},
        {"https://1e100.net/v1", false, ""},
        {"https://0x7f.example.com/v1", false, ""},
        {"http://[::1]/v1", true, ""},
    };
    for (const auto& c : forms)
        EXPECT_EQ(thrownMessage([&] { EndpointPolicy::validate(c.url, c.allowInsecure); }), c.error) << c.url;
    for (const auto& c : cases)
        EXPECT_EQ(thrownMessage([&] { EndpointPolicy::validate(c.url, c.allowInsecure); }), c.error) << c.url;
    // These sit inside or at the edges of the shared and private ranges, 172.16 to 172.31 and
    // 100.64 to 100.127. Host names are compared without regard to case.
    for (const char* local : {"172.16.0.1", "172.31.255.255", "100.64.0.1", "100.127.0.1", "LOCALHOST"})
        EXPECT_TRUE(EndpointPolicy::isLocalHost(local)) << local;
    // 172.15, 172.32 and 100.63 lie just outside those ranges. A trailing dot or a missing fourth
    // number also keeps a host from counting as local.
    for (const char* remote : {"172.15.0.1", "172.32.0.1", "100.63.0.1", "10.0.0.1.", "1.2.3", "8.8.8.8",
                               // the URL parser reads these pieces as octal: 8.0.0.1 and 172.14.0.1
                               "010.0.0.1", "172.016.0.1", "192.168.01.1"})
        EXPECT_FALSE(EndpointPolicy::isLocalHost(remote)) << remote;
}

TEST(Redirects, FollowOnlySameOriginWithoutDowngrade) {
    struct Case {
        const char *from, *to;
        bool allowed;
    };
    // The host must stay the same, apart from letter case. Moving up from http to https may change
    // the port, as 8080 to 8443 does, but between two https addresses the port must match, and
    // https never falls back to http.
    const Case cases[] = {
        {"https://api.example.com/a", "https://API.EXAMPLE.COM/b", true},
        {"https://api.example.com/a", "http://api.example.com/b", false},
        {"http://api.example.com/a", "https://api.example.com/b", true},
        {"https://api.example.com/a", "https://api.example.com:8443/b", false},
        {"http://api.example.com:8080/a", "https://api.example.com:8443/b", true},
        {"https://api.example.com/a", "https://other.example.com/b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(redirectAllowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST(HTTPResponse, ReadsRetryHints) {
    const Date now = std::chrono::system_clock::now();
    // The current time is passed in, so hints given as dates are measured against one fixed
    // moment.
    const auto hint = [&](HeaderList h) { return HTTPResponse{429, std::move(h), ""}.retryAfter(now); };
    EXPECT_EQ(hint({{"Retry-After", "120"}}), 120);
    EXPECT_EQ(hint({{"retry-after", "0.5"}}), 0.5);
    // Hints are held between 0 and 86400 seconds, one day: -3 and a date in the past give 0, and
    // 999999 gives 86400.
    EXPECT_EQ(hint({{"retry-after", "-3"}}), 0);
    EXPECT_EQ(hint({{"retry-after", "999999"}}), 86400);
    EXPECT_EQ(hint({{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}), 0);
    const std::time_t later = std::chrono::system_clock::to_time_t(now) + 120;
    char date[64];
    std::tm tm{};
    // The header's date is in GMT, so the broken-down time must be UTC and not local time.
    gmtime_r(&later, &tm);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    // The header carries whole seconds while now has a fraction, so the result can be off by up to
    // a second.
    EXPECT_NEAR(*hint({{"retry-after", date}}), 120, 1.5);
    // An unreadable Retry-After does not end the search: the millisecond header is used, and 1500
    // becomes 1.5 seconds.
    EXPECT_EQ(hint({{"retry-after", "soon"}, {"retry-after-ms", "1500"}}), 1.5);
    EXPECT_FALSE(hint({}));
}

TEST(CurlTransport, SendsAndStreamsAgainstALoopbackServer) {
    FakeHTTPServer server([](const RecordedRequest& r, Reply& reply) {
        if (r.target == "/whole") {
            reply.respond(201, "{\"ok\":true}", {{"X-Request-Id", "abc"}});
        } else if (r.target == "/moved") {
            reply.respond(302, "", {{"Location", "/whole"}});
        } else if (r.target == "/elsewhere") {
            reply.respond(302, "", {{"Location", "http://localhost:1/whole"}});
        } else {
            reply.head(200, {{"Content-Type", "text/event-stream"}});
            reply.write("data: a\r\n");
            // The pause makes it likely that the body arrives in separate pieces, so the lines
            // have to be put together across reads.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            reply.write("data: b\r\n\r\ntail");
        }
    });
    CurlTransport transport;
    HTTPRequest post{"POST", server.baseURL() + "/whole", {{"Content-Type", "application/json"}}, "{\"q\":1}", {}};
    auto [body, head] = transport.send(post);
    EXPECT_EQ(head.status, 201);
    EXPECT_EQ(body, "{\"ok\":true}");
    // The server sent X-Request-Id; header names are looked up without regard to case.
    EXPECT_EQ(head.header("x-request-id"), "abc");
    EXPECT_EQ(server.requests().front().body, "{\"q\":1}");
    EXPECT_EQ(server.requests().front().method, "POST");

    // The redirect stays on the same server and is followed: status and address are those of
    // /whole, not of the 302.
    auto [movedBody, movedHead] = transport.send({"GET", server.baseURL() + "/moved", {}, "", {}});
    EXPECT_EQ(movedHead.status, 201);
    EXPECT_EQ(movedHead.url, server.baseURL() + "/whole");
    auto [refusedBody, refusedHead] = transport.send({"GET", server.baseURL() + "/elsewhere", {}, "", {}});
    EXPECT_EQ(refusedHead.status, 302);  // another host: the redirect itself is the answer

    auto streamed = transport.stream({"GET", server.baseURL() + "/sse", {}, "", {}});
    EXPECT_EQ(streamed.head.status, 200);
    // The carriage returns are gone, the blank line is kept, and "tail" is delivered although the
    // body ended without a line feed.
    EXPECT_EQ(allLines(streamed.lines), (std::vector<std::string>{"data: a", "data: b", "", "tail"}));
}

// Plain HTTP carries prompts and keys in clear text: whatever a name resolves to, the connection goes only to
// an address on this machine or the local network.
TEST(CurlTransport, PlainHTTPConnectsOnlyToLocalAddresses) {
    FakeHTTPServer server([](const RecordedRequest&, Reply& reply) { reply.respond(200, "ok"); });
    CurlTransport transport;
    const std::string port = std::to_string(server.port());
    // 0.0.0.0 reaches this machine's listeners, yet it is neither loopback nor private.
    EXPECT_EQ(thrownMessage([&] { transport.send({"GET", "http://0.0.0.0:" + port + "/", {}, "", {}}); }),
              "Plain HTTP is only allowed for servers on your local network. Use https for \u201C0.0.0.0\u201D.");
    // The refusal comes before any request gets through, so nothing of it reached the listening
    // server.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(transport.send({"GET", "http://localhost:" + port + "/", {}, "", {}}).first, "ok");

    // Builds the binary address a connection would use, so the check is made on the address itself
    // and not on the text of a host name.
    const auto v4 = [](const char* text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, text, &a.sin_addr);
        return EndpointPolicy::isLocalAddress(reinterpret_cast<const sockaddr*>(&a));
    };
    const auto v6 = [](const char* text) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &a.sin6_addr);
        return EndpointPolicy::isLocalAddress(reinterpret_cast<const sockaddr*>(&a));
    };
    for (const char* local : {"127.0.0.1", "10.1.2.3", "172.16.0.1", "192.168.1.20", "169.254.1.1", "100.64.0.1"})
        EXPECT_TRUE(v4(local)) << local;
    for (const char* remote : {"8.0.0.1", "172.14.0.1", "0.0.0.0", "100.128.0.1"}) EXPECT_FALSE(v4(remote)) << remote;
    EXPECT_TRUE(v6("::1"));
    EXPECT_TRUE(v6("::ffff:192.168.1.20"));
    EXPECT_FALSE(v6("::ffff:8.8.8.8"));
    EXPECT_FALSE(v6("2001:db8::1"));
}

TEST(CurlTransport, FailuresBecomeModelLayerErrors) {
    CurlTransport transport;
    std::uint16_t closedPort;
    {
        // The server exists just long enough to obtain a port number. Once it is destroyed nothing
        // listens there, and connecting fails.
        FakeHTTPServer gone([](const RecordedRequest&, Reply&) {});
        closedPort = gone.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    EXPECT_EQ(thrownMessage([&] { transport.send({"GET", url, {}, "", {}}); }), "The server could not be reached.");
    // For a stream, a failed connection is thrown by stream() itself and does not wait for the
    // first next().
    EXPECT_EQ(thrownMessage([&] { transport.stream({"GET", url, {}, "", {}}); }), "The server could not be reached.");

    FakeHTTPServer truncated([](const RecordedRequest&, Reply& reply) {
        // The header promises 100 bytes and the handler sends 14, so the end of the connection
        // cannot pass for the end of the answer. The line that did arrive complete is still
        // delivered before the error.
        reply.head(200, {{"Content-Length", "100"}});
        reply.write("data: partial\n");
    });
    auto s = transport.stream({"GET", truncated.baseURL() + "/", {}, "", {}});
    EXPECT_EQ(s.lines.next(), "data: partial");
    EXPECT_EQ(thrownMessage([&] { s.lines.next(); }), "The connection was lost while the answer was arriving.");
}

TEST(CurlTransport, DroppingAStreamCancelsTheTransferAtOnce) {
    // Declared before the server because the handler writes to it from the server's side and must
    // not outlive it.
    std::atomic<bool> clientClosed{false};
    FakeHTTPServer server([&](const RecordedRequest&, Reply& reply) {
        reply.head(200);
        reply.write("data: first\n");
        clientClosed = reply.waitForClientClose();
    });
    CurlTransport transport;
    {
        auto s = transport.stream({"GET", server.baseURL() + "/", {}, "", {}});
        EXPECT_EQ(s.lines.next(), "data: first");
    }
    // The destructor joined the reader, which closed the connection; the server saw it go.
    for (int i = 0; i < 500 && !clientClosed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(clientClosed);

    Platform::CancellationToken token;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        token.cancel();
    });
    // This handler sends nothing, so send() is still waiting when the other thread cancels the
    // token after 50 ms. The cancellation has its own message, apart from the time-out and
    // lost-connection ones.
    FakeHTTPServer silent([](const RecordedRequest&, Reply& reply) { reply.waitForClientClose(); });
    EXPECT_EQ(thrownMessage([&] { transport.send({"GET", silent.baseURL() + "/", {}, "", {}}, token); }), "Generation was stopped.");
    // The thread uses the token by reference and has to be joined before either goes out of scope.
    canceller.join();
}

// The idle time-out counts the silence since the last byte that arrived: an answer that keeps trickling
// in runs past the limit as a whole, one that stalls fails about one limit after its last byte.
TEST(CurlTransport, IdleTimeOutCountsFromTheLastByte) {
    using Clock = std::chrono::steady_clock;
    // Shorter than the 0.4 second limit, but six gaps add up to 900 ms. A limit on the whole
    // answer would fail this stream; a limit on silence lets it through.
    const auto gap = std::chrono::milliseconds(150);
    FakeHTTPServer trickle([&](const RecordedRequest&, Reply& reply) {
        reply.head(200);
        for (int i = 0; i < 6; ++i) {
            std::this_thread::sleep_for(gap);
            if (!reply.write("data: " + std::to_string(i) + "\n")) return;
        }
    });
    FakeHTTPServer stall([](const RecordedRequest&, Reply& reply) {
        reply.head(200);
        reply.write("data: last\n");
        // Keeps the connection open without sending more, so the wait is ended by the client's
        // limit and not by a closed connection.
        reply.waitForClientClose(5000);
    });
    CurlTransport::Configuration configuration;
    configuration.requestTimeout = 0.4;
    CurlTransport transport(configuration);

    const auto start = Clock::now();
    auto whole = transport.stream({"GET", trickle.baseURL() + "/", {}, "", {}});
    EXPECT_EQ(allLines(whole.lines).size(), 6u);
    EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(800));  // twice the limit, never silent for long

    auto stalled = transport.stream({"GET", stall.baseURL() + "/", {}, "", {}});
    EXPECT_EQ(stalled.lines.next(), "data: last");
    // Taken after next() has returned, so slightly later than the byte's real arrival. The
    // measured silence can fall a little short of 400 ms, hence the lower bound of 350 below.
    const auto lastByte = Clock::now();
    EXPECT_EQ(thrownMessage([&] { stalled.lines.next(); }), "The provider took too long to answer.");
    const auto silence = Clock::now() - lastByte;
    EXPECT_GE(silence, std::chrono::milliseconds(350));
    // A moving average of the speed would need a whole second or more; the check from the last byte
    // ends within a poll of the limit.
    EXPECT_LT(silence, std::chrono::milliseconds(900));

    // A request of its own time-out overrides the transport's.
    HTTPRequest quick{"GET", stall.baseURL() + "/", {}, "", 0.2};
    EXPECT_EQ(thrownMessage([&] { transport.send(quick); }), "The provider took too long to answer.");
}

TEST(CollectBody, StopsAfterTheLineThatCrossesTheLimit) {
    FakeHTTPServer server([](const RecordedRequest&, Reply& reply) { reply.respond(500, "aaaaa\nbbbbb\nccc\n"); });
    CurlTransport transport;
    auto s = transport.stream({"GET", server.baseURL() + "/", {}, "", {}});
    // The first line brings the text to 6 bytes, under the limit of 10; the second brings it to 12
    // and is kept whole, and "ccc" is left out. The text can therefore run past the limit by part
    // of a line, and each line gets its line feed back.
    EXPECT_EQ(collectBody(s.lines, 10), "aaaaa\nbbbbb\n");
}
