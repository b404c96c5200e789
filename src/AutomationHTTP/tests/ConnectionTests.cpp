/*
 * Tests the life of a connection and of the server over real sockets: which peers count as
 * loopback, when silent or slow clients are cut off, when a connection is closed after an answer,
 * and what a reset or restart does. Most tests drive a Client against a ServerFixture with short
 * limits and read the answers in the order sent. What happens on other threads is awaited with
 * eventually() before it is checked.
 */
#include <arpa/inet.h>

#include "AutomationHTTP/Race.hpp"
#include "ServerFixture.hpp"

using namespace AutomationHTTP;
using namespace AutomationHTTP::Testing;
using namespace std::chrono;

namespace {

// Short waits let the timeout tests finish quickly, and two requests per connection let the
// closing of the last one be seen.
ServerConfiguration shortTimeouts() {
    auto c = ServerFixture::quickConfiguration();
    c.idleTimeout = milliseconds(50);
    c.headerTimeout = milliseconds(50);
    c.bodyTimeout = milliseconds(50);
    c.maxRequestsPerConnection = 2;
    return c;
}

// Builds the address form that isLoopback takes. A colon in the text selects IPv6; the port stays
// zero from the initialisation.
sockaddr_storage address(const char* text) {
    sockaddr_storage s{};
    if (std::string_view(text).find(':') != std::string_view::npos) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&s);
        in6->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, text, &in6->sin6_addr);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&s);
        in->sin_family = AF_INET;
        ::inet_pton(AF_INET, text, &in->sin_addr);
    }
    return s;
}


}  // namespace

TEST(ServerRuntime, OnlyLoopbackPeersAreLoopback) {
    for (const char* yes : {"127.0.0.1", "127.2.3.4", "::1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(ServerRuntime::isLoopback(address(yes))) << yes;
    }
    for (const char* no : {"192.168.0.1", "::ffff:10.0.0.1", "fe80::1", "0.0.0.0"}) {
        EXPECT_FALSE(ServerRuntime::isLoopback(address(no))) << no;
    }
}

TEST(Race, TheFirstValueWins) {
    Race<int> race;
    std::vector<std::thread> waiters;
    std::atomic<int> sum = 0;
    // The waiters may ask before or after the value is set, and both must get 3, so the sum is 10
    // times 3. A waiter given the later 4 would change it.
    for (int i = 0; i < 10; ++i) waiters.emplace_back([&] { sum += race.value(); });
    EXPECT_TRUE(race.resume(3));
    EXPECT_FALSE(race.resume(4));
    for (auto& t : waiters) t.join();
    EXPECT_EQ(sum, 30);
    EXPECT_EQ(race.value(), 3);
}

TEST(Connection, IdleAndSlowHeadsAreClosed) {
    ServerFixture f(shortTimeouts());
    {
        Client idle(f.port);  // sends nothing: closed after the idle time without a byte
        EXPECT_TRUE(idle.closedByServer());
        EXPECT_TRUE(idle.buffered().empty());
    }
    {
        Client slow(f.port);
        // The first byte changes the outcome: the silent client above is closed without an answer,
        // while a started request gets a 408.
        slow.send("G");  // one byte, then nothing: 408 once the head's time is up
        auto r = slow.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 408);
        EXPECT_NE(r->body.find("Timed out waiting for the request head"), std::string::npos);
    }
    {
        Client slowBody(f.port);
        // Announces 5 bytes but sends 2, so the head is complete and the wait for the body is what
        // runs out.
        slowBody.send(get("/v1/echo", f.port, "Content-Length: 5\r\n", "POST") + "ab");
        auto r = slowBody.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 408);
        EXPECT_NE(r->body.find("Timed out waiting for the request body"), std::string::npos);
    }
}

