#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>

#include "AutomationHTTP/Detail/HandlerWatch.hpp"
#include "ServerFixture.hpp"

using namespace AutomationHTTP;
using namespace AutomationHTTP::Testing;

TEST(ServerConfiguration, RefusesNonLoopbackHostsBadOriginsAndLimits) {
    auto refused = [](ServerConfiguration c) {
        try {
            c.validate();
            return std::optional<ServerError::Kind>();
        } catch (const ServerError& e) {
            return std::optional<ServerError::Kind>(e.kind);
        }
    };
    ServerConfiguration c;
    EXPECT_EQ(refused(c), std::nullopt);
    for (const char* host : {"0.0.0.0", "192.168.0.1", "::", "example.com"}) {
        c.host = host;
        EXPECT_EQ(refused(c), ServerError::Kind::nonLoopbackHost) << host;
    }
    c.host = "LOCALHOST";
    EXPECT_EQ(c.bindHosts(), (std::vector<std::string>{"127.0.0.1"}));
    c.host = "[::1]";
    EXPECT_EQ(c.bindHosts(), (std::vector<std::string>{"::1"}));
    c = {};
    for (const char* origin : {"http://localhost:5173/", "HTTP://localhost", "file://x", "http://a?q", "http://u@a"}) {
        c.allowedOrigins = {origin};
        EXPECT_EQ(refused(c), ServerError::Kind::invalidAllowedOrigin) << origin;
    }
    c.allowedOrigins = {"http://[::1]:8080", "https://localhost"};
    EXPECT_EQ(refused(c), std::nullopt);
    c = {};
    c.limits.maxHeaderBytes = 255;
    EXPECT_EQ(refused(c), ServerError::Kind::invalidConfiguration);
    c.limits.maxHeaderBytes = 256;
    c.maxConnections = 0;
    EXPECT_EQ(refused(c), ServerError::Kind::invalidConfiguration);
}

TEST(Server, StartFailsForANonLoopbackHostAndATakenPort) {
    auto store = std::make_shared<MemoryTokenStore>();
    auto tokens = std::make_shared<TokenManager>(store, 30);
    ServerConfiguration c;
    c.host = "0.0.0.0";
    AutomationServer wild(c, Router(), tokens);
    EXPECT_THROW(wild.start(), ServerError);
    EXPECT_EQ(wild.state().kind, ServerState::Kind::failed);

    ServerFixture first;
    ServerConfiguration same = ServerFixture::quickConfiguration();
    same.port = first.port;
    AutomationServer second(same, Router(), tokens);
    try {
        second.start();
        ADD_FAILURE();
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, ServerError::Kind::portInUse);
    }
}

TEST(Server, ServesPipelinedRequestsInOrderOnOneConnection) {
    ServerFixture f;
    Client c(f.port);
    c.send(get("/v1/echo", f.port, "Content-Length: 3\r\n", "POST") + "abc" + get("/v1/ping", f.port));
    auto first = c.read();
    auto second = c.read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "abc");
    EXPECT_EQ(first->header("Connection"), "keep-alive");
    EXPECT_EQ(second->status, 200);
    EXPECT_NE(second->body.find(R"("ok":true,"result":{"pong":true})"), std::string::npos);
    EXPECT_EQ(second->header("Cache-Control"), "no-store");
    EXPECT_EQ(second->header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(second->header("X-Request-Id")->size(), 24u);
    auto clients = f.server->connectedClients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].requestCount, 2);
}

