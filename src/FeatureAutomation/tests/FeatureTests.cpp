// The automation feature's registry entries, the registry of section views that other modules fill,
// and the change lines drawn from the activity feed.

#include <gtest/gtest.h>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAutomation/Activity/ChangeLines.hpp"
#include "FeatureAutomation/AutomationFeature.hpp"
#include "FeatureAutomation/Studio/StudioSectionViews.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace {

using namespace FeatureAutomation;
using DiduzAPIHost::ActivityItem;
using DiduzCommands::CommandActor;

struct Window : ::testing::Test {
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session = [this] {
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        return DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Diduz1"}),
                                                true, "en_US", services);
    }();
};

TEST_F(Window, RegistersTwoPanesAndTwoActionsOnceEvenWhenCalledTwice) {
    AutomationFeature::registerFeature(workspace, {});
    AutomationFeature::registerFeature(workspace, {});
    const auto studio = workspace.panes(DiduzUI::WorkspacePane::Placement::studio);
    ASSERT_EQ(studio.size(), 1u);
    EXPECT_EQ(studio[0].id, "automation");
    EXPECT_EQ(studio[0].order, 50);
    const auto bottom = workspace.panes(DiduzUI::WorkspacePane::Placement::bottom);
    ASSERT_EQ(bottom.size(), 1u);
    EXPECT_EQ(bottom[0].id, "automation-activity");
    EXPECT_EQ(bottom[0].order, 60);
    const auto tools = workspace.actions(DiduzUI::WorkspaceAction::Group::tools);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].id, "automation.studio");
    ASSERT_TRUE(tools[0].shortcut);
    EXPECT_EQ(tools[0].shortcut->key, "a");
    EXPECT_EQ(tools[0].shortcut->modifiers, DiduzUI::KeyModifier::option);
    EXPECT_EQ(tools[1].id, "automation.activity");
    EXPECT_FALSE(tools[1].shortcut);
}

TEST_F(Window, TheActionsShowTheStudioAndToggleTheActivityPane) {
    AutomationFeature::registerFeature(workspace, {});
    const auto tools = workspace.actions(DiduzUI::WorkspaceAction::Group::tools);
    tools[0].perform(*session);
    tools[0].perform(*session);  // already shown: it stays
    EXPECT_EQ(session->studioPane.get(), std::optional<std::string>("automation"));
    session->bottomPane.set(std::string("other"));
    tools[1].perform(*session);  // replaces another bottom pane
    EXPECT_EQ(session->bottomPane.get(), std::optional<std::string>("automation-activity"));
    tools[1].perform(*session);
    EXPECT_EQ(session->bottomPane.get(), std::nullopt);
}

struct Marker : DiduzUI::PaneView {
    explicit Marker(std::string name) : name(std::move(name)) {}
    std::string name;
};

TEST_F(Window, SectionViewsComeFromTheFactoryRegisteredForTheSection) {
    StudioSectionViews views;
    auto model = std::make_shared<StudioModel>(session);
    EXPECT_EQ(views.make(StudioSection::workflows, model, *session), nullptr);
    std::shared_ptr<StudioModel> seen;
    views.set(StudioSection::workflows, [&](const std::shared_ptr<StudioModel>& studio, DiduzUI::WorkbookSession&) {
        seen = studio;
        return std::make_unique<Marker>("first");
    });
    views.set(StudioSection::workflows, [](const std::shared_ptr<StudioModel>&, DiduzUI::WorkbookSession&) {
        return std::make_unique<Marker>("second");  // a later registration replaces the first
    });
    auto made = views.make(StudioSection::workflows, model, *session);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dynamic_cast<Marker&>(*made).name, "second");
    EXPECT_EQ(views.make(StudioSection::console, model, *session), nullptr);
    views.set(StudioSection::workflows, nullptr);
    EXPECT_FALSE(views.has(StudioSection::workflows));
}

