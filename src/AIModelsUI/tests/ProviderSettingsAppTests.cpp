// The provider settings model over the application's own AI root in test mode (keys in memory, files in a
// private folder): a key, a loopback endpoint, the router preview and a host setting reach the real stores.

#include <gtest/gtest.h>

#include "AIModelsUI/HostSettingBindings.hpp"
#include "support/ProviderSettingsFakes.hpp"

namespace {

using namespace ProviderSettingsTesting;

TEST(ProviderSettingsApp, TheModelWorksThroughTheApplicationsServices) {
    TestSupport::TempDir dir("zelk-provider-settings-app");
    auto env = DiduzAIHost::AIEnvironment::app({"tests", "-ZELKTesting", "YES"});
    std::error_code ec;
    std::filesystem::remove_all(env.supportDirectory.parent_path(), ec);
    env.supportDirectory = dir.path / "AI";
    env.modelsDirectory = dir.path / "Models";
    const auto ai = DiduzAIHost::AIServices::make(std::move(env));
    ManualExecutor main, background;
    auto model = ProviderSettingsModel::make(providerSettingsServices(*ai), main, background);

    EXPECT_EQ(model->rows().size(), 10u);
    ASSERT_TRUE(model->saveKey("sk-proj-abcdefghijklmnopqrstuv9876", openAI()));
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

}  // namespace