// A new connection that sends nothing is closed, quietly, when the idle time is up, even with a long
// header time.
TEST(Connection, ASilentNewConnectionIsClosedAfterTheIdleTime) {
    auto c = ServerFixture::quickConfiguration();
    c.idleTimeout = milliseconds(50);
    // Far longer than the idle time, so a close that waited for the header time would not come for
    // ten minutes.
    c.headerTimeout = minutes(10);
    ServerFixture f(c);
    Client silent(f.port);
    EXPECT_TRUE(silent.closedByServer());
    EXPECT_TRUE(silent.buffered().empty());
}

TEST(Connection, TheLastAllowedRequestClosesAndRefusedBodiesEndTheConnection) {
    ServerFixture f(shortTimeouts());
    {
        Client c(f.port);
        // All three requests are sent at once, so the third is already waiting when the second is
        // answered; it gets no answer.
        c.send(get("/v1/ping", f.port) + get("/v1/ping", f.port) + get("/v1/ping", f.port));
        EXPECT_EQ(c.read()->header("Connection"), "keep-alive");
        EXPECT_EQ(c.read()->header("Connection"), "close");  // the 2nd of 2 allowed
        EXPECT_TRUE(c.closedByServer());
    }
    {
        Client c(f.port);  // refused before its body was read: the body is not taken for a request
        // The four body bytes read like the start of another request. Closing the connection keeps
        // them from being parsed as one.
        c.send(get("/v1/items", f.port, "Content-Length: 4\r\n", "POST") + "GET ");
        auto r = c.read();
        EXPECT_EQ(r->status, 401);
        EXPECT_EQ(r->header("Connection"), "close");
    }
}

TEST(Connection, AClientWhoseConnectionIsResetCancelsItsHandlerAndGetsNoAuditEntry) {
    // Declared before the fixture so that they outlive it, as the handler refers to them from a
    // server thread.
    std::atomic<bool> entered = false, cancelled = false;
    Router r;
    r.tryAdd(HTTPMethod::get, "/v1/wait", RouteAccess::anyone(), [&](RequestContext& c) {
        entered = true;
        while (!c.cancellation.isCancelled()) std::this_thread::sleep_for(milliseconds(1));
        cancelled = true;
        return HTTPResponse::noContent();
    });
    ServerFixture f(ServerFixture::quickConfiguration(), std::move(r));
    {
        Client c(f.port);
        c.send(get("/v1/wait", f.port));
        // The reset must hit a handler that is already running, so the test first waits for it to
        // start.
        ASSERT_TRUE(eventually([&] { return entered.load(); }));
        c.reset();
    }
    EXPECT_TRUE(eventually([&] { return cancelled.load(); }));
    // Waits until the server has let go of the connection; before that, an empty audit log would
    // prove little.
    EXPECT_TRUE(eventually([&] { return f.server->connectedClients().empty(); }));
    EXPECT_TRUE(f.audit->recent().empty());
}

TEST(Server, StateUpdatesAndIdsAcrossRestarts) {
    ServerFixture f;
    auto updates = f.server->stateUpdates();
    // The first update is the state at the time of asking, so the three that follow belong to the
    // restart.
    EXPECT_EQ(updates->next()->kind, ServerState::Kind::running);
    Client a(f.port);
    a.send(get("/v1/ping", f.port));
    // Reading the answer first makes sure that the server has registered the connection before the
    // list is read.
    ASSERT_TRUE(a.read());
    auto firstID = f.server->connectedClients().at(0).id;
    auto port = f.server->restart();
    EXPECT_EQ(updates->next()->kind, ServerState::Kind::stopped);
    EXPECT_EQ(updates->next()->kind, ServerState::Kind::starting);
    EXPECT_EQ(updates->next()->port, port);
    // Connects to the port that restart() returned, as the new one need not equal the old.
    Client b(port);
    b.send(get("/v1/ping", port));
    ASSERT_TRUE(b.read());
    EXPECT_GT(f.server->connectedClients().at(0).id, firstID);  // the sequence goes on
    auto bad = f.server->configuration();
    // Not a loopback address, so apply() refuses the whole configuration.
    bad.host = "10.0.0.1";
    EXPECT_THROW(f.server->apply(bad), ServerError);
    EXPECT_TRUE(f.server->state().isRunning());  // a refused configuration changes nothing
}
