// The window's copy of the AI settings: what a new window starts with, the model picked when none is
// chosen, a model chosen in one window reaching every window through one shared listing, and privacy
// and autonomy written back without telling other windows.

#include "AIModelsUI/Localization.hpp"
#include "FeatureAI/tests/SidebarFixture.hpp"

using namespace FeatureAI;
using namespace FeatureAITest;

// The backend is changed before the first call of sidebar(), so the values are there when the
// window's model is made and copies them.
TEST_F(SidebarFixture, ANewWindowMirrorsTheSettings) {
    backend->routerMode_ = DiduzAI::RouterMode::cloudPreferred;
    backend->host.autonomy = DiduzAgent::AutonomyPolicy::Level::advanced;
    EXPECT_EQ(sidebar().routerMode.get(), DiduzAI::RouterMode::cloudPreferred);
    EXPECT_EQ(sidebar().selectedModel.get(), localModel());
    EXPECT_EQ(sidebar().autonomy.get(), DiduzAgent::AutonomyPolicy::Level::advanced);
    EXPECT_TRUE(sidebar().includeSelection.get() && sidebar().includeSheetSample.get());
}

TEST_F(SidebarFixture, TheRoutersNoteLastsWhileItsModeDoes) {
    backend->routerMode_ = DiduzAI::RouterMode::cloudPreferred;
    sidebar().routerNote.set("Router: Cloud models are preferred and this one meets the requirements.");
    // The notification makes the window read the settings again. The mode it finds is the one it
    // already has, so the note must survive the reload.
    AIModelsUI::postModelsDidChange();  // another setting changed: the note still explains the mode in force
    ASSERT_TRUE(wait([&] { return !sidebar().isLoadingModels.get(); }));
    EXPECT_TRUE(sidebar().routerNote.get());
    // This changes the backend alone; the window learns of it through the notification that
    // follows, and the different mode then removes the note.
    backend->routerMode_ = DiduzAI::RouterMode::localOnly;  // chosen in Settings
    AIModelsUI::postModelsDidChange();
    ASSERT_TRUE(wait([&] { return sidebar().routerMode.get() == DiduzAI::RouterMode::localOnly; }));
    EXPECT_FALSE(sidebar().routerNote.get());
}

TEST_F(SidebarFixture, AnEndpointIsNamedAsTheUserNamedItBeforeItsModelsAreListed) {
    backend->endpointNames["E1"] = "Loop";
    const DiduzAI::ProviderIdentity loop(ProviderKind::custom, "E1");
    EXPECT_EQ(sidebar().providerName(loop), "Loop") << "no listing of it yet";
    // An endpoint the backend has no name for gets a general label instead of an empty one or its
    // raw id.
    EXPECT_EQ(sidebar().providerName(DiduzAI::ProviderIdentity(ProviderKind::custom, "gone")), "Custom endpoint");
}

TEST_F(SidebarFixture, WithoutAChoiceTheRefreshPicksALocalModel) {
    backend->defaultModel_.reset();
    // The model expected to win is listed last, so simply taking the first entry would fail the
    // test.
    backend->listed.local = {choiceOf(appleModel(), "On-device"), choiceOf(ModelRef(ProviderKind::mlx, "native"), "Native"),
                             choiceOf(localModel(), "Loaded", {}, true)};
    // The callback writes to this local variable, so the test must not go on to its end before the
    // wait has seen it turn true.
    bool done = false;
    sidebar().refreshModels(false, [&] { done = true; });
    ASSERT_TRUE(wait([&] { return done; }));
    EXPECT_EQ(sidebar().selectedModel.get(), localModel()) << "the loaded model of the local runtime first";
    EXPECT_FALSE(backend->defaultModel_) << "a pick is not written back";
}

TEST_F(SidebarFixture, AModelChosenInOneWindowReachesEveryWindowWithOneListing) {
    backend->routerMode_ = DiduzAI::RouterMode::cloudPreferred;
    // The models are made from references to these sessions. Declared before the windows, the list
    // is destroyed after them, so no model outlives its session.
    std::vector<std::shared_ptr<DiduzUI::WorkbookSession>> others;
    std::vector<std::shared_ptr<AISidebarModel>> windows{AISidebarModel::make(*session, backend)};
    for (int i = 0; i < 3; ++i) {
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        others.push_back(DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"S"}), false,
                                                          "en_US", services));
        windows.push_back(AISidebarModel::make(*others.back(), backend));
    }
    // The count is taken after the four windows exist, so listings made before this point do not
    // enter the difference checked at the end.
    const int before = backend->listings;
    windows[0]->select(cloudModel());
    // Both values are checked without a wait, so select must write them before it returns.
    // Choosing a model by hand also ends the automatic mode: cloudPreferred becomes manual.
    EXPECT_EQ(backend->defaultModel_, cloudModel());
    EXPECT_EQ(backend->routerMode_, DiduzAI::RouterMode::manual);
    // That no window is loading is also true before the reload has begun, so the wait needs a
    // listing beyond the earlier count as well.
    ASSERT_TRUE(wait([&] {
        return std::all_of(windows.begin(), windows.end(), [](const auto& w) { return !w->isLoadingModels.get(); }) &&
               backend->listings > before;
    }));
    for (const auto& w : windows) {
        EXPECT_EQ(w->selectedModel.get(), cloudModel());
        EXPECT_EQ(w->routerMode.get(), DiduzAI::RouterMode::manual);
        EXPECT_EQ(w->choices.get(), backend->listed);
    }
    EXPECT_EQ(backend->listings - before, 1) << "four windows, one listing";
    windows.clear();
}

TEST_F(SidebarFixture, PrivacyAndAutonomyAreWrittenBackAndOnlyPrivacyFollows) {
    // A second model on the same session and backend stands for another window; it takes its own
    // copy of the settings now, before they are changed.
    auto other = AISidebarModel::make(*session, backend);
    sidebar().setPrivacy(DiduzAgent::AgentPrivacyMode::localOnly);
    sidebar().setAutonomy(DiduzAgent::AutonomyPolicy::Level::guided);
    EXPECT_EQ(backend->host.privacyMode, DiduzAgent::AgentPrivacyMode::localOnly);
    EXPECT_EQ(backend->host.autonomy, DiduzAgent::AutonomyPolicy::Level::guided);
    EXPECT_EQ(other->privacyMode.get(), DiduzAgent::AgentPrivacyMode::localOnly) << "the application's mode, in every window at once";
    // Switching there and back shows that the other window follows every change of the mode and
    // not just the first.
    sidebar().setPrivacy(DiduzAgent::AgentPrivacyMode::cloudWithDisclosure);
    EXPECT_EQ(other->privacyMode.get(), DiduzAgent::AgentPrivacyMode::cloudWithDisclosure);
    sidebar().setPrivacy(DiduzAgent::AgentPrivacyMode::localOnly);
    EXPECT_EQ(other->privacyMode.get(), DiduzAgent::AgentPrivacyMode::localOnly);
    // The backend already holds guided, but the other window keeps the level it copied when it was
    // made. Only a window made later would start with the new one.
    EXPECT_EQ(other->autonomy.get(), DiduzAgent::AutonomyPolicy::Level::balanced) << "autonomy is the window's own";
    // Both windows are let finish loading, so that the test does not end while a listing is still
    // on its way to them.
    ASSERT_TRUE(wait([&] { return !other->isLoadingModels.get() && !sidebar().isLoadingModels.get(); }));
}
