/*
 * Checks how the OpenRouter adapter turns catalogue entries into model records and how it reports
 * the account behind a key. The first test parses JSON directly; the second uses a local server
 * with separate replies for models, key and credits. Listing works without a key while verifying
 * requires one, so the same server is used with a blank key and then with a real one.
 */
#include <gtest/gtest.h>

#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/HalyxTesting.hpp"
#include "HalyxProviders/ChatCompletions/OpenRouterProvider.hpp"

using namespace HalyxProviders;
using HalyxCore::Capability;
using namespace HalyxTest;

TEST(OpenRouterProvider, ReadsCatalogueEntries) {
    const HalyxCore::Date now{};
    // An entry without an architecture is taken as a text model, while one that outputs only
    // images is dropped.
    EXPECT_TRUE(OpenRouterProvider::modelInfo(json(R"({"id":"a/b"})"), now));
    EXPECT_FALSE(OpenRouterProvider::modelInfo(json(R"({"id":"a/b","architecture":{"output_modalities":["image"]}})"), now));
    // Prices arrive per token, as strings or numbers, and are stored per million tokens.
    // 0.0000001234567 becomes 0.1234567 and is rounded to six decimals, 0.123457; 0.000015 becomes
    // 15.
    auto m = OpenRouterProvider::modelInfo(
        json(R"({"id":"anthropic/claude","architecture":{"input_modalities":["image"]},
                 "pricing":{"prompt":"0.0000001234567","completion":0.000015,"input_cache_read":0.0000003},
                 "top_provider":{"context_length":200000}})"),
        now);
    EXPECT_EQ(m->pricing->inputPerMTok, 0.123457);
    EXPECT_EQ(m->pricing->outputPerMTok, 15);
    EXPECT_EQ(m->pricing->cachedInputPerMTok, 0.3);
    // No field names prompt caching; the capability follows from the price for cached input.
    EXPECT_EQ(m->capabilities, (std::set<Capability>{Capability::text, Capability::vision, Capability::promptCaching}));
    EXPECT_EQ(m->contextLength, 200000);
    EXPECT_EQ(m->vendor, "anthropic");
    // One negative price discards the whole pricing record, even though the completion price is
    // usable.
    EXPECT_FALSE(OpenRouterProvider::modelInfo(json(R"({"id":"x","pricing":{"prompt":-1,"completion":1}})"), now)->pricing);
    // The vendor is the part of the id before the slash, or the whole id when there is none.
    EXPECT_EQ(OpenRouterProvider::modelInfo(json(R"({"id":"solo"})"), now)->vendor, "solo");
}

TEST(OpenRouterProvider, ListsWithoutAKeyAndReportsCredit) {
    FakeHTTPServer server([](const RecordedRequest& r, Reply& reply) {
        if (r.target == "/api/v1/models") return (void)reply.respond(200, R"({"data":[{"id":"a/b"},{"id":1}]})");
        if (r.target == "/api/v1/key") return (void)reply.respond(200, R"({"data":{"limit_remaining":null,"is_free_tier":true}})");
        if (r.target == "/api/v1/credits") return (void)reply.respond(200, R"({"data":{"total_credits":10,"total_usage":12.5}})");
        reply.respond(404, "{}");
    });
    // A key of only spaces counts as no key: the listing goes out without an Authorization header,
    // and verify() throws.
    OpenRouterProvider keyless(std::make_shared<HalyxCore::CurlTransport>(), [] { return std::optional<std::string>(" "); }, nullptr,
                               server.baseURL() + "/api/v1");
    // The entry whose id is a number is skipped, leaving one of two.
    EXPECT_EQ(keyless.listModels().size(), 1u);
    EXPECT_FALSE(server.requests().back().header("Authorization"));
    EXPECT_EQ(server.requests().back().header("X-Title"), "Zelk Halyx");
    EXPECT_THROW(keyless.verify(), HalyxError);
    OpenRouterProvider keyed(std::make_shared<HalyxCore::CurlTransport>(), [] { return std::optional<std::string>("sk-or-v1-abc"); },
                             nullptr, server.baseURL() + "/api/v1");
    const auto status = keyed.verify();
    EXPECT_EQ(status.detail, "Key accepted. Free tier.");
    // limit_remaining is null, so the amount comes from the credits reply: 10 minus 12.5 is -2.5,
    // which is reported as 0.
    EXPECT_EQ(status.remainingCreditUSD, 0.0);
}
