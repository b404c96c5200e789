#include <atomic>

#include <gtest/gtest.h>

#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/HalyxTesting.hpp"
#include "HalyxProviders/ChatCompletions/KeyedChatCompletions.hpp"

using namespace HalyxProviders;
using HalyxCore::StopReason;
using namespace HalyxTest;
using E = HalyxCore::StreamEvent;

namespace {

using Dialect = ChatCompletionsDialect;

std::vector<E> decode(const std::vector<std::string>& payloads, Dialect::Replay replay = Dialect::NoReplay{}) {
    ChatCompletionsStreamDecoder d("m", std::move(replay));
    std::vector<E> out;
    for (const auto& p : payloads)
        for (auto& e : d.consume(std::string_view(p))) out.push_back(std::move(e));
    for (auto& e : d.finish()) out.push_back(std::move(e));
    return out;
}

HalyxCore::ToolCall completed(const std::vector<E>& events, std::size_t i = 0) { return only<E::ToolCallCompleted>(events).at(i).call; }

}  // namespace

TEST(ChatCompletionsStreamDecoder, DecodesTextUsageAndStart) {
    const auto events = decode({R"({"id":"r1","model":"m-2","provider":"up","choices":[{"index":0,"delta":{"content":"He"}}]})",
                                R"({"choices":[{"index":1,"delta":{"content":"ignored"}}]})",
                                R"({"choices":[{"delta":{"content":"llo","reasoning":"hm"},"finish_reason":"stop"}]})",
                                R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":5,"prompt_cache_hit_tokens":3}})",
                                "  ", "[DONE]"});
    EXPECT_EQ(events.front(), E::messageStarted({"r1", "m-2", "up"}));
    std::string text;
    for (const auto& t : only<E::TextDelta>(events)) text += t.text;
    EXPECT_EQ(text, "Hello");
    EXPECT_EQ(only<E::ReasoningSummaryDelta>(events).size(), 1u);
    EXPECT_EQ(only<E::Usage>(events).at(0).usage, HalyxCore::TokenUsage::make(10, 5, 3));
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::endOfTurn));
}

TEST(ChatCompletionsStreamDecoder, AssemblesToolCallsFromFragments) {
    auto events = decode({R"({"id":"r","choices":[{"delta":{"tool_calls":[{"index":0,"id":"I","function":{"name":"N","arguments":""}}]}}]})",
                          R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"a\":1}"}}]}}]})"});
    EXPECT_EQ(only<E::ToolCallStarted>(events).at(0), (E::ToolCallStarted{"I", "N"}));
    ASSERT_EQ(only<E::ToolCallDelta>(events).size(), 1u);
    EXPECT_EQ(completed(events).arguments, JSONValue::object({{"a", 1}}));
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::toolCalls));

    // Arguments before the name are buffered and sent in one piece after the start; no id gets one made up.
    events = decode({R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"x\""}}]}}]})",
                     R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"N","arguments":":2}"}}]}}]})"});
    EXPECT_EQ(only<E::ToolCallStarted>(events).at(0).id, "call_halyx_0");
    EXPECT_EQ(only<E::ToolCallDelta>(events).at(0).argumentsFragment, "{\"x\"");
    EXPECT_EQ(completed(events).arguments, JSONValue::object({{"x", 2}}));

    // An index reused with a new id after the first call started opens a fresh slot.
    events = decode({R"({"id":"r","choices":[{"delta":{"tool_calls":[{"index":0,"id":"A","function":{"name":"f","arguments":"{}"}}]}}]})",
                     R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"B","function":{"name":"g","arguments":"oops"}}]}}]})"});
    EXPECT_EQ(completed(events, 0).id, "A");
    EXPECT_EQ(completed(events, 1).id, "B");
    EXPECT_EQ(completed(events, 1).arguments, JSONValue::object({{"_raw", "oops"}}));

    // Without an index: no id continues the last call, a new id opens a new slot.
    events = decode({R"({"choices":[{"delta":{"tool_calls":[{"id":"A","function":{"name":"f"}}]}}]})",
                     R"({"choices":[{"delta":{"tool_calls":[{"function":{"arguments":"{\"k\":"}}]}}]})",
                     R"({"choices":[{"delta":{"tool_calls":[{"function":{"arguments":"3}"}}]}}]})",
                     R"({"choices":[{"delta":{"tool_calls":[{"id":"B","function":{"name":"g"}}]}}]})"});
    EXPECT_EQ(completed(events, 0).arguments, JSONValue::object({{"k", 3}}));
    EXPECT_EQ(completed(events, 1).arguments, JSONValue(JSONValue::Object{}));

    events = decode({R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{}"}}]},"finish_reason":"tool_calls"}]})"});
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::unknown));  // a nameless call never started
    events = decode({R"({"choices":[{"finish_reason":"tool_calls"}]})"});
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::toolCalls));
}

