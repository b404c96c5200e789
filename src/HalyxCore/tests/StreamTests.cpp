/*
 * Tests the event stream that carries a model's answer, from token counts and stored records up to
 * the retrying orchestrator. A validator checks the order of events, an outcome folds them into
 * text, usage and timing, and the orchestrator turns provider failures into retries or a closing
 * error event. The orchestrator tests replace the network with a provider that plays scripted
 * attempts, and most go through run(), which reads the stream to its end before it looks at what
 * the provider recorded. The last test exercises the bounded stream between a producer and its
 * consumer on its own.
 */
#include <atomic>
#include <deque>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "HalyxCore/Domain/Messages.hpp"
#include "HalyxCore/Provider/GenerationOutcome.hpp"
#include "HalyxCore/Provider/InferenceOrchestrator.hpp"
#include "HalyxCore/Provider/StreamValidator.hpp"
#include "Platform/Json.hpp"

using namespace HalyxCore;
using E = StreamEvent;

TEST(TokenUsage, SanitisesSumsAndMerges) {
    // A negative count is dropped and becomes absent, while one above the ceiling is cut down to
    // it: -5 gives no value, 2'000'000'000'000 gives maxCount.
    const auto u = TokenUsage::make(-5, 2'000'000'000'000);
    EXPECT_FALSE(u.inputTokens);
    EXPECT_EQ(u.outputTokens, TokenUsage::maxCount);
    // NaN, infinity and negative amounts count as no reported cost. Zero is a real report and has
    // to stay distinct from an absent one.
    for (double bad : {std::nan(""), double(INFINITY), -0.01}) EXPECT_FALSE(TokenUsage::make({}, {}, {}, {}, {}, bad).reportedCostUSD);
    EXPECT_EQ(TokenUsage::make({}, {}, {}, {}, {}, 0.0).reportedCostUSD, 0.0);
    EXPECT_FALSE(TokenUsage::sum({std::nullopt, std::nullopt}));
    // Absent and negative terms add nothing, so 3, none and -2 sum to 3. The sum is absent when no
    // term is present, and it stops at maxCount instead of growing past it.
    EXPECT_EQ(TokenUsage::sum({3, std::nullopt, -2}), 3);
    EXPECT_EQ(TokenUsage::sum({TokenUsage::maxCount, TokenUsage::maxCount}), TokenUsage::maxCount);
    EXPECT_EQ(TokenUsage::make({}, 7).totalTokens(), 7);
    EXPECT_EQ(TokenUsage::make(4, {}).totalTokens(), 4);
    EXPECT_FALSE(TokenUsage{}.totalTokens());
    // Fields present in the later report win and absent ones keep the earlier value: input stays
    // 100, output goes from 5 to 40, and the fifth field gains its 10.
    const auto merged = TokenUsage::make(100, 5).merged(TokenUsage::make({}, 40, {}, {}, 10));
    EXPECT_EQ(merged, TokenUsage::make(100, 40, {}, {}, 10));
    EXPECT_EQ(TokenUsage::make({}, {}, {}, {}, {}, 1.0).merged(TokenUsage{}).reportedCostUSD, 1.0);
    // Decoding keeps a stored negative as it is, so the record reads back unchanged; merging, even
    // with an empty usage, is what drops it.
    const auto fromRecord = decodeTokenUsage(nlohmann::json::parse(R"({"inputTokens":-3})"));
    EXPECT_EQ(fromRecord.inputTokens, -3);
    EXPECT_FALSE(fromRecord.merged(TokenUsage{}).inputTokens);
}

