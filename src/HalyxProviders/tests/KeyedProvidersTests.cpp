/*
 * Exercises the chat-completions adapters for Mistral, Moonshot and user-configured
 * OpenAI-compatible endpoints. The Mistral and Moonshot tests call static functions on parsed
 * JSON, request bodies and hand-built failures, so they need no network. The endpoint tests put a
 * real CurlTransport in front of a local FakeHTTPServer and check both sides: what the adapter
 * returns and what the server recorded. Since the recorded requests are read from the back of a
 * growing list, each header check has to follow directly after the call it describes.
 */
#include <gtest/gtest.h>

#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/HalyxTesting.hpp"
#include "HalyxProviders/ChatCompletions/CompatibleProviders.hpp"
#include "HalyxProviders/ChatCompletions/OpenAICompatibleProvider.hpp"

using namespace HalyxProviders;
using HalyxCore::Capability;
using namespace HalyxTest;
using Caps = std::set<Capability>;

namespace {
// Value-initialised to the epoch, so the parsed models do not depend on the clock of the machine
// running the tests.
const HalyxCore::Date now{};
}  // namespace

TEST(MistralProvider, ListsChatModelsAndMapsInvalidModels) {
    // Chat support must be stated as the JSON boolean true. An explicit false, a missing
    // capabilities object and the string "true" all drop the entry.
    for (const char* dropped : {R"({"id":"a","capabilities":{"completion_chat":false}})", R"({"id":"a"})",
                                R"({"id":"a","capabilities":{"completion_chat":"true"}})"})
        EXPECT_FALSE(MistralProvider::modelInfo(json(dropped), now)) << dropped;
    // The description is 1000 ASCII characters long, which makes bytes and characters the same
    // count, and is cut to 400 in the summary.
    const auto m = MistralProvider::modelInfo(
        json(R"({"id":"m","description":")" + std::string(1000, 'd') +
             R"(","capabilities":{"completion_chat":true,"function_calling":true,"vision":true,"audio":false}})"),
        now);
    // A flag that is false, like audio here, adds nothing to the set.
    EXPECT_EQ(m->capabilities, (Caps{Capability::text, Capability::tools, Capability::vision}));
    EXPECT_EQ(m->summary->size(), 400u);
    // The entry names no owner, so this value is supplied by the adapter.
    EXPECT_EQ(m->vendor, "mistralai");
    ProviderHTTP::Failure f;
    f.status = 400;
    f.body.code = "Invalid_Model";
    // The error code is compared without regard to case and turns the generic 400 into a 404. The
    // caller's failure keeps its 400, which the second check below depends on.
    EXPECT_EQ(MistralProvider::normalize(f).status, 404);
    f.body.code = "other";
    EXPECT_EQ(MistralProvider::normalize(f).status, 400);
}