TEST(ChatCompletionsStreamDecoder, KeepsReasoningForTheFirstCallOnly) {
    const Dialect::Replay field = Dialect::ReasoningField{"ds.reasoning", "reasoning_content"};
    auto events = decode({R"({"choices":[{"delta":{"reasoning_content":"think "}}]})",
                          R"({"choices":[{"delta":{"reasoning_content":"more","tool_calls":[
                              {"index":0,"id":"a","function":{"name":"f","arguments":"{}"}},
                              {"index":1,"id":"b","function":{"name":"g","arguments":"{}"}}]}}]})"},
                         field);
    EXPECT_EQ(completed(events, 0).providerState,
              JSONValue::object({{"format", "ds.reasoning"}, {"payload", "think more"}}));
    EXPECT_FALSE(completed(events, 1).providerState);

    const Dialect::Replay details = Dialect::ReasoningDetails{"or.details"};
    events = decode({R"({"choices":[{"delta":{"reasoning_details":[{"index":0,"type":"t","text":"A","y":1}]}}]})",
                     R"({"choices":[{"delta":{"reasoning_details":[{"index":0,"type":"t","text":"B","y":null,"z":null},{"type":"t","text":"C"}]}}]})",
                     R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"f","arguments":"{}"}}]}}]})"},
                    details);
    EXPECT_EQ(*(*completed(events).providerState)["payload"],
              JSONValue::array({JSONValue::object({{"index", 0}, {"type", "t"}, {"text", "AB"}, {"y", 1}, {"z", nullptr}}),
                                JSONValue::object({{"type", "t"}, {"text", "C"}})}));

    // Reasoning past the state limit is not kept at all, and the first call carries none.
    const std::string huge(ChatCompletionsStreamDecoder::maxReplayBytes + 10, 'r');
    events = decode({R"({"choices":[{"delta":{"reasoning_content":")" + huge + R"("}}]})",
                     R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"f","arguments":"{}"}}]}}]})"},
                    field);
    EXPECT_FALSE(completed(events).providerState);
}

TEST(ChatCompletionsStreamDecoder, ReportsErrorsInTheStream) {
    struct Case {
        const char* chunk;
        HalyxError::Case expected;
        int status;
    };
    const Case cases[] = {
        {R"({"error":{"code":429,"message":"slow"}})", HalyxError::Case::rateLimited, 0},
        {R"({"error":{"code":"rate_limit_exceeded","message":"slow"}})", HalyxError::Case::rateLimited, 0},
        {R"({"error":{"code":"mystery","message":"odd"}})", HalyxError::Case::server, 502},
        {R"({"choices":[{"finish_reason":"error"}]})", HalyxError::Case::server, 502},
    };
    for (const auto& c : cases) {
        ChatCompletionsStreamDecoder d("m", Dialect::NoReplay{});
        try {
            d.consume(std::string_view(c.chunk));
            ADD_FAILURE() << c.chunk;
        } catch (const HalyxError& e) {
            EXPECT_EQ(e.kind(), c.expected) << c.chunk;
            if (c.status) {
                EXPECT_EQ(e.status(), c.status);
            }
        }
    }
    ChatCompletionsStreamDecoder d("m", Dialect::NoReplay{});
    EXPECT_THROW(d.consume(std::string_view("{nope")), HalyxError);
    const std::string big(ChatCompletionsStreamDecoder::maxArgumentBytes, 'x');
    ChatCompletionsStreamDecoder args("m", Dialect::NoReplay{});
    args.consume(std::string_view(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"f","arguments":")" + big + R"("}}]}}]})"));
    EXPECT_THROW(args.consume(std::string_view(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"y"}}]}}]})")),
                 HalyxError);
}