TEST(Messages, RecordFormsRequireTheirMembers) {
    const auto tool = PromptMessage::tool("failed", "c1", "lookup", true);
    EXPECT_EQ(tool.role, PromptMessage::Role::tool);
    EXPECT_TRUE(tool.images.empty() && tool.toolCalls.empty() && tool.toolIsError);
    EXPECT_EQ(tool.toolCallID, "c1");
    // The byte 0x89 cannot begin a UTF-8 character, so the round trip covers image data that is
    // not valid text.
    auto msg = PromptMessage::user("hi", {ImageInput{std::string("\x89PNG", 4), "image/png"}});
    msg.toolCalls.push_back(ToolCall{"c", "n", JSONValue::object({{"a", 1}}), JSONValue("s")});
    EXPECT_EQ(decodePromptMessage(toJSON(msg)), msg);
    // Both members are required even when they would hold an empty or false value. A missing one
    // must fail the decoding and not be filled in with a default.
    for (const char* missing : {"images", "toolIsError"}) {
        auto j = toJSON(msg);
        j.erase(missing);
        EXPECT_THROW(decodePromptMessage(j), Platform::JsonDecodeError) << missing;
    }
    // The tool call id, by contrast, may be absent: msg has none, and its record still decodes.
    auto noId = toJSON(msg);
    EXPECT_FALSE(decodePromptMessage(noId).toolCallID);
    // A prompt message cannot have the system role; the system text travels in the request's own
    // system field.
    noId["role"] = "system";
    EXPECT_THROW(decodePromptMessage(noId), Platform::JsonDecodeError);
    EXPECT_THROW(decodeStopReason("finished"), Platform::JsonDecodeError);
    RoutingPreferences r;
    EXPECT_TRUE(r.isDefault());
    // One changed preference is enough to make the set count as not default.
    r.allowFallbacks = false;
    EXPECT_FALSE(r.isDefault());
    EXPECT_EQ(decodeRoutingPreferences(toJSON(r)), r);
    GenerationParameters p;
    p.reasoning = ReasoningEffort::high;
    p.stop = {"END"};
    EXPECT_EQ(decodeGenerationParameters(toJSON(p)), p);
    EXPECT_TRUE(E::messageCompleted(StopReason::toolCalls).isTerminal());
    EXPECT_TRUE(E::error(HalyxError::timeout()).isTerminal());
    EXPECT_FALSE(E::usage({}).isTerminal());
}

namespace {

// Feeds one event and returns the text of the refusal, or an empty string if the event was
// accepted. It dereferences the error's text, so it suits errors that carry one. The validator
// stays in use after a refusal, which lets the tests below check several broken events in a row.
std::string violation(StreamValidator& v, const E& e) {
    try {
        v.accept(e);
    } catch (const HalyxError& err) {
        return *err.text();
    }
    return "";
}

ToolCall call(const std::string& id) { return ToolCall{id, "t", JSONValue::object({}), std::nullopt}; }

}  // namespace

TEST(StreamValidator, SuppliesStartsAndRefusesBrokenOrder) {
    StreamValidator v;
    // Text arriving first makes the validator put a start event in front of it, hence two events
    // out.
    auto first = v.accept(E::textDelta("a"));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], E::messageStarted());
    // The provider's own start comes too late, as one was already supplied, so it is swallowed and
    // consumers see a single start.
    EXPECT_TRUE(v.accept(E::messageStarted({"r", {}, {}})).empty());
    EXPECT_EQ(v.accept(E::toolCallCompleted(call("lone"))).size(), 1u);  // no start needed
    v.accept(E::toolCallStarted("c1", "t"));
    EXPECT_EQ(violation(v, E::toolCallStarted("c1", "t")), "tool call c1 started twice");
    EXPECT_EQ(violation(v, E::toolCallDelta("zz", "{")), "arguments for a tool call that was never started");
    // The refusal leaves the message open: c1 can still be completed below, and the message then
    // ends normally.
    EXPECT_EQ(violation(v, E::messageCompleted(StopReason::toolCalls)), "the message ended with an unfinished tool call");
    v.accept(E::toolCallCompleted(call("c1")));
    // A completed call takes no more arguments, but its id stays remembered, so starting or
    // completing c1 again is refused as a repeat.
    EXPECT_EQ(violation(v, E::toolCallDelta("c1", "{")), "arguments for a tool call that was never started");
    EXPECT_EQ(violation(v, E::toolCallStarted("c1", "t")), "tool call c1 started twice");
    EXPECT_EQ(violation(v, E::toolCallCompleted(call("c1"))), "tool call c1 completed twice");
    v.accept(E::messageCompleted(StopReason::endOfTurn));
    EXPECT_EQ(violation(v, E::usage({})), "event after the end of the message");

    // An unfinished call is refused when the stop reason is toolCalls, since the caller would then
    // act on it. With endOfTurn the same open call does not block the end.
    StreamValidator open;
    open.accept(E::toolCallStarted("x", "t"));
    open.accept(E::messageCompleted(StopReason::endOfTurn));
    EXPECT_TRUE(open.finished());
}

