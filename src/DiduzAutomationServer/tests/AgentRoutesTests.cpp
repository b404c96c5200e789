// The agent-run routes over a fake run service: starting, reading, cancelling and following runs, and
// that a run is visible only to the token that started it and to admin:manage tokens.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "APIFixture.hpp"

using namespace DiduzAutomationServer;
using namespace DiduzAutomationServer::Testing;

namespace {

// Replays a fixed list from the front and then returns nullopt, which ends the stream. It never
// blocks, so it has no use for the cancellation token.
class FakeEvents final : public AgentRunEventStream {
  public:
    explicit FakeEvents(std::vector<AgentRunEvent> events) : events_(events.begin(), events.end()) {}
    std::optional<AgentRunEvent> next(const Platform::CancellationToken&) override {
        if (events_.empty()) return std::nullopt;
        auto e = events_.front();
        events_.pop_front();
        return e;
    }

  private:
    std::deque<AgentRunEvent> events_;
};

// Keeps runs in memory and ignores the caller passed to it, so it hands any run to anybody. The
// ownership answers these tests check therefore come from the routes and not from the service.
class FakeAgents final : public AgentRunService {
  public:
    // Not recursive: events() calls run(), which takes it, so events() must not hold it at that
    // point.
    std::mutex lock;
    std::map<std::string, AgentRunSnapshot> runs;
    std::vector<AgentRunRequest> started;
    // When set, cancelRun returns nothing even for a run that exists, and leaves that run
    // unchanged.
    bool cancelGivesNothing = false;

