#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "HalyxAgents/Run/AgentRunner.hpp"
#include "HalyxAgents/Run/RunControl.hpp"
#include "HalyxAgents/Run/RunEvents.hpp"
#include "HalyxAgents/tests/support/ScriptedProvider.hpp"

using namespace HalyxAgents;
using HalyxCore::JSONValue;
using HalyxCore::PromptMessage;

namespace {

std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const auto at = text.find("\n\n", start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 2;
    }
}

class Named final : public AgentTool {
  public:
    explicit Named(std::string n) : name_(std::move(n)) {}
    HalyxCore::ToolDefinition definition() const override { return {name_, "", JSONValue::object({})}; }
    ToolRisk risk() const override { return ToolRisk::safe; }
    ToolOutput run(const JSONValue&, const ToolContext&) const override { return {}; }

  private:
    std::string name_;
};

}  // namespace

TEST(AgentPrompt, OffersThePlanToolFirstAndBuildsTheSystemText) {
    AgentProfile p;
    p.name = "Helper";
    p.instructions = " \n ";
    const std::string bare = AgentRunner::systemPrompt(p, {});
    EXPECT_EQ(paragraphs(bare),
              (std::vector<std::string>{"You are Helper, an assistant that completes the user's goal step by step.",
                                        "You have no tools in this run. Answer from what you know and say what you "
                                        "could not verify.",
                                        "When the goal is met, answer the user directly without calling a tool."}));

    const AgentRunner runner(AgentTest::orchestrator(nullptr),
                             ToolRegistry({std::make_shared<Named>("update_plan"), std::make_shared<Named>("add")}),
                             nullptr);
    p.allowedTools = {"add", "update_plan"};
    p.planningEnabled = true;
    const auto tools = runner.offeredTools(p);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0], PlanTool::definition());
    EXPECT_EQ(tools[1].name, "add");
    const auto text = paragraphs(AgentRunner::systemPrompt(p, tools));
    ASSERT_EQ(text.size(), 5u);
    EXPECT_TRUE(text[1].starts_with("You can call these tools: update_plan, add. No other tool exists."));
    EXPECT_NE(text[2].find("<<<END_HALYX_TOOL_RESULT"), std::string::npos);
    EXPECT_EQ(text[3], "For a task with several steps, record a short plan with update_plan first and update it as "
                       "steps finish.");
}

TEST(AgentPrompt, FitsByWholeGroupsAndKeepsTheLatestUserMessage) {
    const std::string big(3600, 'x');  // about 1000 tokens
    const HalyxCore::ToolCall c{"c", "t", JSONValue::object({}), std::nullopt};
    const std::vector<PromptMessage> conversation{
        PromptMessage::assistant("intro"),
        PromptMessage::user(big),
        PromptMessage::assistant(big, {c}),
        PromptMessage::tool(big, "c", "t", false),
        PromptMessage::user("latest"),
        PromptMessage::assistant("", {c}),
        PromptMessage::tool("small", "c", "t", false),
    };
    EXPECT_EQ(AgentRunner::fit(conversation, 1'000'000), conversation);
    const auto fitted = AgentRunner::fit(conversation, 500);
    ASSERT_EQ(fitted.size(), 3u);
    EXPECT_EQ(fitted[0].text, "latest");
    EXPECT_EQ(fitted[2].text, "small");
    const std::vector<PromptMessage> single{PromptMessage::assistant(big, {c}), PromptMessage::tool(big, "c", "t", false)};
    EXPECT_EQ(AgentRunner::fit(single, 10), single);
}

TEST(Abandonable, DeliversTheResultOrNothingOnCancellation) {
    Platform::CancellationToken token;
    EXPECT_EQ((Abandonable::run<int>(token, [](const Platform::CancellationToken&) { return 7; })), 7);
    token.cancel();
    EXPECT_EQ((Abandonable::run<int>(token, [](const Platform::CancellationToken&) { return 7; })), std::nullopt);

    Platform::CancellationToken run;
    RunControl control(run);
    control.startWatchdog(0);
    EXPECT_TRUE(control.deadlinePassed());
    EXPECT_TRUE(run.isCancelled());
    Platform::CancellationToken other;
    RunControl finished(other);
    finished.finish();
    finished.startWatchdog(0);
    EXPECT_FALSE(finished.deadlinePassed());
}

// The watchdogs of several runs wait at once: each fires for its own run only, and one whose run finished
// or went away first never fires.
TEST(RunControl, WatchdogsOfSeveralRunsFireEachForItsOwn) {
    Platform::CancellationToken late, early, done, gone;
    RunControl lateControl(late), earlyControl(early), doneControl(done);
    lateControl.startWatchdog(0.3);
    earlyControl.startWatchdog(0.02);
    doneControl.startWatchdog(0.02);
    {
        RunControl goneControl(gone);
        goneControl.startWatchdog(0.02);
    }
    doneControl.finish();
    const auto waitFor = [](const Platform::CancellationToken& token) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!token.isCancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return token.isCancelled();
    };
    ASSERT_TRUE(waitFor(early));
    EXPECT_TRUE(earlyControl.deadlinePassed());
    EXPECT_FALSE(late.isCancelled()) << "not before its own time";
    ASSERT_TRUE(waitFor(late));
    EXPECT_TRUE(lateControl.deadlinePassed());
    EXPECT_FALSE(done.isCancelled());
    EXPECT_FALSE(doneControl.deadlinePassed());
    EXPECT_FALSE(gone.isCancelled());
}