TEST(GenerationOutcome, FoldsEventsAndClosesUnendedAnswers) {
    const Date t0{};
    // Turns seconds after t0 into a Date, so the timings below are exact and do not depend on the
    // clock.
    const auto at = [&](double s) { return t0 + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(s)); };
    GenerationOutcome o(t0);
    // Starting a tool call does not count as the first token. The reasoning at 1 s does, which is
    // why timeToFirstToken is 1.0 and neither 0.5 nor 2.0.
    o.apply(E::toolCallStarted("c", "t"), at(0.5));
    o.apply(E::reasoningSummaryDelta("think"), at(1));
    o.apply(E::textDelta("a"), at(2));
    o.apply(E::textDelta("b"), at(3));
    o.apply(E::usage(TokenUsage::make(100, {})), at(3));
    o.apply(E::usage(TokenUsage::make({}, 40)), at(3));
    EXPECT_EQ(o.text, "ab");
    EXPECT_EQ(o.reasoningSummary, "think");
    EXPECT_EQ(o.timing.timeToFirstToken, 1.0);
    EXPECT_EQ(o.usage, TokenUsage::make(100, 40));
    o.apply(E::messageCompleted(StopReason::endOfTurn), at(4));
    const auto done = o;
    // Closing an answer that already ended changes nothing; the later time of 9 s must not stretch
    // its total.
    o.closeIfUnterminated(false, at(9));
    EXPECT_EQ(o, done);

    // An unknown stop reason does not count as a proper end, so closing still records the
    // malformed-stream error.
    GenerationOutcome unknown(t0);
    unknown.apply(E::messageCompleted(StopReason::unknown), at(1));
    unknown.closeIfUnterminated(false, at(2));
    EXPECT_EQ(unknown.error->text(), "the stream ended without completing the message");
    // Passing true marks the unended answer as cancelled and not as failed, with the total time
    // taken from the closing moment.
    GenerationOutcome stopped(t0);
    stopped.closeIfUnterminated(true, at(2));
    EXPECT_EQ(stopped.stopReason, StopReason::cancelled);
    EXPECT_EQ(stopped.timing.totalTime, 2.0);
    GenerationOutcome failed(t0);
    failed.apply(E::error(HalyxError::timeout()), at(1));
    EXPECT_EQ(failed.stopReason, StopReason::error);
    // Cancellation arrives as an error event too, but maps to its own stop reason, even after an
    // earlier error.
    failed.apply(E::error(HalyxError::cancelled()), at(1));
    EXPECT_EQ(failed.stopReason, StopReason::cancelled);

    // The rate covers the time from the first token to the end: 11.0 - 1.0 = 10 seconds, so 10.0
    // per second means 100 of the 101 tokens count. A single token, or a window of just 0.4
    // seconds, gives no rate.
    GenerationTiming timing{t0, 1.0, 11.0};
    EXPECT_EQ(timing.tokensPerSecond(101, 1), 10.0);
    EXPECT_FALSE(timing.tokensPerSecond(1, {}));
    EXPECT_FALSE((GenerationTiming{t0, 1.0, 1.4}.tokensPerSecond(100, {})));
}

namespace {

// A provider that plays one script per attempt: events, then either the end of the stream or a failure.
struct Script {
    std::vector<E> events;
    // Thrown after the events have been played; when absent, the stream simply ends.
    std::optional<HalyxError> failure;
};

// Both ways of asking for a stream end in play(), which records how the request came in and uses
// up one script per call. The lock guards the scripts and the record during that step and is
// released before the stream starts.
class ScriptedProvider : public ChatProvider {
  public:
    explicit ScriptedProvider(std::deque<Script> scripts) : scripts_(std::move(scripts)) {}
    ProviderKind kind() const override { return ProviderKind::openAI; }
    std::vector<ModelInfo> listModels() override { return {}; }
    ConnectionStatus verify() override { return {}; }
    EventStream stream(const GenerationRequest& request, std::optional<Platform::CancellationToken> parent) override {
        return play(request, false, std::move(parent));
    }
    EventStream streamTaking(GenerationRequest request, std::optional<Platform::CancellationToken> parent) override {
        return play(request, true, std::move(parent));
    }
    EventStream play(const GenerationRequest& request, bool taken, std::optional<Platform::CancellationToken> parent) {
        Script s;
        {
            std::lock_guard lock(m_);
            ++attempts;
            sent.push_back((taken ? "taken " : "copied ") + request.system.value_or(""));
            // Once the scripts run out, an attempt succeeds with a bare completed message. A test
            // can therefore script just the failure and let the retry succeed.
            s = scripts_.empty() ? Script{{E::messageCompleted(StopReason::endOfTurn)}, {}} : scripts_.front();
            if (!scripts_.empty()) scripts_.pop_front();
        }
        // The producer holds its own copy of the script, so it does not touch the provider's
        // members while it plays.
        return EventStream::start(
            [s](const EventStream::Continuation& out) {
                // A refused yield means the consumer has gone; the script stops there and its
                // failure is not thrown.
                for (const auto& e : s.events)
                    if (!out.yield(e)) return;
                if (s.failure) throw *s.failure;
            },
            eventWeight, EventStream::defaultLimit, {}, parent);
    }
    // Atomic because the test that drops a stream polls it from its own thread while the run is
    // going on.
    std::atomic<int> attempts{0};
    std::vector<std::string> sent;  // how each attempt got its request, and the request's system text

