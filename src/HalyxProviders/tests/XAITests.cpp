/*
 * Checks how the xAI provider rewrites failures, derives a plan from a model's name and builds its
 * model list. The list test runs against a fake server, because prices and context lengths come
 * from two endpoints that the provider has to merge.
 */
#include <gtest/gtest.h>

#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/FakeHTTPServer.hpp"
#include "HalyxProviders/XAI/XAIProvider.hpp"

using namespace HalyxProviders;
using HalyxCore::Capability;
using namespace HalyxTest;

TEST(XAIProvider, NormalisesFailuresAndPlansByName) {
    ProviderHTTP::Failure f;
    f.status = 400;
    // The same id appears in lower and upper case to show that only the lower-case form is masked.
    f.body.message = "Incorrect API key for team 0123abcd-0123-4567-89ab-0123456789ab, not 0123ABCD-0123-4567-89AB-0123456789AB";
    const auto n = XAIProvider::normalize(f);
    // A 400 whose message speaks of an incorrect key is turned into 401, while the 403 below keeps
    // its status despite the same text.
    EXPECT_EQ(n.status, 401);
    EXPECT_EQ(*n.body.message, "Incorrect API key for team \u2022\u2022\u2022, not 0123ABCD-0123-4567-89AB-0123456789AB");
    f.status = 403;
    EXPECT_EQ(XAIProvider::normalize(f).status, 403);
    EXPECT_EQ(XAIProvider::plan("grok-4-fast-non-reasoning").reasoningEfforts, std::vector<std::string>{});
    // The name is matched case-sensitively: in capitals the suffix is not recognised, so the model
    // counts as one that reasons.
    EXPECT_TRUE(XAIProvider::plan("grok-4-NON-REASONING").reasonsByDefault);
}

TEST(XAIProvider, ListsWithPricesAndContextWindows) {
    FakeHTTPServer server([](const RecordedRequest& r, Reply& reply) {
        if (r.target == "/v1/language-models")
            return (void)reply.respond(200, R"({"models":[
                {"id":"grok-a","input_modalities":["text","image","audio"],"capabilities":{"reasoning_effort":["low"]},
                 "prompt_text_token_price":20000,"completion_text_token_price":100000,"cached_prompt_text_token_price":5000,
                 "context_length":1000,"created":10},
                {"id":"grok-b","prompt_text_token_price":20000,"cached_prompt_text_token_price":5000,"context_length":77,"created":20},
                {"id":"grok-img","output_modalities":["image"]}]})");
        if (r.target == "/v1/models") return (void)reply.respond(200, R"({"data":[{"id":"grok-a","context_length":256000}]})");
        reply.respond(404, "{}");
    });
    XAIProvider provider(std::make_shared<HalyxCore::CurlTransport>(), [] { return std::optional<std::string>("xai-k"); }, nullptr,
                         server.baseURL() + "/v1");
    const auto models = provider.listModels();
    // The image-only model is left out.
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].ref.modelID, "grok-b");  // newest first
    // This model has no completion price, so it gets no pricing at all, and its cached price alone
    // does not earn it prompt caching.
    EXPECT_FALSE(models[0].pricing);
    EXPECT_FALSE(models[0].capabilities.contains(Capability::promptCaching));
    // The second endpoint does not list this model, so its own figure stays.
    EXPECT_EQ(models[0].contextLength, 77);
    // The listed prices are divided by 10,000: 20000 becomes 2, 100000 becomes 10 and 5000 becomes
    // 0.5.
    EXPECT_EQ(models[1].pricing->inputPerMTok, 2);
    EXPECT_EQ(models[1].pricing->outputPerMTok, 10);
    EXPECT_EQ(models[1].pricing->cachedInputPerMTok, 0.5);
    // The length from /v1/models wins over the 1000 given with the prices.
    EXPECT_EQ(models[1].contextLength, 256000);
    EXPECT_EQ(models[1].capabilities, (std::set<Capability>{Capability::text, Capability::vision, Capability::audioInput,
                                                            Capability::reasoning, Capability::promptCaching}));
    EXPECT_EQ(provider.verify().detail, "Key accepted. 2 language models available.");
}