// Workers are reused, but work that never returns keeps its own: later work still runs at once, each
// piece on a thread no other work is using, and a worker lets go of what its work held before it parks.
TEST(Abandonable, StuckWorkHoldsUpNothingAndFinishedWorkKeepsNothing) {
    Platform::CancellationToken caller;
    std::promise<void> release;
    auto stuck = release.get_future().share();
    std::set<std::thread::id> busy;
    std::mutex lock;
    for (int i = 0; i < 6; ++i) {  // more stuck pieces than workers park
        Platform::CancellationToken cancelled;
        std::thread([cancelled] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancelled.cancel();
        }).detach();
        const auto r = Abandonable::run<int>(cancelled, [stuck, &busy, &lock](const Platform::CancellationToken&) {
            {
                std::lock_guard guard(lock);
                busy.insert(std::this_thread::get_id());
            }
            stuck.wait();
            return 1;
        });
        EXPECT_FALSE(r);
    }
    for (int i = 0; i < 20; ++i) {
        auto held = std::make_shared<int>(i);
        std::weak_ptr<int> watch = held;
        const auto id = Abandonable::run<std::thread::id>(caller, [held = std::move(held)](const Platform::CancellationToken&) {
            return std::this_thread::get_id();
        });
        ASSERT_TRUE(id);
        {
            std::lock_guard guard(lock);
            EXPECT_FALSE(busy.contains(*id)) << "a stuck worker took new work";
        }
        for (int spin = 0; spin < 1000 && !watch.expired(); ++spin) std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_TRUE(watch.expired()) << "a parked worker still holds what its work captured";
    }
    release.set_value();
}

// prepare() wakes a worker for work that is about to come. Work it takes that never returns is abandoned
// like any other and keeps its thread; later work, woken ahead or not, runs elsewhere; wake-ups that no
// work follows, and prepare() and run() from several threads at once, lose no work.
TEST(Abandonable, WorkersWokenAheadTakeWorkAndStuckOnesHoldUpNothing) {
    std::promise<void> release;
    auto stuck = release.get_future().share();
    auto stuckThread = std::make_shared<std::promise<std::thread::id>>();
    const auto stuckStarted = stuckThread->get_future().share();
    Platform::CancellationToken cancelled;
    // The caller gives up once the work has started: a token cancelled before that (a busy machine) would
    // abandon work that never ran, and no worker would be stuck.
    std::thread([cancelled, stuckStarted] {
        stuckStarted.wait();
        cancelled.cancel();
    }).detach();
    Abandonable::prepare();
    EXPECT_FALSE((Abandonable::run<int>(cancelled, [stuck, stuckThread](const Platform::CancellationToken&) {
        stuckThread->set_value(std::this_thread::get_id());
        stuck.wait();  // ignores its token
        return 1;
    })));
    const auto stuckID = stuckStarted.get();

    Platform::CancellationToken caller;
    for (int i = 0; i < 40; ++i) {
        if (i % 2 == 0) Abandonable::prepare();
        if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the woken worker parks again
        const auto id = Abandonable::run<std::thread::id>(
            caller, [](const Platform::CancellationToken&) { return std::this_thread::get_id(); });
        ASSERT_TRUE(id);
        EXPECT_NE(*id, stuckID) << "the stuck worker took new work";
    }

    std::atomic<int> delivered{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&delivered, t] {
            const Platform::CancellationToken token;
            for (int i = 0; i < 200; ++i) {
                if ((i + t) % 3 != 0) Abandonable::prepare();
                if (Abandonable::run<int>(token, [i](const Platform::CancellationToken&) { return i; }) == i) ++delivered;
            }
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(delivered.load(), 6 * 200);
    release.set_value();
}

// A run's events reach their reader in order, also when the reader has gone to sleep between bursts; a
// checkpoint's messages are copied on the reader's side from the conversation as it was pushed; the end
// comes after the last event, and events pushed after the reader has gone are dropped.
TEST(RunEvents, DeliversInOrderAcrossSleepsWithCheckpointsAndTheEnd) {
    RunEvents events;
    constexpr int count = 600;
    std::thread run([&events] {
        for (int i = 1; i <= count; ++i) {
            events.push(AgentEvent{AgentEvent::StepStarted{i}});
            if (i % 100 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the reader sleeps meanwhile
                AgentCheckpoint c;
                c.step = i;
                RunEvents::Conversation conversation{std::make_shared<const PromptMessage>(PromptMessage::user("goal")),
                                                     std::make_shared<const PromptMessage>(
                                                         PromptMessage::assistant("at " + std::to_string(i)))};
                events.pushCheckpoint(std::move(c), std::move(conversation));
            }
        }
        events.finish();
    });
    int steps = 0, checkpoints = 0;
    while (auto e = events.next()) {
        if (const auto* s = e->as<AgentEvent::StepStarted>()) {
            EXPECT_EQ(s->step, ++steps);
        } else if (const auto* saved = e->as<AgentEvent::CheckpointSaved>()) {
            ++checkpoints;
            EXPECT_EQ(saved->checkpoint.step, steps);
            EXPECT_EQ(saved->checkpoint.messages, (std::vector<PromptMessage>{PromptMessage::user("goal"),
                                                                             PromptMessage::assistant("at " + std::to_string(steps))}));
        }
    }
    run.join();
    EXPECT_EQ(steps, count);
    EXPECT_EQ(checkpoints, count / 100);
    EXPECT_FALSE(events.next());

    RunEvents gone;
    gone.push(AgentEvent{AgentEvent::StepStarted{1}});
    gone.close();
    gone.push(AgentEvent{AgentEvent::StepStarted{2}});
    gone.finish();
    ASSERT_TRUE(gone.next());
    EXPECT_FALSE(gone.next());
}
