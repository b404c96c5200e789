// The request studio's client: a request prepared by the builder, sent to a server the test starts on
// 127.0.0.1 (the API itself, or a canned peer that answers fixed bytes), or run in process; one kind of
// answer for both.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "DiduzAPIHost/StudioClient.hpp"
#include "DiduzAPIHost/tests/ServiceFixture.hpp"
#include "DiduzHost/tests/FakeSession.hpp"

using namespace DiduzAPIHost;
using namespace ServiceFixture;
using DiduzCommands::JSONValue;
namespace B = APIRequestBuilder;

namespace {

// Answers every connection with fixed bytes; with `endless` it then keeps sending until the client leaves,
// with `silent` it sends nothing more and waits for the client to leave.
struct CannedPeer {
    // With close the peer hangs up as soon as the fixed bytes are sent.
    enum class Then { close, endless, silent };
    // The listening socket, owned by the peer and closed in the destructor. The accepted
    // connection belongs to the thread.
    int fd = -1;
    std::uint16_t port = 0;
    std::thread thread;

    // Binds to port 0, so the system picks a free port, and reads that port back with getsockname.
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns. The thread accepts one connection, so each request needs a peer of its
    // own.
    CannedPeer(std::string head, Then then = Then::close) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        // Starts last, when fd and port are set, so the thread can read fd without a lock.
        thread = std::thread([this, head = std::move(head), then] {
            const int c = ::accept(fd, nullptr, nullptr);
            // Reached when the destructor shuts the socket down before a client came.
            if (c < 0) return;
            char buffer[8192];
            (void)::recv(c, buffer, sizeof buffer, 0);
            (void)::send(c, head.data(), head.size(), MSG_NOSIGNAL);
            if (then == Then::endless) {
                // An event is 6 + 1000 + 2 = 1008 bytes. 65 of them make 65520, so a reader that
                // stops at 65537 bytes stops within the 66th.
                const std::string event = "data: " + std::string(1000, 'x') + "\n\n";
                // send fails once the client has closed, which ends the loop. Without MSG_NOSIGNAL
                // that send would raise SIGPIPE and end the whole test program.
                while (::send(c, event.data(), event.size(), MSG_NOSIGNAL) > 0) {
                }
            } else if (then == Then::silent) {
                // recv gives 0 when the client closes its side, so the thread ends with the
                // client.
                while (::recv(c, buffer, sizeof buffer, 0) > 0) {
                }
            }
            ::close(c);
        });
    }
    ~CannedPeer() {
        ::shutdown(fd, SHUT_RDWR);
        // The shutdown above wakes an accept that is still waiting; without it this join could
        // hang. The descriptor is closed after the join, so the thread cannot use a number that
        // was already given to another file.
        thread.join();
        ::close(fd);
    }
};

// Builds a request by hand, without the route table. The command names what the route runs;
// without one the request stands for a route the server answers itself.
PreparedRequest get(std::uint16_t port, const std::string& path, std::optional<std::string> command = std::nullopt) {
    PreparedRequest r;
    r.method = AutomationHTTP::HTTPMethod::get;
    r.url = "http://127.0.0.1:" + std::to_string(port) + path;
    r.headers = {{"Accept", "application/json"}};
    r.command = std::move(command);
    return r;
}

// Each header passed in has to end in "\r\n", because the blank line that closes the head follows
// directly. The length is taken from the body, so the two always agree.
std::string http(int status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// The service's API, a window and a token, with the main queue kept running while the test sends.
struct Studio {
    App app;
    std::shared_ptr<FakeSessions::FakeSession> session = std::make_shared<FakeSessions::FakeSession>();
    std::string workbook;
    std::string token;
    // Waits for bootstrap before it returns, so the status has the real port when send() asks for
    // it.
    Studio() {
        auto window = app.center->registerSession(session, DiduzHost::DocumentHooks::detached("Book", session));
        workbook = window->id().rawValue;
        app.build();
        app.await(app.service->bootstrap());
        token = app.service->createToken("Automation Studio", {TokenScope::workbookRead, TokenScope::workbookWrite}).token;
    }
    ~Studio() { app.service->shutdown(); }
    // Looks the route up by its signature, has the builder prepare the request and sends it from
    // another thread. The window's commands run on the main queue, so this thread has to keep the
    // queue running; sending from here would wait for work that nobody does.
    StudioResponse send(const std::string& route, ExplorerRequest request) {
        const auto& table = app.service->api()->table();
        const auto spec = std::find_if(table.routes().begin(), table.routes().end(),
                                       [&](const auto& r) { return r.signature() == route; });
        EXPECT_NE(spec, table.routes().end()) << route;
        const auto prepared = B::prepare(*spec, request, *app.center->registry(), app.service->status().port);
        auto answer = std::async(std::launch::async, [&] { return StudioClient::send(prepared, token); });
        while (answer.wait_for(0s) != std::future_status::ready) app.queue.runFor(5ms);
        return answer.get();
    }
};

ExplorerRequest typed(std::map<std::string, std::string> path, std::string body = "", bool preview = false) {
    // Filled by position, so a change in the order of ExplorerRequest's fields has to be followed
    // here.
    return {Platform::Uuid::random(), "", "", std::move(path), {}, std::move(body), preview, {}};
}

}  // namespace