  private:
    std::mutex m_;
    std::deque<Script> scripts_;
};

struct Run {
    std::vector<E> events;
    std::vector<double> pauses;
    int attempts = 0;
    std::vector<std::string> sent;
};

// Runs one request to the end of its stream against the scripts. The pause function only notes the
// seconds it was asked to wait, so retry tests take no real time. The notes live in a shared
// vector because the orchestrator keeps the function.
Run run(std::deque<Script> scripts, int maxRetries) {
    auto provider = std::make_shared<ScriptedProvider>(std::move(scripts));
    auto pauses = std::make_shared<std::vector<double>>();
    InferenceOrchestrator o(
        maxRetries, [pauses](double s, const Platform::CancellationToken&) { pauses->push_back(s); },
        [provider](const ModelRef&) { return provider; });
    GenerationRequest request;
    // A visible system text shows whether an attempt received the full request; one moved away too
    // early would leave a later attempt without it.
    request.system = "S";
    auto stream = o.stream(request);
    Run r;
    while (auto e = stream.next()) r.events.push_back(*e);
    r.pauses = *pauses;
    r.attempts = provider->attempts;
    r.sent = provider->sent;
    return r;
}

const E done = E::messageCompleted(StopReason::endOfTurn);

}  // namespace

TEST(InferenceOrchestrator, RetriesOnlyBeforeOutputAndEndsWithOneError) {
    const auto start = E::messageStarted({"r1", {}, {}});
    const auto start2 = E::messageStarted({"r2", {}, {}});
    // The first attempt fails after nothing but its start event, so it may be retried. That start
    // is held back: the caller sees r2 and no trace of r1. The waits grow from 1 to 2 seconds.
    auto r = run({{{start}, HalyxError::overloaded()}, {{}, HalyxError::overloaded()}, {{start2, E::textDelta("hi"), done}, {}}}, 2);
    EXPECT_EQ(r.events, (std::vector<E>{start2, E::textDelta("hi"), done}));
    EXPECT_EQ(r.pauses, (std::vector<double>{1, 2}));
    // Only the last attempt the run may make is handed the run's own copy of the request.
    EXPECT_EQ(r.sent, (std::vector<std::string>{"copied S", "copied S", "taken S"}));
    // What counts is whether a retry was still allowed, not whether it was needed: with 2 retries
    // a successful first attempt gets a copy, with 0 it takes the request.
    EXPECT_EQ(run({{{start, done}, {}}}, 2).sent, std::vector<std::string>{"copied S"});
    EXPECT_EQ(run({{{start, done}, {}}}, 0).sent, std::vector<std::string>{"taken S"});

    // Two retries make three attempts. When the last one fails too, its error is the one event the
    // caller gets.
    r = run({{{}, HalyxError::network("x")}, {{}, HalyxError::network("x")}, {{}, HalyxError::network("x")}}, 2);
    EXPECT_EQ(r.events, (std::vector<E>{E::error(HalyxError::network("x"))}));
    EXPECT_EQ(r.pauses, (std::vector<double>{1, 2}));

    // A wait named by the server replaces the usual 1 second, even when it is 0. A wait of 30
    // seconds is not sat out: the error goes to the caller at once.
    r = run({{{}, HalyxError::rateLimited(0.0)}}, 2);
    EXPECT_EQ(r.pauses, (std::vector<double>{0}));
    r = run({{{}, HalyxError::rateLimited(30.0)}}, 2);
    EXPECT_TRUE(r.pauses.empty());
    EXPECT_EQ(r.events.back(), E::error(HalyxError::rateLimited(30.0)));

    struct Case {
        HalyxError error;
        bool retried;
    };
    const Case cases[] = {{HalyxError::server(500), true},       {HalyxError::server(502), true},
                          {HalyxError::server(418), false},      {HalyxError::timeout(), false},
                          {HalyxError::unauthorized(), false},   {HalyxError::quotaExceeded(), false},
                          {HalyxError::contextTooLong(), false}};
    // One retry is allowed, and the attempt after the scripted failure succeeds, so the count is 2
    // exactly when the error was retried.
    for (const auto& c : cases) EXPECT_EQ(run({{{}, c.error}}, 1).attempts, c.retried ? 2 : 1) << c.error.message();
    EXPECT_EQ(run({{{}, HalyxError::server(500)}}, 0).attempts, 1);
}

