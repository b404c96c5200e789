// The application's models without a display: settings, launch options, the menu bar, the
// compatibility report, page setup and the start-up order.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzEngine/Bootstrap.hpp"
#include "DiduzHost/CommandCenter.hpp"
#include "DiduzHost/tests/OnWorker.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/AppController.hpp"
#include "Shell/AppSettings.hpp"
#include "Shell/CompatibilityReport.hpp"
#include "Shell/HostSession.hpp"
#include "Shell/LaunchOptions.hpp"
#include "Shell/MainMenu.hpp"
#include "Shell/PageSetupModel.hpp"
#include "Shell/WindowFrame.hpp"
#include "TestSupport/HeldPass.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ZelkVedur;
using Json = nlohmann::json;

// Hands out a path with no file at it: the folder is made on first use and whatever an earlier
// call left under the same name is removed. The process id in the folder name keeps two runs at
// the same time apart. Ask once per file a test wants to keep, since a second call with the same
// name deletes it.
fs::path scratchFile(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("zelk-shell-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::remove(dir / name);
    return dir / name;
}

// Despite the test's name, two things are held here: a value of the wrong kind or an unknown word
// gives the default, while a zoom number out of range is pulled to the nearest bound, so 50 reads
// as 75 and 500 as 200.
TEST(AppSettings, StoredValuesOfTheWrongKindReadAsDefaults) {
    // One row is a raw JSON value put under a settings key, and a predicate on what the typed
    // getter makes of it.
    struct Case {
        const char* key;
        Json stored;
        std::function<bool(const AppSettings&)> check;
    };
    // The bounds belong to the zoom alone: a threshold of -5 comes back as -5. Kinds are not
    // converted, so `true` is no number (20000 is read) and 1 is no `true` (automation stays off).
    // Words match by exact case: "Semicolon" falls back to automatic, "semicolon" does not.
    const std::vector<Case> cases = {
        {"defaultZoom", 50, [](const AppSettings& s) { return s.defaultZoomPercent() == 75; }},
        {"defaultZoom", 500, [](const AppSettings& s) { return s.defaultZoomPercent() == 200; }},
        {"defaultZoom", "big", [](const AppSettings& s) { return s.defaultZoomPercent() == 100; }},
        {"calcThreshold", -5, [](const AppSettings& s) { return s.backgroundCalcThreshold() == -5; }},
        {"calcThreshold", true, [](const AppSettings& s) { return s.backgroundCalcThreshold() == 20000; }},
        {"separators", "Semicolon", [](const AppSettings& s) { return s.separators() == AppSettings::Separators::automatic; }},
        {"separators", "semicolon", [](const AppSettings& s) { return s.separators() == AppSettings::Separators::semicolon; }},
        {"appearance", 3, [](const AppSettings& s) { return s.appearance() == AppSettings::Appearance::system; }},
        {"showWelcome", "no", [](const AppSettings& s) { return s.showWelcomeAtLaunch(); }},
        {"systemAutomation", 1, [](const AppSettings& s) { return !s.systemAutomation(); }},
    };
    for (const auto& c : cases) {
        const fs::path file = scratchFile("settings.json");
        {
            // The inner scope ends the writing store before the next one opens the same path, so
            // the settings are read from what reached the file and not from the memory of the
            // store that wrote it.
            Platform::UserDefaults store(file);
            store.setJSON(c.key, c.stored);
        }
        Platform::UserDefaults store(file);
        AppSettings settings(store);
        EXPECT_TRUE(c.check(settings)) << c.key << " = " << c.stored.dump();
    }
}

// Five setter calls are counted against two observers: `changed`, which is for real changes, and
// `applyAppearance`, which runs on each call of the appearance setter.
TEST(AppSettings, WritesEvenUnchangedValuesButTellsOnlyOfChanges) {
    const fs::path file = scratchFile("write.json");
    Platform::UserDefaults store(file);
    AppSettings settings(store);
    EXPECT_EQ(settings.sessionLocale(), "");
    int told = 0, applied = 0;
    auto sub = settings.changed.subscribe([&] { ++told; });
    // The hook is set before the first setter call; that call changes nothing, yet it has to be
    // counted here.
    settings.applyAppearance = [&](AppSettings::Appearance) { ++applied; };
    settings.setAppearance(AppSettings::Appearance::system);  // unchanged: stored and applied, not told
    settings.setAppearance(AppSettings::Appearance::dark);
    settings.setDefaultZoomPercent(500);  // stored as given, clamped on the next read
    settings.setSeparators(AppSettings::Separators::semicolon);
    settings.setSystemAutomation(true);
    // Of the five calls, the first sets the appearance it already had and is not told, which
    // leaves dark, zoom, separators and automation: 4. Both appearance calls reach the hook: 2.
    EXPECT_EQ(told, 4);
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(store.getString("appearance"), "dark");
    // The raw store still holds 500 while the getter below gives 200. Clamping is done on reading,
    // so code that goes to the store directly must not expect a value within the bounds.
    EXPECT_EQ(store.getInt("defaultZoom"), 500);
    // The session's locale follows from the separators choice: empty while it was automatic at the
    // top of the test, "fr_CA" once semicolon is chosen.
    EXPECT_EQ(settings.sessionLocale(), "fr_CA");
    // A second store opens the file while the first is still alive, so the setters' values must
    // already be there to read, without waiting for the first store to go away.
    Platform::UserDefaults again(file);
    AppSettings reread(again);
    EXPECT_EQ(reread.defaultZoomPercent(), 200);
    EXPECT_TRUE(reread.systemAutomation());
}

// Where a workbook window opens, from the frame kept of the last one, the front window and the screen.
TEST(WindowFrame, KeptFramesNarrowFramesCascadesAndScreens) {
    using WindowFrame::Frame;
    // Frames are x, y, width, height. The standard size of 1320 by 840 is centred on this screen
    // at (1920-1320)/2 = 300 and (1080-840)/2 = 120, the position expected for the frame that is
    // too narrow.
    const Frame screen{0, 0, 1920, 1080};
    struct Case {
        const char* what;
        std::optional<Frame> kept, front;
        std::optional<Frame> placed;
    };
    // A cascade takes its position from the front window and its size from the kept frame: 400+22
    // and 300+22, but 900 by 700. Running over the edge is allowed to a degree: at x 1022 a 900
    // wide window ends at 1922 and stays, while at 1772 just 148 points of it would show and it
    // goes to the corner. A kept frame on a lost monitor keeps its size and is centred:
    // (1920-1000)/2 = 460, (1080-700)/2 = 190.
    const Case cases[] = {
        {"nothing kept: the window system places it", std::nullopt, std::nullopt, std::nullopt},
        {"a kept frame comes back", Frame{100, 50, 900, 700}, std::nullopt, Frame{100, 50, 900, 700}},
        {"700 wide is too narrow: the standard size, centred", Frame{100, 50, 700, 500}, std::nullopt, Frame{300, 120, 1320, 840}},
        {"800 wide is kept", Frame{10, 10, 800, 600}, std::nullopt, Frame{10, 10, 800, 600}},
        {"beside a front window: 22 down and right of it", Frame{100, 50, 900, 700}, Frame{400, 300, 1000, 600}, Frame{422, 322, 900, 700}},
        {"a cascade off the screen starts at its corner", Frame{0, 0, 900, 700}, Frame{1750, 500, 900, 700}, Frame{0, 0, 900, 700}},
        {"a cascade past the screen's edge while a corner shows", Frame{0, 0, 900, 700}, Frame{1000, 500, 900, 700}, Frame{1022, 522, 900, 700}},
        {"nothing kept beside a front window: the standard size", std::nullopt, Frame{40, 40, 1000, 600}, Frame{62, 62, 1320, 840}},
        {"on a monitor that is gone: centred here", Frame{3000, 200, 1000, 700}, std::nullopt, Frame{460, 190, 1000, 700}},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowFrame::placement(c.kept, c.front, screen), c.placed) << c.what;

    const fs::path file = scratchFile("frame.json");
    // A fresh store has no frame, which is how a first launch looks; the kept frame must then come
    // back unchanged.
    Platform::UserDefaults store(file);
    EXPECT_FALSE(WindowFrame::stored(store));
    WindowFrame::store(store, {5, 6, 1000, 700});
    EXPECT_EQ(WindowFrame::stored(store), (Frame{5, 6, 1000, 700}));
    // In turn: not an object, a width of zero, a width that is no whole number, and no y. One bad
    // member makes the whole frame unusable; nothing is filled in for it.
    for (const Json& bad : {Json("1000x700"), Json{{"x", 1}, {"y", 2}, {"width", 0}, {"height", 5}},
                            Json{{"x", 1}, {"y", 2}, {"width", 10.5}, {"height", 5}}, Json{{"x", 1}, {"width", 10}, {"height", 5}}}) {
        // Each bad value replaces what was under the key, a good frame at first, so the refusal
        // comes from the value itself and not from an empty key.
        store.setJSON(WindowFrame::defaultsKey, bad);
        EXPECT_FALSE(WindowFrame::stored(store)) << bad.dump();
    }
}

// Parsing gives either the options or a text saying what is wrong. The first table holds argument
// lists that must parse, with a predicate on the result; the second holds those that must give the
// text.
TEST(LaunchOptions, ArgumentListsAsATable) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::function<bool(const LaunchOptions&)> check;
    };
    // A given delay of "0" stays 0 and is not mistaken for a missing one, which reads as 1.5. The
    // window size is split at the small letter x with empty pieces dropped, so "x1280xx800" still
    // gives 1280 by 800, whereas a capital X or a third number gives no size. Such a malformed
    // size does not stop the parse. A template alone is enough to suppress the untitled workbook.
    const std::vector<Case> good = {
        {{}, [](const LaunchOptions& o) { return !o.suppressUntitled() && !o.shot && !o.testing; }},
        {{"-ZELKOpen", "a.xlsx", "b.csv"}, [](const LaunchOptions& o) { return o.open == Args{"a.xlsx", "b.csv"} && o.suppressUntitled(); }},
        {{"-ZELKTemplate", "budget"}, [](const LaunchOptions& o) { return o.suppressUntitled(); }},
        {{"--help"}, [](const LaunchOptions& o) { return o.help && !o.version; }},
        {{"a.csv", "-h"}, [](const LaunchOptions& o) { return o.help && o.open == Args{"a.csv"}; }},
        {{"--version"}, [](const LaunchOptions& o) { return o.version && !o.help; }},
        {{"-ZELKTesting", "YES", "-ZELKSidebar", "no"}, [](const LaunchOptions& o) { return o.testing && o.sidebar == false; }},
        {{"-ZELKModelHub", "https://127.0.0.1:8443"}, [](const LaunchOptions& o) { return o.modelHub == "https://127.0.0.1:8443"; }},
        {{"-ZELKShot", "x.png"}, [](const LaunchOptions& o) { return o.screenshotDelay() == 1.5; }},
        {{"-ZELKShot", "x.png", "-ZELKShotDelay", "0"}, [](const LaunchOptions& o) { return o.screenshotDelay() == 0; }},
        {{"-ZELKWindowSize", "1280x800"}, [](const LaunchOptions& o) { return o.windowContentSize() == std::pair{1280.0, 800.0}; }},
        {{"-ZELKWindowSize", "1280X800"}, [](const LaunchOptions& o) { return !o.windowContentSize(); }},
        {{"-ZELKWindowSize", "1280x800x2"}, [](const LaunchOptions& o) { return !o.windowContentSize(); }},
        {{"-ZELKWindowSize", "x1280xx800"}, [](const LaunchOptions& o) { return o.windowContentSize() == std::pair{1280.0, 800.0}; }},
        {{"--screenshot", "y.png"}, [](const LaunchOptions& o) {
             // `--screenshot` brings defaults of its own: no delay, and a window of 1000 by 640
             // when no size is given.
             return o.screenshotDelay() == 0 && o.windowContentSize() == std::pair{1000.0, 640.0};
         }},
        {{"--size", "800x600", "--screenshot", "y.png"}, [](const LaunchOptions& o) {
             // The size comes first on the line here and still wins, so the default of
             // `--screenshot` must not overwrite one that was already read.
             return o.windowContentSize() == std::pair{800.0, 600.0};
         }},
    };
    for (const auto& c : good) {
        const auto parsed = LaunchOptions::parse(c.args);
        // The text after `<<` is evaluated on failure alone. That matters, because taking the
        // string out of a variant that holds options would throw.
        ASSERT_TRUE(std::holds_alternative<LaunchOptions>(parsed)) << std::get<std::string>(parsed);
        EXPECT_TRUE(c.check(std::get<LaunchOptions>(parsed))) << ::testing::PrintToString(c.args);
    }
    // Unknown options, options without their value, and values that cannot be used all end the
    // parse. "nan" is refused although number parsers commonly accept it, 10x10 is well formed but
    // still no usable size, and a model hub is refused when given with http or with a path after
    // the host.
    const std::vector<Args> bad = {{"-ZELKBogus", "1"}, {"-ZELKOpen"},
                                   {"-ZELKShotDelay", "nan"}, {"--size", "10x10"}, {"--select", "nowhere"},
                                   {"--freeze", "a,b"},      {"--edit"},            {"-ZELKModelHub", "http://hub.example"},
                                   {"-ZELKModelHub", "https://hub.example/models"}};
    for (const auto& args : bad) {
        const auto parsed = LaunchOptions::parse(args);
        EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << ::testing::PrintToString(args);
    }
}

