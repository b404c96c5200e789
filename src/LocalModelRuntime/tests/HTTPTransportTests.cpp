// The download transport against a loopback HTTPS server of the test's own: the head before the body,
// ranges, statuses passed on, redirects followed only to https, the size cap of small answers, a
// connection dropped mid-body, a reader that falls behind, and the head's fields.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <thread>

#include "LocalModelRuntime/HTTPTransport.hpp"
#include "support/FakeHTTPSServer.hpp"

namespace {

using namespace LocalModelRuntime;
using LocalModelRuntimeTest::FakeAnswer;
using LocalModelRuntimeTest::FakeHTTPSServer;
using LocalModelRuntimeTest::FakeRequest;

// An empty optional marks a normal end. A cut or cancelled transfer throws out of next, so a
// partial body is never returned as if it were whole.
std::string readAll(HTTPBody& body) {
    std::string s;
    while (auto chunk = body.next()) s += *chunk;
    return s;
}

TEST(HTTPResponseHead, Fields) {
    const struct {
        const char* name;
        const char* value;
        std::optional<std::int64_t> length, range;
        std::optional<double> retry;
    } cases[] = {
        {"Content-Length", "42", 42, {}, {}},
        {"content-length", "42 ", {}, {}, {}},
        {"content-length", "4.2", {}, {}, {}},
        {"Content-Range", "bytes 100-199/1000", {}, 100, {}},
        {"content-range", "bytes */1000", {}, {}, {}},
        {"content-range", "100-199/1000", {}, 100, {}},
        {"Retry-After", "120", {}, {}, 120.0},
        {"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT", {}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto head = HTTPResponseHead::make(200, {{c.name, c.value}});
        EXPECT_EQ(head.contentLength(), c.length) << c.name << ": " << c.value;
        EXPECT_EQ(head.rangeStart(), c.range) << c.value;
        EXPECT_EQ(head.retryAfter(), c.retry) << c.value;
    }
    // Header names that differ only in case are one entry.
    EXPECT_EQ(HTTPResponseHead::make(200, {{"ETag", "a"}, {"etag", "b"}}).headers.size(), 1u);
    // The message names the host but leaves out the path of the URL.
    EXPECT_EQ(std::string(HTTPError::status(503, "https://hub.test/x").what()), "The server answered 503 for hub.test.");
}

TEST(HTTPTransport, StreamsRangesStatusesAndRedirects) {
    const std::string file(300000, 'x');
    // The special paths are answered first; any other path gets the file, whole or from the offset
    // asked for. "/moved" thus leads to the same handler with the range still in its headers.
    FakeHTTPSServer server([&](const FakeRequest& r) -> FakeAnswer {
        if (r.path == "/missing") return {404, {}, "no such file", {}};
        if (r.path == "/moved") return {302, {{"Location", "/file"}}, "", {}};
        if (r.path == "/to-plain") return {301, {{"Location", "http://127.0.0.1/file"}}, "moved", {}};
        if (r.path == "/dropped") return {200, {}, file, 1000};
        const auto range = r.headers.find("range");
        if (range != r.headers.end()) {
            const auto from = std::stoll(range->second.substr(6));
            return {206, {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(file.size() - 1) + "/" +
                                                  std::to_string(file.size())}},
                    file.substr(static_cast<std::size_t>(from)), {}};
        }
        return {200, {}, file, {}};
    });
    CurlHTTPTransport transport({server.caFile()});

    // A URL without a scheme is refused just like plain HTTP, instead of leaving curl to guess
    // one. The error comes from get itself, before there is a response.
    for (const std::string url : {"http://127.0.0.1/file", "127.0.0.1/file"}) {
        try {
            transport.get(url);
            ADD_FAILURE() << url;
        } catch (const HTTPError& e) {
            EXPECT_EQ(e.kind(), HTTPError::Kind::insecure);
            EXPECT_EQ(std::string(e.what()), "Refusing a connection that is not HTTPS: " + url);
        }
    }
    EXPECT_TRUE(server.requests().empty());

    auto whole = transport.get(server.url("/file"), 0);
    EXPECT_EQ(whole.head.status, 200);
    EXPECT_EQ(whole.head.contentLength(), 300000);
    EXPECT_EQ(readAll(*whole.body), file);
    // An offset of 0 means the whole file and sends no Range header, so the answer is a 200 and
    // not a 206.
    EXPECT_FALSE(server.requests().back().headers.contains("range"));
    // Asking for the unencoded body keeps the length and the offsets those of the file itself,
    // which resuming depends on.
    EXPECT_EQ(server.requests().back().headers.at("accept-encoding"), "identity");
    EXPECT_EQ(server.requests().back().headers.at("user-agent"), "Zelk-Vedur-LocalAI/1.0");

    auto part = transport.get(server.url("/moved"), 1024);  // the redirect keeps the range
    EXPECT_EQ(part.head.status, 206);
    // The answer was "bytes 1024-299999/300000", so the start reported is the offset requested.
    EXPECT_EQ(part.head.rangeStart(), 1024);
    EXPECT_EQ(readAll(*part.body), file.substr(1024));
    EXPECT_EQ(server.requests().back().headers.at("range"), "bytes=1024-");

    // An error status is not an exception at this level; the caller gets the status and the body
    // and decides.
    auto missing = transport.get(server.url("/missing"));
    EXPECT_EQ(missing.head.status, 404);
    EXPECT_EQ(readAll(*missing.body), "no such file");
    auto plain = transport.get(server.url("/to-plain"));  // not followed: the redirect is the answer
    EXPECT_EQ(plain.head.status, 301);
    EXPECT_EQ(readAll(*plain.body), "moved");

    EXPECT_EQ(transport.fetch(server.url("/file"), file.size()).second.size(), file.size());
    try {
        // The cap is inclusive: a body of exactly 300000 bytes was accepted above, and a cap one
        // byte lower refuses it.
        transport.fetch(server.url("/file"), file.size() - 1);
        ADD_FAILURE() << "a body over the cap was accepted";
    } catch (const HTTPError& e) {
        EXPECT_EQ(std::string(e.what()), "The answer of 127.0.0.1 is larger than expected.");
    }

    auto dropped = transport.get(server.url("/dropped"));  // the head came; the body fails later
    try {
        readAll(*dropped.body);
        ADD_FAILURE() << "a cut body ended normally";
    } catch (const HTTPError& e) {
        // A connection lost in mid-body is reported as offline, which sets it apart from a cancel
        // or a refused URL.
        EXPECT_EQ(e.kind(), HTTPError::Kind::offline);
    }
}

TEST(HTTPTransport, ASlowReaderPausesTheTransferInsteadOfBufferingIt) {
    // 8 MiB is 32 times the buffer of 256 KiB set below, so the body cannot fit and the transfer
    // has to wait for the reader.
    const std::string big(8 << 20, 'y');
    FakeHTTPSServer server([&](const FakeRequest&) { return FakeAnswer{200, {}, big, {}}; });
    CurlTransportConfiguration c;
    c.caFile = server.caFile();
    c.bufferBytes = 256 << 10;
    CurlHTTPTransport transport(c);
    auto response = transport.get(server.url("/big"));
    std::size_t total = 0;
    while (auto chunk = response.body->next()) {
        total += chunk->size();
        // Only the first MiB is read slowly. That is enough for the server to get ahead and fill
        // the buffer, and the rest runs at full speed to keep the test short.
        if (total < (1 << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a stalled disk
    }
    EXPECT_EQ(total, big.size());
    // The buffer never held more than its bound and one write of libcurl's.
    EXPECT_LE(transport.bufferHighWater(), c.bufferBytes + CURL_MAX_WRITE_SIZE);

    // A cancel while the body is read ends the reading with the cancellation.
    std::atomic<bool> stop{false};
    auto cancelled = transport.get(server.url("/big"), std::nullopt, [&] { return stop.load(); });
    // The first chunk shows that the transfer is under way, so the cancel falls into the body and
    // not into the connection.
    ASSERT_TRUE(cancelled.body->next());
    stop = true;
    try {
        // Chunks already buffered may still be handed out after the cancel, so the loop reads on
        // until the exception comes.
        while (cancelled.body->next()) {
        }
        ADD_FAILURE() << "the cancelled body was read to its end";
    } catch (const HTTPError& e) {
        EXPECT_EQ(e.kind(), HTTPError::Kind::cancelled);
    }

    // Dropping an unread body ends the transfer at once.
    auto abandoned = transport.get(server.url("/big"));
    const auto start = std::chrono::steady_clock::now();
    // Most of the 8 MiB is still unsent, so releasing the body has to stop the transfer and not
    // drain it.
    abandoned.body.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
