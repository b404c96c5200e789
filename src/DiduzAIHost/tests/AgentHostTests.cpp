// Runs from the three origins through the one agent host, on a headless window: changes recorded in the
// command centre's history under the run's actor, announcements, one-shot questions, and the API service
// that shows a run only to the token that started it (and to admin tokens).

// GCC 12 reports the moves of the JSON variants of the answers as possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include "DiduzAIHost/APIAgentRunService.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "support/HostTesting.hpp"

namespace {

using namespace HostTesting;
using DiduzAgent::AutonomyPolicy;
using Server = DiduzAutomationServer::AgentRunCaller;

// Builds a request as the API would hand it to the service. One token string serves as the
// caller's token, its client name ("owner" becomes "client owner") and its command actor. The
// default scopes allow reading only, so a test whose run is to write must pass its own. The body
// is parsed here, before startRun is reached, so even the bodies meant to be refused have to be
// valid JSON.
DiduzAutomationServer::AgentRunRequest apiRequest(const std::string& token, const std::string& body,
                                                  DiduzCommands::ScopeSet scopes = {DiduzCommands::CommandScope::workbookRead}) {
    return {"req-1", token, "client " + token, DiduzCommands::CommandActor::api(token), std::move(scopes),
            AutomationHTTP::JSONValue::parse(body)};
}

// A missing key and a value that is not a string both come back as an empty string. Comparing the
// result with a non-empty expectation then fails the check instead of dereferencing null.
std::string text(const AutomationHTTP::JSONValue& json, const char* key) {
    const auto* v = json[key];
    return v && v->stringValue() ? std::string(*v->stringValue()) : std::string();
}

TEST(AgentHost, RunsOfEveryOriginAreRegisteredAnnouncedAndRecordedUnderTheRunsActor) {
    Root root;
    auto& ai = *root.ai;
    std::vector<AgentHost::RunInfo> announced;
    std::mutex lock;
    auto subscription = ai.agents->announcements([&](const AgentHost::RunInfo& info) {
        // The callback may run on a thread other than the test's, so the list is filled, and later
        // compared with runs(), under this lock.
        std::lock_guard guard(lock);
        announced.push_back(info);
    });

    // The sidebar: a run that writes two cells in two changes.
    root.model->script->add(ScriptedModel::call("c1", "range_write", R"({"range": "A1", "values": [[7]]})"));
    // The second write is a formula over the first one's cell, sent as a separate call so that the
    // history should gain two records and not one.
    root.model->script->add(ScriptedModel::call("c2", "range_write", R"({"range": "B1", "values": [["=A1*2"]]})"));
    root.model->script->add(ScriptedModel::call("c3", "finish", R"({"summary": "Wrote A1 and B1."})"));
    const auto policy = ai.host->current().policy(AutonomyPolicy::Level::advanced, {});
    const auto request = ai.agentRequest("Put 7 in A1 and twice that in B1", root.workbook(), root.model->ref, policy,
                                         DiduzAgent::AgentPrivacyMode::localOnly, ai.workspace(root.workbook()));
    const auto started = onWorker(root.queue, [&] { return ai.agents->start(request, AgentHost::Origin::interface); });
    const auto report = onWorker(root.queue, [&] { return ai.agents->manager()->wait(started.id); });
    ASSERT_TRUE(report);
    EXPECT_EQ(report->modelSummary, "Wrote A1 and B1.");
    EXPECT_EQ(root.a1(), 7);

    const auto actor = AgentHost::actor(started.id);
    EXPECT_EQ(actor.kind, DiduzCommands::CommandActor::Kind::agent);
    // The actor's id is "run-" plus the first eight characters of the run's lowercase UUID. A run
    // whose id starts with 6f9619ff is the actor "run-6f9619ff", displayed as
    // "agent:run-6f9619ff".
    EXPECT_EQ(actor.id, "run-" + DiduzAgent::JsonForm::lowerUuid(started.id).substr(0, 8));
    EXPECT_EQ(actor.displayName, "agent:" + actor.id);
    // Polls until the history holds two records of this actor. Records of other actors are left
    // out of the count, and the comparison adds one for each match. The test is for exactly two,
    // so an extra write would not satisfy it either.
    ASSERT_TRUE(serveUntil(root.queue, [&] {
        std::size_t n = 0;
        for (const auto& r : ai.agents->center()->history()->records(root.workbook())) n += r.actor == actor;
        return n == 2;
    }));
    std::vector<std::string> commands;
    for (const auto& r : ai.agents->center()->history()->records(root.workbook()))
        if (r.actor == actor) commands.push_back(r.command);
    // The history names the command, "range.write", while the model called the tool as
    // "range_write".
    EXPECT_EQ(commands, (std::vector<std::string>{"range.write", "range.write"}));

    // A one-shot question: a read-only run of origin intent whose summary is the answer.
    root.model->script->add(ScriptedModel::call("q1", "finish", R"({"summary": "A1 holds 7."})"));
    // The question has blanks and a line break around it, which must not get it refused. The text
    // returned is the summary the scripted finish call gave.
    EXPECT_EQ(onWorker(root.queue, [&] { return ai.ask("  What is in A1?\n", root.workbook()); }), "A1 holds 7.");

    const auto runs = ai.agents->runs();
    ASSERT_EQ(runs.size(), 2u);
    // The order matters: runs() lists the sidebar's run, started first, ahead of the question's.
    EXPECT_EQ(runs[0].origin, AgentHost::Origin::interface);
    EXPECT_EQ(runs[1].origin, AgentHost::Origin::intent);
    EXPECT_EQ(ai.agents->runs(root.workbook()).size(), 2u);
    EXPECT_TRUE(ai.agents->runs(DiduzCommands::WorkbookID{"nowhere"}).empty());
    {
        std::lock_guard guard(lock);
        // Equality of the whole lists means one announcement per run, in the order they started
        // and with the same details.
        EXPECT_EQ(announced, runs);
    }
    subscription.reset();

    // A refused start leaves no trace.
    auto empty = request;
    // Only the goal differs from the request that ran above, so the refusal can come from nothing
    // else. The count of runs stays at 2 because a refused start is not registered.
    empty.goal = "";
    EXPECT_THROW(onWorker(root.queue, [&] { return ai.agents->start(empty, AgentHost::Origin::interface); }), DiduzAgent::AgentRefusal);
    EXPECT_EQ(ai.agents->runs().size(), 2u);
    EXPECT_EQ(announced.size(), 2u);
    EXPECT_EQ(originFromRaw("intent"), AgentHost::Origin::intent);
    // The raw name is matched with its exact letter case, and an unknown one gives nothing rather
    // than a default origin.
    EXPECT_FALSE(originFromRaw("Interface"));
}

TEST(AgentHost, OneShotQuestionsOnlyUseOnDeviceModels) {
    Root root;
    auto& ai = *root.ai;
    // Each case pairs a change to the settings with a part of the refusal it must cause. The cases
    // share one root, so the changes build up in order; the first changes nothing because a blank
    // question is enough to be refused.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] {}, "Say what you want to ask."},
        {[&] { ai.settings->setDefaultModel(std::nullopt); }, "No on-device model is selected"},
        {[&] { ai.settings->setDefaultModel(HalyxCore::ModelRef(HalyxCore::ProviderKind::openAI, "gpt-x")); },
         "\u201Cgpt-x\u201D is a cloud model."},
    };
    for (const auto& [arrange, message] : cases) {
        arrange();
        // The case expecting "Say…" gets a prompt of whitespace only. The others get a real
        // question, so that they pass the check for blank text and reach the one on the selected
        // model.
        const std::string prompt = message.starts_with("Say") ? " \n " : "Why?";
        try {
            onWorker(root.queue, [&] { return ai.ask(prompt, std::nullopt); });
            FAIL() << message;
        } catch (const AskRefusal& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(root.model->script->requests().empty()) << "nothing reached a model";
    EXPECT_TRUE(ai.agents->runs().empty());
}

TEST(APIAgentRuns, ARunIsVisibleOnlyToItsOwnerAndAdminsAndItsOwnerCancelsIt) {
    Root root;
    auto& ai = *root.ai;
    // Raises the limit on what API clients may ask for. Under the default limit, read-only, the
    // "guided" in the body below would be refused with permissionDenied.
    ai.host->update([](AIHostSettings& s) { s.apiAgentAutonomy = APIAgentAutonomy::guided; });
    auto service = ai.apiServices().agents;
    // The run asks for an approval, so it stays running until someone stops it.
    root.model->script->add(ScriptedModel::call("c1", "range_write", R"({"range": "A1", "values": [[1]]})"));
    const auto started = onWorker(root.queue, [&] {
        // Both scopes are passed because apiRequest grants only reading by default, and this run
        // is meant to get as far as asking to write.
        return service->startRun(apiRequest("owner", R"({"goal": "Write A1", "autonomy": "guided"})",
                                            {DiduzCommands::CommandScope::workbookRead, DiduzCommands::CommandScope::workbookWrite}));
    });
    EXPECT_EQ(started.owner, "owner");
    EXPECT_EQ(text(started.json, "origin"), "api");
    EXPECT_EQ(text(started.json, "autonomy"), "guided");
    EXPECT_EQ(ai.agents->info(*Platform::Uuid::fromString(started.id))->clientName, "client owner");

    const Server owner{"owner", false}, other{"other", false}, admin{"root", true};
    // Waits for the note that shows the run is held up by its approval. From then on it stays
    // running until cancelled, so the checks below do not race with its end.
    ASSERT_TRUE(serveUntil(root.queue, [&] {
        const auto s = service->run(started.id, owner);
        return s && s->json["note"];
    })) << "the pending approval is the user's, and the run says so";
    // Another token that knows the id can neither see, follow nor stop the run.
    EXPECT_FALSE(service->run(started.id, other));
    EXPECT_FALSE(service->events(started.id, other));
    EXPECT_FALSE(service->cancelRun(started.id, other));
    // Asked after the other token's attempt to cancel, this shows that the attempt had no effect
    // and was not merely answered with nothing.
    EXPECT_EQ(text(service->run(started.id, owner)->json, "status"), "running");
    EXPECT_TRUE(service->run(started.id, admin));
    std::string upper = started.id;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(service->run(upper, owner)) << "an id in either letter case";

    // The owner follows and cancels it; the answer is the final state.
    auto events = service->events(started.id, owner);
    // The stream is opened well after the run began, yet its first event has the id 1: a late
    // follower still gets the events from the start.
    ASSERT_TRUE(events);
    Platform::CancellationToken stop;
    const auto first = events->next(stop);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, "1");
    const auto cancelled = onWorker(root.queue, [&] { return service->cancelRun(started.id, owner); });
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(text(cancelled->json, "status"), "cancelled");
    std::string last;
    while (auto e = events->next(stop)) last = e->event;
    EXPECT_EQ(last, "final_report");
    // a1() gives -1 here, where the scripted call would have written 1.
    EXPECT_EQ(root.a1(), -1) << "nothing was written without the user's approval";

    // Runs of the sidebar are not the API's.
    root.model->script->add(ScriptedModel::call("q1", "finish", R"({"summary": "Nothing to do."})"));
    onWorker(root.queue, [&] { return ai.ask("Anything?", root.workbook()); });
    const auto sidebar = ai.agents->runs().back();
    // Being an admin widens access to other tokens' runs, not to runs of another origin: this one
    // came from ask(). An id that is not a UUID is likewise answered with nothing instead of an
    // exception.
    EXPECT_FALSE(service->run(DiduzAgent::JsonForm::lowerUuid(sidebar.id), admin));
    EXPECT_FALSE(service->run("not-a-run", admin));
}

// The API's read-only autonomy is the guided policy cut down to the reading scopes: the start's answer says
// what the client asked for, the run's run_started event names the policy's level.
TEST(APIAgentRuns, RunStartedNamesTheLevelOfThePolicyAsked) {
    Root root;
    auto& ai = *root.ai;
    // The limit is raised to the highest level used below, so that no case is refused and each one
    // shows its own level.
    ai.host->update([](AIHostSettings& s) { s.apiAgentAutonomy = APIAgentAutonomy::advanced; });
    auto service = ai.apiServices().agents;
    const DiduzCommands::ScopeSet scopes{DiduzCommands::CommandScope::workbookRead,
                                         DiduzCommands::CommandScope::workbookWrite};
    // Each case holds the body, the autonomy in the start's answer and the level in the
    // run_started event. They differ only for read-only: a body without "autonomy" is answered
    // "read_only" while the event says "guided".
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {R"({"goal": "Look"})", "read_only", "guided"},
        {R"({"goal": "Look", "autonomy": "read_only"})", "read_only", "guided"},
        {R"({"goal": "Look", "autonomy": "guided"})", "guided", "guided"},
        {R"({"goal": "Look", "autonomy": "balanced"})", "balanced", "balanced"},
        {R"({"goal": "Look", "autonomy": "advanced"})", "advanced", "advanced"},
    };
    const Server owner{"owner", false};
    for (const auto& [body, answered, level] : cases) {
        root.model->script->add(ScriptedModel::call("f1", "finish", R"({"summary": "Looked."})"));
        const auto started =
            onWorker(root.queue, [&] { return service->startRun(apiRequest("owner", body, scopes)); });
        EXPECT_EQ(text(started.json, "autonomy"), answered) << body;
        auto events = service->events(started.id, owner);
        ASSERT_TRUE(events) << body;
        Platform::CancellationToken stop;
        std::optional<DiduzAutomationServer::AgentRunEvent> first;
        // Events before run_started are skipped. If the stream ends without one, next() returns
        // nothing, the loop stops and the assertion below reports the body.
        while (auto e = events->next(stop))
            if (e->event == "run_started") {
                first = std::move(e);
                break;
            }
        ASSERT_TRUE(first) << body;
        // The level lies three keys deep, data, runStarted, autonomy. Each lookup gives a pointer
        // that can be null, so a missing layer fails the assertion instead of crashing.
        const auto* data = first->data["data"];
        const auto* payload = data ? (*data)["runStarted"] : nullptr;
        ASSERT_TRUE(payload) << body;
        EXPECT_EQ(text(*payload, "autonomy"), level) << body;
        // Lets the run finish before the next case queues its answer, so two runs never draw on
        // the shared script at once.
        EXPECT_TRUE(serveUntil(root.queue, [&] {
            return text(service->run(started.id, owner)->json, "status") == "completed";
        })) << body;
    }
}

