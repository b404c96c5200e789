// The automation feature's registry entries, the registry of section views that other modules fill,
// and the change lines drawn from the activity feed.

#include <gtest/gtest.h>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAutomation/Activity/ChangeLines.hpp"
#include "FeatureAutomation/Activity/LogsModel.hpp"
#include "FeatureAutomation/AutomationFeature.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"
#include "FeatureAutomation/Studio/StudioSectionViews.hpp"
#include "FeatureAutomation/Tokens/TokenTexts.hpp"
#include "Platform/Dispatch/MainQueue.hpp"

namespace {

using namespace FeatureAutomation;
using DiduzAPIHost::ActivityItem;
using DiduzCommands::CommandActor;

// Sets up a window without any display: a queue, a workspace and a session over a one-sheet
// workbook. The first tests register the feature in the workspace, then perform its actions on the
// session and read the pane properties they change. The session takes the addresses of the queue
// and the workspace, so those two must stay declared before it. The remaining tests need no
// window: three helpers build activity items, which are passed as a feed to the change lines and
// the logs, and tables of cases check port and token texts.
struct Window : ::testing::Test {
    Platform::MainQueue main;
    DiduzUI::Workspace workspace;
    std::shared_ptr<DiduzUI::WorkbookSession> session = [this] {
        DiduzUI::SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        return DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Sheet1"}),
                                                true, "en_US", services);
    }();
};

TEST_F(Window, RegistersTwoPanesAndFourActionsOnceEvenWhenCalledTwice) {
    AutomationFeature::registerFeature(workspace, {});
    // The second call must replace or skip what the first one added; otherwise the sizes below
    // would double.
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
    // A fatal check, because the lines after it index into the list. The order is also relied on
    // by the next test, which picks its actions by position.
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_EQ(tools[2].id, "automation.console");
    EXPECT_EQ(tools[3].id, "automation.scripts");
    EXPECT_EQ(tools[0].id, "automation.studio");
    ASSERT_TRUE(tools[0].shortcut);
    EXPECT_EQ(tools[0].shortcut->key, "u");
    EXPECT_EQ(tools[0].shortcut->modifiers, DiduzUI::KeyModifier::option);
    EXPECT_EQ(tools[1].id, "automation.activity");
    EXPECT_FALSE(tools[1].shortcut);
}

TEST_F(Window, TheActionsShowTheStudioAndToggleTheActivityPane) {
    AutomationFeature::registerFeature(workspace, {});
    const auto tools = workspace.actions(DiduzUI::WorkspaceAction::Group::tools);
    // This action shows the studio and never hides it, so two presses leave the pane open, while
    // the activity action below toggles.
    tools[0].perform(*session);
    tools[0].perform(*session);  // already shown: it stays
    EXPECT_EQ(session->studioPane.get(), std::optional<std::string>("automation"));
    session->bottomPane.set(std::string("other"));
    tools[1].perform(*session);  // replaces another bottom pane
    EXPECT_EQ(session->bottomPane.get(), std::optional<std::string>("automation-activity"));
    // The pane is now the activity pane itself, so this press closes it and leaves the bottom
    // empty.
    tools[1].perform(*session);
    EXPECT_EQ(session->bottomPane.get(), std::nullopt);
    // The console and scripts actions open the studio at their section.
    session->studioPane.set(std::nullopt);
    tools[2].perform(*session);
    EXPECT_EQ(session->studioPane.get(), std::optional<std::string>("automation"));
    // The store hands back the model belonging to this session, so the section set by the action
    // can be read here. Were a new model made per call, the change would be lost before the studio
    // is drawn.
    EXPECT_EQ(StudioStore::shared().model(session)->section.get(), StudioSection::console);
    tools[3].perform(*session);
    EXPECT_EQ(StudioStore::shared().model(session)->section.get(), StudioSection::scripts);
}

// A minimal view that carries a name, so a test can tell which factory built it.
struct Marker : DiduzUI::PaneView {
    explicit Marker(std::string name) : name(std::move(name)) {}
    std::string name;
};

TEST_F(Window, SectionViewsComeFromTheFactoryRegisteredForTheSection) {
    StudioSectionViews views;
    auto model = std::make_shared<StudioModel>(session);
    // A section nobody has registered gives null instead of throwing, so callers have to handle a
    // missing view.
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
    // Casting to a reference throws if the view is of another type, so a wrong view fails the test
    // rather than being read as a Marker.
    EXPECT_EQ(dynamic_cast<Marker&>(*made).name, "second");
    EXPECT_EQ(views.make(StudioSection::console, model, *session), nullptr);
    // Setting a null factory removes the entry, so has() reports false instead of finding an empty
    // function that could not be called.
    views.set(StudioSection::workflows, nullptr);
    EXPECT_FALSE(views.has(StudioSection::workflows));
}