// Test mode is on only for the flag followed by exactly YES, 1 or true; every other form leaves it off
// and the launch goes on, the value (when there is one) taken by the flag and not opened as a file.
TEST(LaunchOptions, TestModeArgumentNeverStopsTheLaunch) {
    using Args = std::vector<std::string>;
    // The first flag on the line decides: YES followed by a later "no" stays on. A flag written
    // with `=YES` is one argument, so it takes no value and a.csv after it is still opened,
    // whereas "maybe" is used up as the value and does not appear among the files.
    const struct {
        Args args;
        bool testing;
        Args open;
    } cases[] = {
        {{"-ZELKTesting", "YES"}, true, {}},
        {{"-ZELKTesting", "1"}, true, {}},
        {{"-ZELKTesting", "true"}, true, {}},
        {{"-ZELKTesting", "yes"}, false, {}},
        {{"-ZELKTesting", "maybe", "a.csv"}, false, {"a.csv"}},
        {{"-ZELKTesting=YES", "a.csv"}, false, {"a.csv"}},
        {{"a.csv", "-ZELKTesting"}, false, {"a.csv"}},
        {{"-ZELKTesting", "", "-ZELKTesting", "YES"}, false, {}},
        {{"-ZELKTesting", "YES", "-ZELKTesting", "no"}, true, {}},
    };
    for (const auto& c : cases) {
        const auto parsed = LaunchOptions::parse(c.args);
        ASSERT_TRUE(std::holds_alternative<LaunchOptions>(parsed))
            << ::testing::PrintToString(c.args) << ": " << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<LaunchOptions>(parsed).testing, c.testing) << ::testing::PrintToString(c.args);
        EXPECT_EQ(std::get<LaunchOptions>(parsed).open, c.open) << ::testing::PrintToString(c.args);
    }
}