// A keep-alive connection's thread looks for the next request a while before it sleeps, and only a few
// threads look at once: a request that comes at once, one whose head comes in two pieces across the look,
// one that comes after the thread went to sleep, and requests on more connections than may look at once
// are all answered, in order.
TEST(Server, KeepAliveRequestsAreAnsweredWhenEverTheyCome) {
    ServerFixture f;
    Client c(f.port);
    const auto ping = get("/v1/ping", f.port);
    const auto answered = [&] {
        auto r = c.read();
        return r && r->status == 200 && r->body.find(R"("pong":true)") != std::string::npos;
    };
    c.send(ping);
    ASSERT_TRUE(answered());
    c.send(ping);  // while the thread looks
    EXPECT_TRUE(answered());
    c.send(ping.substr(0, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c.send(ping.substr(10));
    EXPECT_TRUE(answered());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread sleeps by now
    c.send(ping);
    EXPECT_TRUE(answered());

    std::vector<std::unique_ptr<Client>> others;
    for (int i = 0; i < 3 * SocketIO::spinningReaders() + 2; ++i) {
        others.push_back(std::make_unique<Client>(f.port));
    }
    const auto echo = get("/v1/echo", f.port, "Content-Length: 1\r\n", "POST");
    for (int round = 0; round < 3; ++round) {
        for (auto& o : others) o->send(echo + std::to_string(round));
        for (auto& o : others) {
            auto r = o->read();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->body, std::to_string(round));
        }
    }
    auto clients = f.server->connectedClients();
    ASSERT_EQ(clients.size(), others.size() + 1);
    EXPECT_EQ(clients[0].requestCount, 4);
}

TEST(Server, AnswersMalformedHeadsAndClosesTheConnection) {
    ServerFixture f;
    struct Case {
        std::string request;
        int status;
        std::string code;
    };
    const std::vector<Case> cases{
        {"GET / HTTP/1.1\nHost: a\r\n\r\n", 400, "bad_request"},
        {get("/v1/ping", f.port, "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n"), 400, "bad_request"},
        {get("/v1/ping", f.port, "X: a\r\n folded\r\n"), 400, "bad_request"},
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n", 414, "uri_too_long"},
        {get("/v1/ping", f.port, "", "BREW"), 501, "method_not_implemented"},
        {get("/v1/ping", f.port, "Content-Length: 5\r\nContent-Length: 5\r\n"), 400, "bad_request"},
    };
    for (const auto& cs : cases) {
        Client c(f.port);
        c.send(cs.request);
        auto r = c.read();
        ASSERT_TRUE(r) << cs.code;
        EXPECT_EQ(r->status, cs.status) << cs.request.substr(0, 40);
        EXPECT_NE(r->body.find("\"code\":\"" + cs.code + "\""), std::string::npos) << r->body;
        EXPECT_EQ(r->header("Connection"), "close");
        EXPECT_TRUE(c.closedByServer());
    }
}

TEST(Server, BodyLimitsChunkedBodiesAndContinue) {
    ServerFixture f;
    {
        Client c(f.port);  // over the route's 16-byte limit: 413 and no interim answer
        c.send(get("/v1/echo", f.port, "Content-Length: 17\r\nExpect: 100-continue\r\n", "POST"));
        auto r = c.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413);
        EXPECT_NE(r->body.find(R"("details":{"maxBytes":16})"), std::string::npos);
        EXPECT_NE(r->body.find("Request body exceeds 16 bytes"), std::string::npos);
    }
    {
        Client c(f.port);
        c.send(get("/v1/echo", f.port, "Content-Length: 2\r\nExpect: 100-continue\r\n", "POST"));
        auto interim = c.read();
        ASSERT_TRUE(interim);
        EXPECT_EQ(interim->head, "HTTP/1.1 100 Continue\r\n\r\n");
        c.send("hi");
        EXPECT_EQ(c.read()->body, "hi");
    }
    {
        Client c(f.port);
        c.send(get("/v1/echo", f.port, "Transfer-Encoding: chunked\r\n", "POST") + "3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nT: 1\r\n\r\n");
        EXPECT_EQ(c.read()->body, "abcde");
    }
    {
        Client c(f.port);
        c.send(get("/v1/echo", f.port, "Transfer-Encoding: chunked\r\n", "POST") + "11\r\n");
        EXPECT_EQ(c.read()->status, 413);  // refused when announced, before the data
    }
}

TEST(Server, HeadRequestsAnnounceTheLengthWithoutABody) {
    ServerFixture f;
    Client c(f.port);
    c.send(get("/v1/ping", f.port, "", "HEAD") + get("/v1/ping", f.port));
    auto head = c.read(true);
    ASSERT_TRUE(head);
    auto length = std::stoul(*head->header("Content-Length"));
    EXPECT_GT(length, 0u);
    // The next response follows the head directly: no body bytes came between them.
    ASSERT_TRUE(c.waitFor("\r\n\r\n"));
    EXPECT_TRUE(c.buffered().starts_with("HTTP/1.1 200 OK\r\n")) << c.buffered();
}