TEST(APIAgentRuns, BodiesAndLimitsAreCheckedBeforeAnythingStarts) {
    Root root;
    auto& ai = *root.ai;
    auto service = ai.apiServices().agents;
    using Code = DiduzCommands::DiduzCommandError::Code;
    // The second body breaks two rules, a blank goal and an unknown autonomy, and expects the
    // complaint about the goal, which fixes the order of the checks. The numeric cases sit just
    // outside their ranges, 0 below 1 and 301 above 300, and the string "7" is refused although
    // its number would fit. Malformed input is invalidInput; well-formed requests that go beyond
    // what is allowed are permissionDenied.
    const std::tuple<std::string, Code, std::string> cases[] = {
        {R"([1])", Code::invalidInput, "must be a JSON object"},
        {R"({"goal": "  ", "autonomy": "wild"})", Code::invalidInput, "\u201Cgoal\u201D is required"},
        {R"({"goal": "x", "workbook": ""})", Code::invalidInput, "must be a workbook identifier"},
        {R"({"goal": "x", "model": "nonsense"})", Code::invalidInput, "must be a model id"},
        {R"({"goal": "x", "autonomy": "Guided"})", Code::invalidInput, "must be one of read_only"},
        {R"({"goal": "x", "privacy": "anywhere"})", Code::invalidInput, "must be local_only or cloud"},
        {R"({"goal": "x", "max_steps": 0})", Code::invalidInput, "between 1 and 100"},
        {R"({"goal": "x", "max_steps": "7"})", Code::invalidInput, "between 1 and 100"},
        {R"({"goal": "x", "max_tool_calls": 301})", Code::invalidInput, "between 0 and 300"},
        {R"({"goal": "x", "autonomy": "balanced"})", Code::permissionDenied, "limited to \u201Cread_only\u201D"},
        {R"({"goal": "x", "privacy": "cloud"})", Code::permissionDenied, "Local Only mode"},
        {R"({"goal": "x", "model": "openAI||gpt-x", "privacy": "local_only"})", Code::permissionDenied, "cloud model"},
    };
    for (const auto& [body, code, message] : cases) {
        try {
            onWorker(root.queue, [&] { return service->startRun(apiRequest("t", body)); });
            ADD_FAILURE() << body;
        } catch (const DiduzCommands::DiduzCommandError& e) {
            EXPECT_EQ(e.code(), code) << body;
            EXPECT_NE(e.message().find(message), std::string::npos) << body << ": " << e.message();
        }
    }
    try {
        // The empty scope set replaces the default, so the body is acceptable and only the missing
        // reading scope can refuse it.
        onWorker(root.queue, [&] { return service->startRun(apiRequest("t", R"({"goal": "x"})", {})); });
        ADD_FAILURE();
    } catch (const DiduzCommands::DiduzCommandError& e) {
        EXPECT_EQ(e.message(), "An agent run needs the scope workbook:read.");
    }
    // Checked once for all the requests above, since they share one root: none was registered and
    // none reached the model.
    EXPECT_TRUE(ai.agents->runs().empty());
    EXPECT_TRUE(root.model->script->requests().empty());
}

}  // namespace

