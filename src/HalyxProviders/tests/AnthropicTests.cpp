#include <atomic>

#include <gtest/gtest.h>

#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/HalyxTesting.hpp"
#include "HalyxProviders/Anthropic/AnthropicProvider.hpp"
#include "HalyxProviders/Anthropic/AnthropicStreamDecoder.hpp"

using namespace HalyxProviders;
using HalyxCore::GenerationRequest;
using HalyxCore::PromptMessage;
using HalyxCore::ReasoningEffort;
using HalyxCore::StopReason;
using namespace HalyxTest;
using E = HalyxCore::StreamEvent;

namespace {

std::vector<E> decode(AnthropicStreamDecoder& d, const std::vector<std::string>& events) {
    std::vector<E> out;
    for (const auto& data : events)
        for (auto& e : d.consume({std::nullopt, data})) out.push_back(std::move(e));
    return out;
}

const char* startEvent = R"({"type":"message_start","message":{"id":"msg_1","model":"claude-x","usage":{"input_tokens":10,"cache_read_input_tokens":100,"cache_creation_input_tokens":5,"output_tokens":1}}})";

}  // namespace

TEST(AnthropicStreamDecoder, DecodesTextUsageAndTheEnd) {
    AnthropicStreamDecoder d("claude-x");
    auto events = decode(d, {startEvent, R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
                             R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}})",
                             R"({"type":"ping"})",
                             R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"lo"}})",
                             R"({"type":"content_block_stop","index":0})",
                             R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":42}})",
                             R"({"type":"message_stop"})"});
    EXPECT_EQ(events.front(), E::messageStarted({"msg_1", "claude-x", {}}));
    const auto usage = only<E::Usage>(events);
    ASSERT_EQ(usage.size(), 2u);
    EXPECT_EQ(usage[0].usage, HalyxCore::TokenUsage::make(115, 1, 100, 5));
    EXPECT_EQ(usage[1].usage, HalyxCore::TokenUsage::make(115, 42, 100, 5));
    EXPECT_EQ(only<E::TextDelta>(events).size(), 2u);
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::endOfTurn));
    EXPECT_TRUE(d.finished());
}

TEST(AnthropicStreamDecoder, CarriesSignedThinkingWithTheNextToolCall) {
    AnthropicStreamDecoder d("m");
    auto events = decode(d, {
        R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":"","signature":""}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"plan"}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"SIG"}})",
        R"({"type":"content_block_stop","index":0})",
        R"({"type":"content_block_start","index":1,"content_block":{"type":"thinking","thinking":"unsigned"}})",
        R"({"type":"content_block_stop","index":1})",
        R"({"type":"content_block_start","index":2,"content_block":{"type":"redacted_thinking","data":""}})",
        R"({"type":"content_block_stop","index":2})",
        R"({"type":"content_block_start","index":3,"content_block":{"type":"tool_use","name":"f","input":{}}})",
        R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"{\"a\":"}})",
        R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"1}"}})",
        R"({"type":"content_block_stop","index":3})",
        R"({"type":"content_block_start","index":4,"content_block":{"type":"tool_use","id":"t2","name":"g","input":{"x":1}}})",
        R"({"type":"content_block_delta","index":4,"delta":{"type":"input_json_delta","partial_json":"{\"x\":"}})",
        R"({"type":"content_block_delta","index":4,"delta":{"type":"input_json_delta","partial_json":"2}"}})",
        R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})",
        R"({"type":"message_stop"})"});
    const auto reasoning = only<E::ReasoningSummaryDelta>(events);
    EXPECT_EQ(reasoning.at(1).text, "\n\n");  // a blank line before the second thinking block
    const auto calls = only<E::ToolCallCompleted>(events);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].call.id, "toolu_3");
    EXPECT_EQ(calls[0].call.arguments, JSONValue::object({{"a", 1}}));
    EXPECT_EQ(calls[0].call.providerState,
              JSONValue::object({{"format", "anthropic.thinking"},
                                 {"payload", JSONValue::array({JSONValue::object(
                                                 {{"type", "thinking"}, {"thinking", "plan"}, {"signature", "SIG"}})})}}));
    EXPECT_FALSE(calls[1].call.providerState);
    EXPECT_EQ(calls[1].call.arguments, JSONValue::object({{"x", 2}}));  // the resent object replaced the start's copy
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::toolCalls));
}

TEST(AnthropicStreamDecoder, ErrorsAndBounds) {
    AnthropicStreamDecoder d("m");
    try {
        decode(d, {R"({"type":"error","error":{"type":"overloaded_error","message":"busy"}})"});
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e, HalyxCore::mapHTTPError(529, "overloaded_error", "busy", std::nullopt, "m"));
    }
    EXPECT_THROW(decode(d, {"[DONE]"}), HalyxError);
    EXPECT_TRUE(decode(d, {R"({"index":0})"}).empty());
    EXPECT_EQ(AnthropicStreamDecoder::stopReason("pause_turn"), StopReason::endOfTurn);
    EXPECT_EQ(AnthropicStreamDecoder::stopReason("refusal"), StopReason::contentFilter);

    // A signature past the state limit is not kept, and the block is dropped at its end.
    AnthropicStreamDecoder big("m");
    const std::string huge(AnthropicStreamDecoder::maxThinkingBytes + 1, 's');
    auto events = decode(big, {R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking"}})",
                               R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":")" + huge + R"("}})",
                               R"({"type":"content_block_stop","index":0})",
                               R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t","name":"f"}})",
                               R"({"type":"message_stop"})"});
    EXPECT_FALSE(only<E::ToolCallCompleted>(events).at(0).call.providerState);
}