TEST(Server, AHandlerPastItsLimitIsCancelledAndTheOutcomeIsUnknown) {
    ServerFixture f;
    Client c(f.port);
    c.send(get("/v1/slow", f.port) + get("/v1/ping", f.port));
    auto r = c.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_NE(r->body.find(R"("code":"request_timeout","details":{"outcome":"unknown"})"), std::string::npos);
    EXPECT_FALSE(r->header("Retry-After"));
    EXPECT_EQ(c.read()->status, 200);  // the connection stays open
    for (int i = 0; i < 500 && f.slowCancelled == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(f.slowCancelled, 1);
}

TEST(Server, AResetDuringAnyRequestOfItsConnectionCancelsThatHandlerAndAnEndedStreamIsAnswered) {
    // The socket stays registered with the handler watch from its first request on: a reset during the
    // first or a later request is heard (well before the handler's own 10 s limit), and requests that end
    // normally in between are not disturbed. A client that half-closes behind its request, or closes
    // after it, has sent a whole request: its handler runs to its end and the answer is written.
    std::atomic<int> cancelled = 0, finished = 0;
    std::atomic<bool> release = false;
    Router r;
    r.tryAdd(HTTPMethod::get, "/v1/ping", RouteAccess::anyone(),
             [](RequestContext&) { return HTTPResponse::ok(JSONValue::object({{"pong", true}})); });
    r.tryAdd(
        HTTPMethod::get, "/v1/wait", RouteAccess::anyone(),
        [&](RequestContext& c) {
            while (!c.cancellation.isCancelled() && !release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (c.cancellation.isCancelled())
                ++cancelled;
            else
                ++finished;
            return HTTPResponse::noContent();
        },
        std::chrono::seconds(10));
    ServerFixture f(ServerFixture::quickConfiguration(), std::move(r));
    const auto answeredWaits = [&] {
        return std::ranges::count_if(
            f.audit->recent(), [](const AuditEntry& e) { return e.route == "/v1/wait" && e.status == 204; });
    };
    enum class End { reset, halfClose, close };
    // A client that ends right behind its request is usually heard before that handler begins, while no
    // handler runs on the connection: arming the next handler hears a reset again.
    for (End end : {End::reset, End::halfClose, End::close}) {
        for (int earlier : {0, 1, 3}) {
            const int before = cancelled, done = finished;
            const auto start = std::chrono::steady_clock::now();
            const auto answered = answeredWaits();
            release = false;
            Client c(f.port);
            for (int i = 0; i < earlier; ++i) {
                c.send(get("/v1/ping", f.port));
                auto answer = c.read();
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->status, 200);
            }
            c.send(get("/v1/wait", f.port));
            const std::string where =
                std::to_string(earlier) + " requests before, end " + std::to_string(int(end));
            switch (end) {
                case End::reset:
                    c.reset();
                    EXPECT_TRUE(eventually([&] { return cancelled == before + 1; }, std::chrono::seconds(3)))
                        << where;
                    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
                    EXPECT_EQ(answeredWaits(), answered) << where;
                    break;
                case End::halfClose: {
                    c.finishSending();
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(20));  // a reset would be heard by now
                    release = true;
                    auto answer = c.read();
                    ASSERT_TRUE(answer) << where;
                    EXPECT_EQ(answer->status, 204) << where;
                    EXPECT_TRUE(c.closedByServer()) << where;
                    EXPECT_EQ(finished, done + 1) << where;
                    break;
                }
                case End::close:
                    c.close();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    release = true;
                    EXPECT_TRUE(eventually([&] {
                        return finished == done + 1 && answeredWaits() == answered + 1;
                    })) << where;
                    break;
            }
            EXPECT_EQ(cancelled, before + (end == End::reset ? 1 : 0)) << where;
        }
    }
    EXPECT_EQ(f.once(get("/v1/ping", f.port))->status, 200);
}

// A handler may ask whether its client has closed its side of the connection. A client that half-closes,
// closes or resets behind its request has (and the half-closed one still reads its answer); a pipelined
// next request is no close. Once its request is over the answer is true, whatever the socket became.
TEST(Server, AHandlerCanAskWhetherItsClientHasClosedItsSide) {
    std::mutex keptLock;
    std::function<bool()> kept;
    Router r;
    r.tryAdd(HTTPMethod::get, "/v1/ping", RouteAccess::anyone(), [](RequestContext&) {
        return HTTPResponse::ok(JSONValue::object({{"pong", true}}));
    });
    r.tryAdd(HTTPMethod::get, "/v1/closed", RouteAccess::anyone(), [&](RequestContext& c) {
        std::lock_guard lock(keptLock);
        kept = c.peerClosed;
        return HTTPResponse::ok(JSONValue::object({{"closed", c.peerClosed()}}));
    });
    r.tryAdd(
        HTTPMethod::get, "/v1/untilClosed", RouteAccess::anyone(),
        [](RequestContext& c) {
            // Gives up at the route's limit (its cancellation) when the close is never seen.
            while (!c.peerClosed() && !c.cancellation.isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return c.cancellation.isCancelled() ? HTTPResponse::failure(APIError::internal("not seen"))
                                                : HTTPResponse::noContent();
        },
        std::chrono::seconds(20));
    ServerFixture f(ServerFixture::quickConfiguration(), std::move(r));
    const auto seen = [&] {
        return std::ranges::count_if(f.audit->recent(), [](const AuditEntry& e) {
            return e.route == "/v1/untilClosed" && e.status == 204;
        });
    };
    enum class End { halfClose, close, reset };
    for (End end : {End::halfClose, End::close, End::reset}) {
        const auto before = seen();
        Client c(f.port);
        c.send(get("/v1/untilClosed", f.port));
        switch (end) {
            case End::halfClose: {
                c.finishSending();
                auto answer = c.read();
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->status, 204);
                break;
            }
            case End::close:
                c.close();
                break;
            case End::reset:
                c.reset();
                break;
        }
        // A reset cancels the handler (no answer, no audit entry); the other two are seen by it.
        if (end != End::reset) {
            EXPECT_TRUE(eventually([&] { return seen() == before + 1; }, std::chrono::seconds(15)))
                << int(end);
        }
    }
    // Two requests in one packet on a connection that stays open: the first one's client has closed nothing.
    Client c(f.port);
    c.send(get("/v1/closed", f.port) + get("/v1/ping", f.port));
    auto first = c.read();
    ASSERT_TRUE(first);
    EXPECT_NE(first->body.find("\"closed\":false"), std::string::npos) << first->body;
    auto second = c.read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    // That request is over; the connection is still open and the client has not closed it.
    std::lock_guard lock(keptLock);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept());
}

