/*
 * Checks how model metadata is described, fetched, cached and turned into connection diagnostics.
 * The descriptor and diagnostic tests build values directly and compare their computed states and
 * JSON. The directory tests run a ModelDirectory over a temporary folder with a scripted local
 * provider, so a listing goes from provider to memory to ai-models-cache.json without a real
 * service. Cache age is tested by advancing the World's clock, not by waiting. Because a directory
 * loads its cache file once, tests that plant a file do so before the first query.
 */
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DiduzAI/Detail/Files.hpp"
#include "DiduzAI/ModelDirectory.hpp"
#include "HalyxProviders/CuratedCatalog/CuratedCatalog.hpp"
#include "support/AITesting.hpp"

using namespace DiduzAI;
using AITesting::model;
using HalyxCore::Capability;
using HalyxCore::HalyxError;
using HalyxCore::ModelRef;
using HalyxCore::ProviderKind;
using State = CapabilityState;

TEST(ModelDescriptor, EffectiveCapabilitiesFollowTheRules) {
    using S = HalyxCore::MetadataSource;
    struct Case {
        ProviderKind kind;
        std::set<Capability> caps;
        std::optional<std::set<std::string>> parameters;
        S source;
        // The order must match both tuples in the loop below, since the four states share one type
        // and a swap would still compile.
        State tools, structured, vision, reasoning;
    };
    // Neighbouring rows isolate one rule each. With the parameter list {"tools"}, a Runtime source
    // still gives tools unsupported, while the default source gives supported. A present list that
    // lacks a name turns unknown into unsupported for tools and structured output, yet vision
    // stays unknown. Only the plural "structured_outputs" counts, and a reasoning capability gives
    // supported even under a Runtime source.
    const Case cases[] = {
        {ProviderKind::openAI, {}, std::nullopt, S{}, State::unknown, State::unknown, State::unknown, State::unknown},
        {ProviderKind::mlx, {}, std::set<std::string>{"tools"}, S{S::Runtime{}}, State::unsupported, State::unsupported,
         State::unsupported, State::unsupported},
        {ProviderKind::mlx, {}, std::set<std::string>{"tools"}, S{}, State::supported, State::unsupported, State::unknown,
         State::unsupported},
        {ProviderKind::openRouter, {}, std::set<std::string>{"structured_output"}, S{}, State::unsupported, State::unsupported,
         State::unknown, State::unsupported},
        {ProviderKind::openRouter, {Capability::reasoning}, std::set<std::string>{"structured_outputs"}, S{}, State::unsupported,
         State::supported, State::unknown, State::supported},
        {ProviderKind::mlx, {Capability::reasoning}, std::nullopt, S{S::Runtime{}}, State::unsupported, State::unsupported,
         State::unsupported, State::supported},
    };
    for (const auto& c : cases) {
        auto info = model(ModelRef(c.kind, "m"), c.caps);
        info.supportedParameters = c.parameters;
        info.source = c.source;
        const auto caps = ModelDescriptor{info, std::nullopt, std::nullopt}.capabilities();
        EXPECT_EQ(std::tuple(caps.tools, caps.structuredOutput, caps.vision, caps.reasoning),
                  std::tuple(c.tools, c.structured, c.vision, c.reasoning));
        // Text is supported even for rows with an empty capability set, and documents stay unknown
        // even where a Runtime source makes the other gaps unsupported.
        EXPECT_EQ(caps.state(Capability::text), State::supported);
        EXPECT_EQ(caps.state(Capability::documents), State::unknown);
    }
}