ActivityItem command(std::int64_t id, CommandActor actor, std::optional<std::string> workbook, bool failed = false) {
    DiduzHost::CommandEvent e;
    e.actor = std::move(actor);
    e.command = "range.write";
    e.summary = "Wrote A1";
    if (workbook) e.workbook = DiduzCommands::WorkbookID{*workbook};
    e.revisionBefore = 3;
    e.revisionAfter = 4;
    e.outcome = failed ? DiduzHost::CommandEvent::Outcome::failed : DiduzHost::CommandEvent::Outcome::succeeded;
    e.errorCode = failed ? std::optional<std::string>("invalid_input") : std::nullopt;
    e.mode = DiduzCommands::ExecutionMode::commit;
    return ActivityItem{id, {}, ActivityItem::Command{e}};
}

ActivityItem change(std::int64_t id, std::string workbook, std::string client, std::string request) {
    DiduzCommands::ChangeRecord r;
    r.actor = CommandActor::api("tok_1");
    r.command = "range.write";
    r.requestID = std::move(request);
    r.revisionBefore = 7;
    r.revisionAfter = 7;
    r.summary = "Wrote B2";
    return ActivityItem{id, {}, ActivityItem::APIChange{r, DiduzCommands::WorkbookID{std::move(workbook)}, std::move(client)}};
}

ActivityItem request(std::int64_t id, std::string requestID) {
    AutomationHTTP::AuditEntry e;
    e.requestID = std::move(requestID);
    e.method = "POST";
    e.status = 200;
    return ActivityItem{id, {}, ActivityItem::Request{e}};
}

TEST(ChangeLines, AuthorsAreNamedByKindClientAndId) {
    using K = CommandActor::Kind;
    const struct {
        CommandActor actor;
        std::optional<std::string> client;
        std::string name;
    } cases[] = {
        {CommandActor::api("tok"), std::string("Build bot"), "API \xC2\xB7 Build bot"},
        {CommandActor::api("tok"), std::nullopt, "API"},
        {CommandActor::agent("planner"), std::nullopt, "Agent \xC2\xB7 planner"},
        {CommandActor::make(K::agent), std::nullopt, "Agent"},
        {CommandActor::workflow("nightly"), std::nullopt, "Workflow \xC2\xB7 nightly"},
        {CommandActor::make(K::cli, "console"), std::string("ignored"), "Console"},
        {CommandActor::make(K::ui, "x", std::string("Someone")), std::nullopt, "Interface"},
    };
    for (const auto& c : cases) EXPECT_EQ(ActorNames::name(c.actor, c.client), c.name) << c.name;
}

TEST(ChangeLines, FeedGivesOneLinePerCommandAndChangeAndTheWindowSeesItsOwnNewestFirst) {
    const std::vector<ActivityItem> feed = {
        command(1, CommandActor::ui(), "wb-a"),
        request(2, "req-1"),
        change(3, "wb-a", "Build bot", "req-1"),
        command(4, CommandActor::cli(), "wb-b", true),
        change(5, "wb-a", "", "req-1"),
        command(6, CommandActor::cli(), std::nullopt),
        request(7, "req-2"),
    };
    const auto all = ChangeLine::lines(feed);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[1].actorName, "API \xC2\xB7 Build bot");
    EXPECT_EQ(all[2].failed, true);
    EXPECT_EQ(all[2].errorCode, std::optional<std::string>("invalid_input"));
    EXPECT_EQ(all[3].actorName, "API");  // no client name
    EXPECT_EQ(revisionText(all[0]), "r3 \xE2\x86\x92 r4");
    EXPECT_EQ(revisionText(all[1]), "r7");
    ChangeLine none;
    EXPECT_EQ(revisionText(none), "\xE2\x80\x94");

    const auto a = workbookActivity(feed, DiduzCommands::WorkbookID{"wb-a"});
    std::vector<std::int64_t> ids;
    for (const auto& l : a.lines) ids.push_back(l.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 3, 1}));
    ASSERT_EQ(a.requests.size(), 2u);
    EXPECT_EQ(a.requests[0].requestID, "req-2");  // newest first, whatever workbook
    EXPECT_EQ(a.changingRequests, 1u);
    // A window whose workbook is not registered sees the commands bound to no workbook.
    const auto unregistered = workbookActivity(feed, std::nullopt, 1);
    ASSERT_EQ(unregistered.lines.size(), 1u);
    EXPECT_EQ(unregistered.lines[0].id, 6);
    EXPECT_EQ(unregistered.requests.size(), 1u);
}

}  // namespace