TEST(HandlerWatch, AResetHeardBetweenTwoHandlersReachesTheNextOneAndDataOrAnEndedStreamNever) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Detail::HandlerWatch watch(8);
    Detail::HandlerWatch::Slot slot{pair[0]};
    const auto handler = [] {
        auto w = std::make_shared<Detail::HandlerWatch::Watched>();
        w->deadline = MonoClock::now() + std::chrono::seconds(30);
        return w;
    };
    // Handlers one after another, the peer sending the next request while one runs: nothing is heard.
    for (int i = 0; i < 3; ++i) {
        auto w = handler();
        watch.watch(slot, w);
        ASSERT_EQ(::send(pair[1], "x", 1, MSG_NOSIGNAL), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(w->clientGone) << i;
        EXPECT_FALSE(w->token.isCancelled()) << i;
        watch.unwatch(slot, w);
    }
    // The peer ends what it sends: a client waiting for its answer, nothing to be heard.
    ::shutdown(pair[1], SHUT_WR);
    {
        auto w = handler();
        watch.watch(slot, w);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(w->clientGone);
        EXPECT_FALSE(w->token.isCancelled());
        watch.unwatch(slot, w);
    }
    // The peer leaves while no handler runs; the next handler learns of it when it begins.
    ::close(pair[1]);
    pair[1] = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto next = handler();
    watch.watch(slot, next);
    EXPECT_TRUE(eventually([&] { return next->clientGone.load() && next->token.isCancelled(); }, std::chrono::seconds(3)));
    watch.unwatch(slot, next);
    watch.forget(slot);
    EXPECT_EQ(slot.key, 0u);
    ::close(pair[0]);
}

TEST(Server, HandlerErrorsBecomeInternalErrorsWithoutTheirText) {
    ServerFixture f;
    auto r = f.once(get("/v1/fail", f.port));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_NE(r->body.find(R"("code":"internal_error")"), std::string::npos);
    EXPECT_EQ(r->body.find("secret detail"), std::string::npos);
}

TEST(Server, InFlightHandlersAreCapped) {
    auto config = ServerFixture::quickConfiguration();
    config.maxInFlightHandlers = 1;
    std::atomic<bool> release = false;
    std::atomic<bool> entered = false;
    Router r;
    r.tryAdd(HTTPMethod::get, "/v1/hold", RouteAccess::anyone(), [&](RequestContext&) {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return HTTPResponse::noContent();
    });
    ServerFixture f(config, std::move(r));
    Client holder(f.port);
    holder.send(get("/v1/hold", f.port));
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto busy = f.once(get("/v1/hold", f.port));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    EXPECT_NE(busy->body.find("server_busy"), std::string::npos);
    release = true;
    EXPECT_EQ(holder.read()->status, 204);
}

namespace {

// A route that holds its connection until told, so that a slot stays taken by a request being served.
Router holdingRoutes(std::atomic<bool>& entered, std::atomic<bool>& release) {
    Router r;
    r.tryAdd(HTTPMethod::get, "/v1/ping", RouteAccess::anyone(),
             [](RequestContext&) { return HTTPResponse::ok(JSONValue::object({{"pong", true}})); });
    r.tryAdd(HTTPMethod::get, "/v1/hold", RouteAccess::anyone(), [&](RequestContext&) {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return HTTPResponse::noContent();
    }, std::chrono::seconds(30));
    return r;
}

}  // namespace