// The same forms on the real program's command line: it starts (here: prints its version) instead of
// ending with a complaint about the option.
TEST(LaunchOptions, ProgramStartsWithAMalformedTestModeArgument) {
    // Each entry goes to a shell as it stands, so one entry can hold several arguments, and the
    // two quotes become an empty argument that could not be written otherwise.
    for (const char* args :
         {"-ZELKTesting=YES", "-ZELKTesting", "-ZELKTesting '' -ZELKTesting YES", "-ZELKTesting yes"}) {
        // `2>&1` puts the error output into the same pipe, so that a complaint about the option is
        // seen by the checks and shown in the failure message.
        const std::string command = std::string(ZELK_VEDUR_EXE) + " --version " + args + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        // The pipe is read to its end before it is closed, so the program is not stopped by a full
        // pipe or a closed one. The block has no terminating zero, so exactly the `n` bytes read
        // are appended.
        char buffer[256];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        const int status = ::pclose(pipe);
        // `pclose` gives the wait status and not the bare exit code; 0 means that the program
        // ended by itself with code 0.
        EXPECT_EQ(status, 0) << args << ": " << out;
        // The version must be the very first output: a warning printed ahead of it fails the test
        // even when the exit status is 0.
        EXPECT_TRUE(out.starts_with("ZelkVedur ")) << args << ": " << out;
    }
}