namespace {

// What starting the run threw: "budget", "local only: <message>", another error's text, or "started".
std::string startOutcome(Root& root, const DiduzAgent::AgentRunRequest& request,
                         const std::optional<DiduzAgent::AgentRunCheckpoint>& resume) {
    // Turns the way a start ends into a word that can be compared. The exceptions are caught
    // inside the function given to the worker, and the first matching handler wins, so the general
    // one has to stay last. "started" means only that start() returned; the run is not waited for.
    return onWorker(root.queue, [&]() -> std::string {
        try {
            root.ai->agents->start(request, AgentHost::Origin::interface, std::nullopt, std::nullopt, resume);
            return "started";
        } catch (const AIBudgetRefusal&) {
            return "budget";
        } catch (const DiduzAgent::AgentRefusal& r) {
            return r.kind() == DiduzAgent::AgentRefusal::Kind::cloudModelInLocalOnlyMode ? "local only" : r.what();
        } catch (const std::exception& e) {
            return e.what();
        }
    });
}

}  // namespace

TEST(AgentHost, AResumedRunMeetsTheDailyBudgetAndThePrivacyModeLikeANewOne) {
    Root root;
    auto& ai = *root.ai;
    const HalyxCore::ModelRef cloud(HalyxCore::ProviderKind::openAI, "gpt-test");
    DiduzAI::UsageRecord spent;
    spent.id = Platform::Uuid::random();
    // Dated now so that the cost falls within the current day. The cast brings the system clock's
    // time to the precision of HalyxCore's dates.
    spent.startedAt = std::chrono::time_point_cast<HalyxCore::Date::duration>(std::chrono::system_clock::now());
    spent.provider = HalyxCore::ProviderKind::openAI;
    spent.modelID = "gpt-test";
    spent.costUSD = 2.0;
    spent.costKind = DiduzAI::UsageRecord::CostKind::reported;
    ai.ledger->append(spent);
    // With 2.00 already spent against a limit of 1.00, any further cloud run today is over the
    // budget.
    ai.host->update([](AIHostSettings& s) { s.costBudgetPerDayUSD = 1.0; });

    const auto policy = ai.host->current().policy(AutonomyPolicy::Level::balanced, {});
    // Cloud use is allowed in this request, so the privacy mode cannot be what refuses the first
    // three starts.
    auto request = ai.agentRequest("Go on", root.workbook(), cloud, policy, DiduzAgent::AgentPrivacyMode::cloudWithDisclosure,
                                   ai.workspace(root.workbook()));
    DiduzAgent::AgentRunCheckpoint checkpoint;
    checkpoint.runID = Platform::Uuid::random();
    checkpoint.goal = "Go on";
    checkpoint.model = cloud;
    checkpoint.workbook = root.workbook();
    EXPECT_EQ(startOutcome(root, request, std::nullopt), "budget");
    EXPECT_EQ(startOutcome(root, request, checkpoint), "budget") << "a resumed run is held to the budget too";
    auto unnamed = request;
    // Without a model in the request, only the checkpoint says that the run would use a cloud one,
    // and the budget check must still find it.
    unnamed.model.reset();
    EXPECT_EQ(startOutcome(root, unnamed, checkpoint), "budget") << "the checkpoint's model is the run's model";

    // Lifting the budget leaves the privacy mode as the reason to refuse, so "local only" below
    // cannot be hidden behind "budget".
    ai.host->update([](AIHostSettings& s) { s.costBudgetPerDayUSD.reset(); });
    request.privacy = DiduzAgent::AgentPrivacyMode::localOnly;
    EXPECT_EQ(startOutcome(root, request, std::nullopt), "local only");
    EXPECT_EQ(startOutcome(root, request, checkpoint), "local only");
    EXPECT_TRUE(ai.agents->runs().empty()) << "refused runs are never registered";
}