TEST(Server, ABusyServerLetsANewcomerWaitForASlotThenRefusesIt) {
    auto config = ServerFixture::quickConfiguration();
    config.maxConnections = 1;
    config.slotWait = std::chrono::milliseconds(300);
    std::atomic<bool> entered = false, release = false;
    ServerFixture f(config, holdingRoutes(entered, release));
    Client first(f.port);
    first.send(get("/v1/hold", f.port));
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    // The only slot is being served: a newcomer waits its time, unread, and is then refused with a retry
    // time, before anything of it was read.
    const auto start = std::chrono::steady_clock::now();
    Client second(f.port);
    second.send(get("/v1/ping", f.port));
    auto r = second.read();
    ASSERT_TRUE(r);
    EXPECT_GE(std::chrono::steady_clock::now() - start, config.slotWait - std::chrono::milliseconds(50));
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->header("Retry-After"), "1");
    EXPECT_NE(r->body.find("too_many_connections"), std::string::npos);
    EXPECT_EQ(f.server->connectedClients().size(), 1u);
    // A flood of connections waits and is refused as well, and leaves the server answering the one it
    // serves.
    std::vector<std::unique_ptr<Client>> flood;
    for (int i = 0; i < 200; ++i) {
        flood.push_back(std::make_unique<Client>(f.port));
        flood.back()->send(get("/v1/ping", f.port));
    }
    for (auto& c : flood) {
        auto refused = c->read();
        ASSERT_TRUE(refused);
        ASSERT_EQ(refused->status, 503);
    }
    release = true;
    EXPECT_EQ(first.read()->status, 204);
    first.send(get("/v1/ping", f.port));
    EXPECT_EQ(first.read()->status, 200);
    // A newcomer that comes while a slot is busy gets it as soon as it is free.
    release = false;
    entered = false;
    first.send(get("/v1/hold", f.port));
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    Client third(f.port);
    third.send(get("/v1/ping", f.port, "Connection: close\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release = true;
    auto served = third.read();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
}

TEST(Server, UnfinishedHeadsTakeNoSlotAndNothingPresentedClosesATokensConnection) {
    auto config = ServerFixture::quickConfiguration();
    config.maxConnections = 2;
    config.idleTimeout = std::chrono::seconds(30);
    config.headerTimeout = std::chrono::seconds(30);
    config.slotWait = std::chrono::milliseconds(300);
    ServerFixture f(config);
    const auto items = get("/v1/items", f.port, f.bearer());
    // First heads that never finish hold no slot: both slots still serve clients.
    Client slowest(f.port), slow(f.port);
    slowest.send("GET /v1/ping HT");
    slow.send("GET /v1/pi");
    Client fresh(f.port), other(f.port);
    fresh.send(items);
    EXPECT_EQ(fresh.read()->status, 200);
    other.send(items);
    EXPECT_EQ(other.read()->status, 200);
    EXPECT_EQ(f.server->connectedClients().size(), 2u);
    // With both slots idle, a newcomer with a token closes the one idle longest; the other stays usable.
    std::this_thread::sleep_for(ConnectionPhase::idleEvictableAfter);
    other.send(items);
    EXPECT_EQ(other.read()->status, 200);
    std::this_thread::sleep_for(ConnectionPhase::idleEvictableAfter);
    Client newcomer(f.port);
    newcomer.send(items);
    auto answered = newcomer.read();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_TRUE(fresh.closedByServer());
    EXPECT_TRUE(fresh.buffered().empty());  // closed quietly, as at the end of its idle time
    other.send(items);
    EXPECT_EQ(other.read()->status, 200);
    // A later head left unfinished is closed for a newcomer once it is slow, before an idle connection.
    other.send("GET /v1/items HTTP/1.1\r\nHost");
    std::this_thread::sleep_for(ConnectionPhase::evictableAfter + std::chrono::milliseconds(50));
    Client late(f.port);
    late.send(items);
    EXPECT_EQ(late.read()->status, 200);
    EXPECT_TRUE(other.closedByServer());
    newcomer.send(items);
    EXPECT_EQ(newcomer.read()->status, 200);
    // A whole head that presents no valid token never closes a connection that presented one: it waits,
    // and is refused at the end of its wait while the token holders stay served.
    std::this_thread::sleep_for(ConnectionPhase::idleEvictableAfter);
    slowest.send("TP/1.1\r\nHost: 127.0.0.1:" + std::to_string(f.port) + "\r\n\r\n");
    auto refused = slowest.read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_NE(refused->body.find("too_many_connections"), std::string::npos);
    newcomer.send(items);
    EXPECT_EQ(newcomer.read()->status, 200);
    late.send(items);
    EXPECT_EQ(late.read()->status, 200);
}

// One local process keeps hundreds of connections open that send nothing, and opens a new one for each
// the server closes. Clients with a token are served on every request: on a keep-alive connection, which
// is never closed for the flood, and on a new connection each time; so is a request without a token.
TEST(Server, AProcessReopeningHundredsOfSilentConnectionsDeniesNoClient) {
    auto config = ServerFixture::quickConfiguration();
    config.idleTimeout = std::chrono::seconds(30);
    ServerFixture f(config);
    std::atomic<int> reopened = 0;
    BackgroundClients flood;
    flood.start([&] {
        const auto open = [&] {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(f.port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // in progress, or done
            return fd;
        };
        std::vector<pollfd> held;
        for (int i = 0; i < 300; ++i) held.push_back({open(), POLLIN, 0});
        while (!flood.stop) {
            ::poll(held.data(), held.size(), 20);
            for (auto& p : held) {
                if (!p.revents) continue;
                char scratch[4096];
                if (::recv(p.fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) continue;
                ::close(p.fd);
                p.fd = open();
                ++reopened;
            }
        }
        for (auto& p : held) ::close(p.fd);
    });
    ASSERT_TRUE(eventually([&] { return reopened > 300; }, std::chrono::seconds(20)));
    const auto items = get("/v1/items", f.port, f.bearer());
    Client kept(f.port);
    for (int i = 0; i < 20; ++i) {
        kept.send(items);
        auto answer = kept.read();
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->status, 200) << i;
        EXPECT_EQ(answer->header("Connection"), "keep-alive") << i;
        std::this_thread::sleep_for(2 * ConnectionPhase::idleEvictableAfter);  // idle long enough to be closable
    }
    const auto once = get("/v1/items", f.port, f.bearer() + "Connection: close\r\n");
    for (int i = 0; i < 20; ++i) {
        auto answer = f.once(once);
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->status, 200) << i << ": " << answer->body;
        auto anonymous = f.once(get("/v1/ping", f.port, "Connection: close\r\n"));
        ASSERT_TRUE(anonymous) << i;
        EXPECT_EQ(anonymous->status, 200) << i;
    }
    EXPECT_GT(reopened.load(), 300);
}

// Keep-alive clients, each with a token of its own, keep every slot busy without a pause; a newcomer with
// its own token and a new connection per request is still served on every request, as slots go round.
TEST(Server, EveryTokenGetsItsTurnWhileKeepAliveClientsKeepEverySlotBusy) {
    auto config = ServerFixture::quickConfiguration();
    config.maxConnections = 4;
    config.idleTimeout = std::chrono::seconds(30);
    config.perTokenRateLimit = std::nullopt;
    Router r;
    r.tryAdd(HTTPMethod::get, "/v1/work", RouteAccess::authenticated({TokenScope::workbookRead}), [](RequestContext&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return HTTPResponse::noContent();
    });
    ServerFixture f(config, std::move(r));
    std::atomic<int> answered = 0;
    BackgroundClients crowd;
    for (int i = 0; i < 8; ++i) {
        crowd.start([&, work = get("/v1/work", f.port, f.bearer())] {
            while (!crowd.stop) {
                Client c(f.port);
                while (!crowd.stop) {
                    c.send(work);
                    auto answer = c.read();
                    if (!answer) break;
                    if (answer->status == 503) {
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                        break;
                    }
                    ++answered;
                    if (answer->header("Connection") != "keep-alive") break;
                }
            }
        });
    }
    ASSERT_TRUE(eventually([&] { return answered > 200; }, std::chrono::seconds(20)));
    const auto work = get("/v1/work", f.port, f.bearer() + "Connection: close\r\n");
    for (int i = 0; i < 10; ++i) {
        auto answer = f.once(work);
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->status, 204) << i << ": " << answer->body;
    }
}