    AgentRunSnapshot startRun(const AgentRunRequest& request) override {
        std::lock_guard l(lock);
        const auto* input = request.input.objectValue();
        // Null for input that is not an object, such as [1] or 3. Both refusals come before the
        // push, so a refused request uses up no run number.
        if (!input)
            throw DiduzCommands::DiduzCommandError::invalidInput("The request body must be a JSON object.",
                                                                 "$");
        if (!input->contains("goal")) throw DiduzCommands::DiduzCommandError::invalidInput("\u201Cgoal\u201D is required.", "$.goal");
        started.push_back(request);
        // Numbered by the size after the push, so the first accepted run is run-1. The token's id
        // is stored with it as the owner.
        AgentRunSnapshot s{"run-" + std::to_string(started.size()), request.tokenID,
                           HTTPJSON::object({{"state", "running"}})};
        runs[s.id] = s;
        return s;
    }
    std::optional<AgentRunSnapshot> run(const std::string& id, const AgentRunCaller&) override {
        std::lock_guard l(lock);
        auto it = runs.find(id);
        return it == runs.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<AgentRunSnapshot> cancelRun(const std::string& id, const AgentRunCaller&) override {
        std::lock_guard l(lock);
        auto it = runs.find(id);
        if (it == runs.end() || cancelGivesNothing) return std::nullopt;
        // Changes the stored snapshot as well as the returned one, so later reads of the run also
        // show it as cancelled.
        it->second.json = HTTPJSON::object({{"state", "cancelled"}});
        return it->second;
    }
    std::unique_ptr<AgentRunEventStream> events(const std::string& id, const AgentRunCaller& caller) override {
        if (!run(id, caller)) return nullptr;
        // The list mixes events with and without an id, and one text holds a real newline, which
        // would break the stream's line format if it were sent unescaped.
        return std::make_unique<FakeEvents>(std::vector<AgentRunEvent>{
            {"run_started", HTTPJSON::object({{"step", 0}}), std::string("1")},
            {"model_text", HTTPJSON::object({{"text", "two\nlines"}}), std::nullopt},
            {"final_report", HTTPJSON::object({{"ok", true}}), std::string("3")}});
    }
};

// The order of the members matters: the API's initializer uses `agents`, and on destruction the
// API goes first, stopping its server while the service is still held here.
struct AgentFixture {
    std::shared_ptr<FakeAgents> agents = std::make_shared<FakeAgents>();
    std::unique_ptr<APIFixture> api = std::make_unique<APIFixture>(DiduzAPIConfiguration{}, DiduzAPIServices{std::nullopt, agents});
};

const std::set<TokenScope> runner{TokenScope::aiRun, TokenScope::workbookRead};

}  // namespace

// The steps build on each other: run-1 is the first run of this fixture, and the second cancel
// relies on the state the first one left.
TEST(AgentRoutes, ARunIsStartedFollowedAndCancelledByItsOwner) {
    AgentFixture f;
    const auto token = f.api->token(runner);
    auto started = f.api->send("POST", "/v1/ai/agents/run", token, R"({"goal":"Tidy the sheet"})");
    ASSERT_EQ(started->status, 202) << started->body;
    EXPECT_EQ(started->header("Location"), "/v1/ai/agents/runs/run-1");
    EXPECT_EQ(started->body.find("\"revision\""), std::string::npos);
    ASSERT_EQ(f.agents->started.size(), 1u);
    // Refers into the vector, so it is used before another run is accepted, which could reallocate
    // the storage.
    const auto& request = f.agents->started[0];
    EXPECT_EQ(request.actor.displayName, "api:" + request.tokenID);
    EXPECT_TRUE(request.scopes.contains(CommandScope::workbookRead));
    EXPECT_EQ(request.input.text(), R"({"goal":"Tidy the sheet"})");

    auto got = f.api->send("GET", "/v1/ai/agents/runs/run-1", token);
    ASSERT_EQ(got->status, 200);
    EXPECT_NE(got->body.find(R"("result":{"state":"running"})"), std::string::npos) << got->body;
    // The snapshot carries the owning token's id, which must not show up in the answer.
    EXPECT_EQ(got->body.find("owner"), std::string::npos);

    auto events = f.api->send("GET", "/v1/ai/agents/runs/run-1/events", token);
    ASSERT_EQ(events->status, 200);
    // An event without an id gets no id line. The newline in the text stays a two-character JSON
    // escape, so the data remains on one line.
    EXPECT_NE(events->body.find("event: run_started\nid: 1\ndata: {\"step\":0}\n\n"
                                "event: model_text\ndata: {\"text\":\"two\\nlines\"}\n\n"
                                "event: final_report\nid: 3\n"),
              std::string::npos)
        << events->body;

    auto cancelled = f.api->send("POST", "/v1/ai/agents/runs/run-1/cancel", token);
    EXPECT_NE(cancelled->body.find(R"("state":"cancelled")"), std::string::npos);
    // From here the service answers a cancel with nothing although it still finds the run. The
    // route must then fall back on the snapshot it looked up, which already says cancelled.
    f.agents->cancelGivesNothing = true;
    auto again = f.api->send("POST", "/v1/ai/agents/runs/run-1/cancel", token);
    ASSERT_EQ(again->status, 200);
    EXPECT_NE(again->body.find(R"("state":"cancelled")"), std::string::npos);  // the state found before

    // Bodies that are not objects reach the service as they came; its refusals map as command errors,
    // in its own words.
    for (const std::string body : {"[1]", "3"}) {
        auto r = f.api->send("POST", "/v1/ai/agents/run", token, body);
        EXPECT_EQ(r->status, 400);
        EXPECT_NE(r->body.find(R"("details":{"path":"$"})"), std::string::npos) << r->body;
        EXPECT_NE(r->body.find(R"("message":"The request body must be a JSON object.")"), std::string::npos)
            << r->body;
    }
    // An empty object passes the first check and fails on the missing goal, so the path is $.goal
    // and not $.
    auto refused = f.api->send("POST", "/v1/ai/agents/run", token, "{}");
    EXPECT_EQ(refused->status, 400);
    EXPECT_NE(refused->body.find("$.goal"), std::string::npos);
}

TEST(AgentRoutes, AnotherTokensRunCannotBeToldFromAMissingOne) {
    AgentFixture f;
    const auto owner = f.api->token(runner);
    ASSERT_EQ(f.api->send("POST", "/v1/ai/agents/run", owner, R"({"goal":"x"})")->status, 202);
    // Placed straight into the map because startRun would give it an owner. With no owner it
    // matches no ordinary token, so only the admin token can read it.
    f.agents->runs["orphan"] = AgentRunSnapshot{"orphan", std::nullopt, HTTPJSON::object({{"state", "done"}})};
    // Holds the same scopes as the owner, so ownership is the only thing that can make the answers
    // differ.
    const auto other = f.api->token(runner);
    const auto admin = f.api->token({TokenScope::aiRun, TokenScope::adminManage});
    for (const std::string run : {"run-1", "orphan", "missing"}) {
        for (const auto& [method, suffix] : std::vector<std::pair<std::string, std::string>>{
                 {"GET", ""}, {"POST", "/cancel"}, {"GET", "/events"}}) {
            auto r = f.api->send(method, "/v1/ai/agents/runs/" + run + suffix, other);
            EXPECT_EQ(r->status, 404) << method << " " << run << suffix;
            EXPECT_NE(r->body.find(R"("code":"agent_run_not_found")"), std::string::npos);
        }
        // The admin token still gets 404 for the missing run, which shows that its 200 for the
        // other two comes from a real lookup.
        EXPECT_EQ(f.api->send("GET", "/v1/ai/agents/runs/" + run, admin)->status, run == "missing" ? 404 : 200) << run;
    }
    EXPECT_EQ(f.api->send("GET", "/v1/ai/agents/runs/orphan", owner)->status, 404);
    // Lacking aiRun is a matter of scope, so this is 403 even though run-1 exists.
    EXPECT_EQ(f.api->send("GET", "/v1/ai/agents/runs/run-1", f.api->token({TokenScope::workbookRead}))->status, 403);
}
