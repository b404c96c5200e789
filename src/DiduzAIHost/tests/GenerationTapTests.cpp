// The tap copies what a tapped provider streams into notices for its listeners without changing what the
// consumer receives; a listener that does not read keeps only the newest 4,096 notices.

#include <gtest/gtest.h>

#include "DiduzAIHost/GenerationTap.hpp"
#include "DiduzAgent/tests/support/AgentTesting.hpp"

namespace {

using namespace DiduzAIHost;
using AgentTesting::ScriptedModel;
using HalyxCore::StreamEvent;
using Event = GenerationTap::Event;

// Runs scripted generations through a tap and compares what the consumer reads with what the
// listeners drain. The wrapped provider hands its events on to the consumer, while the tap turns
// them into started, text and finished notices that carry the request's session key and model. A
// listener holds its notices until it is drained, and draining empties it, so each check sees just
// what came since the drain before it.
HalyxCore::GenerationRequest request(std::optional<std::string> sessionKey) {
    HalyxCore::GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::mlx, "tiny");
    r.sessionKey = std::move(sessionKey);
    return r;
}

// Keeps the kinds alone, without session key or model. The drain consumes the notices, so a second
// call would not return the same ones.
std::vector<Event::Kind> kinds(GenerationTap::Listener& l) {
    std::vector<Event::Kind> out;
    for (auto& e : l.drain()) out.push_back(e.kind);
    return out;
}

TEST(GenerationTap, ListenersSeeEveryGenerationAndTheConsumerGetsItUnchanged) {
    auto tap = GenerationTap::make();
    auto model = std::make_shared<ScriptedModel>();
    TappedProvider tapped(model, tap);
    EXPECT_EQ(tapped.kind(), HalyxCore::ProviderKind::mlx);
    auto first = tap->stream(), second = tap->stream();

    const std::vector<StreamEvent> script{StreamEvent::messageStarted(), StreamEvent::textDelta("Hel"), StreamEvent::textDelta("lo"),
                                          StreamEvent::usage(HalyxCore::TokenUsage::make(3, 2)),
                                          StreamEvent::messageCompleted(HalyxCore::StopReason::endOfTurn)};
    model->add(script);
    auto s = tapped.stream(request("chat-1"));
    std::vector<StreamEvent> got;
    while (auto e = s.next()) got.push_back(*e);
    EXPECT_EQ(got, script);
    // Five events make four notices: the start, the two deltas and the completion each give one,
    // while the usage event gives none.
    const std::vector<Event::Kind> expected{Event::Started{}, Event::Text{"Hel"}, Event::Text{"lo"}, Event::Finished{}};
    const auto seen = first->drain();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].sessionKey, "chat-1");
    EXPECT_EQ(seen[0].model, request({}).model);
    std::vector<Event::Kind> firstKinds;
    for (const auto& e : seen) firstKinds.push_back(e.kind);
    EXPECT_EQ(firstKinds, expected);
    EXPECT_EQ(kinds(*second), expected);

    // A failing stream: the consumer gets the delta, then the same error; the listeners get the end.
    model->add([](const HalyxCore::GenerationRequest&) -> std::vector<StreamEvent> {
        return {StreamEvent::messageStarted(), StreamEvent::textDelta("x")};
    });
    // Releasing the test's handle is enough to bring the count from two to one: the tap does not
    // keep a listener alive.
    second.reset();
    EXPECT_EQ(tap->listenerCount(), 1u) << "a dropped listener is gone";
    auto failing = tap->tapping(HalyxCore::EventStream::failed(HalyxCore::HalyxError::local("helper crashed")), request({}));
    EXPECT_THROW(failing.next(), HalyxCore::HalyxError);
    // The stream threw on its first read, yet two notices are there and the last is Finished, so a
    // listener is not left waiting for the end of a failed generation.
    const auto ended = first->drain();
    ASSERT_EQ(ended.size(), 2u);
    // A request without a session key gives notices without one.
    EXPECT_FALSE(ended[0].sessionKey);
    EXPECT_EQ(ended[1].kind, Event::Kind(Event::Finished{}));

    // A consumer that stops early still ends the listeners' generation.
    model->add(script);
    { auto dropped = tapped.stream(request("early")); dropped.next(); }
    // The stream was destroyed at the closing brace above, after a single read. Finished must be
    // published by then, because the drain comes right after.
    const auto early = first->drain();
    ASSERT_FALSE(early.empty());
    EXPECT_EQ(early.back().kind, Event::Kind(Event::Finished{}));
}

TEST(GenerationTap, AListenerThatDoesNotReadKeepsTheNewestNotices) {
    auto tap = GenerationTap::make();
    auto listener = tap->stream();
    for (int i = 0; i < 5000; ++i) tap->publish({std::nullopt, {}, Event::Text{std::to_string(i)}});
    const auto kept = listener->drain();
    // Of the 5,000 notices numbered from 0, the oldest 5,000 - 4,096 = 904 are dropped, 0 to 903,
    // so the first one kept is 904.
    ASSERT_EQ(kept.size(), GenerationTap::listenerCapacity);
    EXPECT_EQ(kept.front().kind, Event::Kind(Event::Text{"904"}));
    EXPECT_EQ(kept.back().kind, Event::Kind(Event::Text{"4999"}));

    // memoryFootprintBytes comes from the base only when it is a local provider.
    class Plain final : public HalyxCore::ChatProvider {
      public:
        HalyxCore::ProviderKind kind() const override { return HalyxCore::ProviderKind::custom; }
        std::vector<HalyxCore::ModelInfo> listModels() override { return {}; }
        HalyxCore::ConnectionStatus verify() override { return {}; }
        HalyxCore::EventStream stream(const HalyxCore::GenerationRequest&, std::optional<Platform::CancellationToken>) override {
            return HalyxCore::EventStream::failed(HalyxCore::HalyxError::local("no"));
        }
    };
    // Derives from the local provider interface, which is what gives it a footprint to report;
    // Plain above is a chat provider and has no such method. The remaining overrides are there to
    // make the class concrete.
    class Sized final : public DiduzAI::LocalModelProviding {
      public:
        HalyxCore::ProviderKind kind() const override { return HalyxCore::ProviderKind::mlx; }
        std::vector<HalyxCore::ModelInfo> listModels() override { return {}; }
        HalyxCore::ConnectionStatus verify() override { return {}; }
        HalyxCore::EventStream stream(const HalyxCore::GenerationRequest&, std::optional<Platform::CancellationToken>) override {
            return HalyxCore::EventStream::failed(HalyxCore::HalyxError::local("no"));
        }
        std::optional<std::uint64_t> memoryFootprintBytes(const std::string&) override { return 1234; }
    };
    // The wrapper offers the method whatever it wraps, so for a provider that is not local the
    // answer is an empty optional, not zero.
    EXPECT_FALSE(TappedProvider(std::make_shared<Plain>(), tap).memoryFootprintBytes("m"));
    EXPECT_EQ(TappedProvider(std::make_shared<Sized>(), tap).memoryFootprintBytes("m"), 1234u);
}

}  // namespace
