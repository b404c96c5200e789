/*
 * Drives a running server through a client connection and checks how event streams begin, carry
 * events and end: when the client leaves, when the maximum duration is over, or when a job has
 * reached its final state. Each test builds a StreamFixture, passes its routes to a ServerFixture
 * and talks to the port that one listens on. The route handlers keep a pointer to the
 * StreamFixture, so it is declared before the server and outlives it.
 */
#include "AutomationHTTP/Jobs.hpp"
#include "ServerFixture.hpp"

using namespace AutomationHTTP;
using namespace AutomationHTTP::Testing;
using namespace std::chrono;

namespace {

struct StreamFixture {
    std::shared_ptr<JobManager> jobs = std::make_shared<JobManager>();
    // Atomic because the producer sets it while the test thread polls it.
    std::atomic<bool> producerStopped = false;

    Router routes() {
        Router r;
        r.tryAdd(HTTPMethod::get, "/v1/events", RouteAccess::anyone(), [this](RequestContext&) {
            SSEResponse s;
            s.heartbeat = milliseconds(20);
            s.retry = milliseconds(2500);
            s.producer = [this](SSEWriter& w) {
                // The line feed in the payload has to come out as two data lines, "data: a" and
                // "data: b", which the first test waits for.
                w.send("progress", "a\nb");
                try {
                    while (true) {  // waits for the stream to end, as a producer with nothing to say does
                        // Nothing in the loop itself ends it: the way out is the Cancelled thrown
                        // by this call once the stream is over.
                        w.comment("");
                        std::this_thread::sleep_for(milliseconds(5));
                    }
                } catch (const Platform::Cancelled&) {
                    producerStopped = true;
                    // Passed on so that whoever runs the producer still sees a cancellation and
                    // not a normal return.
                    throw;
                }
            };
            return HTTPResponse::events(std::move(s));
        });
        r.tryAdd(HTTPMethod::get, "/v1/short", RouteAccess::anyone(), [](RequestContext&) {
            SSEResponse s;
            s.heartbeat = seconds(15);
            // Far shorter than the 15 s heartbeat, so the stream reaches its time limit before a
            // heartbeat is due.
            s.maxDuration = milliseconds(30);
            s.producer = [](SSEWriter& w) {
                while (!w.token().isCancelled()) std::this_thread::sleep_for(milliseconds(1));
            };
            return HTTPResponse::events(std::move(s));
        });
        r.tryAdd(HTTPMethod::get, "/v1/jobs/{id}/events", RouteAccess::anyone(), [this](RequestContext& c) {
            return jobEvents(jobs, c.parameter("id"), seconds(15));
        });
        return r;
    }
};

}  // namespace

TEST(EventStream, WritesTheHeadRetryAndEventsThenEndsWhenTheClientLeaves) {
    StreamFixture s;
    ServerFixture f(ServerFixture::quickConfiguration(), s.routes());
    Client c(f.port);
    c.send(get("/v1/events", f.port));
    auto head = c.read(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
    EXPECT_EQ(head->header("X-Accel-Buffering"), "no");
    EXPECT_EQ(head->header("Connection"), "close");
    // The length of a stream is not known when the head is written, so closing the connection
    // marks its end.
    EXPECT_FALSE(head->header("Content-Length"));
    ASSERT_TRUE(c.waitFor("event: progress\ndata: a\ndata: b\n\n"));
    EXPECT_TRUE(c.buffered().starts_with("retry: 2500\n\nevent: progress"));
    ASSERT_TRUE(c.waitFor(": \n\n"));
    // Has to be asked before the close below, while the client is still connected.
    EXPECT_TRUE(f.server->connectedClients().at(0).isStreaming);
    c.close();
    // Polls for about two seconds at most (1000 times 2 ms), so a producer that never stops gives
    // a failed check and not a hang.
    for (int i = 0; i < 1000 && !s.producerStopped; ++i) std::this_thread::sleep_for(milliseconds(2));
    EXPECT_TRUE(s.producerStopped);
    // The audit entry may be recorded after the producer has stopped, so it gets a wait of its
    // own.
    for (int i = 0; i < 1000 && f.audit->recent().empty(); ++i) std::this_thread::sleep_for(milliseconds(2));
    auto entries = f.audit->recent();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].status, 200);
    EXPECT_FALSE(entries[0].errorCode);
    // More than the head alone: the streamed bytes are counted too.
    EXPECT_GT(entries[0].bytesOut, static_cast<std::int64_t>(head->head.size()));
}

TEST(EventStream, EndsAfterTheMaximumDurationAndHeadGetsNoStream) {
    StreamFixture s;
    ServerFixture f(ServerFixture::quickConfiguration(), s.routes());
    Client c(f.port);
    c.send(get("/v1/short", f.port));
    EXPECT_TRUE(c.closedByServer());
    auto head = f.once(get("/v1/short", f.port, "", "HEAD"));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("Content-Type"), "text/event-stream");
    EXPECT_TRUE(head->body.empty());
}

TEST(EventStream, AJobStreamEndsAfterTheTerminalSnapshot) {
    StreamFixture s;
    ServerFixture f(ServerFixture::quickConfiguration(), s.routes());
    auto done = s.jobs->submit("k", std::nullopt, std::optional<Duration>(), [](const JobContext&) { return JSONValue(1); });
    // The job has ended before the client connects, so the first snapshot sent is also the last.
    s.jobs->wait(done.id);
    Client c(f.port);
    c.send(get("/v1/jobs/" + done.id + "/events", f.port));
    auto r = c.read();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->body.starts_with("event: job\ndata: {"));
    EXPECT_NE(r->body.find(R"("state":"succeeded")"), std::string::npos);
    EXPECT_EQ(r->body.find("event: job", 1), std::string::npos);  // exactly one event
    auto unknown = f.once(get("/v1/jobs/job_nope/events", f.port));
    EXPECT_EQ(unknown->status, 404);
    EXPECT_NE(unknown->body.find("job_not_found"), std::string::npos);
}
