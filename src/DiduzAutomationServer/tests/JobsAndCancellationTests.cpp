// Asynchronous runs, job routes and event streams; and that a caller who gives up (deadline, reset
// connection, job cancel, kill switch) finds nothing committed.

#include <gtest/gtest.h>

#include "APIFixture.hpp"

using namespace DiduzAutomationServer;
using namespace DiduzAutomationServer::Testing;
using namespace std::chrono;
using AutomationHTTP::Testing::eventually;

namespace {

const std::set<TokenScope> readWrite{TokenScope::workbookRead, TokenScope::workbookWrite};

std::string slowBody(const APIFixture& f) { return R"({"workbook":")" + f.workbook + R"("})"; }

HTTPJSON cellA1(APIFixture& f, const std::string& token) {
    auto r = f.send("GET", "/v1/workbooks/" + f.workbook + "/ranges/A1", token);
    return *(*(*APIFixture::json(*r)["result"])["output"])["values"];
}


}  // namespace

TEST(Jobs, AnAsyncRunAnswers202AndItsJobIsFollowedToTheEnd) {
    APIFixture f;
    const auto token = f.token(readWrite);
    auto accepted = f.send("PUT", "/v1/workbooks/" + f.workbook + "/ranges/A1", token, R"({"values":[[7]]})",
                           "Prefer: wait=5, Respond-Async\r\n");
    ASSERT_EQ(accepted->status, 202) << accepted->body;
    const auto id = *(*APIFixture::json(*accepted)["result"])["id"]->stringValue();
    EXPECT_EQ(accepted->header("Location"), "/v1/jobs/" + id);
    EXPECT_EQ(accepted->header("Preference-Applied"), "respond-async");

    // The event stream ends after the terminal state, whose result is the command's.
    Client events(f.port);
    events.send(request("GET", "/v1/jobs/" + id + "/events", f.port, token));
    ASSERT_TRUE(events.waitFor("\"state\":\"succeeded\""));
    EXPECT_NE(events.buffered().find("event: job"), std::string::npos);
    EXPECT_TRUE(events.closedByServer());
    auto job = f.send("GET", "/v1/jobs/" + id, token);
    EXPECT_EQ((*(*APIFixture::json(*job)["result"])["result"])["command"]->stringValue(), "range.write");
    EXPECT_EQ(cellA1(f, token).text(), "[[7]]");

    // Another token sees no such job; an admin sees it, and every job only with all=true.
    const auto other = f.token(readWrite);
    EXPECT_EQ(f.send("GET", "/v1/jobs/" + id, other)->status, 404);
    EXPECT_NE(f.send("GET", "/v1/jobs", other)->body.find("\"items\":[]"), std::string::npos);
    EXPECT_EQ(f.send("GET", "/v1/jobs?all=true", other)->status, 403);
    const auto admin = f.token({TokenScope::adminManage});
    EXPECT_EQ(f.send("GET", "/v1/jobs/" + id, admin)->status, 200);
    auto all = f.send("GET", "/v1/jobs?all=true&state=succeeded", admin);
    EXPECT_NE(all->body.find("\"owner\":"), std::string::npos) << all->body;
    EXPECT_EQ(f.send("GET", "/v1/jobs?state=Queued", admin)->status, 400);
}

TEST(Jobs, AnAsyncRunThatCannotRunIsRefusedAtOnce) {
    APIFixture f;
    auto reader = f.token({TokenScope::workbookRead});
    auto r = f.send("POST", "/v1/commands/range.write?async=true", reader,
                    R"({"workbook":")" + f.workbook + R"(","range":"A1","values":[[1]]})");
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(f.jobs->list().size(), 0u);
    auto unknown = f.send("POST", "/v1/commands/no.such?async=true", reader, "{}");
    EXPECT_EQ(unknown->status, 404);
    EXPECT_NE(unknown->body.find("unknown_command"), std::string::npos);
}

