/*
 * Checks that the registry builds the right adapter for a provider kind or model reference and
 * explains the cases it cannot serve. Adapters are built over an empty in-memory credential store,
 * which shows that a missing key does not prevent construction and only surfaces when the adapter
 * is used. No server is set up, because the expected failures are raised before a request is
 * needed.
 */
#include <gtest/gtest.h>

#include "HalyxCore/Transport/CurlTransport.hpp"
#include "HalyxCore/tests/support/HalyxTesting.hpp"
#include "HalyxProviders/ChatCompletions/OpenAICompatibleProvider.hpp"
#include "HalyxProviders/ProviderRegistry.hpp"

using namespace HalyxProviders;
using HalyxCore::ProviderKind;
using HalyxTest::thrownMessage;

TEST(ProviderRegistry, BuildsEveryCloudKindAndRefusesTheRest) {
    const auto kinds = ProviderRegistry::supportedKinds();
    // Stops the test on a mismatch. Adding or removing a supported kind means changing this count,
    // and custom has to stay last.
    ASSERT_EQ(kinds.size(), 11u);
    EXPECT_EQ(kinds.back(), ProviderKind::custom);
    auto store = std::make_shared<HalyxCore::InMemoryCredentialStore>();
    auto transport = std::make_shared<HalyxCore::CurlTransport>();
    for (auto kind : kinds) {
        // A custom endpoint cannot be built from its kind alone; it needs a profile, which is
        // covered further down.
        if (kind == ProviderKind::custom) continue;
        EXPECT_EQ(ProviderRegistry::makeProvider(kind, std::nullopt, store, {}, transport)->kind(), kind);
    }
    EXPECT_EQ(thrownMessage([&] { ProviderRegistry::makeProvider(ProviderKind::mlx, std::nullopt, store, {}, transport); }),
              "The local model runs on this device and is not served by a cloud adapter.");
    // Both profiles share the id "a" on purpose: the lookup returns the first match.
    const std::vector<HalyxCore::EndpointProfile> profiles{{"a", "First", "https://one.example/v1", {}, false, {}, {}},
                                                           {"a", "Second", "https://two.example/v1", {}, false, {}, {}}};
    // The reference names an endpoint id that is in neither profile, as happens when a saved model
    // outlives its endpoint.
    EXPECT_EQ(thrownMessage([&] {
                  ProviderRegistry::makeProvider(HalyxCore::ModelRef(ProviderKind::custom, "m", std::string("gone")), store, profiles,
                                                 transport);
              }),
              "This custom endpoint is no longer configured. Add it again in Models.");
    auto custom = ProviderRegistry::makeProvider(HalyxCore::ModelRef(ProviderKind::custom, "m", std::string("a")), store, profiles, transport);
    // The cast gives access to profile(), which tells the two entries with the same id apart.
    EXPECT_EQ(std::dynamic_pointer_cast<OpenAICompatibleProvider>(custom)->profile().name, "First");
}

TEST(ProviderRegistry, ReadsTheKeyOnEveryUse) {
    auto store = std::make_shared<HalyxCore::InMemoryCredentialStore>();
    auto provider = ProviderRegistry::makeProvider(ProviderKind::openRouter, std::nullopt, store, {},
                                                   std::make_shared<HalyxCore::CurlTransport>());
    try {
        provider->verify();
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        // Compares the whole error, so the provider kind carried in it has to match too.
        EXPECT_EQ(e, HalyxError::missingCredential(ProviderKind::openRouter));
    }
    // Outside the try block on purpose: creating the stream must not throw. The missing key is
    // reported by the first next().
    auto s = provider->stream({});
    try {
        // The body is empty because only the exception matters; reaching the end of the stream
        // counts as a failure.
        while (s.next()) {
        }
        ADD_FAILURE();
    } catch (const HalyxError& e) {
        EXPECT_EQ(e.kind(), HalyxError::Case::missingCredential);
    }
}
