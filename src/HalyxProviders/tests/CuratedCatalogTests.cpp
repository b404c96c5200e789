/*
 * Checks the built-in model table: which ids find a row, and what that row turns into as model
 * info, pricing and source. Cat::info takes a ModelRef and picks the rules by provider kind, while
 * the lookup functions are also called directly to see which row matched. The expected prices and
 * dates are literal copies of table values, so a change to the table needs the same change here.
 */
#include <gtest/gtest.h>

#include "HalyxProviders/CuratedCatalog/CuratedCatalog.hpp"

namespace Cat = HalyxProviders::CuratedCatalog;
using HalyxCore::Capability;
using HalyxCore::MetadataSource;
using HalyxCore::ModelRef;
using HalyxCore::ProviderKind;

TEST(CuratedCatalog, DescribesOpenAIModelsAndDatedVariants) {
    const auto gpt5 = Cat::info(ModelRef(ProviderKind::openAI, "gpt-5"));
    ASSERT_TRUE(gpt5);
    EXPECT_EQ(gpt5->displayName, "GPT-5");
    // No context length is given for this row and its source is the pricing page; the row below
    // has one and cites the models page instead.
    EXPECT_FALSE(gpt5->contextLength);
    EXPECT_EQ(gpt5->capabilities, std::set<Capability>{Capability::text});
    EXPECT_EQ(std::get<MetadataSource::Documentation>(gpt5->source.value).url, Cat::Source::openAIPricing);
    EXPECT_EQ(gpt5->pricing, (HalyxCore::Pricing{1.25, 10, 0.125, std::nullopt, "2026-11-21", std::string(Cat::Source::openAIPricing)}));
    const auto sol = Cat::info(ModelRef(ProviderKind::openAI, "gpt-6.2-sol"));
    EXPECT_EQ(sol->contextLength, 1'050'000);
    EXPECT_EQ(std::get<MetadataSource::Documentation>(sol->source.value).url, Cat::Source::openAIModels);
    struct Case {
        const char* id;
        const char* row;  // nullptr: no row
    };
    // A date suffix is accepted as YYYY-MM-DD or YYYYMMDD and removed to find the row. Unpadded
    // dates, other suffixes and different letter case find nothing, and the "mini" row must win
    // over the shorter "gpt-5".
    const Case cases[] = {
        {"gpt-5-2026-08-07", "gpt-5"},   {"gpt-5-20260807", "gpt-5"},       {"gpt-5-preview", nullptr},
        {"gpt-5-2026-8-7", nullptr},     {"GPT-5", nullptr},                {"gpt-5-mini-2026-08-07", "gpt-5-mini"},
        {"gpt-5.4-mini", "gpt-5.4-mini"}};
    for (const auto& c : cases) {
        const auto* e = Cat::lookupOpenAI(c.id);
        if (!c.row) {
            EXPECT_EQ(e, nullptr) << c.id;
        } else {
            ASSERT_NE(e, nullptr) << c.id;
            EXPECT_EQ(e->id, c.row);
        }
    }
    // A dated variant borrows the row's data but shows its own id as the name, so it can be told
    // apart from the base model.
    EXPECT_EQ(Cat::info(ModelRef(ProviderKind::openAI, "gpt-5-20260807"))->displayName, "gpt-5-20260807");
}

TEST(CuratedCatalog, DescribesTheOtherProviders) {
    const auto opus = Cat::info(ModelRef(ProviderKind::anthropic, "claude-opus-4-5-20251101"));
    ASSERT_TRUE(opus);
    EXPECT_EQ(opus->displayName, "Claude Opus 4.5");
    EXPECT_EQ(opus->contextLength, 200'000);
    EXPECT_TRUE(std::holds_alternative<Cat::Thinking::Budget>(Cat::lookupAnthropic("claude-opus-4-5-20251101")->thinking.value));
    EXPECT_EQ(Cat::pricing(*Cat::lookupAnthropic("claude-haiku-4-5")),
              (HalyxCore::Pricing{1, 5, 0.1, 1.25, "2026-11-21", std::string(Cat::Source::anthropicPricing)}));
    // Gemini ids are not matched by prefix: the "-001" suffix finds nothing although the base id
    // has a row.
    EXPECT_FALSE(Cat::findGemini("gemini-2.5-flash-001"));
    EXPECT_TRUE(Cat::info(ModelRef(ProviderKind::google, "gemini-2.5-flash")));
    const auto kimi = Cat::info(ModelRef(ProviderKind::moonshot, "kimi-k2.6"));
    EXPECT_EQ(kimi->capabilities, (std::set<Capability>{Capability::text, Capability::tools}));
    EXPECT_FALSE(kimi->pricing);
    EXPECT_FALSE(Cat::info(ModelRef(ProviderKind::moonshot, "kimi-other")));
    // The id has a row under OpenAI, but for these kinds the same name must not bring in that
    // row's data.
    for (auto kind : {ProviderKind::xAI, ProviderKind::mistral, ProviderKind::cerebras, ProviderKind::openRouter, ProviderKind::custom,
                      ProviderKind::mlx})
        EXPECT_FALSE(Cat::info(ModelRef(kind, "gpt-5")));
    const auto ds = Cat::info(ModelRef(ProviderKind::deepSeek, "deepseek-flash", std::string("ep")));
    // The endpoint id of the ref passed in has to survive into the ref of the result.
    EXPECT_EQ(ds->ref.endpointID, "ep");
    EXPECT_EQ(ds->pricing->asOf, "2026-11-22");
}