namespace {

const std::string key = "sk-test-0123456789abcdefSECRET";

KeyedChatCompletions client(const FakeHTTPServer& server, Dialect dialect = {}) {
    KeyedChatCompletions c;
    c.kind = HalyxCore::ProviderKind::deepSeek;
    c.http = {HalyxCore::ProviderKind::deepSeek, std::make_shared<HalyxCore::CurlTransport>(), nullptr};
    c.apiKey = [] { return std::optional<std::string>(key); };
    c.baseURL = server.baseURL() + "/v1/";
    c.dialect = std::move(dialect);
    return c;
}

struct Collected {
    std::vector<E> events;
    std::optional<HalyxError> failure;
};

Collected collect(HalyxCore::EventStream s) {
    Collected c;
    try {
        while (auto e = s.next()) c.events.push_back(*e);
    } catch (const HalyxError& e) {
        c.failure = e;
    }
    return c;
}

HalyxCore::GenerationRequest request() {
    HalyxCore::GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::deepSeek, "m1");
    r.messages = {HalyxCore::PromptMessage::user("hi")};
    return r;
}

const std::string sse = HalyxTest::sseBody({R"({"id":"r","choices":[{"delta":{"content":"ok"}}]})",
                                            R"({"choices":[{"delta":{},"finish_reason":"stop"}]})", "[DONE]"});

}  // namespace

TEST(ChatCompletionsRun, StreamsAgainstAFakeServerAndSendsTheKey) {
    FakeHTTPServer server([](const RecordedRequest& r, Reply& reply) {
        if (r.target != "/v1/chat/completions") return (void)reply.respond(404, "{}");
        reply.head(200, {{"Content-Type", "text/event-stream"}});
        reply.write(sse);
        reply.write("data: {\"never\":\"read\"}\n\n");
    });
    auto c = collect(client(server).stream(request()));
    ASSERT_FALSE(c.failure) << c.failure->message();
    EXPECT_EQ(only<E::TextDelta>(c.events).at(0).text, "ok");
    EXPECT_EQ(c.events.back(), E::messageCompleted(StopReason::endOfTurn));
    const auto sent = server.requests().at(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + key);
    EXPECT_EQ(sent.header("Accept"), "text/event-stream");
    EXPECT_EQ(*(*JSONValue::parse(sent.body))["model"], JSONValue("m1"));
}

TEST(ChatCompletionsRun, RepairsARejectedBodyAndResends) {
    std::atomic<int> calls{0};
    FakeHTTPServer server([&](const RecordedRequest& r, Reply& reply) {
        if (++calls == 1 && r.body.find("stream_options") != std::string::npos)
            return (void)reply.respond(400, R"({"error":{"message":"Unknown parameter: stream_options"}})");
        reply.head(200);
        reply.write(sse);
    });
    auto c = collect(client(server).stream(request()));
    ASSERT_FALSE(c.failure);
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].body.find("stream_options"), std::string::npos);
}

