/*
 * Checks the DeepSeek, Cerebras and DeepInfra providers at two levels. The first three tests call
 * the providers' static functions with small JSON values and a fixed time, so no network is
 * involved. The last test drives whole provider objects through a CurlTransport against a fake
 * server whose handler picks the answer by request target. It then reads the recorded requests by
 * position, so the order of the provider calls there matters.
 */
#include <gtest/gtest.h>

#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/HalyxTesting.hpp"
#include "HalyxProviders/ChatCompletions/CompatibleProviders.hpp"

using namespace HalyxProviders;
using HalyxCore::Capability;
using namespace HalyxTest;

namespace {
// A fixed instant instead of the real clock. The price date is compared with isoDay of this same
// value, so the result does not depend on the day of the run.
const HalyxCore::Date now = std::chrono::system_clock::from_time_t(1'800'000'000);
using Caps = std::set<Capability>;
}  // namespace

TEST(DeepSeekProvider, ListsTextModelsAndPreparesThinking) {
    EXPECT_TRUE(DeepSeekProvider::modelInfo(json(R"({"id":"x"})"), now));
    EXPECT_FALSE(DeepSeekProvider::modelInfo(json(R"({"id":"x","output_modalities":["image"]})"), now));
    // Image input adds vision and a non-empty level list adds reasoning. Pricing stays unset
    // because nothing is known for the id "x"; the known id below gets a price although its
    // listing entry carries none.
    auto m = DeepSeekProvider::modelInfo(json(R"({"id":"x","input_modalities":["image"],"effort":{"supported_levels":["low"]}})"), now);
    EXPECT_EQ(m->capabilities, (Caps{Capability::text, Capability::vision, Capability::reasoning}));
    EXPECT_EQ(m->vendor, "deepseek");
    EXPECT_FALSE(m->pricing);
    // An empty level list counts as no reasoning, so the presence of "effort" alone is not enough.
    m = DeepSeekProvider::modelInfo(json(R"({"id":"x","effort":{"supported_levels":[]}})"), now);
    EXPECT_FALSE(m->capabilities.contains(Capability::reasoning));
    EXPECT_TRUE(DeepSeekProvider::modelInfo(json(R"({"id":"deepseek-flash"})"), now)->pricing);

    HalyxCore::GenerationRequest r;
    r.parameters.reasoning = HalyxCore::ReasoningEffort::medium;
    r.tools = {{"t", "", JSONValue::object({})}};
    // prepare() edits this body in place, so the messages have to be there before the call.
    JSONValue::Object body{{"messages", JSONValue::array({JSONValue::object({{"role", "assistant"}}), JSONValue::object({{"role", "user"}})})}};
    DeepSeekProvider::prepare(r, body);
    // Medium is sent as "high". With tools present and reasoning on, an assistant message without
    // reasoning_content gets an empty one, while the user message is left alone.
    EXPECT_EQ(body.at("reasoning_effort"), JSONValue("high"));
    EXPECT_EQ(*body.at("messages").at(0)->operator[]("reasoning_content"), JSONValue(""));
    EXPECT_FALSE(body.at("messages").at(1)->operator[]("reasoning_content"));
    r.parameters.reasoning = HalyxCore::ReasoningEffort::off;
    JSONValue::Object off{{"messages", JSONValue::array({JSONValue::object({{"role", "assistant"}})})}};
    DeepSeekProvider::prepare(r, off);
    // Turning reasoning off sends an explicit "disabled" instead of leaving the field out, and the
    // assistant message is not padded.
    EXPECT_EQ(off.at("thinking"), JSONValue::object({{"type", "disabled"}}));
    EXPECT_FALSE(off.at("messages").at(0)->operator[]("reasoning_content"));

    ProviderHTTP::Failure f;
    f.status = 400;
    f.body.message = "Model Not Exist. Supported API model names: x. key ****abcd and **ab";
    const auto n = DeepSeekProvider::normalize(f);
    // The wording turns a 400 into a 404. The mask of four asterisks and its visible tail "abcd"
    // become three bullets, while the shorter "**ab" stays as it was.
    EXPECT_EQ(n.status, 404);
    EXPECT_EQ(*n.body.message, "Model Not Exist. Supported API model names: x. key \u2022\u2022\u2022 and **ab");
    f.status = 422;
    // Same message, other status: the rewrite to 404 does not apply to a 422.
    EXPECT_EQ(DeepSeekProvider::normalize(f).status, 422);
}

TEST(CerebrasProvider, MergesThePublicCatalogue) {
    // Mixed value types on purpose: "vision" is the string "true" and does not count,
    // function_calling grants tools although "tools" is false, and one price is a number while the
    // other is a string.
    const auto detail = json(R"({"name":"Llama","hugging_face_id":"meta-llama/Llama-3","owned_by":"someone",
        "capabilities":{"tools":false,"function_calling":true,"vision":"true"},
        "pricing":{"prompt":0.00000025,"completion":"0.00000069"},
        "supported_parameters":{"seed":true,"stop":false},"limits":{"max_context_length":8192},"created":0})");
    auto m = CerebrasProvider::modelInfo("llama", json(R"({"created":5})"), &detail, now);
    EXPECT_EQ(m.capabilities, (Caps{Capability::text, Capability::tools}));
    // Catalogue prices are per token and the model holds them per million: 0.00000025 * 1,000,000
    // = 0.25.
    EXPECT_EQ(m.pricing->inputPerMTok, 0.25);
    EXPECT_EQ(m.pricing->outputPerMTok, 0.69);
    EXPECT_EQ(m.pricing->asOf, isoDay(now));
    EXPECT_EQ(m.supportedParameters, std::set<std::string>{"seed"});
    // The vendor is the part of hugging_face_id before the slash, which wins over owned_by.
    EXPECT_EQ(m.vendor, "meta-llama");
    EXPECT_EQ(m.contextLength, 8192);
    EXPECT_FALSE(m.createdAt);  // a detail of 0 does not fall back to the listing
    // One negative price discards the whole pricing, even though the other value is usable. Here
    // supported_parameters is an array instead of an object of flags, and it is not taken over.
    const auto negative = json(R"({"pricing":{"prompt":-1,"completion":1},"supported_parameters":["seed"]})");
    m = CerebrasProvider::modelInfo("plain", json("{}"), &negative, now);
    EXPECT_FALSE(m.pricing);
    EXPECT_FALSE(m.supportedParameters);
    EXPECT_FALSE(m.vendor);
    EXPECT_EQ(CerebrasProvider::publicCatalogueURL("https://api.cerebras.ai/v1/"), "https://api.cerebras.ai/public/v1/models");
}

