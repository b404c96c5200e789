// The model manager's registration (the studio pane once a view factory is there, the AI menu's item and
// the open hook).

#include <gtest/gtest.h>

#include "AIModelsUI/Feature.hpp"
#include "AIModelsUI/Localization.hpp"
#include "FeatureAI/AIFeature.hpp"
#include "FeatureAI/tests/SidebarFixture.hpp"

namespace {

using namespace AIModelsUI;
namespace Feature = AIModelsUI::AIModelsFeature;
namespace AI = FeatureAI::AIFeature;

// Adds AI services to the sidebar fixture and keeps every model handed to the view factory, so the
// test can compare them and the destructor can close them.
struct FeatureTest : FeatureAITest::SidebarFixture {
    std::shared_ptr<DiduzAIHost::AIServices> ai;
    std::filesystem::path aiFolder;
    std::vector<std::shared_ptr<ModelManagerModel>> built;

    FeatureTest() {
        auto env = DiduzAIHost::AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
        // Read before env is moved into make(); the destructor needs the folder to delete it.
        aiFolder = env.supportDirectory.parent_path();
        env.mainQueue = &main;
        ai = DiduzAIHost::AIServices::make(std::move(env));
        AI::registerFeature(workspace, backend);
        AI::frontmost() = [this] { return session.get(); };
    }
    // The view factory and frontmost() outlive the fixture but hold lambdas that capture it, so
    // they are reset first. Models close before their folder goes, and the error_code overload
    // keeps a failed removal from throwing.
    ~FeatureTest() override {
        Feature::setViewFactory(nullptr);
        AI::frontmost() = nullptr;
        for (auto& m : built) m->close();
        std::error_code ec;
        std::filesystem::remove_all(aiFolder, ec);
    }
    long panes() const {
        return std::ranges::count_if(workspace.allPanes(), [](const auto& p) { return p.id == Feature::studioPaneID; });
    }
};

TEST_F(FeatureTest, ThePaneComesWithItsViewFactoryAndEachPaneGetsItsOwnModel) {
    Feature::setViewFactory(nullptr);
    Feature::registerFeature(workspace, [this] { return ai; });
    EXPECT_EQ(panes(), 0);
    EXPECT_FALSE(AI::validate("ai.modelManager", session.get()).enabled) << "nothing to show yet";

    Feature::setViewFactory([this](std::shared_ptr<ModelManagerModel> model, DiduzUI::WorkbookSession&) {
        built.push_back(std::move(model));
        return std::make_unique<DiduzUI::PaneView>();
    });
    Feature::registerFeature(workspace, [this] { return ai; });
    ASSERT_EQ(panes(), 1) << "registering twice leaves one pane";
    const auto studio = workspace.panes(DiduzUI::WorkspacePane::Placement::studio);
    const auto pane = std::ranges::find_if(studio, [](const auto& p) { return p.id == Feature::studioPaneID; });
    ASSERT_NE(pane, studio.end());
    EXPECT_EQ(pane->title, "Model Manager");
    EXPECT_EQ(pane->order, 950);
    // Each opening asks the factory for a view with a new model; two panes sharing one would make
    // built[0] and built[1] equal.
    EXPECT_TRUE(pane->content(*session));
    EXPECT_TRUE(pane->content(*session));
    ASSERT_EQ(built.size(), 2u);
    EXPECT_NE(built[0], built[1]);

    EXPECT_TRUE(AI::validate("ai.modelManager", session.get()).enabled);
    AI::perform("ai.modelManager", session.get());
    EXPECT_EQ(session->studioPane.get(), std::optional<std::string>("models"));
    // Cleared so that the next check cannot pass on the value perform() left behind.
    session->studioPane.set(std::nullopt);
    ASSERT_TRUE(Feature::openModelManager());
    Feature::openModelManager()();
    EXPECT_EQ(session->studioPane.get(), std::optional<std::string>("models"));
    // The hook looks up the front window when it runs, so a replacement made after registration
    // still counts.
    AI::frontmost() = [] { return nullptr; };
    session->studioPane.set(std::nullopt);
    Feature::openModelManager()();  // no window: nothing
    EXPECT_EQ(session->studioPane.get(), std::nullopt);
}

}  // namespace
