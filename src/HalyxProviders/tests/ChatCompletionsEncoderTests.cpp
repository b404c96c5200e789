#include <gtest/gtest.h>

#include "HalyxProviders/ChatCompletions/ChatCompletionsDialect.hpp"

using namespace HalyxProviders;
using HalyxCore::GenerationRequest;
using HalyxCore::PromptMessage;
using HalyxCore::ReasoningEffort;
using Dialect = ChatCompletionsDialect;

namespace {

GenerationRequest request() {
    GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::deepSeek, "m1");
    r.messages = {PromptMessage::user("hi")};
    return r;
}

const JSONValue* member(const JSONValue::Object& body, const char* key) {
    auto it = body.find(key);
    return it == body.end() ? nullptr : &it->second;
}

}  // namespace

TEST(ChatCompletionsEncoder, WritesSystemToolsLimitsAndStops) {
    auto r = request();
    r.system = " be brief\n";
    r.tools = {{"lookup", "finds", JSONValue::object({{"type", "object"}})}};
    r.parameters.maxOutputTokens = 100;
    r.parameters.temperature = 0.5;
    r.parameters.topP = 0.9;
    r.parameters.seed = 7;
    r.parameters.stop = {"1", "2", "3", "4", "5", "6"};
    Dialect d;
    d.maxTokensKey = "max_completion_tokens";
    d.seedKey = "random_seed";
    auto body = ChatCompletionsEncoder::body(r, d);
    EXPECT_EQ(*member(body, "messages")->at(0), JSONValue::object({{"role", "system"}, {"content", "be brief"}}));
    EXPECT_EQ(*member(body, "stream"), JSONValue(true));
    EXPECT_EQ(*member(body, "stream_options"), JSONValue::object({{"include_usage", true}}));
    EXPECT_EQ(*member(body, "max_completion_tokens"), JSONValue(100));
    EXPECT_EQ(*member(body, "random_seed"), JSONValue(7));
    EXPECT_EQ(member(body, "stop")->arrayValue()->size(), 4u);
    EXPECT_EQ(*(*member(body, "tools")->at(0))["function"],
              JSONValue::object({{"name", "lookup"}, {"description", "finds"}, {"parameters", JSONValue::object({{"type", "object"}})}}));
    EXPECT_FALSE(member(body, "tool_choice"));
    r.system = " \n ";
    d.seedKey.reset();
    body = ChatCompletionsEncoder::body(r, d);
    EXPECT_EQ(member(body, "messages")->arrayValue()->size(), 1u);
    EXPECT_FALSE(member(body, "seed") || member(body, "random_seed"));
}

TEST(ChatCompletionsEncoder, WritesReasoningByMode) {
    struct Case {
        Dialect::Reasoning mode;
        std::optional<ReasoningEffort> effort;
        const char* key;  // nullptr: nothing written
        JSONValue value;
    };
    const Case cases[] = {
        {Dialect::Reasoning::effortField, ReasoningEffort::low, "reasoning_effort", "low"},
        {Dialect::Reasoning::effortField, ReasoningEffort::off, nullptr, {}},
        {Dialect::Reasoning::effortFieldWithNone, ReasoningEffort::off, "reasoning_effort", "none"},
        {Dialect::Reasoning::object, ReasoningEffort::off, "reasoning", JSONValue::object({{"effort", "none"}})},
        {Dialect::Reasoning::managed, ReasoningEffort::high, nullptr, {}},
        {Dialect::Reasoning::object, std::nullopt, nullptr, {}},
    };
    for (const auto& c : cases) {
        auto r = request();
        r.parameters.reasoning = c.effort;
        Dialect d;
        d.reasoning = c.mode;
        const auto body = ChatCompletionsEncoder::body(r, d);
        if (c.key) {
            ASSERT_TRUE(member(body, c.key));
            EXPECT_EQ(*member(body, c.key), c.value);
        } else {
            EXPECT_FALSE(member(body, "reasoning") || member(body, "reasoning_effort"));
        }
    }
}

TEST(ChatCompletionsEncoder, WritesRoutingOnlyWhenAskedAndNotDefault) {
    auto r = request();
    r.routing = HalyxCore::RoutingPreferences{};
    Dialect d;
    d.includesRouting = true;
    EXPECT_FALSE(member(ChatCompletionsEncoder::body(r, d), "provider"));
    r.routing = HalyxCore::RoutingPreferences{{"a"}, false, true, {"m1", "m2"}};
    auto body = ChatCompletionsEncoder::body(r, d);
    EXPECT_EQ(*member(body, "provider"),
              JSONValue::object({{"order", JSONValue::array({"a"})}, {"allow_fallbacks", false}, {"data_collection", "deny"}}));
    EXPECT_EQ(*member(body, "models"), JSONValue::array({"m2"}));
    d.includesRouting = false;
    body = ChatCompletionsEncoder::body(r, d);
    EXPECT_FALSE(member(body, "provider") || member(body, "models"));
}