TEST(AppController, RunsTheStartUpStepsInOrderAndDecidesWhatOpens) {
    std::vector<std::string> ran;
    // Makes a step that just notes its name. The name is copied as a pointer, which is fine for
    // the literals used here, and `ran` is held by reference, so it has to outlive the
    // controller's start.
    auto step = [&](const char* name) { return [&ran, name] { ran.push_back(name); }; };
    AppController controller({step("registerFeatures"), step("installCommandHooks"), step("installAutomation"),
                              step("installDisplayProvider"), step("buildMenuBar"), step("applyAppearance")});
    controller.start();
    // The steps are passed by position, so this ties three things together: the order of the
    // constructor's members, the order in which they run and the names in `stepOrder()`. A step
    // that is added or moved must change in all of them.
    EXPECT_EQ(ran, AppController::stepOrder());

    using At = AppController::AtLaunch;
    LaunchOptions none, open, testing;
    open.open = {"a.csv"};
    testing.testing = true;
    // Files to open and test mode decide first: whatever the two flags say, nothing more is
    // opened.
    EXPECT_EQ(AppController::untitledDecision(open, true, true), At::nothing);
    EXPECT_EQ(AppController::untitledDecision(testing, false, false), At::nothing);
    // Both flags must hold for the welcome window; with either one off, an untitled workbook
    // opens.
    EXPECT_EQ(AppController::untitledDecision(none, true, true), At::welcome);
    EXPECT_EQ(AppController::untitledDecision(none, true, false), At::untitled);
    EXPECT_EQ(AppController::untitledDecision(none, false, true), At::untitled);
    // A picture run decides as any launch does: the welcome window when the setting is on.
    LaunchOptions picture, unknownTemplate;
    picture.shot = "out.png";
    // Naming a template is enough to open nothing else, even when no template has that id.
    unknownTemplate.templateID = "no-such-template";
    EXPECT_EQ(AppController::untitledDecision(picture, true, true), At::welcome);
    EXPECT_EQ(AppController::untitledDecision(picture, false, true), At::untitled);
    EXPECT_EQ(AppController::untitledDecision(unknownTemplate, true, true), At::nothing);
}

// A registry of three actions with shortcuts that collide between groups and with a fixed item.
TEST(MainMenu, WorkspaceActionsClaimShortcutsInMenuOrder) {
    // The actions are registered in the reverse of menu order for Tools and Insert, so that a
    // builder handing out shortcuts by registration would give a different answer.
    DiduzUI::Workspace w;
    using Group = DiduzUI::WorkspaceAction::Group;
    namespace K = DiduzUI::KeyModifier;
    // The title is set to the id as well, since these checks tell items apart by id and need no
    // wording.
    auto action = [](std::string id, Group g, std::string key, std::uint32_t mods) {
        DiduzUI::WorkspaceAction a;
        a.id = id;
        a.title = id;
        a.group = g;
        a.shortcut = DiduzUI::WorkspaceAction::Shortcut{std::move(key), mods};
        return a;
    };
    // Shift alone is asked for here and shift with command by the next action. The menu adds
    // command to both, which makes them the same Ctrl+Shift+K.
    w.registerAction(action("tools.k", Group::tools, "k", K::shift));
    w.registerAction(action("insert.k", Group::insert, "k", K::shift | K::command));
    w.registerAction(action("data.save", Group::data, "s", 0));
    // Stands for the shortcuts of the fixed items. Only Save has one, and the data action below
    // asks for the same keys.
    const auto lookup = [](std::string_view id) -> std::optional<std::string> {
        if (id == "file.save") return "Ctrl+S";
        return std::nullopt;
    };
    const auto bar = MainMenu::build(w, lookup);
    std::map<std::string, std::optional<std::string>> keys;
    std::vector<std::string> titles;
    for (const auto& menu : bar) titles.push_back(menu.title);
    for (const auto* item : MainMenu::actionItems(bar))
        if (item->id) keys[*item->id] = item->shortcut;
    // Insert stands before Tools in the bar, so its action gets the keys although it was
    // registered later. The loser stays in its menu without a shortcut.
    EXPECT_EQ(keys["insert.k"], "Ctrl+Shift+K");
    EXPECT_EQ(keys["tools.k"], std::nullopt);   // the same keys once the command flag is added
    EXPECT_EQ(keys["data.save"], std::nullopt);  // Save already has Ctrl+S
    EXPECT_EQ(keys["#,##0.00"], std::nullopt);
    // No Analyze here: that menu is left out as long as no action belongs to it.
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "Insert", "Format", "Data", "Tools", "View", "Window", "Help"}));

    // One action, with an empty key and so no shortcut, is enough to bring the menu in. It takes
    // place 5, between Data and Tools, so the menus after it move up by one; code that finds a
    // menu by index has to allow for that.
    w.registerAction(action("analyze.one", Group::analyze, "", 0));
    const auto withAnalyze = MainMenu::build(w, lookup);
    EXPECT_EQ(withAnalyze[5].title, "Analyze");
    ASSERT_EQ(withAnalyze[5].items.size(), 1u);
    const auto dump = MainMenu::dump(withAnalyze);
    // A separator is dumped as this one member and nothing else, with no empty id or title; the
    // entry looked at is the fifth of the File menu.
    EXPECT_EQ(dump["menus"][0]["items"][4], Json({{"separator", true}}));
}

