// Live text of on-device generations reaching the run it belongs to: by the run's session key first,
// by model only when exactly one run can take it; buffering before a run registers; the pending limit;
// thinking; and the shared router of a tap.

#include <gtest/gtest.h>

#include "FeatureAI/LiveTextRouter.hpp"
#include "FeatureAI/tests/Events.hpp"
#include "FeatureAI/tests/FakeBackend.hpp"

using namespace FeatureAI;
using namespace FeatureAITest;
using Tap = DiduzAIHost::GenerationTap::Event;

namespace {

// Each call draws a fresh random id, so two runs with the same goal and model still have different
// keys.
std::shared_ptr<RunState> makeRun() {
    return std::make_shared<RunState>(Platform::Uuid::random(), "goal", RunState::Origin::interface, std::nullopt, "Tiny", true);
}
// The router recognises a run by this whole string, so prefix and id format must match the key it
// expects.
std::string keyOf(const RunState& run) { return "agent-run:" + run.id.string(); }
Tap started(std::string key, ModelRef model = localModel()) { return Tap{std::move(key), std::move(model), Tap::Started{}}; }
Tap textOf(std::string key, std::string text) { return Tap{std::move(key), localModel(), Tap::Text{std::move(text)}}; }

// The router has no tap, so tests feed it through handle() and check the result at once, without
// running the queue. The queue is declared first because the router is made with it and must go
// before it.
struct RouterFixture : ::testing::Test {
    Platform::MainQueue main;
    std::shared_ptr<LiveTextRouter> router = LiveTextRouter::make(nullptr, main);
};

}  // namespace

TEST_F(RouterFixture, AStreamBindsToItsOwnRunNeverToAnotherWindowsRunOfTheSameModel) {
    // Window B's run is registered and unbound; run A's first generation starts before window A
    // attached. Matching by model alone would give B the text of A for good.
    auto a = makeRun(), b = makeRun();
    router->registerRun(b, localModel());
    router->handle(started(keyOf(*a)));
    router->handle(textOf(keyOf(*a), "A's words"));
    // b has the right model and is the only run registered so far, yet the key names a, so the
    // text waits instead of falling back to the model.
    EXPECT_TRUE(b->liveText.get().empty());
    EXPECT_FALSE(b->sessionKey.get());
    router->registerRun(a, localModel());
    EXPECT_EQ(a->liveText.get(), "A's words") << "buffered text arrives in one append";
    EXPECT_EQ(a->sessionKey.get(), keyOf(*a));
    router->handle(started(keyOf(*b)));
    router->handle(textOf(keyOf(*b), "B's words"));
    EXPECT_EQ(b->liveText.get(), "B's words");
    router->handle(textOf(keyOf(*a), " more"));
    EXPECT_EQ(a->liveText.get(), "A's words more");
}

TEST_F(RouterFixture, AKeyThatNamesNoRunFallsBackToTheModelWhenOneRunCanTakeIt) {
    auto one = makeRun(), two = makeRun();
    router->registerRun(one, localModel());
    router->registerRun(two, localModel());
    router->handle(started("chat-xyz"));
    router->handle(textOf("chat-xyz", "x"));
    EXPECT_EQ(router->pendingCount(), 1u) << "two candidates: it waits";
    // With two ended, one is the only candidate left for the waiting stream.
    two->apply(event(1, finished(DiduzAgent::DiduzAgentRunStatus::completed())));
    router->handle(started("other"));  // any start or registration tries again
    EXPECT_EQ(one->liveText.get(), "x");
    EXPECT_EQ(one->sessionKey.get(), "chat-xyz");

    auto endpoint = makeRun();
    router->registerRun(endpoint, ModelRef(ProviderKind::mlx, "tiny-local", "lab"));
    // one is already bound and two has ended, so endpoint is the only free run. Its ModelRef
    // carries "lab" and localModel() does not, which keeps it from taking this stream.
    router->handle(started("plain", localModel()));
    EXPECT_FALSE(endpoint->sessionKey.get()) << "an endpoint on one side only is another model";
    router->handle(Tap{std::nullopt, localModel(), Tap::Text{"lost"}});
    EXPECT_EQ(one->liveText.get(), "x") << "no session key: nothing happens";
}

TEST_F(RouterFixture, TextAfterTheEndIsDroppedAndThinkingFollowsReasoning) {
    auto run = makeRun();
    router->registerRun(run, localModel());
    router->handle(started(keyOf(*run)));
    router->handle(Tap{keyOf(*run), localModel(), Tap::Reasoning{"hmm"}});
    EXPECT_TRUE(run->isThinking.get());
    router->handle(textOf(keyOf(*run), "Hi"));
    EXPECT_FALSE(run->isThinking.get());
    run->apply(event(1, finished(DiduzAgent::DiduzAgentRunStatus::completed())));
    router->handle(textOf(keyOf(*run), " late"));
    EXPECT_TRUE(run->liveText.get().empty()) << "cleared by the end, and the late text is dropped";
    // The end of a run shuts out late text but not late reasoning, which still turns the flag on.
    router->handle(Tap{keyOf(*run), localModel(), Tap::Reasoning{"x"}});
    EXPECT_TRUE(run->isThinking.get());
}

TEST_F(RouterFixture, MoreThanSixteenWaitingStreamsAreDroppedAtAFinish) {
    // With no run registered, sixteen starts fill the pending list exactly to its limit, and the
    // first finish leaves all 16, s0 included. The seventeenth start goes past the limit, and the
    // next finish empties the list to 0 instead of trimming it to 16.
    for (int i = 0; i < 16; ++i) router->handle(started("s" + std::to_string(i)));
    router->handle(Tap{"s0", localModel(), Tap::Finished{}});
    EXPECT_EQ(router->pendingCount(), 16u);
    router->handle(started("s16"));
    router->handle(Tap{"s0", localModel(), Tap::Finished{}});
    EXPECT_EQ(router->pendingCount(), 0u);
}

TEST(LiveRouters, OneRouterPerTapCarriesTheTapsNotices) {
    Platform::MainQueue main;
    auto tap = DiduzAIHost::GenerationTap::make();
    auto router = LiveRouters::router(tap, main);
    EXPECT_EQ(LiveRouters::router(tap, main), router);
    EXPECT_NE(LiveRouters::router(DiduzAIHost::GenerationTap::make(), main), router);
    auto run = makeRun();
    router->registerRun(run, localModel());
    tap->publish(started(keyOf(*run)));
    tap->publish(textOf(keyOf(*run), "streamed"));
    // Unlike handle(), a published event arrives by way of the main queue, so the test runs the
    // queue until the text is there. Ten seconds is the longest wait, not a fixed delay.
    EXPECT_TRUE(main.runUntil([&] { return run->liveText.get() == "streamed"; }, std::chrono::seconds(10)));
}