TEST(ChatCompletionsRun, FailuresAreMappedWithTheKeyRemoved) {
    FakeHTTPServer server([](const RecordedRequest&, Reply& reply) {
        reply.respond(401, R"({"error":{"message":"Incorrect API key provided: )" + key + R"("}})");
    });
    auto c = collect(client(server).stream(request()));
    ASSERT_TRUE(c.failure);
    EXPECT_EQ(c.failure->kind(), HalyxError::Case::unauthorized);
    EXPECT_EQ(c.failure->message().find("0123456789abcdef"), std::string::npos);

    FakeHTTPServer limited([](const RecordedRequest&, Reply& reply) {
        reply.respond(429, R"({"error":{"message":"slow down"}})", {{"Retry-After", "7"}});
    });
    c = collect(client(limited).stream(request()));
    EXPECT_EQ(c.failure->retryAfter(), 7.0);
    EXPECT_EQ(limited.requestCount(), 1u);

    auto keyless = client(server);
    keyless.apiKey = [] { return std::optional<std::string>(); };
    c = collect(keyless.stream(request()));
    EXPECT_EQ(c.failure, HalyxError::missingCredential(HalyxCore::ProviderKind::deepSeek));
}

TEST(ChatCompletionsRun, TruncatedStreamsAndPlainAnswers) {
    FakeHTTPServer truncated([](const RecordedRequest&, Reply& reply) {
        reply.head(200);
        reply.write("data: {\"choices\":[{\"delta\":{\"content\":\"par\"}}]}\n\n");
    });
    auto c = collect(client(truncated).stream(request()));
    EXPECT_EQ(c.failure->message(), "The connection closed before the answer was complete.");
    EXPECT_EQ(only<E::TextDelta>(c.events).at(0).text, "par");

    FakeHTTPServer finishedNoDone([](const RecordedRequest&, Reply& reply) {
        reply.head(200);
        reply.write(HalyxTest::sseBody({R"({"choices":[{"delta":{"content":"x"},"finish_reason":"stop"}]})"}));
    });
    c = collect(client(finishedNoDone).stream(request()));
    EXPECT_FALSE(c.failure);
    EXPECT_EQ(c.events.back(), E::messageCompleted(StopReason::endOfTurn));

    FakeHTTPServer plain([](const RecordedRequest&, Reply& reply) {
        reply.respond(200, R"({"id":"p","choices":[{"message":{"content":"T"},"finish_reason":"stop"}]})");
    });
    c = collect(client(plain).stream(request()));
    ASSERT_FALSE(c.failure);
    EXPECT_EQ(c.events, (std::vector<E>{E::messageStarted({"p", {}, {}}), E::textDelta("T"), E::messageCompleted(StopReason::endOfTurn)}));

    FakeHTTPServer plainError([](const RecordedRequest&, Reply& reply) {
        reply.respond(200, R"({"error":{"code":429,"message":"busy"}})");
    });
    c = collect(client(plainError).stream(request()));
    EXPECT_EQ(c.failure->kind(), HalyxError::Case::rateLimited);
}

TEST(ChatCompletionsRun, CancellingMidStreamEndsTheServerConnection) {
    std::atomic<bool> closed{false};
    FakeHTTPServer server([&](const RecordedRequest&, Reply& reply) {
        reply.head(200);
        reply.write("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n");
        closed = reply.waitForClientClose();
    });
    Platform::CancellationToken caller;
    auto stream = client(server).stream(request(), caller);
    EXPECT_TRUE(stream.next()->is<E::MessageStarted>());
    EXPECT_TRUE(stream.next()->is<E::TextDelta>());
    caller.cancel();
    EXPECT_THROW(while (stream.next()) {}, HalyxError);
    for (int i = 0; i < 500 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(closed);
}

TEST(KeyedChatCompletions, ListsModelEntries) {
    FakeHTTPServer server([](const RecordedRequest& r, Reply& reply) {
        if (r.target == "/v1/models") return (void)reply.respond(200, R"({"data":[{"id":"a"},{"id":"b"}]})");
        reply.respond(200, "not json");
    });
    auto c = client(server);
    EXPECT_EQ(c.modelEntries(key).size(), 2u);
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer " + key);
    try {
        c.get(server.baseURL() + "/other", std::nullopt);
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e.message(), "The response could not be read: the provider did not answer with JSON");
    }
}