TEST(StudioClient, SendsToTheAPIAndReadsTheEnvelope) {
    Studio s;
    const auto write = s.send("PUT /v1/workbooks/{id}/ranges/{address}",
                              typed({{"id", s.workbook}, {"address", "A1"}}, R"({"values":[[7]]})"));
    EXPECT_EQ(write.transport, StudioResponse::Transport::http);
    EXPECT_EQ(write.status, 200);
    EXPECT_TRUE(write.succeeded) << write.errorMessage.value_or("");
    ASSERT_TRUE(write.result);
    EXPECT_EQ(write.result->command, "range.write");
    // The command result and the envelope carry the same request id. With value_or a missing id
    // fails the comparison and is not read from an empty optional.
    EXPECT_EQ(write.result->requestID, write.requestID.value_or("?"));
    EXPECT_TRUE(write.revision);
    EXPECT_EQ(s.session->workbook().sheets[0]->value(0, 0).numberValue(), 7.0);

    const auto refused = s.send("PUT /v1/workbooks/{id}/ranges/{address}",
                                typed({{"id", "wb_missing"}, {"address", "A1"}}, R"({"values":[[1]]})"));
    EXPECT_EQ(refused.status, 404);
    EXPECT_FALSE(refused.succeeded);
    // Just the ending of the code is compared, so a prefix in front of it is allowed.
    EXPECT_TRUE(refused.errorCode && refused.errorCode->ends_with("not_found")) << refused.errorCode.value_or("");
    EXPECT_TRUE(refused.requestID);
    EXPECT_FALSE(refused.result);
}

// Were ".." resolved as a step up, /v1/workbooks/{id}/sheets/.. would become the path of the
// workbook itself, and the DELETE would be aimed at that.
TEST(StudioClient, ASheetNamedDotDotReachesNoOtherRoute) {
    Studio s;
    const auto created = s.send("POST /v1/workbooks/{id}/sheets", typed({{"id", s.workbook}}, R"({"name":".."})"));
    ASSERT_TRUE(created.succeeded) << created.errorMessage.value_or("");
    // Counted after the sheet was added, so an equal count at the end means it is still there.
    const auto sheets = s.session->workbook().sheets.size();
    // Sent as /sheets/%2E%2E with the path kept as built: the server refuses it instead of deleting
    // something else, and the sheet stays.
    const auto removed = s.send("DELETE /v1/workbooks/{id}/sheets/{diduzId}", typed({{"id", s.workbook}, {"diduzId", ".."}}));
    EXPECT_EQ(removed.status, 400);
    EXPECT_FALSE(removed.succeeded);
    EXPECT_EQ(s.session->workbook().sheets.size(), sheets);
}

TEST(StudioClient, AnswersAreReadFromTheEnvelopeTheHeadersOrTheStatus) {
    struct Case {
        std::string answer;
        bool succeeded;
        std::optional<std::int64_t> revision;
        std::optional<std::string> requestID;
        bool json;
    };
    // The envelope comes first, then the headers, then the status. "ok":true succeeds even with
    // status 400, while a body that is not JSON leaves the status to decide. Revision 43 in the
    // body beats the ETag's 42, which counts when the body has none. An ETag of "4x" is not a
    // whole number and gives no revision, and "{}" succeeds through its status 200.
    const std::vector<Case> cases = {
        {http(400, "", R"({"ok":true})"), true, std::nullopt, std::nullopt, true},
        {http(400, "", "not json"), false, std::nullopt, std::nullopt, false},
        {http(200, "ETag: \"42\"\r\n", R"({"ok":true})"), true, 42, std::nullopt, true},
        {http(200, "ETag: \"42\"\r\n", R"({"ok":true,"revision":43})"), true, 43, std::nullopt, true},
        {http(200, "ETag: \"4x\"\r\n", "{}"), true, std::nullopt, std::nullopt, true},
        {http(200, "X-Request-Id: req_9\r\n", R"({"ok":true,"result":{"mode":"commit"}})"), true, std::nullopt, "req_9", true},
        {http(500, "", R"({"ok":false,"requestId":"req_1","error":{"code":"internal","message":"Boom."}})"), false,
         std::nullopt, "req_1", true},
    };
    for (const auto& c : cases) {
        CannedPeer peer(c.answer);
        const auto r = StudioClient::send(get(peer.port, "/v1/x", "range.read"), "t");
        EXPECT_EQ(r.succeeded, c.succeeded) << c.answer;
        EXPECT_EQ(r.revision, c.revision) << c.answer;
        EXPECT_EQ(r.requestID, c.requestID) << c.answer;
        EXPECT_EQ(r.json.has_value(), c.json) << c.answer;
        // Exactly one of json and text is filled: a body that parses is not kept as text too.
        EXPECT_EQ(r.text.has_value(), !c.json) << c.answer;
        EXPECT_FALSE(r.result) << "a result without \"command\" is no command result";
    }
    // Nobody listening: no status, and the failure says so.
    std::uint16_t closed = 0;
    {
        // Borrows a port number: the peer serves the one request below and is destroyed at the end
        // of the block, so nobody listens on that port afterwards.
        CannedPeer gone("");
        closed = gone.port;
        StudioClient::send(get(closed, "/"), "t");
    }
    const auto r = StudioClient::send(get(closed, "/v1/health"), "t");
    EXPECT_EQ(r.errorCode, "connection_failed");
    EXPECT_FALSE(r.status);
    EXPECT_FALSE(r.succeeded);
}