namespace {

GenerationRequest request(const char* model, std::optional<ReasoningEffort> effort = std::nullopt) {
    GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::anthropic, model);
    r.messages = {PromptMessage::user("hi")};
    r.parameters.reasoning = effort;
    return r;
}

const JSONValue& at(const JSONValue::Object& body, const char* key) { return body.at(key); }

}  // namespace

TEST(AnthropicProvider, BuildsThinkingAndLimitsFromTheCatalogue) {
    auto b = AnthropicProvider::body(request("claude-opus-4-5", ReasoningEffort::high));
    EXPECT_EQ(at(b, "max_tokens"), JSONValue(32000));
    EXPECT_EQ(at(b, "thinking"), JSONValue::object({{"type", "enabled"}, {"budget_tokens", 16000}}));
    auto r = request("claude-haiku-4-5", ReasoningEffort::high);
    r.parameters.maxOutputTokens = 4096;
    r.parameters.temperature = 0.3;
    b = AnthropicProvider::body(r);
    EXPECT_EQ(at(b, "max_tokens"), JSONValue(4096 + 16000));  // within the entry's 64,000
    EXPECT_EQ(*at(b, "thinking")["budget_tokens"], JSONValue(16000));
    EXPECT_FALSE(b.contains("temperature") || b.contains("top_p"));
    b = AnthropicProvider::body(request("claude-opus-5"));
    EXPECT_EQ(at(b, "thinking"), JSONValue::object({{"type", "adaptive"}, {"display", "summarized"}}));
    EXPECT_FALSE(b.contains("output_config"));
    b = AnthropicProvider::body(request("claude-fable-5", ReasoningEffort::off));
    EXPECT_EQ(at(b, "output_config"), JSONValue::object({{"effort", "low"}}));
    b = AnthropicProvider::body(request("claude-sonnet-5-5", ReasoningEffort::off));
    EXPECT_EQ(at(b, "thinking"), JSONValue::object({{"type", "between_tools"}}));
    b = AnthropicProvider::body(request("unlisted", ReasoningEffort::medium));
    EXPECT_EQ(at(b, "output_config"), JSONValue::object({{"effort", "medium"}}));
    EXPECT_EQ(at(b, "max_tokens"), JSONValue(4096));

    auto sys = request("unlisted");
    sys.system = std::string(14746, 'a');  // 14746 / 3.6 rounds up to 4097 tokens
    EXPECT_TRUE((*at(AnthropicProvider::body(sys), "system").at(0))["cache_control"]);
    sys.system = std::string(14742, 'a');  // 4095 tokens
    EXPECT_FALSE((*at(AnthropicProvider::body(sys), "system").at(0))["cache_control"]);
    sys.system = " \n ";
    EXPECT_FALSE(AnthropicProvider::body(sys).contains("system"));
}

TEST(AnthropicProvider, ReplaysThinkingWithinTheToolTurnOnly) {
    const auto state = JSONValue::object(
        {{"format", "anthropic.thinking"},
         {"payload", JSONValue::array({JSONValue::object({{"type", "thinking"}, {"thinking", "t"}, {"signature", "s"}})})}});
    auto r = request("claude-opus-5", ReasoningEffort::high);
    r.messages.push_back(PromptMessage::assistant("calling", {{"c1", "f", JSONValue("not an object"), state}}));
    r.messages.push_back(PromptMessage::tool("r1", "c1", "f", false));
    r.messages.push_back(PromptMessage::tool("r2", "", "f", true));
    auto b = AnthropicProvider::body(r);
    const auto& msgs = *at(b, "messages").arrayValue();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(*(*msgs[1]["content"]->at(0))["type"], JSONValue("thinking"));
    EXPECT_EQ(*(*msgs[1]["content"]->at(2))["input"], JSONValue(JSONValue::Object{}));
    EXPECT_EQ(msgs[2]["content"]->arrayValue()->size(), 2u);
    EXPECT_EQ(*(*msgs[2]["content"]->at(1))["is_error"], JSONValue(true));
    EXPECT_TRUE(at(b, "thinking")["block_binding"]);

    AnthropicProvider provider(nullptr, nullptr, nullptr, "https://example.invalid/v1");
    EXPECT_EQ(provider.streamingRequest(b, "k").headers.back(),
              (std::pair<std::string, std::string>{"anthropic-beta", std::string(AnthropicProvider::replayBeta)}));

    ProviderHTTP::Failure f;
    f.status = 400;
    f.body.message = "Invalid signature in thinking block";
    EXPECT_TRUE(AnthropicProvider::adjust(f, b));
    EXPECT_FALSE(AnthropicProvider::replaysThinking(b));
    EXPECT_FALSE(at(b, "thinking")["block_binding"]);

    r.messages.push_back(PromptMessage::user("next"));
    b = AnthropicProvider::body(r);
    EXPECT_FALSE(AnthropicProvider::replaysThinking(b));
    EXPECT_FALSE(at(b, "thinking")["block_binding"]);
}