// Builds a command event that moves the workbook from revision 3 to 4. Outcome and error code are
// set from the same flag, so a failed command has a code and a successful one has none. Without a
// workbook the event is bound to no window.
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
    // The item's second member is left empty in all three helpers, so the newest-first order
    // checked below cannot come from it.
    return ActivityItem{id, {}, ActivityItem::Command{e}};
}

// Builds a change made through the API. Both revisions are 7, which exercises the short revision
// text. The client name travels beside the record because the actor holds just the token id.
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

// Builds an audit entry for one HTTP call. No workbook is set on it, which is why requests cannot
// be narrowed to a window in the tests below. Changes are linked to it by the request id.
ActivityItem request(std::int64_t id, std::string requestID, std::int64_t status = 200, std::optional<std::string> token = {},
                     std::optional<std::string> route = {}) {
    AutomationHTTP::AuditEntry e;
    e.requestID = std::move(requestID);
    e.method = "POST";
    e.status = status;
    e.tokenID = std::move(token);
    e.route = std::move(route);
    return ActivityItem{id, {}, ActivityItem::Request{e}};
}

TEST(ChangeLines, AuthorsAreNamedByKindClientAndId) {
    using K = CommandActor::Kind;
    // The client name counts for API actors and is ignored for the console. Agents and workflows
    // show their id when they have one. Interface actors get a fixed name whatever their id and
    // label. D-Bus callers show the program path, not the connection name such as ":1.42", which
    // says nothing to a reader.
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
        {CommandActor::make(K::applescript, ":1.42", std::string("/usr/bin/gdbus")), std::nullopt, "D-Bus \xC2\xB7 /usr/bin/gdbus"},
        {CommandActor::make(K::shortcuts, ":1.43", std::string("/usr/bin/python3")), std::nullopt,
         "D-Bus action \xC2\xB7 /usr/bin/python3"},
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
    // Seven items give five lines, because the two requests produce none. The feed's order is kept
    // here, so all[2] is the failed command with id 4; reversing is left to workbookActivity.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[1].actorName, "API \xC2\xB7 Build bot");
    EXPECT_EQ(all[2].failed, true);
    EXPECT_EQ(all[2].errorCode, std::optional<std::string>("invalid_input"));
    EXPECT_EQ(all[3].actorName, "API");  // no client name
    // Two different revisions are shown as a step from one to the other. Equal ones are shown
    // once, and a line with no revisions gets a placeholder instead of an empty cell.
    EXPECT_EQ(revisionText(all[0]), "r3 \xE2\x86\x92 r4");
    EXPECT_EQ(revisionText(all[1]), "r7");
    ChangeLine none;
    EXPECT_EQ(revisionText(none), "\xE2\x80\x94");

    const auto a = workbookActivity(feed, DiduzCommands::WorkbookID{"wb-a"});
    std::vector<std::int64_t> ids;
    for (const auto& l : a.lines) ids.push_back(l.id);
    // Item 4 belongs to another workbook and item 6 to none, so neither appears in this window.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 3, 1}));
    ASSERT_EQ(a.requests.size(), 2u);
    EXPECT_EQ(a.requests[0].requestID, "req-2");  // newest first, whatever workbook
    // Changes 3 and 5 both came from req-1, so that request counts once; req-2 changed nothing and
    // is not counted.
    EXPECT_EQ(a.changingRequests, 1u);
    // A window whose workbook is not registered sees the commands bound to no workbook.
    const auto unregistered = workbookActivity(feed, std::nullopt, 1);
    ASSERT_EQ(unregistered.lines.size(), 1u);
    EXPECT_EQ(unregistered.lines[0].id, 6);
    // The limit of 1 applies to requests as well as lines: the feed holds two requests and one is
    // returned.
    EXPECT_EQ(unregistered.requests.size(), 1u);
}