// Keep-alive clients of many tokens on fewer slots: a client that gave its slot up for the others and
// comes straight back is told to come back later (503 with a retry time) instead of waiting behind them,
// every token still gets its turns, and a newcomer with a token of its own is served each time it asks.
TEST(Server, AClientThatGaveItsSlotUpIsToldToComeBackWhileOtherTokensWait) {
    auto config = ServerFixture::quickConfiguration();
    config.maxConnections = 2;
    config.idleTimeout = std::chrono::seconds(30);
    config.perTokenRateLimit = std::nullopt;
    config.slotWait = std::chrono::seconds(30);  // no refusal comes from a wait that ran out
    Router r;
    r.tryAdd(HTTPMethod::get, "/v1/work", RouteAccess::authenticated({TokenScope::workbookRead}), [](RequestContext&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return HTTPResponse::noContent();
    });
    ServerFixture f(config, std::move(r));
    constexpr int clients = 6;
    std::array<std::atomic<int>, clients> answered{};
    std::atomic<int> toldToComeBack = 0;
    BackgroundClients crowd;
    for (int i = 0; i < clients; ++i) {
        crowd.start([&, i, work = get("/v1/work", f.port, f.bearer())] {
            bool gaveUp = false;  // the last answer closed the connection: this one comes straight back
            while (!crowd.stop) {
                Client c(f.port);
                while (!crowd.stop) {
                    c.send(work);
                    auto answer = c.read();
                    if (!answer) break;
                    if (answer->status == 503) {
                        if (gaveUp && answer->header("Retry-After") == "1") ++toldToComeBack;
                        gaveUp = false;
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                        break;
                    }
                    ++answered[static_cast<std::size_t>(i)];
                    gaveUp = answer->header("Connection") != "keep-alive";
                    if (gaveUp) break;
                }
            }
        });
    }
    ASSERT_TRUE(eventually([&] {
        return toldToComeBack > 0 && std::ranges::all_of(answered, [](const auto& n) { return n.load() > 0; });
    }, std::chrono::seconds(20)));
    const auto work = get("/v1/work", f.port, f.bearer() + "Connection: close\r\n");
    for (int i = 0; i < 10; ++i) {
        auto answer = f.once(work);
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->status, 204) << i << ": " << answer->body;
    }
}