// The two JSON forms treat absent values differently: json() keeps the key with null, while toJSON
// leaves the key out.
TEST(ModelDescriptor, APIObjectAndStoredForms) {
    auto info = model(ModelRef(ProviderKind::openAI, "gpt-x"), {}, 128000,
                      HalyxCore::Pricing{2, 8, std::nullopt, std::nullopt, "2026-01-01", std::nullopt});
    ModelDescriptor d{info, std::nullopt, std::nullopt};
    const auto j = d.json();
    EXPECT_EQ(j.objectValue()->size(), 13u);
    // The id joins provider, endpoint and model with bars, so a model without an endpoint has an
    // empty middle part and two bars in a row.
    EXPECT_EQ(*j["id"]->stringValue(), "openAI||gpt-x");
    EXPECT_TRUE(j["endpoint_id"]->isNull());
    EXPECT_EQ(j["context_window"]->intValue(), 128000);
    EXPECT_TRUE(j["max_output_tokens"]->isNull());
    EXPECT_TRUE(j["discovered_at"]->isNull());
    EXPECT_TRUE((*j["pricing"])["cached_input_per_mtok_usd"]->isNull());
    EXPECT_EQ(*(*j["pricing"])["basis"]->stringValue(), "published price, estimate only");
    EXPECT_EQ(*(*j["capabilities"])["structured_output"]->stringValue(), "unknown");
    EXPECT_FALSE(toJSON(d).contains("discoveredAt"));

    // The fraction is deliberate: stored times have whole seconds, so 1741356309.6 is written as
    // 14:05:09 and must come back as 1741356309.
    d.discoveredAt = AITesting::at(1741356309.6);
    // Whole seconds here and in the source below, because the whole info is compared after the
    // round trip and a fraction would be lost.
    d.info.createdAt = AITesting::at(1741356309);
    d.info.source = HalyxCore::MetadataSource{HalyxCore::MetadataSource::ProviderAPI{AITesting::at(1741356309)}};
    ModelListing listing{ProviderIdentity(ProviderKind::openAI), {d}, AITesting::at(1741356309), false, std::nullopt};
    const auto stored = toJSON(listing);
    EXPECT_FALSE(stored.contains("refreshFailure"));
    EXPECT_EQ(stored["fetchedAt"], "2025-03-07T14:05:09Z");
    // Going through text, not just the JSON object, also covers the dump and parse steps that a
    // cache file goes through.
    auto back = decodeModelListing(nlohmann::json::parse(Detail::dump(stored)));
    EXPECT_EQ(back.models[0].discoveredAt, AITesting::at(1741356309));
    EXPECT_EQ(back.models[0].info, d.info);
    EXPECT_EQ(stored["models"][0]["info"]["createdAt"], "2025-03-07T14:05:09Z");
    EXPECT_EQ(stored["models"][0]["info"]["source"]["providerAPI"]["fetchedAt"], "2025-03-07T14:05:09Z");
    EXPECT_FALSE(back.refreshFailure);
}