TEST(ChatCompletionsEncoder, WiresMessagesAndReplaysReasoning) {
    const Dialect::Replay none = Dialect::NoReplay{};
    const auto call = [](JSONValue args, std::optional<JSONValue> state = std::nullopt) {
        return HalyxCore::ToolCall{"c1", "t", std::move(args), std::move(state)};
    };
    EXPECT_EQ(*ChatCompletionsEncoder::wire(PromptMessage::assistant("", {call(JSONValue::object({}))}), none)["content"], JSONValue());
    EXPECT_EQ(*ChatCompletionsEncoder::wire(PromptMessage::assistant(""), none)["content"], JSONValue(""));
    const auto args = [&](JSONValue a) {
        const auto m = ChatCompletionsEncoder::wire(PromptMessage::assistant("", {call(std::move(a))}), none);
        return *(*(*m["tool_calls"]->at(0))["function"])["arguments"]->stringValue();
    };
    EXPECT_EQ(args(JSONValue::object({{"_raw", "{not json"}})), "{not json");
    EXPECT_EQ(args(JSONValue::object({{"_raw", "x"}, {"b", 1}})), R"({"_raw":"x","b":1})");
    EXPECT_EQ(args(JSONValue(5)), "{}");
    const auto tool = ChatCompletionsEncoder::wire(PromptMessage{PromptMessage::Role::tool, "boom", {}, {}, std::nullopt, "t", true}, none);
    EXPECT_EQ(tool, JSONValue::object({{"role", "tool"}, {"tool_call_id", ""}, {"content", "Error: boom"}}));
    const auto image = ChatCompletionsEncoder::wire(PromptMessage::user("", {{"abc", "image/png"}}), none);
    EXPECT_EQ(*image["content"], JSONValue::array({JSONValue::object(
                                      {{"type", "image_url"}, {"image_url", JSONValue::object({{"url", "data:image/png;base64,YWJj"}})}})}));

    const Dialect::Replay chunks = Dialect::ThinkingChunks{"f"};
    const auto state = JSONValue::object({{"format", "f"}, {"payload", "S"}});
    const auto thinking = JSONValue::object(
        {{"type", "thinking"}, {"thinking", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", "S"}})})}});
    auto m = ChatCompletionsEncoder::wire(PromptMessage::assistant("T", {call(JSONValue::object({}), state)}), chunks);
    EXPECT_EQ(*m["content"], JSONValue::array({thinking, JSONValue::object({{"type", "text"}, {"text", "T"}})}));
    m = ChatCompletionsEncoder::wire(PromptMessage::assistant("", {call(JSONValue::object({}), state)}), chunks);
    EXPECT_EQ(*m["content"], JSONValue::array({thinking}));
    m = ChatCompletionsEncoder::wire(PromptMessage::assistant("T", {call(JSONValue::object({}), state)}), Dialect::ThinkingChunks{"other"});
    EXPECT_EQ(*m["content"], JSONValue("T"));
    m = ChatCompletionsEncoder::wire(PromptMessage::assistant("T", {call(JSONValue::object({}), state)}),
                                     Dialect::ReasoningField{"f", "reasoning_content"});
    EXPECT_EQ(*m["reasoning_content"], JSONValue("S"));
}

TEST(ChatCompletionsEncoder, RepairsRejectedBodies) {
    ProviderHTTP::Failure f;
    f.status = 400;
    f.body.message = "Use MAX_COMPLETION_TOKENS instead";
    JSONValue::Object body{{"max_tokens", JSONValue(5)}, {"seed", JSONValue(1)}};
    EXPECT_TRUE(ChatCompletionsEncoder::adjust(f, body));
    EXPECT_EQ(body["max_completion_tokens"], JSONValue(5));
    EXPECT_FALSE(body.contains("max_tokens"));
    f.status = 422;
    f.body.message = "Unsupported parameter: seed";
    EXPECT_TRUE(ChatCompletionsEncoder::adjust(f, body));
    EXPECT_FALSE(body.contains("seed"));
    f.body.message = "Unsupported parameter: max_completion_tokens";
    EXPECT_FALSE(ChatCompletionsEncoder::adjust(f, body));  // the limit is never a candidate
}