TEST(MoonshotProvider, ListsTextModelsAndWritesReasoning) {
    // An entry that says nothing about modalities is accepted; one whose output list lacks text is
    // not.
    EXPECT_TRUE(MoonshotProvider::modelInfo(json(R"({"id":"k"})"), now));
    EXPECT_FALSE(MoonshotProvider::modelInfo(json(R"({"id":"k","modalities":{"output":["image"]}})"), now));
    // The two image hints disagree on purpose: supports_image_in is false but the input modalities
    // list an image, and one positive hint is enough for vision. Tools are granted without any
    // flag in the entry.
    auto m = MoonshotProvider::modelInfo(json(R"({"id":"kimi-k2.6","supports_image_in":false,"modalities":{"input":["image"]},"limit":{"context":200000}})"), now);
    EXPECT_EQ(m->capabilities, (Caps{Capability::text, Capability::vision, Capability::tools}));
    EXPECT_EQ(m->contextLength, 200000);
    // With both sizes present the top-level context_length wins, so 8 is kept over 9.
    // limit.context is the fallback, as with the 200000 above.
    m = MoonshotProvider::modelInfo(json(R"({"id":"k","context_length":8,"limit":{"context":9}})"), now);
    EXPECT_EQ(m->contextLength, 8);
    HalyxCore::GenerationRequest r;
    r.parameters.reasoning = HalyxCore::ReasoningEffort::medium;
    JSONValue::Object body;
    MoonshotProvider::prepare(r, body);
    // Medium is not passed through: it is sent as "high".
    EXPECT_EQ(body.at("reasoning_effort"), JSONValue("high"));
    // Turning reasoning off uses a different member, a thinking object, instead of an effort. A
    // fresh body is used so that the missing reasoning_effort cannot be confused with the one
    // written above.
    r.parameters.reasoning = HalyxCore::ReasoningEffort::off;
    JSONValue::Object off;
    MoonshotProvider::prepare(r, off);
    EXPECT_EQ(off.at("thinking"), JSONValue::object({{"type", "disabled"}}));
    EXPECT_FALSE(off.contains("reasoning_effort"));
    ProviderHTTP::Failure f;
    f.status = 400;
    // The mixed case shows that the match on the word temperature ignores case.
    f.body.message = "Invalid Temperature: must be 1";
    JSONValue::Object sampled{{"temperature", JSONValue(0.3)}};
    // True means the body was changed: the rejected member is removed.
    EXPECT_TRUE(MoonshotProvider::adjust(f, sampled));
    EXPECT_FALSE(sampled.contains("temperature"));
    f.status = 422;
    // The first adjust erased the temperature, so it is put back. Otherwise the false below could
    // come from having nothing to remove instead of from the status 422.
    sampled["temperature"] = 0.3;
    EXPECT_FALSE(MoonshotProvider::adjust(f, sampled));
}

TEST(OpenAICompatibleProvider, ListsEveryShapeAndOffersTheDefaultModel) {
    // Each path prefix plays a different kind of endpoint, chosen by the profile's base URL. A
    // prefix without a branch, such as /e/v1, falls through to the 401 at the end.
    FakeHTTPServer server([](const RecordedRequest& r, Reply& reply) {
        if (r.target == "/a/v1/models")
            return (void)reply.respond(200, R"({"data":[{"id":"m1","capabilities":{"thinking":true,"reasoning":false},"created":86400},{"id":""},42]})");
        if (r.target == "/b/v1/models") return (void)reply.respond(200, R"(["x","y"])");
        if (r.target == "/c/v1/models") return (void)reply.respond(200, R"({"models":[{"name":"n","context_length":8192}]})");
        if (r.target == "/d/v1/models") return (void)reply.respond(404, "{}");
        reply.respond(401, R"({"error":{"message":"no"}})");
    });
    const auto transport = std::make_shared<HalyxCore::CurlTransport>();
    // Builds an adapter for one prefix with an optional default model. The key callback returns
    // nothing, so these requests go out without a credential.
    const auto provider = [&](const char* path, std::optional<std::string> def = std::nullopt) {
        HalyxCore::EndpointProfile p{"ep1", "Mine", server.baseURL() + path, def, true, {{"X-Trace", "t"}}, {}};
        return OpenAICompatibleProvider(p, transport, [] { return std::optional<std::string>(); });
    };
    auto models = provider("/a/v1").listModels();
    // Of the three entries in the reply only m1 survives; the empty id and the bare number 42 are
    // skipped without failing the listing.
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].ref.endpointID, "ep1");
    // thinking is true while reasoning is false, and either flag is enough.
    EXPECT_TRUE(models[0].capabilities.contains(Capability::reasoning));
    // created counts seconds since the Unix epoch, so 86400 is exactly one day after it.
    EXPECT_EQ(models[0].createdAt, std::chrono::system_clock::from_time_t(86400));
    EXPECT_FALSE(server.requests().back().header("Authorization"));
    EXPECT_EQ(server.requests().back().header("X-Trace"), "t");
    EXPECT_FALSE(server.requests().back().header("Accept")) << "the listing adds no Accept header";
    {
        // One that the profile names is sent as it stands.
        HalyxCore::EndpointProfile named{
            "ep1", "Mine", server.baseURL() + "/a/v1", std::nullopt, true, {{"Accept", "application/json"}},
            {}};
        OpenAICompatibleProvider(named, transport, [] { return std::optional<std::string>(); }).listModels();
        EXPECT_EQ(server.requests().back().header("Accept"), "application/json");
    }
    // A bare array of strings is read as a list of ids, and the next check covers a "models" array
    // whose entries carry "name" instead of "id".
    EXPECT_EQ(provider("/b/v1").listModels().size(), 2u);
    EXPECT_EQ(provider("/c/v1").listModels().at(0).contextLength, 8192);
    // m9 is not in the server's list, so it is added in front of it.
    models = provider("/a/v1", "m9").listModels();
    EXPECT_EQ(models.front().ref.modelID, "m9");
    EXPECT_EQ(models.front().source.value.index(), 3u);  // set by the user
    // A 404 on the listing is tolerated when a default model exists: the result is that one model,
    // hence the count of 1. Without a default the same 404 is an error.
    EXPECT_EQ(provider("/d/v1", "m9").verify().detail, "Endpoint reachable. 1 models listed.");
    EXPECT_THROW(provider("/d/v1").listModels(), HalyxError);
    EXPECT_THROW(provider("/e/v1", "m9").listModels(), HalyxError);  // a refused key is not covered by the default

    // The host lies in a range reserved for documentation, so no real service is expected behind
    // it.
    HalyxCore::EndpointProfile bad{"ep2", "Bad", "http://203.0.113.9/v1", std::nullopt, true, {}, {}};
    OpenAICompatibleProvider remote(bad, transport, [] { return std::optional<std::string>(); });
    EXPECT_THROW(remote.listModels(), HalyxError);
}