// Connections that have presented no valid token stay open for another request only within half the
// slots; beyond it their answers close the connection. An idle one without a token is closed for a
// newcomer before an idle one with a token, even when the latter has been idle longer.
TEST(Server, ConnectionsWithoutATokenHoldAtMostHalfTheSlots) {
    auto config = ServerFixture::quickConfiguration();
    config.maxConnections = 4;
    config.idleTimeout = std::chrono::seconds(30);
    ServerFixture f(config);
    const auto items = get("/v1/items", f.port, f.bearer());
    Client withToken(f.port);
    withToken.send(items);
    ASSERT_EQ(withToken.read()->header("Connection"), "keep-alive");
    std::vector<std::unique_ptr<Client>> anonymous;
    std::vector<std::string> kept;
    for (int i = 0; i < 3; ++i) {
        anonymous.push_back(std::make_unique<Client>(f.port));
        anonymous.back()->send(get("/v1/ping", f.port));
        auto r = anonymous.back()->read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        kept.push_back(r->header("Connection").value_or(""));
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"keep-alive", "keep-alive", "close"}));
    EXPECT_TRUE(anonymous[2]->closedByServer());
    anonymous[2].reset();  // its client lets go too, so that its slot comes free
    ASSERT_TRUE(eventually([&] { return f.server->connectedClients().size() == 3; }));
    // A token presented on a kept connection frees its place among those without one.
    anonymous[0]->send(items);
    EXPECT_EQ(anonymous[0]->read()->header("Connection"), "keep-alive");
    Client another(f.port);
    another.send(get("/v1/ping", f.port));
    EXPECT_EQ(another.read()->header("Connection"), "keep-alive");
    // All four slots idle now; the newcomer closes the oldest idle one without a token.
    std::this_thread::sleep_for(ConnectionPhase::idleEvictableAfter);
    Client newcomer(f.port);
    newcomer.send(items);
    EXPECT_EQ(newcomer.read()->status, 200);
    EXPECT_TRUE(anonymous[1]->closedByServer());
    withToken.send(items);
    EXPECT_EQ(withToken.read()->status, 200);
}

// One local process holds every slot with idle keep-alive connections without a token (one request each),
// while a crowd of clients with tokens keeps the server busy with one connection per request and waits as
// told after a refusal. Clients that come meanwhile are answered, none refused.
TEST(Server, AHolderOfIdleConnectionsAndACrowdLeaveEveryNewcomerASlot) {
    auto config = ServerFixture::quickConfiguration();
    config.idleTimeout = std::chrono::seconds(30);
    Router r;
    r.tryAdd(HTTPMethod::get, "/v1/ping", RouteAccess::anyone(),
             [](RequestContext&) { return HTTPResponse::ok(JSONValue::object({{"pong", true}})); });
    r.tryAdd(HTTPMethod::get, "/v1/work", RouteAccess::authenticated({TokenScope::workbookRead}), [](RequestContext&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return HTTPResponse::noContent();
    });
    ServerFixture f(config, std::move(r));

    std::vector<std::unique_ptr<Client>> holder;
    int keptOpen = 0;
    for (std::int64_t i = 0; i < config.maxConnections; ++i) {
        holder.push_back(std::make_unique<Client>(f.port));
        holder.back()->send(get("/v1/ping", f.port));
        auto answer = holder.back()->read();
        ASSERT_TRUE(answer);
        keptOpen += answer->header("Connection") == "keep-alive" ? 1 : 0;
    }
    EXPECT_EQ(keptOpen, config.maxConnections / 2);

    std::atomic<int> crowdAnswered = 0;
    BackgroundClients crowd;
    for (int i = 0; i < 2 * config.maxConnections; ++i) {
        crowd.start([&, work = get("/v1/work", f.port, f.bearer() + "Connection: close\r\n")] {
            while (!crowd.stop) {
                Client c(f.port);
                c.send(work);
                auto answer = c.read();
                if (answer && answer->status == 204) ++crowdAnswered;
                else if (answer && answer->status == 503) std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
    }
    ASSERT_TRUE(eventually([&] { return crowdAnswered > 4 * config.maxConnections; }, std::chrono::seconds(20)));
    const auto items = get("/v1/work", f.port, f.bearer());
    for (int i = 0; i < 10; ++i) {
        Client newcomer(f.port);
        newcomer.send(items);
        auto answer = newcomer.read();
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->status, 204) << i << ": " << answer->body;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The header time runs from a head's first byte: a connection that has sent nothing yet waits the idle time.
TEST(Server, AConnectionThatSendsNothingGetsTheIdleTimeNotTheHeaderTime) {
    auto config = ServerFixture::quickConfiguration();
    config.idleTimeout = std::chrono::minutes(10);
    config.headerTimeout = std::chrono::milliseconds(100);
    ServerFixture f(config);
    Client silent(f.port);  // connected first; still open once a later slow head has run out of time
    ASSERT_TRUE(silent.connected());
    Client slow(f.port);
    slow.send("G");
    auto timedOut = slow.read();
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->status, 408);
    silent.send(get("/v1/ping", f.port));
    auto r = silent.read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

// Answers given before a whole head was taken in count in the audit record what the client had sent:
// an unfinished first head, an unfinished later head on a kept connection, and a head refused for a slot.
TEST(Server, AnswersBeforeAHeadWasTakenRecordTheBytesReceived) {
    auto config = ServerFixture::quickConfiguration();
    config.maxConnections = 1;
    config.headerTimeout = std::chrono::milliseconds(200);
    config.slotWait = std::chrono::milliseconds(200);
    std::atomic<bool> entered = false, release = false;
    ServerFixture f(config, holdingRoutes(entered, release));
    const auto recorded = [&](std::int64_t status) {
        std::optional<AuditEntry> found;
        eventually([&] {
            for (const auto& e : f.audit->recent()) {
                if (e.status == status) found = e;
            }
            return found.has_value();
        });
        return found;
    };
    {
        Client first(f.port);
        first.send("GET /v1/hea");
        auto r = first.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 408);
        auto entry = recorded(408);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->bytesIn, 11);
        EXPECT_EQ(entry->requestID, r->header("X-Request-Id"));
    }
    {
        Client kept(f.port);
        kept.send(get("/v1/ping", f.port));
        ASSERT_EQ(kept.read()->status, 200);
        const auto before = f.audit->recent().size();
        kept.send("GET /v1/pi");
        auto r = kept.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 408);
        ASSERT_TRUE(eventually([&] { return f.audit->recent().size() == before + 1; }));
        EXPECT_EQ(f.audit->recent().back().bytesIn, 10);
    }
    Client holder(f.port);
    holder.send(get("/v1/hold", f.port));
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    const std::string head = get("/v1/ping", f.port);
    Client newcomer(f.port);
    newcomer.send(head);
    auto refused = newcomer.read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    auto entry = recorded(503);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->bytesIn, static_cast<std::int64_t>(head.size()));
    release = true;
    EXPECT_EQ(holder.read()->status, 204);
}

