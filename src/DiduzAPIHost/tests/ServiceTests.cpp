// The API service as the application builds it: automation folder, preferences with the API on, a window
// whose commands run on the main queue, tokens issued through the service; then a new user's first
// requests with the curl command line, reading the token from the token file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzAPIHost/tests/ServiceFixture.hpp"
#include "DiduzHost/tests/FakeSession.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzAPIHost;
using namespace std::chrono;
namespace fs = std::filesystem;

using namespace ServiceFixture;

// Takes the path of a first user once from end to end: start, token, token file, shell lines,
// requests, feed, kill. Every curl call goes through app.shell, which runs it on another thread,
// because the window's commands need the main queue and this thread has to keep that queue running
// while curl waits.
TEST(Service, ANewUserDrivesAnOpenWindowWithCurlAndAFileToken) {
    App app;
    auto session = std::make_shared<FakeSessions::FakeSession>();
    const auto window = app.center->registerSession(session, DiduzHost::DocumentHooks::detached("Book", session));
    const auto workbook = window->id().rawValue;
    app.build();
    app.await(app.service->bootstrap());
    // Taken only once bootstrap is ready: the preferences hold port 0, so the port clients must
    // use is known from the running status alone. The copy keeps that port for the request sent
    // after the kill.
    const auto status = app.service->status();
    ASSERT_TRUE(status.isRunning()) << status.message;
    // The mask keeps the nine permission bits and drops set-uid, set-gid and sticky, so this
    // compares with exactly 0700.
    EXPECT_EQ(fs::status(app.folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    const auto issued = app.service->createToken("zelk-sheet", {TokenScope::workbookRead, TokenScope::workbookWrite});
    EXPECT_EQ(app.service->tokens()->size(), 1u);
    // The apostrophe in the name puts the shell quoting to the test: inside single quotes it has
    // to become '\'' (close the quote, an escaped apostrophe, open it again).
    const fs::path tokenFile = app.home.path / "it's.token";
    AutomationAPIService::writeTokenFile(issued.token, tokenFile);
    // The file ends in a newline, which $(cat ...) strips, so the header still carries the bare
    // token.
    EXPECT_EQ(read(tokenFile), issued.token + "\n");
    EXPECT_EQ(fs::status(tokenFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto lines = app.service->commandLineEnvironment(tokenFile);
    EXPECT_EQ(lines, "export ZELK_DIDUZ_API_PORT=" + std::to_string(status.port) +
                         "\nexport ZELK_DIDUZ_API_TOKEN_FILE='" + (app.home.path / "it'\\''s.token").string() + "'");

    // What a user pastes into a shell: the two lines, then curl with the token read from the file.
    const std::string curl = lines + "\ncurl -sS --noproxy '*' -H \"Authorization: Bearer $(cat \"$ZELK_DIDUZ_API_TOKEN_FILE\")\" ";
    // Opens a double quote that each request closes after its path. The quotes are double so that
    // the shell puts in the port from the exported variable.
    const std::string base = "\"http://127.0.0.1:$ZELK_DIDUZ_API_PORT";
    const auto application = app.shell(curl + base + "/v1/application\"");
    EXPECT_NE(application.find("\"ok\":true"), std::string::npos) << application;
    EXPECT_NE(application.find("\"openWorkbooks\":1"), std::string::npos) << application;
    // With parseInput the text "=A1*2" is entered as a formula: A1 becomes 42 and B1 42 * 2 = 84,
    // which the read below gets back as a value and not as the formula's text.
    const auto write = app.shell(curl + "-X PUT -H 'Content-Type: application/json' -d '{\"values\":[[42,\"=A1*2\"]],\"parseInput\":true}' " +
                                 base + "/v1/workbooks/" + workbook + "/ranges/A1:B1\"");
    EXPECT_NE(write.find("\"ok\":true"), std::string::npos) << write;
    const auto readBack = app.shell(curl + base + "/v1/workbooks/" + workbook + "/ranges/A1:B1\"");
    EXPECT_NE(readBack.find("\"values\":[[42,84]]"), std::string::npos) << readBack;
    // Looks into the session's own workbook, so the write is shown to have reached the open window
    // and not just a reply.
    EXPECT_EQ(session->workbook().sheets[0]->value(0, 0).numberValue(), 42.0);

    // The feed shows the requests and the commands behind them.
    ASSERT_TRUE(app.queue.runUntil([&] {
        // Counted afresh on each poll, because items may reach the feed after curl already has its
        // answer.
        int requests = 0, writes = 0;
        for (const auto& item : *app.service->activity()) {
            if (std::holds_alternative<ActivityItem::Request>(item.source)) ++requests;
            if (const auto* c = std::get_if<ActivityItem::Command>(&item.source); c && c->event.command == "range.write") ++writes;
        }
        // The three requests are the application query, the write and the read back; only the
        // second runs range.write.
        return requests == 3 && writes == 1;
    }, 5s));
    const auto& feed = *app.service->activity();
    // Ids rise by exactly one from item to item, so a gap would mean an item lost between two
    // others.
    for (std::size_t i = 1; i < feed.size(); ++i) EXPECT_EQ(feed[i].id, feed[i - 1].id + 1);

    // The kill switch: a second kill joins the first; the API is off for good.
    const auto first = app.service->kill();
    // Called before the first future is awaited, so both calls are made before this thread runs
    // the queue again.
    const auto second = app.service->kill();
    app.await(first);
    app.await(second);
    EXPECT_EQ(app.service->status().kind, ServiceStatus::Kind::stopped);
    // The kill also stores the API as off, so a later start from the same preferences does not
    // bring it back.
    EXPECT_EQ(std::any_cast<bool>(*app.preferences->read("enabled")), false);
    // Exit code 7 is curl's "failed to connect". The text can be searched because -S prints errors
    // in spite of -s, and app.shell adds the error output to what it returns.
    EXPECT_NE(app.shell(curl + base + "/v1/health\"").find("curl: (7)"), std::string::npos);
    app.service->shutdown();
}

TEST(Service, TheTokenFileNeverFollowsALinkAndIsAlways0600) {
    TestSupport::TempDir dir("zelk-token-file");
    const auto target = dir.path / "target";
    // The temporary stream closes at the end of the statement, so "keep" is on disk before the
    // link is made.
    std::ofstream(target) << "keep";
    const auto link = dir.path / "cli.token";
    fs::create_symlink(target, link);
    // With a mask of 0 the process takes no permission bits away, so mode 0600 has to come from
    // writeTokenFile itself. The mask belongs to the whole process and is put back right after the
    // call.
    const auto mask = ::umask(0);
    AutomationAPIService::writeTokenFile("zelk_secret", link);
    ::umask(mask);
    // The link itself has been replaced by a plain file; the file it pointed to keeps its content,
    // as checked below.
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read(link), "zelk_secret\n");
    EXPECT_EQ(read(target), "keep");
    EXPECT_EQ(fs::status(link).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A missing parent folder is not created: the call throws, and the caller has to have the
    // folder ready.
    EXPECT_THROW(AutomationAPIService::writeTokenFile("x", dir.path / "missing" / "t"), fs::filesystem_error);
}

// Writes go through the preferences and are checked in the store underneath, where each key is the
// prefix followed by the name: "port" becomes "automation.api.port".
TEST(Service, PreferencesLiveInTheUserSettingsUnderTheirPrefix) {
    TestSupport::TempDir dir("zelk-prefs");
    Platform::UserDefaults store(dir.path / "defaults.json");
    auto prefs = AutomationPreferences::userDefaults(store, "automation.api.");
    prefs->write("enabled", std::any(true));
    prefs->write("port", std::any(std::int64_t(47822)));
    prefs->write("grants", std::any(std::vector<std::map<std::string, std::string>>{{{"path", "/data"}, {"access", "read"}}}));
    EXPECT_EQ(store.getBool("automation.api.enabled"), true);
    // any_cast accepts the exact type only, so the number has to come back from the store as
    // std::int64_t; any other integer type would throw here.
    EXPECT_EQ(std::any_cast<std::int64_t>(*prefs->read("port")), 47822);
    EXPECT_EQ((std::any_cast<std::vector<std::map<std::string, std::string>>>(*prefs->read("grants"))[0].at("access")), "read");
    // Writing nullopt removes the key. Reading it then gives an empty optional, and the store no
    // longer contains it.
    prefs->write("port", std::nullopt);
    EXPECT_FALSE(prefs->read("port"));
    EXPECT_FALSE(store.contains("automation.api.port"));
}

TEST(Service, StoredSettingsAndBrokenStoresFallBackSafely) {
    // Each setting is wrong in its own way: "enabled" is text and not a bool, which counts as off;
    // port 70000 lies above 65535, so the default 47821 handed over in build() is used; the
    // origins mix a usable entry with a broken one.
    App app({{"enabled", std::string("yes")}, {"port", std::int64_t(70000)}, {"origins", std::vector<std::string>{"http://localhost:5173", "nonsense"}}});
    fs::create_directories(app.folder());
    // The folder exists beforehand with mode 0755, so the service has to tighten a folder it did
    // not create: 0755 becomes 0700.
    fs::permissions(app.folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(app.folder() / "tokens.json") << "{not json";
    // Building alone reads the settings, tightens the folder and finds the broken token file; the
    // checks down to bootstrap depend on nothing having been started.
    app.build();
    EXPECT_FALSE(app.service->isEnabled());
    EXPECT_EQ(app.service->port(), 47821);
    EXPECT_EQ(fs::status(app.folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_TRUE(app.service->storageProblem());
    // Just the fixed beginning is compared, as the part in brackets carries the detail of the
    // failure.
    EXPECT_TRUE(app.service->storageProblem()->starts_with("The token file could not be read ("));
    EXPECT_EQ(read(app.folder() / "tokens.json"), "{not json");  // left for the user to repair
    // The future becomes ready even when the API is off, so callers can wait for it without asking
    // first.
    app.await(app.service->bootstrap());
    EXPECT_EQ(app.service->status().kind, ServiceStatus::Kind::stopped);  // not enabled: nothing starts
    // The probe can come back with nothing, as for the last port and for port 80, so callers must
    // test the optional before using it.
    EXPECT_EQ(PortProbe::firstFree(65535), std::nullopt);
    EXPECT_EQ(PortProbe::firstFree(80), std::nullopt);
    EXPECT_EQ(ScopePreset::fullWithoutAdmin().scopes.size(), 7u);
    app.service->shutdown();
}

// The token's name travels through the whole chain: it is given to createToken, returns as the
// client name of the feed's change item and opens the text of the notice.
TEST(Service, AnAPIClientsChangeToAnOpenWindowIsAttributedToItByName) {
    App app;
    auto session = std::make_shared<FakeSessions::FakeSession>();
    const auto window = app.center->registerSession(session, DiduzHost::DocumentHooks::detached("Book", session));
    app.build();
    std::vector<std::pair<std::string, std::string>> notices;
    // The handler keeps a reference to notices, so it must not run once this test's locals are
    // gone.
    app.service->setNoticeHandler([&](const DiduzCommands::WorkbookID& wb, const std::string& text) {
        notices.emplace_back(wb.rawValue, text);
    });
    app.await(app.service->bootstrap());
    const auto token = app.service->createToken("Sheet Bot", {TokenScope::workbookRead, TokenScope::workbookWrite}).token;
    const std::string curl = "curl -sS --noproxy '*' -H 'Authorization: Bearer " + token + "' -H 'Content-Type: application/json' ";
    const std::string base = "http://127.0.0.1:" + std::to_string(app.service->status().port);
    const auto write = app.shell(curl + "-X PUT -d '{\"values\":[[1]]}' " + base + "/v1/workbooks/" + window->id().rawValue + "/ranges/A1");
    ASSERT_NE(write.find("\"ok\":true"), std::string::npos) << write;

    // Copies the matching items out, so the result stays valid when the feed changes while the
    // queue runs.
    auto changes = [&] {
        std::vector<ActivityItem::APIChange> out;
        for (const auto& item : *app.service->activity()) {
            if (const auto* c = std::get_if<ActivityItem::APIChange>(&item.source)) out.push_back(*c);
        }
        return out;
    };
    ASSERT_TRUE(app.queue.runUntil([&] { return !changes().empty(); }, 5s));
    // A copy on purpose: changes() returns a temporary vector, and a reference into it would
    // dangle after this line.
    const auto change = changes().at(0);
    EXPECT_EQ(change.clientName, "Sheet Bot");
    EXPECT_EQ(change.workbook, window->id());
    EXPECT_EQ(change.record.command, "range.write");
    // The notice is expected to be there as soon as the change shows in the feed; nothing waits
    // for it separately. The assert also guards the index below.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], std::make_pair(window->id().rawValue,
                                         "Sheet Bot changed this workbook through the API: " + change.record.summary));

    // The console's write to the window is not attributed.
    app.service->consoleRunner().run("range.write", DiduzCommands::JSONValue::parse(R"({"workbook":")" + window->id().rawValue +
                                                                                     R"(","range":"B1","values":[[2]]})"),
                                     AutomationAPIService::consoleActor(), DiduzCommands::ExecutionMode::commit);
    // Two writes are the client's and the console's. Waiting for the second makes sure that the
    // console's write was recorded before the checks that nothing was attributed.
    ASSERT_TRUE(app.queue.runUntil([&] {
        int writes = 0;
        for (const auto& item : *app.service->activity()) {
            if (const auto* c = std::get_if<ActivityItem::Command>(&item.source); c && c->event.command == "range.write") ++writes;
        }
        return writes == 2;
    }, 5s));
    // Gives an attribution that comes late the time to show up; without this the next two checks
    // could pass too early.
    app.queue.runFor(50ms);
    EXPECT_EQ(changes().size(), 1u);
    EXPECT_EQ(notices.size(), 1u);

    // Clearing empties the list but does not start the numbering again, so an item after the clear
    // must have a higher id than the last one before it.
    const auto last = app.service->activity()->back().id;
    app.service->clearActivity();
    EXPECT_TRUE(app.service->activity()->empty());
    // Sent without a token, and still it appears in the feed as an item.
    app.shell(curl + base + "/v1/health");
    ASSERT_TRUE(app.queue.runUntil([&] { return !app.service->activity()->empty(); }, 5s));
    EXPECT_GT(app.service->activity()->front().id, last);
    app.service->shutdown();
}

// Each start of the API builds a new server, yet the connection ids a client sees go on from where they
// were: a connection listed before the API went off and on again, or moved to another port, never shares
// its id with one after it.
TEST(Service, ConnectionIdsGoOnAcrossRestartsOfTheAPI) {
    // A way to take the running API through a restart. It has to leave the API running, since the
    // loop goes on with requests.
    struct Case {
        const char* name;
        // An ASSERT inside one of these functions leaves just that function, not the test, so the
        // loop's own status check afterwards is what stops a failed case.
        std::function<void(App&)> restart;
    };
    const Case cases[] = {
        {"stop then start",
         [](App& app) {
             app.await(app.service->setEnabled(false));
             ASSERT_EQ(app.service->status().kind, ServiceStatus::Kind::stopped);
             app.await(app.service->setEnabled(true));
         }},
        {"a new port",
         [](App& app) {
             const auto before = app.service->status().port;
             // The search starts from the port in use, which the running server still holds, so
             // the port it finds is a different one.
             const auto port = PortProbe::firstFree(before);
             ASSERT_TRUE(port);
             app.await(app.service->setPort(*port));
             ASSERT_EQ(app.service->status().port, *port);
         }},
        {"a new allowed origin",
         [](App& app) { app.await(app.service->addOrigin("http://localhost:5173").applied); }},
        {"the kill switch, then on again",
         [](App& app) {
             app.await(app.service->kill());
             // The kill stored the API as off; this call turns it on again and starts it.
             app.await(app.service->setEnabled(true));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new application for each case, so its connection ids begin at 1 and its folder is
        // empty.
        App app;
        app.build();
        app.await(app.service->bootstrap());
        ASSERT_TRUE(app.service->status().isRunning()) << app.service->status().message;
        // Created once and used on both sides of the restart, so the token has to outlive the
        // server that first accepted it.
        const auto token = app.service->createToken("watcher", {TokenScope::adminManage}).token;
        // The id of the connection that asks: the newest one the list shows (curl opens one per call).
        const auto ownID = [&] {
            // The port is read again on each call, because a restart may have changed it.
            const auto answer = app.shell("curl -sS --noproxy '*' -H 'Authorization: Bearer " + token +
                                          "' http://127.0.0.1:" + std::to_string(app.service->status().port) +
                                          "/v1/admin/clients");
            EXPECT_NE(answer.find("\"ok\":true"), std::string::npos) << answer;
            // Stays 0 when the answer lists no connection, which fails every expected id below.
            std::int64_t newest = 0;
            // Matches numeric ids only: with "id":1 and "id":2 in the answer the result is 2,
            // while an id in quotes is passed over.
            const std::regex id("\"id\":([0-9]+)");
            // The iterator keeps pointers to the text and the expression, so both have to be named
            // variables that outlive the loop.
            for (auto m = std::sregex_iterator(answer.begin(), answer.end(), id); m != std::sregex_iterator();
                 ++m)
                newest = std::max<std::int64_t>(newest, std::stoll((*m)[1]));
            return newest;
        };
        EXPECT_EQ(ownID(), 1);
        EXPECT_EQ(ownID(), 2);
        c.restart(app);
        ASSERT_TRUE(app.service->status().isRunning()) << app.service->status().message;
        // A numbering that began again with the new server would give 1 here.
        EXPECT_EQ(ownID(), 3) << "the sequence goes on";
        EXPECT_EQ(ownID(), 4);
        app.service->shutdown();
    }
}

// Turning the API off closes the audit file: when it comes back on, a file moved away meanwhile (by the
// user or a log tool) is left alone and the next request goes into a new "audit.jsonl" of mode 0600.
TEST(Service, TheAuditFileIsOpenedAfreshAfterTheAPIWasOff) {
    // A way to turn the API off. Each has to end in the stopped state before the file is moved.
    struct Case {
        const char* name;
        std::function<void(App&)> off;
    };
    const Case cases[] = {
        {"turned off", [](App& app) { app.await(app.service->setEnabled(false)); }},
        {"the kill switch", [](App& app) { app.await(app.service->kill()); }},
    };
    // Each entry ends in a newline, so the newlines count the entries. A file that does not exist
    // reads as empty and gives 0.
    const auto lines = [](const fs::path& file) {
        const auto text = read(file);
        return std::count(text.begin(), text.end(), '\n');
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        App app;
        app.build();
        app.await(app.service->bootstrap());
        ASSERT_TRUE(app.service->status().isRunning()) << app.service->status().message;
        // Reads the port at each call: the preferences hold port 0, so the API may come back on
        // another one.
        const auto ask = [&] {
            return app.shell("curl -sS --noproxy '*' http://127.0.0.1:" +
                             std::to_string(app.service->status().port) + "/v1/admin/clients");
        };
        EXPECT_NE(ask().find("\"ok\":false"), std::string::npos);  // refused without a token, yet audited
        const auto current = app.folder() / "audit.jsonl", moved = app.folder() / "audit.old.jsonl";
        // Checked without polling, so the entry has to be in the file by the time the curl call
        // returns.
        ASSERT_EQ(lines(current), 1);
        c.off(app);
        ASSERT_EQ(app.service->status().kind, ServiceStatus::Kind::stopped);
        // Renaming does not disturb a file that is held open: a service still holding it would add
        // its next entry to audit.old.jsonl, giving 2 lines there and no new audit.jsonl.
        fs::rename(current, moved);
        app.await(app.service->setEnabled(true));
        ASSERT_TRUE(app.service->status().isRunning()) << app.service->status().message;
        EXPECT_NE(ask().find("\"ok\":false"), std::string::npos);
        EXPECT_EQ(lines(moved), 1) << "the moved file got no more entries";
        ASSERT_TRUE(fs::exists(current));
        EXPECT_EQ(lines(current), 1);
        EXPECT_NE(read(current).find("\"route\":\"/v1/admin/clients\""), std::string::npos) << read(current);
        // The word struct is needed, because a function named stat hides the type's name.
        struct stat st {};
        ASSERT_EQ(::stat(current.c_str(), &st), 0);
        // The mask drops the file type bits, which st_mode holds as well.
        EXPECT_EQ(st.st_mode & 0777, 0600);
        app.service->shutdown();
    }
}