// A key that would end the header it travels in never reaches the server, whichever way it was stored,
// and the failure does not show it.
TEST(OpenAICompatibleProvider, RefusesAKeyThatCannotGoIntoAHeader) {
    // The server would answer 200 to any request, so a refusal in the loop can only come from the
    // client side.
    FakeHTTPServer server([](const RecordedRequest&, Reply& reply) { reply.respond(200, R"({"data":[]})"); });
    const auto transport = std::make_shared<HalyxCore::CurlTransport>();
    HalyxCore::EndpointProfile p{"ep1", "Mine", server.baseURL() + "/v1", std::nullopt, true, {}, {}};
    // Covers CRLF, a lone line feed, a tab and a non-ASCII letter. Each key contains AAAA, which
    // is the marker searched for in the error text.
    for (const char* key : {"zk-AAAA1111\r\nX-Injected: yes", "zk-AAAA1111\nX-Injected: yes", "zk-AAAA\t1111",
                            "zk-AAAA1111\u00e9"}) {
        // Constructed outside the try block, so the refusal has to come from the call that uses
        // the key and not from the constructor.
        OpenAICompatibleProvider provider(p, transport, [key] { return std::optional<std::string>(key); });
        try {
            provider.listModels();
            ADD_FAILURE() << key;
        } catch (const HalyxError& e) {
            EXPECT_EQ(e.message().find("AAAA"), std::string::npos) << e.message();
            EXPECT_NE(e.message().find("only printable ASCII"), std::string::npos) << e.message();
        }
    }
    // Checked after the whole loop: none of the four keys caused a request. The plain key below
    // then accounts for exactly one.
    EXPECT_EQ(server.requestCount(), 0u);
    OpenAICompatibleProvider good(p, transport, [] { return std::optional<std::string>("zk-AAAA1111"); });
    good.listModels();
    // ASSERT rather than EXPECT, because front() on an empty list would be undefined behaviour.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().front().header("Authorization"), "Bearer zk-AAAA1111");
    EXPECT_FALSE(server.requests().front().header("X-Injected"));
}
