// The feature's registration and its AI menu: the panes and their view factory, each item's
// validation with and without a window, what each item does, and the window's model lifetime.

#include "FeatureAI/AIFeature.hpp"
#include "FeatureAI/tests/SidebarFixture.hpp"

using namespace FeatureAI;
using namespace FeatureAITest;
namespace Feature = FeatureAI::AIFeature;

namespace {

// Registers the feature on the fixture's workspace and points its global hooks at this fixture.
// The hooks outlive a single test, so the destructor has to clear the ones that capture this.
struct FeatureFixture : SidebarFixture {
    std::vector<bool> built;  // the expanded flag of each view made
    FeatureFixture() {
        Feature::registerFeature(workspace, backend);
        // The factory returns a bare pane view and notes only the expanded flag, so tests can
        // check which form was asked for without building the real sidebar.
        Feature::setViewFactory([this](std::shared_ptr<AISidebarModel>, DiduzUI::WorkbookSession&, bool expanded) {
            built.push_back(expanded);
            return std::make_unique<DiduzUI::PaneView>();
        });
        // Starts each test with no settings callback, which is why the providers item begins
        // disabled.
        Feature::openProviderSettings() = nullptr;
        Feature::frontmost() = [this] { return session.get(); };
    }
    ~FeatureFixture() override {
        // Closes the window's model first, while the session and backend in the base fixture are
        // still alive; base members are destroyed only after this body.
        Feature::close(*session);
        Feature::setViewFactory(nullptr);
        Feature::frontmost() = nullptr;
    }
    Feature::MenuItemState state(std::string_view id, bool withWindow = true) {
        return Feature::validate(id, withWindow ? session.get() : nullptr);
    }
};

}  // namespace

TEST_F(FeatureFixture, BothPanesShowTheWindowsOneModel) {
    const auto& all = workspace.allPanes();
    const auto* ai = &*std::find_if(all.begin(), all.end(), [](const auto& p) { return p.id == "ai"; });
    const auto studio = workspace.panes(DiduzUI::WorkspacePane::Placement::studio);
    ASSERT_EQ(ai->placement, DiduzUI::WorkspacePane::Placement::inspector);
    EXPECT_EQ(ai->title, "Zelk AI");
    EXPECT_EQ(ai->order, 890);
    ASSERT_EQ(studio.size(), 1u);
    EXPECT_EQ(studio[0].id, "ai-studio");
    EXPECT_EQ(studio[0].title, "AI Studio");
    EXPECT_TRUE(ai->content(*session));
    EXPECT_TRUE(studio[0].content(*session));
    // The order follows the two content calls above: the inspector pane asks for the compact view,
    // the studio pane for the expanded one.
    EXPECT_EQ(built, (std::vector<bool>{false, true}));
    const auto first = Feature::model(*session);
    EXPECT_EQ(Feature::model(*session), first);
    Feature::close(*session);
    EXPECT_TRUE(first->isClosed());
    EXPECT_NE(Feature::model(*session), first) << "a window opened again gets a fresh model";
}

// The workbook goes with its window: a client's run on it ends whether or not the sidebar ever opened,
// and runs on other workbooks go on.
TEST_F(FeatureFixture, ClosingAWindowEndsTheClientsRunsOnItsWorkbook) {
    DiduzAIHost::AgentHost::RunInfo here;
    here.id = Platform::Uuid::random();
    here.workbook = backend->workbook;
    here.origin = DiduzAIHost::AgentHost::Origin::api;
    // Copied so that the two runs differ only in id and workbook; the shared origin means the
    // workbook alone decides which one is cancelled.
    auto elsewhere = here;
    elsewhere.id = Platform::Uuid::random();
    elsewhere.workbook = DiduzCommands::WorkbookID{"wb-2"};
    backend->running = {here, elsewhere};
    Feature::close(*session);  // no sidebar model was ever made
    // Taken after close(), which itself reaches the backend's locking cancel(). It is released at
    // the end of the body, before the fixture's destructor closes the session again.
    std::lock_guard g(backend->lock);
    // Comparing the whole vector also proves that the run was cancelled once, not twice.
    EXPECT_EQ(backend->cancelled, (std::vector<Platform::Uuid>{here.id}));
}

