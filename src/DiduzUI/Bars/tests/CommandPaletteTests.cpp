/*
 * Checks the command palette's model: which items it builds, how a query ranks them and what
 * running one does to the session. A test sets up a PaletteFixture, registers workspace actions or
 * fills the host's menuCommands, then calls load, which builds the item list from these and the
 * session. Setting the query turns that list into scored results with the selection at 0, and
 * runSelection or an item's own run acts on the session. Actions and menu commands have to be in
 * place before load, and a moved sheet needs another load before the items show it.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Bars/CommandPaletteModel.hpp"
#include "DiduzUI/Session/Workspace.hpp"

using namespace DiduzUI;
using namespace DiduzCore;

namespace {

// The services keep plain pointers to main and workspace, so both are declared before the session
// and are destroyed after it.
struct PaletteFixture {
    Platform::MainQueue main;
    Workspace workspace;
    std::shared_ptr<WorkbookSession> session;
    // Running an inspector item writes lastInspectorPane back into this object, so it is declared
    // before the model and outlives it.
    PaletteHost host;
    CommandPaletteModel model;
    explicit PaletteFixture(std::vector<std::string> sheets = {"One"}) {
        SessionServices services;
        services.mainQueue = &main;
        services.workspace = &workspace;
        session = WorkbookSession::create(std::make_shared<Workbook>(sheets), true, "en_US", services);
    }
    // Copies the ids in result order, so a list taken before a command runs can still be compared
    // afterwards.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& r : model.results()) out.push_back(r.item.id);
        return out;
    }
};

// The key is "k" for each action, so the shortcut texts of two actions differ only by their
// modifiers.
WorkspaceAction action(std::string id, std::string title, WorkspaceAction::Group g, std::uint32_t mods = 0) {
    WorkspaceAction a;
    a.id = std::move(id);
    a.title = std::move(title);
    a.group = g;
    a.shortcut = WorkspaceAction::Shortcut{"k", mods};
    return a;
}

TEST(CommandPalette, EmptyQueryListsEverythingInBuildOrder) {
    PaletteFixture f;
    // The tool is registered before the chart, yet the chart is expected first: build order does
    // not follow the order of registration.
    f.workspace.registerAction(action("t.one", "Tool", WorkspaceAction::Group::tools, KeyModifier::shift));
    f.workspace.registerAction(action("i.one", "Chart", WorkspaceAction::Group::insert,
                                      KeyModifier::control | KeyModifier::option));
    f.model.load(*f.session, f.host);
    const auto ids = f.ids();
    // Stops the test here when the list is too short, since the lines below index into it.
    ASSERT_GE(ids.size(), 4u);
    EXPECT_EQ(ids[0], "action.i.one");
    EXPECT_EQ(ids[1], "action.t.one");
    // The text shows one sign more than the modifiers passed in: control and option give three
    // signs before the K, and shift alone gives two.
    EXPECT_EQ(f.model.results()[0].item.shortcut, "\xE2\x8C\x83\xE2\x8C\xA5\xE2\x8C\x98K");
    EXPECT_EQ(f.model.results()[1].item.shortcut, "\xE2\x87\xA7\xE2\x8C\x98K");
    EXPECT_EQ(f.model.selection.get(), 0);
    // One visible sheet, nothing to undo, no studio pane, no bottom panes: those items are missing.
    for (const auto& id : ids) {
        // rfind with position 0 tests for a prefix. The items that go to or move a sheet share
        // "diduz." with the command that adds one, which is offered even for a single sheet and is
        // therefore let through.
        EXPECT_NE(id.rfind("diduz.", 0) == 0 && id != "diduz.add", true) << id;
        EXPECT_NE(id, "edit.undo");
        EXPECT_NE(id, "view.diduz");
        EXPECT_NE(id, "view.bottom");
    }
}

TEST(CommandPalette, RankingCategoryMatchesAndSelection) {
    PaletteFixture f({"One", "Two", "Hidden"});
    // Hidden before load, so that the items are built for a workbook with two visible sheets.
    f.session->workbook().sheets[2]->meta().isHidden = true;
    f.model.load(*f.session, f.host);
    f.model.query.set("zoom in");
    ASSERT_FALSE(f.model.results().empty());
    EXPECT_EQ(f.model.results()[0].item.id, "view.zoomIn");
    f.model.query.set("sheets");  // the category of the sheet items
    bool sawGoTo = false;
    // A title such as "Go to sheet One" has no second s after "sheet", so the query can match
    // these items by category alone. Positions point into the title, which is why they have to be
    // empty. The flag keeps the loop from passing when no such item turns up.
    for (const auto& r : f.model.results())
        if (r.item.id.rfind("diduz.", 0) == 0 && r.item.id != "diduz.add") {
            sawGoTo = true;
            EXPECT_TRUE(r.match.positions.empty());
        }
    EXPECT_TRUE(sawGoTo);
    f.model.query.set("two");
    ASSERT_FALSE(f.model.results().empty());
    EXPECT_EQ(f.model.results()[0].item.title, "Go to sheet Two");
    // Runs the result at the selection, which the new query has put at 0, so the session goes to
    // the second sheet, index 1.
    EXPECT_TRUE(f.model.runSelection(*f.session));
    EXPECT_EQ(f.session->sheetIndex(), 1);
    f.model.query.set("");
    // The selection wraps at both ends: one up from 0 lands on the last result, and one down from
    // there returns to 0.
    f.model.move(-1);
    EXPECT_EQ(f.model.selection.get(), static_cast<std::int64_t>(f.model.results().size()) - 1);
    f.model.move(1);
    EXPECT_EQ(f.model.selection.get(), 0);
    f.model.query.set("qqqqqq");
    EXPECT_TRUE(f.model.results().empty());
    // With no results there is nothing to wrap around; the move must do no harm, and running the
    // selection reports false.
    f.model.move(1);
    EXPECT_FALSE(f.model.runSelection(*f.session));
}

// The results come highest score first and equal scores in build order, each with the score and the
// positions of its title's match: the matcher's worked examples, each candidate a command's title among
// them all. Then a title and a category that match the query alike: the category match ranks 40 lower.
TEST(CommandPalette, ResultsAreSortedByScoreThenBuildOrder) {
    struct Example {
        const char* query;
        const char* title;
        std::int64_t score;
        std::vector<std::int64_t> positions;
    };
    // Some rows settle which of several matches wins. "t" in "Data table" lands on 5, the start of
    // a word, and not on the earlier t at 2. The last two rows show that case and accents are
    // ignored: a plain e finds the accented one.
    const Example examples[] = {
        {"zoom", "Zoom In", 101, {0, 1, 2, 3}},
        {"zi", "Zoom In", 51, {0, 5}},
        {"in", "Zoom In", 40, {5, 6}},
        {"fr", "Find and replace", 48, {0, 9}},
        {"re", "Find and replace", 33, {9, 10}},
        {"t", "Data table", 15, {5}},
        {"ta", "data t", 31, {2, 3}},
        {"ab", "xaxb", 18, {1, 3}},
        {"e", "Caf\xC3\xA9", 6, {3}},
        {"cafe", "CAF\xC3\x89", 101, {0, 1, 2, 3}},
    };
    // The category "Q" given to the example rows shares no letter with the queries below, so their
    // scores come from the title alone.
    auto item = [](std::string id, std::string title, std::string category) {
        PaletteItem p;
        p.id = "menu." + std::move(id);
        p.title = std::move(title);
        p.category = std::move(category);
        return p;
    };
    PaletteFixture f;
    f.host.menuCommands = [&] {
        std::vector<PaletteItem> out;
        // The row's offset in the array becomes its id, "menu.0" for the first. Titles would not
        // do, as three rows are called "Zoom In". The subtraction needs e to be a reference into
        // the array, not a copy.
        for (const auto& e : examples) out.push_back(item(std::to_string(&e - examples), e.title, "Q"));
        out.push_back(item("abc", "xabxc", "Q"));
        out.push_back(item("frequency", "Frequency Histogram", "Analyze"));
        out.push_back(item("template", "New from Template\xE2\x80\xA6", "File"));
        out.push_back(item("freeze", "Freeze Panes at Selection", "View"));
        out.push_back(item("front", "Bring All to Front", "Window"));
        return out;
    };
    f.model.load(*f.session, f.host);
    // Gives an item's place in build order, which decides between equal scores; an id that is not
    // found gives the size of the list.
    auto index = [&](const std::string& id) {
        const auto& all = f.model.items();
        return std::find_if(all.begin(), all.end(), [&](const PaletteItem& p) { return p.id == id; }) - all.begin();
    };
    for (const auto& e : examples) {
        f.model.query.set(e.query);
        const auto& results = f.model.results();
        ASSERT_FALSE(results.empty()) << e.query;
        for (std::size_t i = 1; i < results.size(); ++i) {
            const auto& a = results[i - 1];
            const auto& b = results[i];
            // Comparing neighbours is enough to prove the whole order. The index comparison is
            // strict, so one item listed twice with the same score fails too.
            EXPECT_TRUE(a.match.score > b.match.score ||
                        (a.match.score == b.match.score && index(a.item.id) < index(b.item.id)))
                << e.query << ": " << a.item.title << " (" << a.match.score << ") before " << b.item.title << " ("
                << b.match.score << ")";
        }
        const std::string id = "menu." + std::to_string(&e - examples);
        const auto it = std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.item.id == id; });
        // Has to stop the test, because the iterator is dereferenced on the next line.
        ASSERT_NE(it, results.end()) << e.query << " in " << e.title;
        EXPECT_EQ(it->match.score, e.score) << e.query << " in " << e.title;
        EXPECT_EQ(it->match.positions, e.positions) << e.query << " in " << e.title;
        EXPECT_EQ(f.model.selection.get(), 0) << e.query;
    }
    // Three characters, two of them scattered: no match.
    f.model.query.set("abc");
    // In "xabxc" the c stands apart from "ab". The two-letter query "ab" above does match across a
    // gap, in "xaxb" with 18 points, so it is the third letter that makes the difference.
    for (const auto& r : f.model.results()) EXPECT_NE(r.item.id, "menu.abc");
    // Commands of a window: their scores 50, 48, 38 and 29.
    f.model.query.set("fr");
    // Keeps just the four window commands: the palette's own items lack the "menu." prefix, and
    // the example rows, of which "Find and replace" matches "fr" too, have category "Q". The
    // template command is built before the freeze command but scores 38 against 48, so it comes
    // after it.
    std::vector<std::string> mine;
    for (const auto& r : f.model.results())
        if (r.item.id.starts_with("menu.") && r.item.category != "Q") mine.push_back(r.item.id);
    EXPECT_EQ(mine, (std::vector<std::string>{"menu.frequency", "menu.freeze", "menu.template", "menu.front"}));

    // A title and a category matching alike: the title ranks 40 points higher, whatever the build order.
    PaletteFixture g;
    g.host.menuCommands = [&] {
        // The category match is listed first, so build order alone would give the wrong winner.
        return std::vector<PaletteItem>{item("bycategory", "Qqq", "Zoom In"), item("bytitle", "Zoom In", "Qqq")};
    };
    g.model.load(*g.session, g.host);
    g.model.query.set("zi");
    std::vector<std::pair<std::string, std::int64_t>> ranked;
    for (const auto& r : g.model.results())
        if (r.item.id.starts_with("menu.")) ranked.emplace_back(r.item.id, r.match.score);
    // "zi" earns 51 in "Zoom In", as in the examples above; found in the category instead, the
    // same match is worth 51 - 40 = 11.
    EXPECT_EQ(ranked,
              (std::vector<std::pair<std::string, std::int64_t>>{{"menu.bytitle", 51}, {"menu.bycategory", 11}}));
}

TEST(CommandPalette, ItemsRunAgainstTheSession) {
    PaletteFixture f;
    double zoom = 0;
    f.host.setZoom = [&](double z) { zoom = z; };
    f.model.load(*f.session, f.host);
    // Runs an item straight from the full list, past query and selection. The comma expression
    // runs it and then yields true, while an unknown id gives false and stops the test at its
    // ASSERT_TRUE.
    auto runId = [&](const std::string& id) {
        for (const auto& item : f.model.items())
            if (item.id == id) return item.run(*f.session), true;
        return false;
    };
    ASSERT_TRUE(runId("view.zoomIn"));
    EXPECT_DOUBLE_EQ(zoom, 1.1);
    ASSERT_TRUE(runId("inspector.functions"));
    // Opening a pane is recorded twice, in the session and as the host's last pane. The next
    // command finds the pane open and closes it, which leaves the session without one.
    EXPECT_EQ(f.session->inspectorPane.get(), std::optional<std::string>("functions"));
    EXPECT_EQ(f.host.lastInspectorPane, "functions");
    ASSERT_TRUE(runId("view.inspector"));
    EXPECT_EQ(f.session->inspectorPane.get(), std::nullopt);
    ASSERT_TRUE(runId("diduz.add"));
    EXPECT_EQ(f.session->workbook().sheets.size(), 2u);
}

}  // namespace

namespace {

// The menu bar's items join the palette under their menu path, and are found by the menu's words with
// the title and by the words users search for; one the palette lists already is not listed twice.
TEST(CommandPalette, MenuItemsAreFoundByMenuTitleAndCommonWords) {
    PaletteFixture f;
    f.workspace.registerAction(action("t.one", "Tool", WorkspaceAction::Group::tools));
    auto item = [](std::string id, std::string title, std::string category, std::string keywords = {}) {
        PaletteItem p;
        p.id = "menu." + std::move(id);
        p.title = std::move(title);
        p.category = std::move(category);
        p.shortcut = "Ctrl+B";
        p.keywords = std::move(keywords);
        return p;
    };
    f.host.menuCommands = [&] {
        return std::vector<PaletteItem>{
            item("insert.rows", "Rows", "Insert", "insert row add row"),
            item("format.bold", "Bold", "Format", "bold strong"),
            item("format.deleteRows", "Delete", "Format \xE2\x96\xB8 Rows", "delete row remove row"),
            item("view.zoomIn", "Zoom In", "View"),                       // the palette's own
            item("edit.find", "Find and Replace\xE2\x80\xA6", "Edit"),    // the same, case and "…" aside
            item("workspace.perform:t.one", "Tool", "Tools"),             // a registered action
        };
    };
    f.model.load(*f.session, f.host);
    struct Case {
        const char* query;
        const char* first;
    };
    // The word "remove" stands neither in the title "Delete" nor in its menu path, so that row can
    // be found by its keywords alone. The last three queries match a menu item as well as one of
    // the palette's own, and the palette's own has to answer.
    const Case cases[] = {{"bold", "menu.format.bold"}, {"insert row", "menu.insert.rows"},
                          {"remove row", "menu.format.deleteRows"}, {"zoom in", "view.zoomIn"},
                          {"find", "edit.find"}, {"tool", "action.t.one"}};
    for (const auto& c : cases) {
        f.model.query.set(c.query);
        ASSERT_FALSE(f.ids().empty()) << c.query;
        EXPECT_EQ(f.ids().front(), c.first) << c.query;
    }
    std::size_t menuItems = 0;
    // Adds 0 or 1 per item. Of the six menu items offered, zoom in, find and the registered tool
    // are dropped as duplicates, which leaves three.
    for (const auto& i : f.model.items()) menuItems += i.id.starts_with("menu.");
    EXPECT_EQ(menuItems, 3u);
    f.model.query.set("bold");
    EXPECT_EQ(f.model.results().front().item.shortcut, "Ctrl+B");
}

// Commands are found by their menu's words and their keywords too, and a destructive command is never
// the first answer to words it does not contain: the command Return runs for each query.
TEST(CommandPalette, MenuWordsFindCommandsAndDestructiveCommandsNeedTheirWords) {
    PaletteFixture f({"One", "Two", "Three"});
    // The middle one of three sheets can move both ways, so both move commands are on offer for
    // the queries below.
    f.session->activateSheet(1);
    f.workspace.registerAction(action("python.table", "Insert Python Table into Sheet", WorkspaceAction::Group::insert));
    f.workspace.registerAction(action("data.filter", "Filter\xE2\x80\xA6", WorkspaceAction::Group::data));
    auto item = [](std::string id, std::string title, std::string category, std::string keywords = {}) {
        PaletteItem p;
        p.id = "menu." + std::move(id);
        p.title = std::move(title);
        p.category = std::move(category);
        p.keywords = std::move(keywords);
        return p;
    };
    f.host.menuCommands = [&] {
        // Two of these commands are titled just "Delete". Their menu path and keywords tell them
        // apart: "delete sheet" has to reach the one for sheets, and "delete" alone the one of the
        // Edit menu.
        return std::vector<PaletteItem>{
            item("insert.diduz", "Sheet", "Insert", "insert sheet add sheet new sheet"),
            item("file.exportXLSX", "Excel Workbook (.xlsx)\xE2\x80\xA6", "File \xE2\x96\xB8 Export To", "export xlsx excel"),
            item("file.exportCSV", "CSV \xE2\x80\x94 Active Sheet\xE2\x80\xA6", "File \xE2\x96\xB8 Export To", "export csv comma"),
            item("edit.delete", "Delete", "Edit", "delete clear contents erase"),
            item("diduz.delete", "Delete", "Format \xE2\x96\xB8 Sheet", "delete sheet remove sheet"),
            item("diduz.rename", "Rename\xE2\x80\xA6", "Format \xE2\x96\xB8 Sheet", "rename sheet"),
        };
    };
    f.model.load(*f.session, f.host);
    struct Case {
        const char* query;
        const char* first;  // empty: nothing offered
    };
    const Case cases[] = {
        // A title match scores above the menu's words with the title (Insert ▸ Sheet comes next).
        {"insert sheet", "action.python.table"},
        {"insert python", "action.python.table"},
        {"move sheet", "diduz.moveLeft"},
        {"move right", "diduz.moveRight"},
        {"sheet move", "diduz.moveLeft"},
        {"filter", "action.data.filter"},
        {"delete sheet", "menu.diduz.delete"},
        {"remove sheet", "menu.diduz.delete"},
        {"delete", "menu.edit.delete"},
        {"rename", "menu.diduz.rename"},
        {"del sht", ""},  // only a fuzzy hit on Delete: not offered
    };
    for (const auto& c : cases) {
        f.model.query.set(c.query);
        if (*c.first == '\0') {
            // The message is evaluated only when the check fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(f.ids().empty()) << c.query << " offers " << f.ids().front();
            continue;
        }
        ASSERT_FALSE(f.ids().empty()) << c.query;
        EXPECT_EQ(f.ids().front(), c.first) << c.query;
    }
    f.model.query.set("insert sheet");
    ASSERT_GE(f.ids().size(), 2u);
    EXPECT_EQ(f.ids()[1], "menu.insert.diduz");
    // "move sheet" never offers a Delete before the moves; Return moves the active sheet.
    f.model.query.set("move sheet");
    const auto ids = f.ids();
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[1], "diduz.moveRight");
    // Runs the first result, the move to the left: "Two" goes from index 1 to 0, and the active
    // index goes with it.
    EXPECT_TRUE(f.model.runSelection(*f.session));
    EXPECT_EQ(f.session->workbook().sheets[0]->name(), "Two");
    EXPECT_EQ(f.session->sheetIndex(), 0);
    // The first sheet has no Move Left, the last no Move Right.
    f.model.load(*f.session, f.host);
    f.model.query.set("move left");
    // The words may still match some other command, so an empty list and a different first answer
    // both pass; emptiness is tested first to keep front() valid.
    EXPECT_TRUE(f.ids().empty() || f.ids().front() != "diduz.moveLeft");
}

}  // namespace