// The Analyze menu holds only its registered items, by order and then id, with nothing between them.
TEST(MainMenu, TheAnalyzeMenuListsItsItemsInRegistryOrder) {
    // The helper below registers as it builds, so the calls that follow are also the registration
    // order.
    DiduzUI::Workspace w;
    auto action = [&](std::string id, int order) {
        DiduzUI::WorkspaceAction a;
        a.id = id;
        a.title = id;
        a.group = DiduzUI::WorkspaceAction::Group::analyze;
        a.order = order;
        w.registerAction(std::move(a));
    };
    action("pivot.showDetails", 20);
    action("analysis.statistics", 30);
    action("analysis.finance", 31);
    action("audit.run", 40);
    // Shares order 40 with audit.run, which was registered first. The id breaks the tie and
    // "analysis" sorts before "audit", so this one is listed first; the pair at 41 works the same
    // way.
    action("analysis.whatif.goalSeek", 40);
    action("analysis.whatif.dataTable", 41);
    action("audit.dependencies", 41);
    action("audit.formula", 42);
    action("analysis.tool.npv", 100);
    // Built without a shortcut lookup, which the builder has to accept.
    const auto bar = MainMenu::build(w, {});
    const auto it = std::find_if(bar.begin(), bar.end(), [](const auto& m) { return m.title == "Analyze"; });
    ASSERT_NE(it, bar.end());
    std::vector<std::string> shown;
    // A separator is written as "-" and not skipped, so one slipping in between the groups would
    // show up in the comparison. It also keeps the id from being read on an item that may have
    // none.
    for (const auto& item : it->items) shown.push_back(item.kind == MenuItem::Kind::separator ? "-" : *item.id);
    EXPECT_EQ(shown, (std::vector<std::string>{"pivot.showDetails", "analysis.statistics", "analysis.finance",
                                               "analysis.whatif.goalSeek", "audit.run", "analysis.whatif.dataTable",
                                               "audit.dependencies", "audit.formula", "analysis.tool.npv"}));
}

// The items whose press is answered before they act, because they ask in a dialog of their own.
TEST(MainMenu, ItemsThatAskInADialogAreKnownByTheirAction) {
    struct Case {
        const char* action;
        const char* title;
        bool asks;
    };
    // The action alone does not settle it: both workspace.perform rows carry the same action and
    // differ in title, and one asks while the other does not. The title therefore has to be passed
    // exactly as it is shown, ellipsis included.
    for (const Case& c :
         {Case{"file.open", "", true}, Case{"file.exportPDF", "", true}, Case{"file.exportCSV", "", true},
          Case{"file.close", "", true}, Case{"file.print", "", true}, Case{"format.bold", "", false},
          Case{"file.pageSetup", "", false}, Case{"insert.diduz", "", false},
          Case{"workspace.perform", "Review Linked Data\u2026", true},
          Case{"workspace.perform", "Workflows", false}})
        EXPECT_EQ(ZelkVedur::MainMenu::asksInADialog(c.action, c.title), c.asks)
            << c.action << " " << c.title;
}

// One context is changed step by step, so each check builds on the fields set above it; a line
// moved or removed can change the result of those further down.
TEST(MainMenu, ValidationFollowsTheDocument) {
    MenuContext none;
    EXPECT_TRUE(MainMenu::validate("file.open", none).enabled);
    EXPECT_FALSE(MainMenu::validate("view.toggleBottomPane", none).enabled);
    EXPECT_FALSE(MainMenu::validate("view.commandPalette", none).enabled);
    MenuContext one;
    one.hasDocument = true;
    one.sheetCount = 1;
    one.bottomShown = true;
    // With a single sheet there is nothing that may be deleted, as a workbook needs one left; two
    // sheets are enough to turn the item on.
    EXPECT_FALSE(MainMenu::validate("diduz.delete", one).enabled);
    EXPECT_FALSE(MainMenu::validate("file.importReport", one).enabled);
    // A state is enabled, then the check mark, then a title. The mark is empty for items that have
    // none, which differs from a mark that is off.
    EXPECT_EQ(MainMenu::validate("view.toggleBottomPane", one), (MenuState{true, true}));
    one.sheetCount = 2;
    EXPECT_TRUE(MainMenu::validate("diduz.delete", one).enabled);
    // The API's two items need no document; the kill switch follows the API's state alone.
    EXPECT_TRUE(MainMenu::validate("tools.automationSettings", none).enabled);
    // An open document does not help here, and two lines on, with no document but the API active,
    // the item is enabled.
    EXPECT_FALSE(MainMenu::validate("tools.stopAutomationAPI", one).enabled);
    none.apiActive = true;
    EXPECT_TRUE(MainMenu::validate("tools.stopAutomationAPI", none).enabled);
    // Undo and Redo name the step they would act on, and say only "Undo" and "Redo" with none.
    EXPECT_EQ(MainMenu::validate("edit.undo", one), (MenuState{false, std::nullopt, "Undo"}));
    one.canUndo = true;
    one.undoLabel = "Typing";
    one.canRedo = true;
    one.redoLabel = "Insert Rows";
    EXPECT_EQ(MainMenu::validate("edit.undo", one), (MenuState{true, std::nullopt, "Undo Typing"}));
    EXPECT_EQ(MainMenu::validate("edit.redo", one), (MenuState{true, std::nullopt, "Redo Insert Rows"}));
    // A step another program made names that program.
    one.undoLabel = "Write cells";
    one.undoAuthor = "rw";
    one.redoAuthor = "nightly";
    EXPECT_EQ(MainMenu::validate("edit.undo", one).title, "Undo Write cells by rw");
    EXPECT_EQ(MainMenu::validate("edit.redo", one).title, "Redo Insert Rows by nightly");
    // The label and the author are still set, but with nothing to redo they are left out, so a
    // stale label cannot show.
    one.canRedo = false;
    EXPECT_EQ(MainMenu::validate("edit.redo", one).title, "Redo");
    // While a cell is edited the grid's commands are off; the window's stay.
    one.editing = true;
    // The mark follows the view even while the item is disabled: formulas are still shown, the
    // user just cannot toggle them in the middle of an edit.
    one.showFormulas = true;
    for (const char* grid : {"edit.copy", "edit.paste", "format.bold", "edit.fillDown", "data.sortAscending"})
        EXPECT_FALSE(MainMenu::validate(grid, one).enabled) << grid;
    EXPECT_EQ(MainMenu::validate("view.toggleFormulas", one), (MenuState{false, true}));
    EXPECT_TRUE(MainMenu::validate("file.save", one).enabled);
    EXPECT_TRUE(MainMenu::validate("edit.find", one).enabled);
    one.editing = false;
    EXPECT_TRUE(MainMenu::validate("edit.copy", one).enabled);
}