namespace {

const std::string key = "sk-ant-api03-" + std::string(40, 'Q');

std::string sse(const std::vector<std::string>& events) {
    std::string out;
    for (const auto& e : events) out += "event: x\ndata: " + e + "\n\n";
    return out;
}

const std::vector<std::string> answer{startEvent,
                                      R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"ok"}})",
                                      R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})", R"({"type":"message_stop"})"};

std::optional<HalyxError> drain(HalyxCore::EventStream s, std::vector<E>* events = nullptr) {
    try {
        while (auto e = s.next())
            if (events) events->push_back(*e);
    } catch (const HalyxError& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace

TEST(AnthropicProvider, StreamsRepairsAndMasksAgainstAFakeServer) {
    std::atomic<int> calls{0};
    FakeHTTPServer server([&](const RecordedRequest& r, Reply& reply) {
        if (r.target != "/v1/messages") return (void)reply.respond(404, "{}");
        if (++calls == 1) return (void)reply.respond(400, R"({"error":{"type":"invalid_request_error","message":"budget_tokens is not supported"}})");
        reply.head(200, {{"Content-Type", "text/event-stream"}});
        reply.write(sse(answer));
    });
    AnthropicProvider provider(std::make_shared<HalyxCore::CurlTransport>(), [] { return std::optional(key); }, nullptr,
                               server.baseURL() + "/v1");
    std::vector<E> events;
    EXPECT_FALSE(drain(provider.stream(request("claude-opus-4-5", ReasoningEffort::high)), &events));
    EXPECT_EQ(events.back(), E::messageCompleted(StopReason::endOfTurn));
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].body.find("\"thinking\""), std::string::npos);
    EXPECT_EQ(sent[1].body.find("\"thinking\""), std::string::npos);
    EXPECT_EQ(sent[1].header("x-api-key"), key);
    EXPECT_EQ(sent[1].header("anthropic-version"), std::string(AnthropicProvider::apiVersion));

    FakeHTTPServer rejecting([](const RecordedRequest&, Reply& reply) {
        reply.respond(401, R"({"error":{"type":"authentication_error","message":"invalid x-api-key )" + key + R"("}})");
    });
    AnthropicProvider bad(std::make_shared<HalyxCore::CurlTransport>(), [] { return std::optional(key); }, nullptr,
                          rejecting.baseURL() + "/v1");
    auto failure = drain(bad.stream(request("claude-opus-5")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), HalyxError::Case::unauthorized);
    EXPECT_EQ(failure->message().find("QQQQQQ"), std::string::npos);

    FakeHTTPServer cut([](const RecordedRequest&, Reply& reply) {
        reply.head(200);
        reply.write(sse({answer[0], answer[1]}));
    });
    AnthropicProvider truncated(std::make_shared<HalyxCore::CurlTransport>(), [] { return std::optional(key); }, nullptr,
                                cut.baseURL() + "/v1");
    EXPECT_EQ(drain(truncated.stream(request("claude-opus-5")))->message(),
              "The connection closed before the answer was complete.");
}

TEST(AnthropicProvider, ListsModelsPageByPage) {
    std::atomic<int> pages{0};
    FakeHTTPServer server([&](const RecordedRequest& r, Reply& reply) {
        ++pages;
        if (r.target.find("after_id") == std::string::npos)
            return (void)reply.respond(200, R"({"data":[{"id":"claude-opus-4-5-20251101","display_name":"Opus","created_at":"2025-11-01T00:00:00Z","max_input_tokens":200000.5},
                                                      {"id":"claude-new","capabilities":{"image_input":{"supported":true},"thinking":{"supported":"yes"}}},
                                                      {"name":"no id"}],"has_more":true,"last_id":"p1"})");
        reply.respond(200, R"({"data":[{"id":"claude-haiku-4-5"}],"has_more":true,"last_id":"p1"})");
    });
    AnthropicProvider provider(std::make_shared<HalyxCore::CurlTransport>(), [] { return std::optional(key); }, nullptr,
                               server.baseURL() + "/v1");
    const auto models = provider.listModels();
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(pages, 2);  // the repeated cursor ends the listing
    EXPECT_EQ(models[0].displayName, "Opus");
    EXPECT_EQ(models[0].contextLength, 200'000);  // the catalogue's, as the listed value is not integral
    EXPECT_TRUE(models[0].createdAt);
    EXPECT_EQ(models[1].capabilities, (std::set<HalyxCore::Capability>{HalyxCore::Capability::text, HalyxCore::Capability::vision}));
    EXPECT_EQ(server.requests()[1].target, "/v1/models?limit=1000&after_id=p1");
    EXPECT_EQ(provider.verify().detail, "Key accepted. 3 models available.");
}
