// The root built in test mode: one of each service shared by all, local providers behind the tap, model
// choices with agent support, the daily cloud budget from the ledger, and the requests the settings feed.

#include <gtest/gtest.h>

#include <fstream>

#include "HalyxCore/tests/support/FakeHTTPServer.hpp"
#include "TestSupport/TempDir.hpp"
#include "support/HostTesting.hpp"

namespace {

using namespace HostTesting;
using HalyxCore::ProviderKind;

// Builds a descriptor whose model id is the same "m" each time, so the rules table below differs
// only in provider kind, capabilities and context length. A context of std::nullopt stands for a
// window whose size is not known.
DiduzAI::ModelDescriptor descriptor(ProviderKind kind, std::set<HalyxCore::Capability> caps, std::optional<std::int64_t> context) {
    DiduzAI::ModelDescriptor d;
    d.info.ref = HalyxCore::ModelRef(kind, "m");
    d.info.capabilities = std::move(caps);
    d.info.contextLength = context;
    return d;
}

// Writes a record straight into the ledger without running a generation, so a test picks both the
// cost and the moment it was spent.
void spend(AIServices& ai, double usd, std::chrono::system_clock::time_point at) {
    DiduzAI::UsageRecord r;
    r.id = Platform::Uuid::random();
    // The explicit cast is needed because the system clock may tick finer than the ledger's date
    // type, and such a narrowing does not happen implicitly.
    r.startedAt = std::chrono::time_point_cast<HalyxCore::Date::duration>(at);
    r.provider = ProviderKind::openAI;
    r.modelID = "gpt-test";
    r.costUSD = usd;
    r.costKind = DiduzAI::UsageRecord::CostKind::reported;
    ai.ledger->append(r);
}

// Sharing is checked by identity: the factory, the directory and the generation service must hold
// the very settings object the root holds, or a change made through one would not reach the
// others.
TEST(AIServices, OneOfEachServiceIsSharedAndLocalProvidersPassThroughTheTap) {
    Root root;
    auto& ai = *root.ai;
    EXPECT_EQ(ai.factory.settings(), ai.settings);
    EXPECT_EQ(ai.directory->factory().settings(), ai.settings);
    EXPECT_EQ(ai.generation->factory().settings(), ai.settings);
    EXPECT_EQ(ai.generation->directory(), ai.directory);
    EXPECT_EQ(ai.factory.credentials(), ai.credentials);
    const auto& locals = ai.factory.localProviders();
    ASSERT_EQ(locals.size(), 2u);
    // The cast gives null for a provider that was registered without its wrapper, and generations
    // through that one would go past the tap.
    for (const auto& [kind, provider] : locals) EXPECT_NE(dynamic_cast<TappedProvider*>(provider.get()), nullptr);
    // The override takes the place of the built-in provider of its kind; the member stays the built-in one.
    EXPECT_EQ(dynamic_cast<TappedProvider&>(*locals.at(ProviderKind::mlx)).base(), root.model);
    // Shows that the override replaces only what the factory hands out: ai.mlx is still a
    // different object from the scripted model.
    EXPECT_NE(std::static_pointer_cast<HalyxCore::ChatProvider>(ai.mlx), root.model);
    // Two calls may return separate bundles, but both must lead to the same generation service.
    const auto api1 = ai.apiServices(), api2 = ai.apiServices();
    EXPECT_EQ(api1.ai->generation, api2.ai->generation);
    EXPECT_EQ(api1.ai->settings, ai.settings);

    // A generation through the factory is seen by a listener of the tap.
    auto listener = ai.tap->stream();
    // The listener is opened above, before the generation runs, so that the events are there to
    // drain afterwards. The script needs its answer queued first as well.
    root.model->script->add(ScriptedModel::text("Hello"));
    DiduzAI::DiduzGenerationRequest request;
    request.model = root.model->ref;
    request.messages.push_back(HalyxCore::PromptMessage::user("Hi"));
    request.options.purpose = "test";
    EXPECT_EQ(ai.generation->generate(request).outcome.text, "Hello");
    std::vector<GenerationTap::Event::Kind> seen;
    for (const auto& e : listener->drain()) seen.push_back(e.kind);
    // The one-word answer gives three events, with the text in the middle. The size is asserted
    // first because seen[1] is read next.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], GenerationTap::Event::Kind(GenerationTap::Event::Text{"Hello"}));
}

// Covers two kinds of trouble at start: settings files with unusable content, which fall back to
// defaults, and a support folder that cannot exist, which shows up only when something is written.
TEST(AIServices, UnreadableFilesGiveDefaultsAndAFolderThatCannotBeMadeStopsNothing) {
    TestSupport::TempDir dir;
    std::filesystem::create_directories(dir.path / "AI");
    // Well-formed JSON with an autonomy value that is expected to end as readOnly, not as
    // something broader.
    std::ofstream(dir.path / "AI" / "ai-host.json") << "{\"apiAgentAutonomy\": \"everything\"}";
    // The outer object is never closed, so this text fails as JSON before the provider name
    // matters.
    std::ofstream(dir.path / "AI" / "ai-providers.json") << "{\"version\": 1, \"defaultModel\": {\"provider\": \"wizard\"}";
    // Root calls this after it has the test environment and before it builds the services, so the
    // files written above are in place when the stores are made.
    Root root(true, [&](AIEnvironment& env) {
        env.supportDirectory = dir.path / "AI";
        env.modelsDirectory = dir.path / "Models";
    });
    EXPECT_EQ(root.ai->host->current().apiAgentAutonomy, APIAgentAutonomy::readOnly);
    EXPECT_EQ(root.ai->settings->current().defaultModel, root.model->ref) << "set anew by the test after the defaults";

    // Where the AI folder cannot be made (a file stands in the way), the root is built all the same, and
    // the stores say why when they write.
    std::ofstream(dir.path / "file") << "x";
    // Passing false keeps Root's constructor from listing models and setting a default one, so the
    // first write to the settings is the one the test makes itself.
    Root stuck(false, [&](AIEnvironment& env) { env.supportDirectory = dir.path / "file" / "AI"; });
    EXPECT_TRUE(stuck.ai->generation && stuck.ai->agents && stuck.ai->tap);
    // After the failed write the setting must still read true on the next line: a change that
    // could not be stored is not kept in memory either.
    EXPECT_ANY_THROW(stuck.ai->host->update([](AIHostSettings& s) { s.agentPython = false; }));
    EXPECT_TRUE(stuck.ai->host->current().agentPython);
}

// Checks the support rule on bare descriptors first, then the choices a built root offers.
TEST(AIServices, ModelChoicesSayWhichModelsCanDriveTheAgent) {
    using K = AgentSupport::Kind;
    using C = HalyxCore::Capability;
    // Each row gives a descriptor, the expected kind and a piece of the expected reason. The 8192
    // and 8191 rows pin the edge for the appleFoundation kind: 8192 tokens are enough, one fewer
    // leaves chat only, and so does an unknown size.
    const std::tuple<DiduzAI::ModelDescriptor, K, std::string> rules[] = {
        {descriptor(ProviderKind::openAI, {C::text}, 128000), K::jsonActions, ""},
        {descriptor(ProviderKind::anthropic, {C::text, C::tools}, 4096), K::native, ""},
        {descriptor(ProviderKind::appleFoundation, {C::text}, 8192), K::jsonActions, ""},
        {descriptor(ProviderKind::appleFoundation, {C::text}, 8191), K::chatOnly, "context window (8,191 tokens)"},
        {descriptor(ProviderKind::appleFoundation, {C::text}, std::nullopt), K::chatOnly, "context window (an unknown size)"},
        // An installed local model drives the agent whatever its window: by its tools, else by JSON actions.
        {descriptor(ProviderKind::mlx, {C::text, C::tools}, 2048), K::native, ""},
        {descriptor(ProviderKind::mlx, {C::text, C::tools}, 8192), K::native, ""},
        {descriptor(ProviderKind::mlx, {C::text}, 2048), K::jsonActions, ""},
        {descriptor(ProviderKind::mlx, {C::text}, std::nullopt), K::jsonActions, ""},
        {descriptor(ProviderKind::mlx, {C::text}, 16384), K::jsonActions, ""},
    };
    for (const auto& [d, kind, reason] : rules) {
        const auto support = AIServices::agentSupport(d);
        EXPECT_EQ(support.kind, kind) << d.info.ref.id();
        // An empty expected reason is found in every string, so this line tests the wording only
        // for the two chatOnly rows.
        EXPECT_NE(support.reason.find(reason), std::string::npos) << support.reason;
        EXPECT_EQ(support.canRunAgent(), kind != K::chatOnly);
    }

    Root root;
    // The scripted model can be listed without a refresh because Root's constructor already asked
    // the directory for the mlx models.
    const auto choices = root.ai->modelChoices(false);
    ASSERT_EQ(choices.local.size(), 1u);
    EXPECT_EQ(choices.local[0].descriptor.info.ref, root.model->ref);
    // Native because ListedModel declares the tools capability.
    EXPECT_EQ(choices.local[0].agentSupport.kind, K::native);
    EXPECT_FALSE(choices.local[0].isLoaded);
    EXPECT_FALSE(choices.mlxUnavailableReason);
    // No local model is installed, so the on-device model is not offered, and says why in this system's words.
    ASSERT_TRUE(choices.appleUnavailableReason);
    for (const char* word : {"macOS", "Apple", "System Settings"})
        EXPECT_EQ(choices.appleUnavailableReason->find(word), std::string::npos) << *choices.appleUnavailableReason;
    EXPECT_TRUE(choices.cloud.empty()) << "no cloud provider has a key";
    // Only a model among the offered choices is found; no reference and a reference to an unlisted
    // model both give nothing.
    EXPECT_TRUE(choices.choice(root.model->ref));
    EXPECT_FALSE(choices.choice(std::nullopt));
    EXPECT_FALSE(choices.choice(HalyxCore::ModelRef(ProviderKind::openAI, "gpt")));
}

// Follows the running number of requests at the server: 0 while Local Only holds, 2 after the
// first listing, 4 after a refresh, 5 once the failing endpoint is corrected.
TEST(AIServices, AnEndpointNeverListedIsAskedOnceForItsModels) {
    // "up" lists one model; "down" answers every listing with an error.
    HalyxTest::FakeHTTPServer server{[](const HalyxTest::RecordedRequest& request, HalyxTest::Reply& reply) {
        // Both endpoints live on one server and differ only by path prefix, so a single request
        // count covers them.
        if (request.target.starts_with("/up/"))
            reply.respond(200, R"({"object":"list","data":[{"id":"m1","object":"model"}]})", {{"Content-Type", "application/json"}});
        else
            reply.respond(500, "{}", {{"Content-Type", "application/json"}});
    }};
    Root root;
    auto& ai = *root.ai;
    for (const auto& [id, path] : {std::pair{"E1", "/up/v1"}, std::pair{"E2", "/down/v1"}}) {
        HalyxCore::EndpointProfile p;
        p.id = id;
        p.name = std::string("Endpoint ") + id;
        p.baseURL = server.baseURL() + path;
        p.createdAt = std::chrono::system_clock::now();
        ai.settings->upsertEndpoint(p);
    }
    const auto listings = [&] { return server.requests().size(); };

    EXPECT_TRUE(ai.modelChoices(false).cloud.empty()) << "the cache only";
    EXPECT_EQ(listings(), 0u);
    // In Local Only (the privacy mode's default, or the router's) no cloud provider is asked unbidden.
    ASSERT_TRUE(ai.generation->privacy()->localOnly());
    EXPECT_TRUE(ai.modelChoices(false, true).cloud.empty());
    // Lifts the privacy mode alone; the router is then set to localOnly to show that either
    // setting is enough to hold back the listing.
    ai.host->update([](DiduzAIHost::AIHostSettings& s) { s.privacyMode = DiduzAgent::AgentPrivacyMode::cloudWithDisclosure; });
    // Kept so the router can be put back below, after which neither setting blocks the cloud.
    const auto mode = ai.settings->current().routerMode;
    ai.settings->setRouterMode(DiduzAI::RouterMode::localOnly);
    EXPECT_TRUE(ai.modelChoices(false, true).cloud.empty());
    ai.settings->setRouterMode(mode);
    EXPECT_EQ(listings(), 0u) << "Local Only asks no cloud provider unbidden";
    const auto first = ai.modelChoices(false, true);
    ASSERT_EQ(first.cloud.size(), 1u);
    // The third part of the reference is the endpoint id. It keeps models apart when two endpoints
    // list the same name, as happens below once both answer with "m1".
    EXPECT_EQ(first.cloud[0].descriptor.info.ref, HalyxCore::ModelRef(ProviderKind::custom, "m1", "E1"));
    EXPECT_EQ(first.cloud[0].providerName, "Endpoint E1");
    EXPECT_EQ(listings(), 2u) << "each endpoint asked once";
    EXPECT_EQ(ai.modelChoices(false, true).cloud, first.cloud);
    EXPECT_EQ(listings(), 2u) << "the listed one from the cache, the failing one not asked again";
    // The returned choices do not matter here, only that an explicit refresh goes past both the
    // cache and the remembered failure.
    ai.modelChoices(true);
    EXPECT_EQ(listings(), 4u) << "the refresh button still asks both";
    // The user corrects the failing endpoint's address: it is asked again, once.
    auto fixed = *ai.settings->current().endpoint("E2");
    // The id stays "E2", so the upsert replaces the profile instead of adding a third. The changed
    // address makes the earlier failure void: E1 comes from the cache, E2 is asked, and 4 becomes
    // 5.
    fixed.baseURL = server.baseURL() + "/up/v1";
    ai.settings->upsertEndpoint(fixed);
    EXPECT_EQ(ai.modelChoices(false, true).cloud.size(), 2u);
    EXPECT_EQ(listings(), 5u);
    ai.modelChoices(false, true);
    EXPECT_EQ(listings(), 5u);
}

// Moves the ledger towards the limit step by step: 4.99 of 5.00 passes, and a further 0.01 is
// refused.
TEST(AIServices, TheDailyBudgetCountsTodaysKnownCloudSpending) {
    Root root;
    auto& ai = *root.ai;
    const HalyxCore::ModelRef cloud(ProviderKind::openAI, "gpt-test");
    const auto now = std::chrono::system_clock::now();
    // Three full days back lies outside today in any time zone. Were it counted, the sum below
    // would be 7.99.
    spend(ai, 3.0, now - std::chrono::hours(24 * 3));  // days ago: never counts
    spend(ai, 4.99, now);
    EXPECT_NO_THROW(ai.checkDailyBudget(cloud)) << "no daily budget set";
    ai.host->update([](AIHostSettings& s) { s.costBudgetPerDayUSD = 5.0; });
    EXPECT_NEAR(ai.spentTodayUSD(now), 4.99, 1e-9);
    EXPECT_NO_THROW(ai.checkDailyBudget(cloud));
    spend(ai, 0.01, now);
    // Caught by hand because the message is checked too. FAIL leaves the test if nothing is
    // thrown.
    try {
        ai.checkDailyBudget(cloud);
        FAIL() << "a budget reached refuses cloud models";
    } catch (const AIBudgetRefusal& e) {
        EXPECT_STREQ(e.what(), "Today's cloud budget is used up: about $5.00 known so far, limit $5.00. Raise it in Settings "
                               "\u25B8 AI Providers, or use an on-device model.");
    }
    // Asked while the budget is still used up, so it is the kind of model that lets it through.
    EXPECT_NO_THROW(ai.checkDailyBudget(root.model->ref)) << "local models are never refused";
    // Zero means no limit, not a limit of nothing: the 5.00 already spent no longer refuses the
    // model.
    ai.host->update([](AIHostSettings& s) { s.costBudgetPerDayUSD = 0.0; });
    EXPECT_NO_THROW(ai.checkDailyBudget(cloud));
}

// Sets small or zero values, where an agent run and a chat treat the same setting differently.
TEST(AIServices, RequestsTakeWhatTheSettingsFeed) {
    Root root;
    auto& ai = *root.ai;
    ai.host->update([](AIHostSettings& s) {
        s.costBudgetPerRequestUSD = 0.0;
        s.maxOutputTokens = 16;
        s.temperature = 0.3;
    });
    const auto run = ai.agentRequest("Tidy", root.workbook(), root.model->ref, DiduzAgent::AutonomyPolicy::guided(),
                                     DiduzAgent::AgentPrivacyMode::localOnly, nullptr);
    EXPECT_FALSE(run.budgets.maxCostUSD) << "a per-request budget of 0 sets no cost limit";
    // The setting of 16 reaches the generation parameters as it is but appears as 64 in the
    // per-turn budget, so the two must not be assumed equal.
    EXPECT_EQ(run.budgets.maxOutputTokensPerTurn, 64);
    EXPECT_EQ(run.parameters.maxOutputTokens, 16);
    // The step and time limits are not set above; the request brings them itself.
    EXPECT_EQ(run.budgets.maxSteps, 24);
    EXPECT_EQ(run.budgets.wallClockSeconds, 900.0);
    const auto chat = ai.chatOptions("shortcut");
    // The chat options carry the zero on as a value, where the agent run above drops the limit
    // altogether.
    EXPECT_EQ(chat.costBudgetUSD, 0.0);
    EXPECT_EQ(chat.maxOutputTokens, 16);
    EXPECT_EQ(chat.temperature, 0.3);
    EXPECT_EQ(chat.purpose, "shortcut");
}

}  // namespace