TEST(CompatibilityReport, OrdersBySeverityAndCopiesAsLines) {
    using S = DiduzIO::CompatibilityIssue::Severity;
    CompatibilityReport r;
    // Given out of order, with two losses apart from each other, so that both the ranking and the
    // order within one severity are put to the test.
    r.issues = {{S::info, "Note", "n", std::nullopt},
                {S::loss, "First", "a", std::nullopt},
                {S::warning, "Merged cells", "Stored as one cell", "Sheet1!A1:B2"},
                {S::loss, "Second", "b", std::nullopt}};
    // Losses come first, then warnings, then notes. Equal severities keep the order they were
    // reported in, which is why First stays ahead of Second.
    const auto ordered = r.ordered();
    EXPECT_EQ(ordered[0].feature, "First");
    EXPECT_EQ(ordered[1].feature, "Second");
    EXPECT_EQ(ordered[3].feature, "Note");
    // There is one count for each severity that occurs, in the same ranking, so entry 0 is the two
    // losses.
    ASSERT_EQ(r.counts().size(), 3u);
    EXPECT_EQ(r.counts()[0].count, 2);
    // The place is put in brackets when an issue has one and left out otherwise. Lines are joined
    // by a break with none after the last, so an empty report copies as empty text.
    EXPECT_EQ(r.copyText(), "[loss] First: a\n[loss] Second: b\n[warning] Merged cells (Sheet1!A1:B2): Stored as one cell\n[info] Note: n");
    EXPECT_EQ(CompatibilityReport{}.copyText(), "");
}

// The model keeps ranges as typed text and turns them into settings in `resolved()`, while
// `problem()` says why they cannot be applied.
TEST(PageSetup, ResolvesTextsAndRefusesMarginsThatLeaveNoPage) {
    DiduzCore::PrintSettings stored;
    stored.fitToWidth = 2;
    // Index ranges count from zero and include both ends, so 0 to 1 is shown to the user as rows
    // 1:2.
    stored.repeatRows = DiduzCore::IndexRange(0, 1);
    PageSetupModel m(stored);
    EXPECT_TRUE(m.fitWidth);
    EXPECT_EQ(m.repeatRowsText, "1:2");
    m.p.paperName = "A4";
    m.p.landscape = true;
    // Spaces around the text and the dollar signs are ignored. A1:H40 becomes rows 0 to 39 and
    // columns 0 to 7, given as row, column, row, column.
    m.printAreaText = "  $A$1:H40 ";
    // Ends typed the wrong way round are put in order: 3:1 is rows 0 to 2.
    m.repeatRowsText = "3:1";
    auto r = m.resolved();
    // The paper keeps its upright width even in landscape; turning the page is left to the
    // landscape flag, so whoever needs the width across has to swap the two sides.
    EXPECT_EQ(r.paperWidthPt, 595.28);
    // The stored 2 becomes 1, because the model keeps fitting to the width as on or off and not as
    // a number of pages.
    EXPECT_EQ(r.fitToWidth, 1);
    EXPECT_EQ(r.printArea, DiduzCore::RangeRef(0, 0, 39, 7));
    EXPECT_EQ(r.repeatRows, DiduzCore::IndexRange(0, 2));
    EXPECT_FALSE(m.problem());
    // Texts that name no range, or rows that are not whole rows, resolve to none and refuse Apply with
    // the reason, so that a slip does not clear the stored titles or area.
    for (const char* text : {"A1:H40x", "2", "A1:B2"}) {
        m.repeatRowsText = text;
        EXPECT_FALSE(m.resolved().repeatRows) << text;
        EXPECT_EQ(m.problem(), "\u201C" + std::string(text) + "\u201D is not a range of rows: type rows such as 1:2, or leave it empty.");
    }
    // A blank is a choice and not a slip: it resolves to no repeated rows and leaves Apply open.
    m.repeatRowsText = " ";
    EXPECT_FALSE(m.problem());
    m.printAreaText = "A1:H40x";
    EXPECT_FALSE(m.resolved().printArea);
    EXPECT_EQ(m.problem(),
              "\u201CA1:H40x\u201D is not a print area: type a range such as A1:H40, or leave it empty to print the used cells.");
    // Emptied again because the margin cases copy this model, and its text must not be what
    // `problem()` complains about.
    m.printAreaText = "";

    struct MarginCase {
        const char* text;
        bool accepted;
    };
    // A4 landscape is 841.89 wide and 595.28 high; left 50.4 and right 50.4 are stored.
    for (const auto& c : std::vector<MarginCase>{{"nan", false}, {"inf", false}, {"-1", false}, {"2001", false},
                                                 {"", false}, {"12,5", true}, {"700", true}, {"720", false}}) {
        // Each case starts from its own copy, so that an accepted margin does not carry over into
        // the next. With 50.4 on the right, 700 leaves 841.89-700-50.4 = 91.49 points and is
        // taken; 720 leaves 71.49, under the 72 required. An accepted text gives back no reason.
        PageSetupModel t = m;
        EXPECT_EQ(!t.setMargin(PageSetupModel::Margin::left, c.text).has_value(), c.accepted) << c.text;
    }
    PageSetupModel t = m;
    ASSERT_FALSE(t.setMargin(PageSetupModel::Margin::left, "12,5"));
    EXPECT_EQ(t.p.marginLeft, 12.5);
    // Put straight into the field, past the check in `setMargin`. Comparisons with NaN are false,
    // so a plain "less than 72" would let it through; `problem()` has to catch it separately.
    t.p.marginTop = std::nan("");
    EXPECT_TRUE(t.problem());
}