TEST(DeepInfraProvider, ListsChatModelsOnly) {
    auto m = DeepInfraProvider::modelInfo(
        json(R"({"id":"a/b/c","metadata":{"tags":["chat","vlm"],"pricing":{"input_tokens":0.1234567,"output_tokens":0.4}}})"), now);
    EXPECT_EQ(m->displayName, "c");
    // These prices are already per million tokens; they are rounded to six decimals, so 0.1234567
    // becomes 0.123457.
    EXPECT_EQ(m->pricing->inputPerMTok, 0.123457);
    EXPECT_EQ(m->vendor, "a");
    EXPECT_TRUE(m->capabilities.contains(Capability::vision));
    // A trailing slash leaves an empty last segment, so the name falls back to the segment before
    // it.
    EXPECT_EQ(DeepInfraProvider::modelInfo(json(R"({"id":"a/b/","metadata":{"tags":["chat"]}})"), now)->displayName, "b");
    // The "vlm" tag adds vision to a chat model but does not make a model a chat model by itself.
    EXPECT_FALSE(DeepInfraProvider::modelInfo(json(R"({"id":"v","metadata":{"tags":["vlm"]}})"), now));
}

TEST(CompatibleProviders, ListAndVerifyAgainstFakeServers) {
    FakeHTTPServer server([](const RecordedRequest& r, Reply& reply) {
        if (r.target == "/v1/models")
            return (void)reply.respond(200, R"({"data":[{"id":"llama"},{"id":"qwen"},{"name":"no id"}]})");
        if (r.target == "/public/v1/models") return (void)reply.respond(500, "down");
        if (r.target == "/v1/openai/models")
            return (void)reply.respond(200, R"({"data":[{"id":"m1","metadata":{"tags":["chat"]}},{"id":"m2","metadata":{"tags":["embed"]}},
                                                       {"id":"m3","metadata":{"tags":["chat"]}},{"id":"m4","metadata":{"tags":["chat"]}}]})");
        reply.respond(404, "{}");
    });
    const auto transport = std::make_shared<HalyxCore::CurlTransport>();
    CerebrasProvider cerebras(transport, [] { return std::optional<std::string>("csk-key"); }, nullptr, server.baseURL() + "/v1/");
    const auto models = cerebras.listModels();
    ASSERT_EQ(models.size(), 2u);  // the public catalogue failed: the listing stands without details
    EXPECT_EQ(models[0].displayName, "llama");
    // The first request is the listing and carries the key; the second goes to the public
    // catalogue and must not send it.
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer csk-key");
    EXPECT_FALSE(server.requests().at(1).header("Authorization"));

    DeepInfraProvider keyless(transport, [] { return std::optional<std::string>(); }, nullptr, server.baseURL() + "/v1/openai/");
    // Listing works without a key, and of the four entries the one tagged "embed" is dropped.
    // verify() must still throw, because a successful listing proves nothing about a key.
    EXPECT_EQ(keyless.listModels().size(), 3u);
    EXPECT_FALSE(server.requests().back().header("Authorization"));
    EXPECT_THROW(keyless.verify(), HalyxError);
    DeepInfraProvider keyed(transport, [] { return std::optional<std::string>("k"); }, nullptr, server.baseURL() + "/v1/openai/");
    EXPECT_EQ(keyed.verify().detail, "Key accepted. 3 chat models available.");

    // This base path matches none of the handler's targets, so the listing gets the final 404 with
    // an empty object, which is reported as an invalid request.
    DeepSeekProvider deepSeek(transport, [] { return std::optional<std::string>("sk-x"); }, nullptr, server.baseURL() + "/nothing");
    try {
        deepSeek.listModels();
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e.kind(), HalyxError::Case::invalidRequest);
    }
}