TEST(Cancellation, ACancelledJobCommitsNothingAndEndsOnlyWhenItsCommandReturned) {
    APIFixture f;
    const auto token = f.token(readWrite);
    const int before = slowWriteReturned(), started = slowWriteStarted();
    auto accepted = f.send("POST", "/v1/commands/test.slowWrite?async=true", token, slowBody(f));
    ASSERT_EQ(accepted->status, 202) << accepted->body;
    const auto id = *(*APIFixture::json(*accepted)["result"])["id"]->stringValue();
    // Cancelled once its write is under way (a command cancelled before it starts never runs its body).
    ASSERT_TRUE(eventually([&] { return slowWriteStarted() == started + 1; }));
    auto cancel = f.send("POST", "/v1/jobs/" + id + "/cancel", token);
    EXPECT_EQ(cancel->status, 200);
    // The answer already shows the job as it ended: its command gave up at its next check.
    EXPECT_EQ((*(*APIFixture::json(*cancel)["result"])["state"]).stringValue(), "cancelled") << cancel->body;
    EXPECT_TRUE((*(*APIFixture::json(*cancel)["result"])["finishedAt"]).stringValue()) << cancel->body;
    ASSERT_TRUE(eventually([&] { return AutomationHTTP::isTerminal(f.jobs->snapshot(id)->state); }));
    EXPECT_EQ(slowWriteReturned(), before + 1);  // terminal only once the command has returned
    EXPECT_EQ(f.jobs->snapshot(id)->state, AutomationHTTP::JobState::cancelled);
    EXPECT_EQ(cellA1(f, token).text(), "[[null]]");
}

TEST(Cancellation, ADeadlineADroppedClientAndTheKillSwitchCommitNothing) {
    DiduzAPIConfiguration configuration;
    configuration.commandTimeout = milliseconds(150);
    APIFixture f(configuration);
    const auto token = f.token(readWrite);
    // The deadline: 503 with the outcome unknown, the workbook and revision to check, and no Retry-After;
    // the write is rolled back, so the revision has not moved.
    const auto revision = APIFixture::json(*f.send("GET", "/v1/workbooks/" + f.workbook + "/ranges/A1", token))["revision"]->intValue();
    ASSERT_TRUE(revision);
    int before = slowWriteReturned();
    auto late = f.send("POST", "/v1/commands/test.slowWrite", token, slowBody(f));
    ASSERT_EQ(late->status, 503) << late->body;
    const auto details = *(*APIFixture::json(*late)["error"])["details"];
    EXPECT_EQ(details["outcome"]->stringValue(), "unknown");
    EXPECT_EQ(details["workbook"]->stringValue(), f.workbook);
    EXPECT_EQ(details["revision"]->intValue(), revision);
    EXPECT_FALSE(late->header("Retry-After"));
    ASSERT_TRUE(eventually([&] { return slowWriteReturned() == before + 1; }));
    EXPECT_EQ(cellA1(f, token).text(), "[[null]]");
    EXPECT_EQ(APIFixture::json(*f.send("GET", "/v1/workbooks/" + f.workbook + "/ranges/A1", token))["revision"]->intValue(), revision);

    // A client whose connection is reset (one that only closes after its whole request is answered, as
    // the cut-and-close tests show).
    before = slowWriteReturned();
    {
        Client gone(f.port);
        const int started = slowWriteStarted();
        gone.send(request("POST", "/v1/commands/test.slowWrite", f.port, token, slowBody(f)));
        ASSERT_TRUE(eventually([&] { return slowWriteStarted() == started + 1; }));
        gone.reset();
    }
    ASSERT_TRUE(eventually([&] { return slowWriteReturned() == before + 1; }));
    EXPECT_EQ(cellA1(f, token).text(), "[[null]]");

    // The kill switch, while the command runs.
    before = slowWriteReturned();
    Client killed(f.port);
    const int started = slowWriteStarted();
    killed.send(request("POST", "/v1/commands/test.slowWrite", f.port, token, slowBody(f)));
    ASSERT_TRUE(eventually([&] { return slowWriteStarted() == started + 1; }));
    f.server->killSwitch();
    ASSERT_TRUE(eventually([&] { return slowWriteReturned() == before + 1; }));
    // The server is gone: ask the executor directly, with the permission context a reader would bring.
    auto read = DiduzCommands::CommandRequest::of("range.read", CommandJSON::object({{"workbook", f.workbook}, {"range", "A1"}}),
                                                  DiduzCommands::CommandActor::cli(), DiduzCommands::ExecutionMode::commit, {});
    read.permissions = ScopeSet{CommandScope::workbookRead};
    EXPECT_EQ(httpJSON(f.api->executor()->run(read).output["values"]).text(), "[[null]]");
}