// Margins that leave too little of the page down it (a turn to landscape can do that) are the top's and the
// bottom's fault, not the sides': a side is refused only for what is left across the page, and the other way
// round.
TEST(PageSetup, AMarginIsRefusedOnlyForItsOwnWidthOrHeightOfThePage) {
    PageSetupModel m;
    m.p.paperName = "Letter";
    m.p.landscape = true;  // 792 wide, 612 high
    // Top and bottom leave 612-600 = 12 points, so the page is already at fault before any case
    // starts. A check of the whole page would therefore refuse the sides too.
    m.p.marginTop = m.p.marginBottom = 300;
    m.p.marginLeft = m.p.marginRight = 54;
    ASSERT_TRUE(m.pageProblem());
    const std::string cramped =
        "The margins must leave at least 72 points (one inch) of the page to print on.";
    // Across the page, left 60 leaves 792-60-54 = 678 and left 700 leaves 38. Down it, top 290
    // leaves 612-290-300 = 22 and bottom 250 leaves 62, both still short although better than
    // before, while top 200 leaves 112 and is taken.
    const struct {
        PageSetupModel::Margin side;
        const char* text;
        std::optional<std::string> refused;
    } cases[] = {
        {PageSetupModel::Margin::left, "60", std::nullopt},
        {PageSetupModel::Margin::right, "360", std::nullopt},
        {PageSetupModel::Margin::left, "700", cramped},
        {PageSetupModel::Margin::top, "290", cramped},
        {PageSetupModel::Margin::bottom, "250", cramped},
        {PageSetupModel::Margin::top, "200", std::nullopt},
    };
    for (const auto& c : cases) {
        PageSetupModel t = m;
        EXPECT_EQ(t.setMargin(c.side, c.text), c.refused) << c.text;
        // A refused margin keeps its old value, so a failed entry does not leave the model half
        // changed.
        EXPECT_EQ(t.margin(c.side), c.refused ? m.margin(c.side) : std::stod(c.text)) << c.text;
    }
}

TEST(PageSetup, CountsPagesWithoutChangingTheSheet) {
    DiduzCore::Workbook workbook(std::vector<std::string>{"Sheet1"});
    auto& sheet = *workbook.sheets[0];
    // Two hundred filled rows in one column run over several pages in height while staying narrow,
    // so turning the paper, which makes it less high, has to raise the count.
    for (std::int64_t r = 0; r < 200; ++r) sheet.cells().set(r, 0, DiduzCore::Cell(DiduzCore::Value::num(1.0)));
    PageSetupModel m(sheet.meta().print);
    const auto portrait = m.previewPages(workbook, 0);
    m.p.landscape = true;
    EXPECT_GT(m.previewPages(workbook, 0), portrait);
    // Fitting to the height brings all rows onto one page, whatever the orientation.
    m.fitHeight = true;
    EXPECT_EQ(m.previewPages(workbook, 0), 1);
    // The model works on its own copy of the print settings; the landscape set on it has not
    // reached the sheet.
    EXPECT_FALSE(sheet.meta().print.landscape);
    // Rows repeated on every page that fill the page leave no room: no pages, and a reason.
    m.fitHeight = false;
    m.repeatRowsText = "1:150";
    EXPECT_EQ(m.previewPages(workbook, 0), 0);
}

}  // namespace

// The services a window gives its session: the main queue it runs on and its workspace.
struct WindowServices {
    // The queue and the workspace come before `services`, which points at both, and so outlive it
    // when the members are destroyed in reverse. A copy of this struct would still point into the
    // original.
    Platform::MainQueue queue;
    DiduzUI::Workspace workspace;
    DiduzUI::SessionServices services;
    WindowServices() {
        // Runs before a session or an engine is built with these services.
        DiduzEngine::bootstrap();
        services.mainQueue = &queue;
        services.workspace = &workspace;
    }
};