TEST(ConnectionDiagnostic, ClassifiesEveryProviderError) {
    using O = ConnectionDiagnostic::Outcome;
    struct Case {
        HalyxError error;
        O outcome;
        std::optional<double> retry;
        std::optional<std::int64_t> status;
    };
    // Only a rate limit carries a retry delay, and it keeps status 429 when the delay is absent. A
    // server error passes on its own code, here 502, while modelNotFound yields no status at all.
    const Case cases[] = {
        {HalyxError::rateLimited(30.0), O::rateLimited, 30.0, 429},
        {HalyxError::rateLimited(std::nullopt), O::rateLimited, std::nullopt, 429},
        {HalyxError::server(502), O::serverError, std::nullopt, 502},
        {HalyxError::unauthorized(), O::invalidKey, std::nullopt, 401},
        {HalyxError::forbidden(), O::forbidden, std::nullopt, 403},
        {HalyxError::missingCredential(ProviderKind::openAI), O::missingKey, std::nullopt, std::nullopt},
        {HalyxError::unsupported("x"), O::endpointRejected, std::nullopt, std::nullopt},
        {HalyxError::modelNotFound("m"), O::endpointRejected, std::nullopt, std::nullopt},
        {HalyxError::decoding("x"), O::unexpectedResponse, std::nullopt, std::nullopt},
        {HalyxError::protocolViolation("x"), O::unexpectedResponse, std::nullopt, std::nullopt},
        {HalyxError::internalFailure("x"), O::other, std::nullopt, std::nullopt},
        {HalyxError::insecureEndpoint("x"), O::endpointPolicy, std::nullopt, std::nullopt},
        {HalyxError::timeout(), O::timeout, std::nullopt, std::nullopt},
        {HalyxError::cancelled(), O::cancelled, std::nullopt, std::nullopt},
        {HalyxError::local("x"), O::localUnavailable, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ConnectionDiagnostic::classify(c.error);
        // The message is appended because the loop shares one assertion, and it tells which row
        // failed.
        EXPECT_EQ(std::tuple(got.outcome, got.retryAfter, got.status), std::tuple(c.outcome, c.retry, c.status)) << c.error.message();
    }
    // A check that ran to its end but reported ill health is not OK: it becomes outcome other and
    // still keeps the model count of 3.
    const auto d = ConnectionDiagnostic::completed(ProviderIdentity(ProviderKind::mlx), {false, "Sick.", 3, std::nullopt, {}},
                                                   AITesting::at(0), 0.5);
    EXPECT_EQ(d.outcome, O::other);
    EXPECT_FALSE(d.isOK());
    EXPECT_EQ(d.modelCount, 3);
    const auto j = toJSON(ConnectionDiagnostic::failure(ProviderIdentity(ProviderKind::mlx), HalyxError::timeout(), AITesting::at(0), 1));
    // A timeout has neither a status nor a retry delay, and the stored object holds just five
    // keys.
    EXPECT_EQ(j.size(), 5u);
    EXPECT_EQ(decodeConnectionDiagnostic(j).outcome, O::timeout);
}

TEST(ModelDirectory, MergesTheCatalogueAndFallsBackForUnknownModels) {
    const ModelRef curated(ProviderKind::openAI, "gpt-5");
    const auto entry = HalyxProviders::CuratedCatalog::info(curated);
    // Stops the test here if the catalogue has no priced entry, since the lines below dereference
    // it.
    ASSERT_TRUE(entry && entry->pricing);
    auto live = model(curated, {Capability::text, Capability::tools});
    const auto merged = ModelDirectory::merge(live, AITesting::at(5));
    EXPECT_EQ(merged.info.pricing, entry->pricing);
    EXPECT_EQ(merged.curatedSource, entry->source);
    EXPECT_EQ(merged.discoveredAt, AITesting::at(5));
    // Merging fills gaps and must not lose what the live listing reported.
    EXPECT_TRUE(merged.info.capabilities.contains(Capability::tools));
    live.pricing = entry->pricing;  // nothing left to fill
    // curatedSource is set only when the catalogue supplied something, so a listing that already
    // has its pricing gets none.
    EXPECT_FALSE(ModelDirectory::merge(live, std::nullopt).curatedSource);

    AITesting::World w;
    // No listing was fetched in this World, so the descriptor comes from the catalogue alone and
    // has no discovery time.
    const auto fromCatalogue = w.directory->descriptor(curated);
    EXPECT_TRUE(fromCatalogue.curatedSource);
    EXPECT_FALSE(fromCatalogue.discoveredAt);
    // A model found neither in a listing nor in the catalogue still gets a descriptor: its id as
    // display name, text as its sole capability and no price.
    const auto bare = w.directory->descriptor(ModelRef(ProviderKind::openAI, "nobody-knows"));
    EXPECT_EQ(bare.info.displayName, "nobody-knows");
    EXPECT_EQ(bare.info.capabilities, std::set<Capability>{Capability::text});
    EXPECT_FALSE(bare.info.pricing);
}

TEST(ModelDirectory, CachesADayServesTheCacheAfterAFailureAndReadsTheFileOnce) {
    AITesting::World w;
    const ProviderIdentity mlx(ProviderKind::mlx);
    w.local->models = {model(ModelRef(ProviderKind::mlx, "a"))};
    const auto first = w.directory->models(mlx);
    EXPECT_FALSE(first.fromCache);
    const auto cacheFile = w.folder.path / "ai-models-cache.json";
    struct stat st{};
    ASSERT_EQ(::stat(cacheFile.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: the owner may read and write,
    // others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Changing the provider's answer shows where a later listing came from: "a" is the cached one,
    // "b" a new fetch.
    w.local->models = {model(ModelRef(ProviderKind::mlx, "b"))};
    // The default maximum age is a day of 86,400 seconds. At 86,399 the entry is still served; one
    // second more makes the age equal to the limit, which already counts as expired.
    w.clock.advance(86'399);
    EXPECT_TRUE(w.directory->models(mlx).fromCache);
    w.clock.advance(1);
    const auto refreshed = w.directory->models(mlx);
    EXPECT_FALSE(refreshed.fromCache);
    EXPECT_EQ(refreshed.models.at(0).ref().modelID, "b");
    EXPECT_EQ(refreshed.models.at(0).discoveredAt, refreshed.fetchedAt);

    // A failed forced refresh serves the old list with the failure; the file is left alone.
    const auto fileBefore = *Detail::readFile(cacheFile);
    w.local->listFailure = HalyxError::network("The server could not be reached.");
    // The entry is fresh at this point, so without the forcing flag the cache would answer and the
    // scripted failure would never be reached.
    const auto fallback = w.directory->models(mlx, 86'400, true);
    EXPECT_TRUE(fallback.fromCache);
    // The old fetch time is kept, so a failed refresh does not make the entry look newer than it
    // is.
    EXPECT_EQ(fallback.fetchedAt, refreshed.fetchedAt);
    ASSERT_TRUE(fallback.refreshFailure);
    EXPECT_EQ(fallback.refreshFailure->outcome, ConnectionDiagnostic::Outcome::network);
    EXPECT_EQ(*Detail::readFile(cacheFile), fileBefore);

    // Another directory over the same folder reads the cache; forgetting drops it and still rewrites.
    AITesting::World other;
    // The copy must come before the first query on this directory, which is when it reads the
    // file.
    std::filesystem::copy_file(cacheFile, other.folder.path / "ai-models-cache.json");
    EXPECT_EQ(other.directory->cachedListing(mlx)->models.at(0).ref().modelID, "b");
    other.directory->forget(mlx);
    EXPECT_FALSE(other.directory->cachedListing(mlx));
    // Forgetting the last entry leaves an empty object in the file instead of deleting it.
    EXPECT_EQ(*Detail::readFile(other.folder.path / "ai-models-cache.json"), "{}");
    // Without an entry the failure is the call's.
    other.local->listFailure = HalyxError::timeout();
    EXPECT_THROW(other.directory->models(mlx), HalyxError);
    // Unlike models, refreshAll does not throw when a provider fails; that provider is absent from
    // the result.
    EXPECT_TRUE(other.directory->refreshAll(0).empty());
}

TEST(ModelDirectory, ACorruptCacheIsDroppedAsAWhole) {
    // In turn: broken JSON, an entry without its models, and an entry whose fetch time is a number
    // instead of a string.
    for (const char* text : {"{", R"({"mlx":{"fetchedAt":"2025-03-07T14:05:09Z"}})", R"({"mlx":{"fetchedAt":3,"models":[]}})"}) {
        // A new World for each text, because a directory that has read its file would not look at
        // the next one.
        AITesting::World w;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the directory reads it.
        std::ofstream(w.folder.path / "ai-models-cache.json") << text;
        EXPECT_FALSE(w.directory->cachedListing(ProviderIdentity(ProviderKind::mlx))) << text;
    }
}

// A listing that was in flight when its identity was forgotten must not store the removed models back.
TEST(ModelDirectory, AForgetDuringAListingWins) {
    struct SlowProvider : AITesting::ScriptedLocalProvider {
        // Atomic because two threads share them: the listing thread sets entered and waits, the
        // test thread sets release. This fixes the order of events without relying on timing.
        std::atomic<bool> entered{false}, release{false};
        std::vector<HalyxCore::ModelInfo> listModels() override {
            entered = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return {model(ModelRef(ProviderKind::mlx, "uninstalled"))};
        }
    };
    AITesting::TempFolder folder;
    auto slow = std::make_shared<SlowProvider>();
    auto settings = std::make_shared<ProviderSettingsStore>(folder.path);
    ProviderFactory factory(settings, std::make_shared<HalyxCore::InMemoryCredentialStore>(), nullptr, {slow});
    ModelDirectory directory(factory, folder.path);
    // Age 0 and the forcing flag make sure the provider is asked. The lambda borrows the locals,
    // and the checks before the join must not return early, since destroying a joinable thread
    // ends the program.
    std::thread listing([&] { directory.models(ProviderIdentity(ProviderKind::mlx), 0, true); });
    while (!slow->entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The directory answers while the provider works, and forgets.
    EXPECT_FALSE(directory.cachedListing(ProviderIdentity(ProviderKind::mlx)));
    // Runs after entered and before release, so the forget surely falls inside the running
    // listing.
    directory.forget(ProviderIdentity(ProviderKind::mlx));
    slow->release = true;
    // Only after the join has the listing had its chance to store the result; checking earlier
    // could pass by accident.
    listing.join();
    EXPECT_FALSE(directory.cachedListing(ProviderIdentity(ProviderKind::mlx)));
    EXPECT_TRUE(directory.cachedModels().empty());
}

TEST(ModelDirectory, ConnectionTests) {
    AITesting::World w;
    // A disabled provider is reported as such, with its own outcome, not as a missing key.
    w.settings->setEnabled(false, ProviderIdentity(ProviderKind::google));
    const auto off = w.directory->testConnection(ProviderIdentity(ProviderKind::google));
    EXPECT_EQ(off.outcome, ConnectionDiagnostic::Outcome::disabled);
    EXPECT_EQ(off.message, "Google Gemini is turned off in the AI settings.");
    EXPECT_TRUE(w.directory->testConnection(ProviderIdentity(ProviderKind::mlx)).isOK());
    // This World has no on-device provider of this kind, so the test reports it as unavailable
    // instead of throwing.
    const auto missing = w.directory->testConnection(ProviderIdentity(ProviderKind::appleFoundation));
    EXPECT_EQ(missing.outcome, ConnectionDiagnostic::Outcome::localUnavailable);
    EXPECT_EQ(missing.message, "On-device model is not available in this build of Zelk Vedur.");
}

TEST(ProviderFactory, LocalProvidersAndUsableIdentities) {
    AITesting::TempFolder folder;
    auto settings = std::make_shared<ProviderSettingsStore>(folder.path);
    auto keys = std::make_shared<HalyxCore::InMemoryCredentialStore>();
    auto first = std::make_shared<AITesting::ScriptedLocalProvider>();
    auto second = std::make_shared<AITesting::ScriptedLocalProvider>();
    auto cloud = std::make_shared<AITesting::ScriptedLocalProvider>(ProviderKind::openAI);
    auto apple = std::make_shared<AITesting::ScriptedLocalProvider>(ProviderKind::appleFoundation);
    // The order matters: apple is given before the two mlx providers, and first before second, so
    // the checks below can tell list order from the factory's own order.
    ProviderFactory factory(settings, keys, std::make_shared<HalyxCore::CurlTransport>(), {apple, first, second, cloud});
    // Of two local providers of the same kind, the earlier one in the list wins.
    EXPECT_EQ(factory.provider(ProviderIdentity(ProviderKind::mlx)), first);
    // A local provider that claims a cloud kind is not used for that kind.
    EXPECT_NE(factory.provider(ProviderIdentity(ProviderKind::openAI)), cloud);
    // mlx comes first although apple was handed in first, and openAI is missing because no key is
    // stored for it.
    EXPECT_EQ(factory.usableIdentities(), (std::vector{ProviderIdentity(ProviderKind::mlx), ProviderIdentity(ProviderKind::appleFoundation)}));
    // Storing a key under "provider." plus the provider's name makes it usable at once in the same
    // factory, so usability is worked out on each call.
    keys->setSecret("sk-abcdefghijklmnopqrstuvwx", "provider.mistral");
    EXPECT_EQ(factory.usableIdentities().back(), ProviderIdentity(ProviderKind::mistral));
    // A custom identity whose endpoint id is not in the settings throws instead of returning a
    // null provider.
    EXPECT_THROW(factory.provider(ProviderIdentity(ProviderKind::custom, "gone")), HalyxError);
}