TEST_F(FeatureFixture, MenuItemsFollowTheFrontWindow) {
    const auto& items = Feature::menu();
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].titleKey, "Ask Zelk AI…");
    EXPECT_EQ(items[0].shortcut, "Ctrl+L");
    EXPECT_EQ(items[3].shortcut, "Ctrl+Shift+.");
    EXPECT_EQ(items[4].shortcut, "Ctrl+Shift+A");
    EXPECT_TRUE(items[4].separatorBefore && items[6].separatorBefore);

    // This includes the providers item, since no settings callback is set yet. Setting one below
    // enables it even without a window.
    for (const auto& item : items) EXPECT_FALSE(state(item.id, false).enabled) << item.id << " without a window";
    Feature::openProviderSettings() = [] {};
    EXPECT_TRUE(state("ai.providers", false).enabled);

    // A2 is the case without a formula, so the explain item must be off here and turn on once A6
    // is selected.
    session->select(range("A2"), cell("A2"), 0);
    // The stop item is off because nothing is running, and the model manager item because no pane
    // with the id "models" is registered yet.
    struct Expect {
        const char* id;
        bool enabled;
    } idle[] = {{"ai.ask", true},    {"ai.explainFormula", false}, {"ai.audit", true},        {"ai.stop", false},
                {"ai.toggleSidebar", true}, {"ai.studio", true},   {"ai.modelManager", false}, {"ai.providers", true}};
    for (const auto& e : idle) EXPECT_EQ(state(e.id).enabled, e.enabled) << e.id;
    session->select(range("A6"), cell("A6"), 0);
    EXPECT_TRUE(state("ai.explainFormula").enabled) << "A6 holds a formula";
    // The pane has no content function; its registration alone is enough to enable the item.
    workspace.registerPane(DiduzUI::WorkspacePane::make("models", "Model Manager", "shippingbox",
                                                        DiduzUI::WorkspacePane::Placement::studio, 950, nullptr));
    EXPECT_TRUE(state("ai.modelManager").enabled);

    EXPECT_EQ(state("ai.toggleSidebar").title, "Show AI Sidebar");
    Feature::perform("ai.toggleSidebar", session.get());
    EXPECT_EQ(session->inspectorPane.get(), "ai");
    EXPECT_EQ(state("ai.toggleSidebar").title, "Hide AI Sidebar");
    Feature::perform("ai.toggleSidebar", session.get());
    EXPECT_FALSE(session->inspectorPane.get());
}

TEST_F(FeatureFixture, CommandsReachTheWindowsConversation) {
    Feature::perform("ai.studio", session.get());
    EXPECT_EQ(session->studioPane.get(), "ai-studio");
    const auto m = Feature::model(*session);
    // Read before the command so the check is on the change: asking raises the token by exactly
    // one while the inspector pane stays as it was.
    const auto focus = m->focusToken.get();
    Feature::perform("ai.ask", session.get());
    EXPECT_EQ(session->inspectorPane.get(), "format") << "the studio already shows the conversation";
    EXPECT_EQ(m->focusToken.get(), focus + 1);

    session->select(range("A6"), cell("A6"), 0);
    // Must be set before the question is asked, since the stream captures the flag at its start.
    // Without it the chat could finish before the stop item is checked.
    backend->holdChatOpen = true;
    // This model is listed as chat only, and the waits below expect a chat answer rather than an
    // agent run.
    m->selectedModel.set(appleModel());
    Feature::perform("ai.explainFormula", session.get());
    ASSERT_FALSE(m->items.get().empty());
    EXPECT_EQ(m->items.get()[0].as<ConversationItem::User>()->text,
              "Explain what the formula in Data!A6 does, step by step. Do not change the workbook.");
    // The chat runs alongside the test, so both states are waited for: first that it can be
    // stopped, then that an answer exists to stop.
    ASSERT_TRUE(wait([&] { return state("ai.stop").enabled; }));
    ASSERT_TRUE(wait([&] { return m->chatAnswer.get() != nullptr; }));
    // Stopping has to cancel the stream, because the held producer leaves its loop only on
    // cancellation; otherwise the next wait would not succeed.
    Feature::perform("ai.stop", session.get());
    ASSERT_TRUE(wait([&] { return !m->isBusy(); }));
    EXPECT_FALSE(state("ai.stop").enabled);

    Feature::perform("ai.audit", session.get());
    // The audit question is the fourth item: the explain question is item 0, and the stopped chat
    // accounts for the items up to index 2.
    EXPECT_EQ(m->items.get()[3].as<ConversationItem::User>()->text,
              "Run the workbook audit and explain the most important findings and how to fix them. Do not change the workbook.");
    int opened = 0;
    Feature::openProviderSettings() = [&] { ++opened; };
    // Passes no session, as the settings callback needs no window.
    Feature::perform("ai.providers", nullptr);
    EXPECT_EQ(opened, 1);
}