TEST(Server, KillSwitchClosesConnectionsWithoutAnswers) {
    ServerFixture f;
    Client c(f.port);
    c.send(get("/v1/ping", f.port));
    ASSERT_TRUE(c.read());
    f.server->killSwitch();
    EXPECT_TRUE(c.closedByServer());
    EXPECT_TRUE(c.buffered().empty());
    EXPECT_EQ(f.server->state().kind, ServerState::Kind::stopped);
    EXPECT_TRUE(f.server->connectedClients().empty());
    EXPECT_FALSE(Client(f.port).connected());
}

TEST(Server, AuditLinesCarryIdsButNeverTheToken) {
    ServerFixture f;
    auto token = f.tokens->create("auditor", {TokenScope::workbookRead}).token;
    auto r = f.once(get("/v1/items", f.port, "Authorization: Bearer " + token + "\r\n"));
    ASSERT_EQ(r->status, 200);
    auto wrong = token.substr(0, 60) + (token.back() == 'x' ? "y" : "x");
    f.once(get("/v1/items", f.port, "Authorization: Bearer " + wrong + "\r\n"));
    auto entries = f.audit->recent();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].route, "/v1/items");
    EXPECT_EQ(entries[0].clientName, "auditor");
    EXPECT_EQ(entries[0].tokenID, TokenManager::parseID(token));
    EXPECT_EQ(entries[1].errorCode, "invalid_token");
    for (const auto& e : entries) {
        auto line = e.jsonLine();
        EXPECT_EQ(line.find(token.substr(18)), std::string::npos);  // no part of the secret
    }
    EXPECT_NE(r->body.find(R"("revision":7)"), std::string::npos);
}

// A keep-alive connection presents its token with every request: a token revoked between two requests is
// refused on the next one, and another token on the same connection is its own client.
TEST(Server, EachRequestOnAConnectionIsAuthenticatedAfresh) {
    ServerFixture f;
    auto first = f.tokens->create("first", {TokenScope::workbookRead});
    auto second = f.tokens->create("second", {TokenScope::workbookRead});
    Client c(f.port);
    const auto ask = [&](const std::string& token) {
        c.send(get("/v1/items", f.port, "Authorization: Bearer " + token + "\r\n"));
        return c.read();
    };
    ASSERT_EQ(ask(first.token)->status, 200);
    ASSERT_EQ(ask(first.token)->status, 200);
    f.tokens->revoke(first.record.id);
    auto refused = ask(first.token);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_NE(refused->body.find("token_revoked"), std::string::npos);
    EXPECT_EQ(ask(second.token)->status, 200);
    auto wrong = second.token.substr(0, second.token.size() - 1) + (second.token.back() == 'x' ? "y" : "x");
    auto invalid = ask(wrong);
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->status, 401);
    EXPECT_EQ(ask(second.token)->status, 200);
    auto entries = f.audit->recent();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1].clientName, "first");
    EXPECT_EQ(entries[3].clientName, "second");
    EXPECT_EQ(entries[5].clientName, "second");
}