TEST(InferenceOrchestrator, EarlyEndsAndFailuresAfterOutputAreNotRetried) {
    // The text has already reached the caller, and a second attempt would repeat it, so the
    // network error closes the stream despite three retries left.
    auto r = run({{{E::textDelta("a")}, HalyxError::network("x")}}, 3);
    EXPECT_EQ(r.events, (std::vector<E>{E::messageStarted(), E::textDelta("a"), E::error(HalyxError::network("x"))}));
    r = run({{{E::textDelta("a")}, {}}}, 3);
    EXPECT_EQ(r.events.back().as<E::Error>()->error.message(),
              "The response stream was malformed: the stream ended without completing the message");
    EXPECT_EQ(r.attempts, 1);
    r = run({{{}, {}}}, 3);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_TRUE(r.events[0].is<E::Error>());
    // The same error that is retried when thrown is passed on when the provider sends it as an
    // event.
    r = run({{{E::error(HalyxError::overloaded())}, {}}}, 3);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(r.events.back(), E::error(HalyxError::overloaded()));

    // A failure to find a provider also reaches the caller as an event, after which the stream
    // ends; stream() itself does not throw.
    InferenceOrchestrator failing(2, nullptr, [](const ModelRef&) -> std::shared_ptr<ChatProvider> {
        throw HalyxError::missingCredential(ProviderKind::anthropic);
    });
    auto s = failing.stream({});
    EXPECT_EQ(s.next(), E::error(HalyxError::missingCredential(ProviderKind::anthropic)));
    EXPECT_FALSE(s.next());
}

TEST(InferenceOrchestrator, DroppingTheStreamDuringAPauseEndsTheRun) {
    // Five retries are allowed and a second attempt would succeed, so a count of 1 shows that the
    // drop stopped the run. The loop waits for the first attempt to begin before letting the
    // stream go.
    auto provider = std::make_shared<ScriptedProvider>(std::deque<Script>{{{}, HalyxError::overloaded()}});
    InferenceOrchestrator o(5, nullptr, [provider](const ModelRef&) { return provider; });
    {
        auto stream = o.stream({});
        while (provider->attempts == 0) std::this_thread::yield();
    }  // the default pause of 1 s is cut short by the cancellation, and the destructor joins the run
    EXPECT_EQ(provider->attempts, 1);
}

TEST(AsyncStream, AProducerNeverRunsAheadOfTheBoundAndStopsWhenDropped) {
    using Stream = AsyncStream<int>;
    constexpr std::size_t limit = 8;
    // Declared outside the block because the producer writes to it until the stream's destructor
    // has joined it.
    std::atomic<int> produced{0};
    {
        auto s = Stream::start(
            [&](const Stream::Continuation& out) {
                for (int i = 0; i < 1000; ++i) {
                    if (!out.yield(i)) return;
                    ++produced;
                }
            },
            [](const int&) { return std::size_t(1); }, limit);
        for (int consumed = 0; consumed < 100; ++consumed) {
            ASSERT_EQ(s.next(), consumed);
            // What the producer has handed over but the consumer has not read stays within the bound.
            EXPECT_LE(produced.load() - (consumed + 1), static_cast<int>(limit) + 1);
        }
    }  // dropped while the producer waits on a full buffer: the destructor wakes and joins it
    EXPECT_LT(produced.load(), 1000);

    // A failure does not overtake the values sent before it: the consumer reads 1 first, and the
    // exception then comes out of next().
    auto failing = Stream::start([](const Stream::Continuation& out) {
        out.yield(1);
        throw HalyxError::network("gone");
    });
    EXPECT_EQ(failing.next(), 1);
    EXPECT_THROW(failing.next(), HalyxError);
}