TEST(Logs, FiltersNarrowEachLogOverItsOwnFields) {
    const std::vector<ActivityItem> feed = {
        request(1, "req-a", 200, "tok_1", "/v1/workbooks/{id}/ranges/{address}"),
        request(2, "req-b", 404, "tok_2", "/v1/workbooks/{id}"),
        request(3, "req-c", 503),
        request(4, "req-d", 399, "tok_1"),
        command(5, CommandActor::ui(), "wb-a"),
        command(6, CommandActor::cli(), "wb-b", true),
        change(7, "wb-a", "Build bot", "req-a"),
    };
    // Drops the "req-" prefix and joins the rest, so a result reads as one short string whose
    // letters also show the order.
    auto ids = [](const std::vector<AutomationHTTP::AuditEntry>& entries) {
        std::string out;
        for (const auto& e : entries) out += e.requestID.substr(4);
        return out;
    };
    LogsModel logs;
    EXPECT_EQ(ids(logs.requests(feed)), "dcba");
    // Status 399 still counts as success, so the groups split at 400 and 500. The client filter
    // compares token ids. Search looks in the route, the request id without regard to case, and
    // the status, where "40" does not find 404.
    const struct {
        LogsModel::StatusFilter status;
        std::string client, search, expected;
    } cases[] = {
        {LogsModel::StatusFilter::success, "", "", "da"},
        {LogsModel::StatusFilter::clientError, "", "", "b"},
        {LogsModel::StatusFilter::serverError, "", "", "c"},
        {LogsModel::StatusFilter::all, "tok_1", "", "da"},
        {LogsModel::StatusFilter::all, "", "ranges", "a"},
        {LogsModel::StatusFilter::all, "", "404", "b"},
        {LogsModel::StatusFilter::all, "", "40", ""},  // a status must equal the text
        {LogsModel::StatusFilter::all, "", "REQ-C", "c"},
    };
    for (const auto& c : cases) {
        // All three filters are set for every row, so nothing is carried over from the row before.
        logs.status.set(c.status);
        logs.client.set(c.client);
        logs.search.set(c.search);
        EXPECT_EQ(ids(logs.requests(feed)), c.expected) << c.client << " " << c.search;
    }
    // A fresh model, because the search text left over from the last row above would narrow the
    // changes too.
    LogsModel changes;
    // The feed's four requests do not count here; two commands and one API change remain.
    EXPECT_EQ(changes.changes(feed, std::nullopt).size(), 3u);
    changes.thisWorkbookOnly.set(true);
    // With the filter on, the workbook argument matters: items 5 and 7 are in wb-a, while 6 is in
    // wb-b.
    EXPECT_EQ(changes.changes(feed, DiduzCommands::WorkbookID{"wb-a"}).size(), 2u);
    changes.thisWorkbookOnly.set(false);
    changes.failuresOnly.set(true);
    ASSERT_EQ(changes.changes(feed, std::nullopt).size(), 1u);
    EXPECT_EQ(changes.changes(feed, std::nullopt)[0].id, 6);
    changes.failuresOnly.set(false);
    changes.actor.set("api");
    // Matches the client name "Build bot" without regard to case; neither the summary nor the
    // command of that change contains the word.
    changes.search.set("build");
    ASSERT_EQ(changes.changes(feed, std::nullopt).size(), 1u);
    EXPECT_EQ(changes.changes(feed, std::nullopt)[0].id, 7);
}

TEST(APISettings, PortTextIsADecimalPortAndNothingElse) {
    // Reading and accepting are separate steps. 1023 is read as a number but refused, since
    // accepted ports start at 1024. 65536 does not fit in 16 bits and is not read at all. One
    // leading plus is allowed, while blanks, separators, a minus sign and zero padding are not.
    const struct {
        std::string text;
        std::optional<std::uint16_t> port;
        bool accepted;
    } cases[] = {
        {"47821", 47821, true}, {"+8080", 8080, true}, {"1024", 1024, true},  {"65535", 65535, true},
        {"1023", 1023, false},  {"70000", {}, false},  {"65536", {}, false},  {" 8080", {}, false},
        {"8080 ", {}, false},   {"8,080", {}, false},  {"+", {}, false},      {"", {}, false},
        {"++80", {}, false},    {"-8080", {}, false},  {"008080", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readPort(c.text), c.port) << "\"" << c.text << "\"";
        EXPECT_EQ(isAcceptedPort(c.text), c.accepted) << "\"" << c.text << "\"";
    }
}

TEST(TokenTexts, FailuresReadAsSentencesAndExpiriesAreFixedLifetimes) {
    using E = AutomationHTTP::TokenError;
    EXPECT_EQ(tokenErrorText(AutomationHTTP::TokenErrorException(E::noScopes)), "Choose at least one permission.");
    EXPECT_EQ(tokenErrorText(AutomationHTTP::TokenErrorException(E::notFound)), "This token no longer exists.");
    // An exception that is not a token error passes its own message through, so the cause still
    // reaches the user.
    EXPECT_EQ(tokenErrorText(std::runtime_error("disk full")), "disk full");
    const AutomationHTTP::Timestamp now{std::chrono::milliseconds(1'000'000)};
    const AutomationHTTP::Timestamp custom{std::chrono::milliseconds(5)};
    EXPECT_EQ(expiryDate(TokenExpiry::Choice::never, custom, now), std::nullopt);
    // A week is counted from the given time as 7 × 86,400 = 604,800 seconds, and the custom date
    // is ignored unless that choice is made.
    EXPECT_EQ(expiryDate(TokenExpiry::Choice::week, custom, now), now + std::chrono::seconds(604'800));
    // A custom date is returned as given, even though 5 ms lies before the current time of
    // 1,000,000 ms; this function does not compare the two.
    EXPECT_EQ(expiryDate(TokenExpiry::Choice::custom, custom, now), custom);
}

}  // namespace
