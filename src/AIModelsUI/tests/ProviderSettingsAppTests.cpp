// The provider settings model over the application's own AI root in test mode (keys in memory, files in a
// private folder): a key, a loopback endpoint, the router preview and a host setting reach the real stores.

#include <gtest/gtest.h>

#include "AIModelsUI/HostSettingBindings.hpp"
#include "support/ProviderSettingsFakes.hpp"

namespace {

using namespace ProviderSettingsTesting;

namespace {

// The application's AI services, as a test run of it makes them, with their settings and models in `dir`.
auto applicationServices(const TestSupport::TempDir& dir) {
    auto env = DiduzAIHost::AIEnvironment::app({"tests", "-ZELKTesting", "YES"});
    std::error_code ec;
    std::filesystem::remove_all(env.supportDirectory.parent_path(), ec);
    env.supportDirectory = dir.path / "AI";
    env.modelsDirectory = dir.path / "Models";
    return DiduzAIHost::AIServices::make(std::move(env));
}

}  // namespace

TEST(ProviderSettingsApp, TheModelWorksThroughTheApplicationsServices) {
    TestSupport::TempDir dir("zelk-provider-settings-app");
    const auto ai = applicationServices(dir);
    ManualExecutor main, background;
    auto model = ProviderSettingsModel::make(providerSettingsServices(*ai), main, background);

    EXPECT_EQ(model->rows().size(), 10u);
    std::optional<bool> stored;
    model->saveKey("sk-proj-abcdefghijklmnopqrstuv9876", openAI(), [&](bool ok) { stored = ok; });
    while (background.size() + main.size() > 0) {
        background.runAll();
        main.runAll();
    }
    ASSERT_EQ(stored, true);
    EXPECT_EQ(ai->credentials->secret("provider.openAI"), "sk-proj-abcdefghijklmnopqrstuv9876");
    EXPECT_TRUE(model->masked().at("openAI").ends_with("9876"));

    const auto saved = model->saveEndpoint({std::nullopt, "Local server", "http://127.0.0.1:9/v1", "tiny", ""});
    ASSERT_EQ(saved.kind, EndpointSaveResult::Kind::saved) << saved.text;
    EXPECT_EQ(ai->settings->current().endpoints.at(0).id, saved.text);

    EXPECT_TRUE(hostBinding(*model, &DiduzAIHost::AIHostSettings::agentPython).set(false));
    EXPECT_FALSE(DiduzAIHost::decodeHostSettings(TestSupport::readText(ai->host->fileURL()))->agentPython);

    model->reload();
    while (background.size() + main.size() > 0) {
        background.runAll();
        main.runAll();
    }
    ASSERT_TRUE(model->routerDecision());
    EXPECT_FALSE(model->routerPreview().loading);
    EXPECT_TRUE(model->choices());
    EXPECT_EQ(model->keyStoreName(), "memory (test mode)");
}

// In Local Only the key and the request stay on this computer: Test Connection and Discover Models of a
// cloud provider (here a loopback endpoint, which a request would reach) are refused before anything is
// sent, with the Local Only sentence; local providers are still asked.
TEST(ProviderSettingsApp, LocalOnlyRefusesTestConnectionAndDiscoveryOfCloudProviders) {
    TestSupport::TempDir dir("zelk-provider-settings-local-only");
    const auto ai = applicationServices(dir);
    const auto services = providerSettingsServices(*ai);
    ai->credentials->setSecret("sk-proj-abcdefghijklmnopqrstuv9876", "provider.openAI");
    ai->host->update([](DiduzAIHost::AIHostSettings& s) { s.privacyMode = DiduzAgent::AgentPrivacyMode::localOnly; });
    const DiduzAI::ProviderIdentity cloud(HalyxCore::ProviderKind::openAI);
    const std::string sentence = "Zelk Vedur is in Local Only mode: nothing is sent to OpenAI until the user allows cloud models in the app.";

    const auto diagnostic = services->testConnection(cloud);
    EXPECT_EQ(diagnostic.message, sentence);
    // A request never made has no HTTP status and took no time: its card shows no figures.
    EXPECT_FALSE(diagnostic.sent);
    EXPECT_FALSE(diagnostic.httpStatus);
    const auto card = AIModelsUI::ProviderSettingsModel::diagnosticCard(diagnostic, "memory (test mode)");
    EXPECT_TRUE(card.figures.empty());
    EXPECT_EQ(card.explanation, sentence);
    try {
        services->models(cloud, 0, true);
        FAIL() << "Discover Models is refused";
    } catch (const HalyxCore::HalyxError& e) {
        EXPECT_EQ(e.message(), sentence);
    }
    // Local providers are still asked (here the runtime says for itself whether it can run).
    try {
        services->models(DiduzAI::ProviderIdentity(HalyxCore::ProviderKind::mlx), 0, true);
    } catch (const HalyxCore::HalyxError& e) {
        EXPECT_NE(e.message(), sentence);
    }
}

}  // namespace