TEST(StudioClient, EventStreamsAreReadForAboutFourSecondsOr65537Bytes) {
    // There is no Content-Length, so the body has no known end: either the peer closes or the
    // client stops by itself.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
    {
        CannedPeer endless(head, CannedPeer::Then::endless);
        const auto r = StudioClient::send(get(endless.port, "/v1/jobs/j1/events"), "t");
        EXPECT_EQ(r.status, 200);
        ASSERT_TRUE(r.text);
        // Reading goes one byte past the maximum, by which a stream that was cut differs from one
        // that just fits.
        EXPECT_EQ(r.text->size(), StudioClient::maxStreamBytes + 1);
        EXPECT_TRUE(r.succeeded);
    }
    CannedPeer silent(head, CannedPeer::Then::silent);
    const auto start = steady_clock::now();
    const auto r = StudioClient::send(get(silent.port, "/v1/jobs/j1/events"), "t");
    // No data ever arrives, so just the time limit can end this. 7 seconds leave room above the
    // roughly four that reading lasts.
    EXPECT_LT(steady_clock::now() - start, 7s);
    EXPECT_EQ(r.status, 200);
    // The text is present but empty: a stream without events is still an answer.
    EXPECT_EQ(r.text, "");
    EXPECT_TRUE(r.succeeded);
}

TEST(StudioClient, RunsCommandRoutesInProcessWhenTheServerIsOff) {
    App app;
    auto session = std::make_shared<FakeSessions::FakeSession>();
    const auto window = app.center->registerSession(session, DiduzHost::DocumentHooks::detached("Book", session));
    app.build();
    const auto runner = app.service->consoleRunner();
    const auto& actor = AutomationAPIService::consoleActor();

    // Port 1 is a mere filler here, as nothing is sent. The request names no command, so there is
    // nothing to run in process and the answer is server_off with a duration of 0.
    const auto native = StudioClient::runInProcess(get(1, "/v1/health"), runner, actor);
    EXPECT_EQ(native.errorCode, "server_off");
    EXPECT_EQ(native.durationMs, 0);
    EXPECT_FALSE(native.json);

    PreparedRequest write = get(1, "/v1/x", "range.write");
    // In process the command and this input decide what runs; the path /v1/x is no real route.
    write.commandInput = JSONValue::parse(R"({"workbook":")" + window->id().rawValue + R"(","range":"A1","values":[[5]]})");
    write.preview = true;
    // The command needs the main queue, so it is started on another thread while this one runs the
    // queue, as in Studio::send.
    auto run = [&](const PreparedRequest& r) {
        auto answer = std::async(std::launch::async, [&] { return StudioClient::runInProcess(r, runner, actor); });
        while (answer.wait_for(0s) != std::future_status::ready) app.queue.runFor(5ms);
        return answer.get();
    };
    const auto preview = run(write);
    ASSERT_TRUE(preview.succeeded) << preview.errorMessage.value_or("");
    ASSERT_TRUE(preview.json);
    EXPECT_EQ((*preview.json)["result"]["mode"], JSONValue("preview"));
    // The request id stands once, at the top of the envelope under "requestId", and is not
    // repeated inside the result.
    EXPECT_FALSE((*preview.json)["result"].contains("requestID"));
    EXPECT_EQ((*preview.json)["requestId"], JSONValue(preview.requestID.value_or("?")));
    const double ms = *(*preview.json)["timing"]["ms"].doubleValue();
    // The time is rounded to two decimals: 1.23456 becomes 123.456, then 123, then 1.23. A value
    // rounded that way does not change when rounded again.
    EXPECT_DOUBLE_EQ(ms, std::round(ms * 100) / 100);
    EXPECT_TRUE(session->workbook().sheets[0]->value(0, 0).isBlank()) << "a preview leaves no trace";

    // The values are a plain text where rows of cells are expected, so the input is refused as
    // invalid_input, with details.
    write.commandInput = JSONValue::parse(R"({"workbook":")" + window->id().rawValue + R"(","range":"A1","values":"x"})");
    const auto invalid = run(write);
    EXPECT_FALSE(invalid.succeeded);
    EXPECT_EQ(invalid.errorCode, "invalid_input");
    EXPECT_TRUE((*invalid.json)["error"].contains("details"));
    app.service->shutdown();
}