// A caller reads the window's workbook through the command centre (as the API and the bus do) while the
// window recalculates in the background, the pass held at a formula: range.read and formula.evaluate
// answer at once with the values stored so far, and the pass is neither halted nor done again by them.
TEST(HostSession, ReadsAnswerFromStoredValuesWhileABackgroundPassRuns) {
    using DiduzCommands::JSONValue;
    // Declared first so that it is destroyed last: the session created below keeps using the queue
    // and the workspace.
    WindowServices window;
    auto& queue = window.queue;
    auto& services = window.services;
    // Shared between the test, which opens it, and the HOLD function in the engine's registry,
    // which waits at it.
    auto gate = std::make_shared<TestSupport::Gate>();
    auto workbook = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"});
    auto engine = std::make_unique<DiduzCore::CalcEngine>(workbook, TestSupport::holdingRegistry(gate), true);
    engine->set(0, "C2", DiduzCore::CellInput::value(DiduzCore::Value::num(5)));
    ASSERT_TRUE(engine->setFormula(0, 1, 1, "C2*2"));  // B2
    // Stores B2 as 5*2 = 10, the old value that the reads during the held pass are expected to
    // give.
    engine->recalculate();
    auto session = DiduzUI::WorkbookSession::adopting(std::move(engine), "en_US", services);
    session->syncCalcThreshold.set(0);  // every pass in the background
    // The user's edit: C2 becomes 7, and A1 a formula the pass reaches first and waits at.
    session->perform("Typing", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) {
        // Both changes go into one step, so they cause a single pass with two formulas to work
        // out: A1, which holds it up, and B2, which depends on C2.
        e.set(0, "C2", DiduzCore::CellInput::value(DiduzCore::Value::num(7)));
        e.set(0, 0, 0, DiduzCore::CellInput::formula(DiduzCore::FormulaParser::parse("HOLD(3)")));
    });
    ASSERT_TRUE(session->isCalculating.get());
    // Waits until the pass is really standing at the formula. Without this the reads could come
    // before it began and prove nothing about reading in the middle of it.
    ASSERT_TRUE(gate->waitForArrival());

    auto host = std::make_shared<ZelkVedur::HostSession>(session);
    auto center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, queue);
    center->registerSession(host, DiduzHost::DocumentHooks::detached("Book", host));
    const auto runner = center->runner(DiduzCommands::DiduzPermissionPolicy::allowAll(),
                                       DiduzCommands::FileAccessPolicy::denyAll());
    // Sends a command the way an outside caller would, off the window's thread, with `queue`
    // handed along for what must run on the main queue. The call returns with the answer, so the
    // references it captures remain valid for its whole length.
    const auto run = [&](const std::string& command, JSONValue input) {
        return FakeSessions::onWorker(queue, [&] {
            return runner.run(command, std::move(input), DiduzCommands::CommandActor::api("reader"),
                              DiduzCommands::ExecutionMode::commit);
        });
    };
    const auto readB2 = [&] {
        return run("range.read", JSONValue::object({{"range", "A1:C2"}})).output["values"];
    };

    const JSONValue during = readB2();
    const JSONValue sum = run("formula.evaluate", JSONValue::object({{"formula", "=B2+C2"}})).output["value"];
    // Taken before the gate opens, because afterwards the pass may end at any moment. It shows
    // that neither read waited for the pass or stopped it.
    const bool stillHeld = session->isCalculating.get() && session->engine().isRecalculating();
    gate->open();
    // The end of the pass is noticed through the queue, so it has to be kept running; the limit of
    // 60 seconds turns a pass that never ends into a failure and not a hang.
    ASSERT_TRUE(queue.runUntil([&] { return !session->isCalculating.get(); }, std::chrono::seconds(60)));
    const JSONValue after = readB2();

    EXPECT_TRUE(stillHeld);
    EXPECT_TRUE(during[0][0].isNull()) << "A1 has no result yet";
    EXPECT_EQ(during[1][1].doubleValue(), 10.0) << "B2 as stored before the edit";
    EXPECT_EQ(during[1][2].doubleValue(), 7.0);
    // Old and new values meet here: B2 still holds 10, while the typed C2 is already 7. After the
    // pass B2 is 7*2 = 14.
    EXPECT_EQ(sum.doubleValue(), 17.0);
    EXPECT_EQ(after[0][0].doubleValue(), 3.0);
    EXPECT_EQ(after[1][1].doubleValue(), 14.0);
    EXPECT_EQ(session->lastCalc().evaluated, 2) << "one pass did the work, not halted and started again";
}

// The window's workbook recalculated by a caller: a forced pass answers what it evaluated; with nothing
// pending after it no pass runs, and the answer says none was needed rather than repeating the last one.
TEST(HostSession, ARecalculationWithNothingPendingAnswersThatNoneRan) {
    WindowServices window;
    auto& queue = window.queue;
    auto& services = window.services;
    auto session = DiduzUI::WorkbookSession::create(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"}),
                                                    true, "en_US", services);
    session->perform("Fixture", DiduzUI::MutationOrigin::interface, [](DiduzCore::CalcEngine& e) {
        e.set(0, 0, 0, DiduzCore::CellInput::formula(DiduzCore::FormulaParser::parse("1+1")));
    });
    ZelkVedur::HostSession host(session);
    // Starts a recalculation and runs the queue until the callback has brought the answer. The
    // result is empty when none came within 60 seconds, which the callers check before reading it.
    const auto ask = [&](bool force) {
        std::optional<DiduzCore::RecalcStats> answer;
        host.recalculate(force, {}, [&](DiduzCore::RecalcStats stats) { answer = stats; });
        queue.runUntil([&] { return answer.has_value(); }, std::chrono::seconds(60));
        return answer;
    };
    const auto forced = ask(true);
    ASSERT_TRUE(forced);
    // The sheet has one formula, and force works it out whether or not it was pending.
    EXPECT_EQ(forced->evaluated, 1);
    // Asked twice, so that an answer of "none needed" is shown to leave nothing behind that would
    // make the next request run a pass.
    for (int again = 0; again < 2; ++again) {
        const auto clean = ask(false);
        ASSERT_TRUE(clean);
        // Repeating the last pass's figures would give 1 here; no pass ran, so the count is 0 and
        // so is the time, exactly.
        EXPECT_EQ(clean->evaluated, 0);
        EXPECT_EQ(clean->remaining, 0);
        EXPECT_FALSE(clean->cancelled);
        EXPECT_EQ(clean->seconds, 0.0);
    }
}
