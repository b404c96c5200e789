/*
 * Checks how the OpenAI adapter picks chat models, plans a request for a model name, lists and
 * verifies, and streams a reply. The first test uses static functions only. The second runs
 * against a local server that accepts one key, serves a catalogue on /v1/models and answers other
 * paths with a fixed event stream. It then repeats the listing with a wrong key and a blank one,
 * so it covers a refusal by the server as well as one made before anything is sent.
 */
#include <gtest/gtest.h>

#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/FakeHTTPServer.hpp"
#include "HalyxProviders/OpenAI/OpenAIProvider.hpp"

using namespace HalyxProviders;
using namespace HalyxTest;
using E = HalyxCore::StreamEvent;

TEST(OpenAIProvider, FiltersChatModelsAndPlansRequests) {
    // Case does not matter, and a recognised prefix alone is not enough: gpt-4o-mini passes while
    // gpt-4o-mini-tts is left out.
    for (const char* yes : {"gpt-4o-mini", "O3-MINI", "chatgpt-4o-latest"}) EXPECT_TRUE(OpenAIProvider::isChatModel(yes)) << yes;
    for (const char* no : {"gpt-4o-mini-tts", "text-embedding-3", "gpt-image-1", "davinci"}) EXPECT_FALSE(OpenAIProvider::isChatModel(no)) << no;
    const auto known = OpenAIProvider::plan("gpt-6.2-sol");
    EXPECT_EQ(known.acceptsSampling, false);
    EXPECT_TRUE(known.systemAsDeveloperMessage);
    EXPECT_TRUE(known.reasonsByDefault);
    // A name the planner does not know gets a cautious plan: no sampling parameters and no list of
    // efforts, while the state format is still set.
    const auto unknown = OpenAIProvider::plan("gpt-9");
    EXPECT_FALSE(unknown.acceptsSampling);
    EXPECT_FALSE(unknown.reasoningEfforts);
    EXPECT_EQ(unknown.stateFormat, "openai.reasoning");
}

TEST(OpenAIProvider, ListsVerifiesAndStreamsAgainstAFakeServer) {
    // The long run of Z makes the key easy to find in an error message later on.
    const std::string key = "sk-proj-" + std::string(40, 'Z');
    FakeHTTPServer server([&](const RecordedRequest& r, Reply& reply) {
        // The refusal echoes the accepted key, whatever key the caller sent, so the reply itself
        // carries a secret that must not reach the error text.
        if (r.header("Authorization") != "Bearer " + key)
            return (void)reply.respond(401, R"({"error":{"message":"Incorrect API key provided: )" + key + R"("}})");
        if (r.target == "/v1/models")
            return (void)reply.respond(200, R"({"data":[{"id":"gpt-old","created":100},{"id":"gpt-5","owned_by":"system"},
                                                       {"id":"GPT-NEW","created":200},{"id":"whisper-1","created":300},{"id":7}]})");
        // Three server-sent events, each closed by a blank line: the start with an id, one text
        // delta, and the completion with token usage.
        reply.head(200);
        reply.write("data: {\"type\":\"response.created\",\"response\":{\"id\":\"resp\"}}\n\n"
                    "data: {\"type\":\"response.output_text.delta\",\"delta\":\"hello\"}\n\n"
                    "data: {\"type\":\"response.completed\",\"response\":{\"usage\":{\"input_tokens\":1,\"output_tokens\":2}}}\n\n");
    });
    OpenAIProvider provider(std::make_shared<HalyxCore::CurlTransport>(), [&] { return std::optional(key); }, nullptr,
                            server.baseURL() + "/v1");
    const auto models = provider.listModels();
    // Five entries arrive and three remain: whisper-1 is not a chat model and the numeric id 7 is
    // skipped. The rest are ordered newest first, 200 before 100, and the entry without a creation
    // time comes last.
    ASSERT_EQ(models.size(), 3u);
    EXPECT_EQ(models[0].ref.modelID, "GPT-NEW");
    EXPECT_EQ(models[1].ref.modelID, "gpt-old");
    EXPECT_EQ(models[2].displayName, "GPT-5");
    EXPECT_EQ(models[2].vendor, "system");
    EXPECT_FALSE(models[2].createdAt);
    EXPECT_EQ(provider.verify().detail, "Key accepted. 3 chat models available.");

    HalyxCore::GenerationRequest r;
    r.model = HalyxCore::ModelRef(HalyxCore::ProviderKind::openAI, "gpt-5");
    r.messages = {HalyxCore::PromptMessage::user("hi")};
    // The stream is pulled: next() hands out one event per call and an empty result ends the loop.
    // Only the first and last events are pinned below.
    auto s = provider.stream(r);
    std::vector<E> events;
    while (auto e = s.next()) events.push_back(*e);
    EXPECT_EQ(events.front(), E::messageStarted({"resp", {}, {}}));
    EXPECT_EQ(events.back(), E::messageCompleted(HalyxCore::StopReason::endOfTurn));
    EXPECT_EQ(server.requests().back().target, "/v1/responses");

    // This key differs from the one echoed in the 401, so comparing the message with the
    // provider's own key would not be enough to keep the echoed one out.
    OpenAIProvider wrong(std::make_shared<HalyxCore::CurlTransport>(), [] { return std::optional<std::string>("sk-proj-wrongwrongwrong"); },
                         nullptr, server.baseURL() + "/v1");
    try {
        wrong.listModels();
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e.kind(), HalyxError::Case::unauthorized);
        EXPECT_EQ(e.message().find("ZZZZZZ"), std::string::npos);
    }
    OpenAIProvider blank(std::make_shared<HalyxCore::CurlTransport>(), [] { return std::optional<std::string>("   "); }, nullptr,
                         server.baseURL() + "/v1");
    // Counting before the call shows that a key of spaces is refused before any request leaves.
    const auto before = server.requestCount();
    EXPECT_THROW(blank.listModels(), HalyxError);
    EXPECT_EQ(server.requestCount(), before);
}
