// The automation host without a display: where the API keeps its files in each kind of run, the
// approval prompt built from what a caller sends, the approver's answers (including a caller that gives
// up while the alert is up), the extra commands present before the service starts, and the application's
// real service on 127.0.0.1 driven with curl: a workbook command with a token, then the kill switch
// while a job runs, persisted in the settings file; and raw clients asking to run code at once, some of
// them closing their connections while they wait.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "Automation/APIActivity.hpp"
#include "Automation/ApprovalText.hpp"
#include "Automation/AutomationFolder.hpp"
#include "Automation/AutomationHost.hpp"
#include "AutomationHTTP/tests/ServerFixture.hpp"
#include "DiduzCommands/Core/CommandContext.hpp"
#include "DiduzCommands/Core/DiduzCommandError.hpp"
#include "DiduzCommandsPlus/Host.hpp"
#include "DiduzHost/tests/FakeSession.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace ZelkVedur::Automation;
using namespace std::chrono;
using DiduzCommands::ApprovalRequest;
using DiduzCommands::CommandActor;
using DiduzCommands::JSONValue;
namespace fs = std::filesystem;

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(AutomationFolder, IsChosenByTheLaunchOptionsAndIsPrivateInTestRuns) {
    TestSupport::TempDir temp("zelk-folder");
    const fs::path runtime = temp.path / "runtime", tmp = temp.path / "tmp";
    fs::create_directories(runtime);
    fs::create_directories(tmp);
    const fs::path normal = temp.path / "support" / "Automation";
    struct Case {
        const char* what;
        std::optional<std::string> override;
        bool testing;
        std::optional<std::string> runtimeDirectory;
        fs::path expectedParent;  // empty: the folder is exactly `exact`
        fs::path exact;
        bool inMemory;
    };
    const std::vector<Case> cases = {
        {"the override wins, also over testing", (temp.path / "mine").string(), true, runtime.string(), {}, temp.path / "mine", true},
        {"testing with a runtime folder", std::nullopt, true, runtime.string(), runtime, {}, true},
        {"testing without a runtime folder", std::nullopt, true, std::nullopt, tmp, {}, true},
        {"testing with a relative runtime folder", std::nullopt, true, std::string("relative/run"), tmp, {}, true},
        {"an empty override counts as none", std::string(), false, std::nullopt, {}, normal, false},
        {"a normal run", std::nullopt, false, runtime.string(), {}, normal, false},
    };
    for (const auto& c : cases) {
        const FolderChoice choice = chooseFolder({c.override, c.testing, c.runtimeDirectory, tmp, normal});
        EXPECT_EQ(choice.inMemoryPreferences, c.inMemory) << c.what;
        if (c.expectedParent.empty()) {
            EXPECT_EQ(choice.directory, c.exact) << c.what;
            continue;
        }
        EXPECT_EQ(choice.directory.parent_path(), c.expectedParent) << c.what;
        const std::string name = choice.directory.filename().string();
        EXPECT_EQ(name.rfind(std::string(testingFolderPrefix) + std::to_string(::getpid()) + "-", 0), 0u) << name;
        EXPECT_EQ(modeOf(choice.directory), 0700u) << c.what;
    }
    // Two test runs of one process never share a folder, so nobody can plant one in advance.
    const auto a = chooseFolder({std::nullopt, true, std::nullopt, tmp, normal});
    const auto b = chooseFolder({std::nullopt, true, std::nullopt, tmp, normal});
    EXPECT_NE(a.directory, b.directory);
}

TEST(AutomationFolder, RefusesAFolderOthersCanReachOrThatIsNotOurs) {
    TestSupport::TempDir temp("zelk-folder");
    const fs::path open = temp.path / "open", link = temp.path / "link", mine = temp.path / "mine";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    fs::create_directory(mine);
    ::chmod(mine.c_str(), 0700);
    fs::create_directory_symlink(mine, link);
    EXPECT_NO_THROW(checkPrivateFolder(mine));
    const std::vector<std::pair<fs::path, std::string>> refused = {
        {open, "may be read by other users (mode 0777)"},
        {link, "is not a folder"},
        {temp.path / "absent", "cannot be read"},
    };
    for (const auto& [path, words] : refused) {
        try {
            checkPrivateFolder(path);
            ADD_FAILURE() << path;
        } catch (const AutomationFolderError& e) {
            EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
        }
    }
    if (::geteuid() != 0) {
        EXPECT_THROW(checkPrivateFolder("/"), AutomationFolderError);  // root's
    }
    // A testing run whose base folder cannot take the folder says so.
    EXPECT_THROW(chooseFolder({std::nullopt, true, std::nullopt, temp.path / "absent", {}}), AutomationFolderError);
}

TEST(ApplicationIdentity, FallsBackToVersionZeroAndAnEmptyBuild) {
    const auto bare = applicationIdentity(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(bare.name, "Zelk Vedur");
    EXPECT_EQ(bare.version, "0");
    EXPECT_EQ(bare.build, "");
    EXPECT_FALSE(bare.bundleIdentifier);
    EXPECT_EQ(bare.host, "app");
    const auto full = applicationIdentity("2.0.0", "17", "ai.tarnwick.zelk.Vedur");
    EXPECT_EQ(full.version, "2.0.0");
    EXPECT_EQ(full.build, "17");
    EXPECT_EQ(full.bundleIdentifier, "ai.tarnwick.zelk.Vedur");
}

ApprovalRequest request(CommandActor actor, std::optional<JSONValue> preview = std::nullopt) {
    ApprovalRequest r;
    r.descriptor.id = "python.execute";
    r.actor = std::move(actor);
    r.previewOutput = std::move(preview);
    return r;
}

TEST(ApprovalPrompt, NamesTheRequesterByTheKindOfCaller) {
    const ApprovalLookups lookups{[](const std::string& id) -> std::optional<std::string> {
                                      if (id == "tok-1") return std::string("Nightly report");
                                      return std::nullopt;
                                  },
                                  {}};
    const std::vector<std::pair<CommandActor, std::string>> cases = {
        {CommandActor::make(CommandActor::Kind::cli, "console", std::string("Automation Console")), consoleRequester},
        {CommandActor::make(CommandActor::Kind::cli, "x", std::string("Anything")), consoleRequester},
        {CommandActor::api("tok-1"), "Nightly report"},
        {CommandActor::make(CommandActor::Kind::api, "gone", std::string("api:gone")), "api:gone"},
        {CommandActor::make(CommandActor::Kind::applescript, "", std::string("/usr/bin/python3")), "/usr/bin/python3"},
        {CommandActor::shortcuts(), "shortcuts"},
        {CommandActor::workflow("w1"), "workflow:w1"},
    };
    for (const auto& [actor, name] : cases) {
        const auto prompt = approvalPrompt(request(actor), lookups);
        EXPECT_EQ(prompt.requester, name);
        EXPECT_EQ(prompt.message, "\u201C" + name + "\u201D wants to run code on this computer");
    }
}

TEST(ApprovalPrompt, ShowsThePreviewsAnalysisAndFallsBackOnWhatIsMissing) {
    JSONValue::Array imports;
    for (int i = 0; i < 25; ++i) imports.emplace_back("m" + std::to_string(i));
    imports.insert(imports.begin() + 1, JSONValue(7));  // not text: skipped before counting
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += (i ? ", m" : "m") + std::to_string(i);
    const auto full = JSONValue::object(
        {{"codeHash", "abc123"},
         {"scriptName", "clean.py"},
         {"analysis", JSONValue::object({{"codeHash", "ignored"},
                                         {"capabilities", JSONValue::object({{"network", true}, {"files", true}, {"subprocess", false}, {"odd", "yes"}})},
                                         {"imports", JSONValue(imports)},
                                         {"syntaxOK", false}})}});
    struct Case {
        const char* what;
        std::optional<JSONValue> preview;
        std::vector<std::string> lines;
    };
    const std::string note = "The analysis reads the text only: it can miss what the code does at run time.";
    const std::vector<Case> cases = {
        {"everything",
         full,
         {"Command: python.execute", "Workbook: Budget.zelksheet", "Script: clean.py", "Script fingerprint (SHA-256): abc123",
          "Static analysis \u2014 detected: files, network", "Imports: " + twenty, "The script has a syntax error.", note}},
        {"no preview",
         std::nullopt,
         {"Command: python.execute", "Workbook: Budget.zelksheet", "Script fingerprint (SHA-256): not available",
          "No static analysis is available for this request."}},
        {"the analysis's fingerprint, nothing detected, syntax fine",
         JSONValue::object({{"scriptName", ""},
                            {"analysis", JSONValue::object({{"codeHash", "def"}, {"capabilities", JSONValue::object({{"network", false}})}, {"syntaxOK", true}})}}),
         {"Command: python.execute", "Workbook: Budget.zelksheet", "Script fingerprint (SHA-256): def",
          "Static analysis \u2014 detected: nothing notable", note}},
        {"members of the wrong kind",
         JSONValue::object({{"codeHash", 5}, {"scriptName", JSONValue::array()}, {"analysis", "text"}}),
         {"Command: python.execute", "Workbook: Budget.zelksheet", "Script fingerprint (SHA-256): not available",
          "No static analysis is available for this request."}},
        {"capabilities not an object", JSONValue::object({{"analysis", JSONValue::object({{"capabilities", JSONValue::array({"network"})}})}}),
         {"Command: python.execute", "Workbook: Budget.zelksheet", "Script fingerprint (SHA-256): not available",
          "Static analysis \u2014 detected: nothing notable", note}},
    };
    ApprovalLookups lookups{{}, [](const DiduzCommands::WorkbookID& id) -> std::optional<std::string> {
                                if (id.rawValue == "wb") return std::string("Budget.zelksheet");
                                return std::nullopt;
                            }};
    for (const auto& c : cases) {
        auto r = request(CommandActor::shortcuts(), c.preview);
        r.workbook = DiduzCommands::WorkbookID{"wb"};
        EXPECT_EQ(approvalPrompt(r, lookups).lines, c.lines) << c.what;
    }
    // A workbook that no window shows is not named.
    auto r = request(CommandActor::shortcuts());
    r.workbook = DiduzCommands::WorkbookID{"headless"};
    EXPECT_EQ(approvalPrompt(r, lookups).lines.at(1), "Script fingerprint (SHA-256): not available");
}

TEST(APIActivity, TellsTheStateOfTheAPIInEveryCase) {
    using K = DiduzAPIHost::ServiceStatus::Kind;
    using DiduzUI::ZELK::ActivityState;
    struct Case {
        std::optional<DiduzAPIHost::ServiceStatus> status;
        ActivityState state;
        std::string detail;
        bool busy;
    };
    const std::vector<Case> cases = {
        {DiduzAPIHost::ServiceStatus{K::running, 47821, false, {}}, ActivityState::idle, "The local automation API listens on 127.0.0.1:47821.", false},
        {DiduzAPIHost::ServiceStatus{K::failed, 8080, true, {}}, ActivityState::error, "The local automation API could not start: port 8080 is in use.", false},
        {DiduzAPIHost::ServiceStatus{K::failed, 0, false, "no socket"}, ActivityState::error, "The local automation API failed: no socket", false},
        {DiduzAPIHost::ServiceStatus{K::starting, 0, false, {}}, ActivityState::idle, "The local automation API is starting.", true},
        {DiduzAPIHost::ServiceStatus{}, ActivityState::off, "The local automation API is stopped.", false},
        {std::nullopt, ActivityState::off, "The local automation API is stopped.", false},
    };
    for (const auto& c : cases) {
        const auto s = apiActivityStatus(c.status);
        EXPECT_EQ(s.title, "API");
        EXPECT_EQ(s.state, c.state) << c.detail;
        EXPECT_EQ(s.detail, c.detail);
        EXPECT_EQ(s.isBusy, c.busy) << c.detail;
    }
}

// The application's pieces on a queue of the test's own: a centre over the standard commands only (the
// host adds the extra ones), an open workbook without a window, and a settings file.
struct Launch {
    TestSupport::TempDir home{"zelk-host"};
    Platform::MainQueue queue;
    std::shared_ptr<DiduzHost::CommandCenter> center =
        DiduzHost::CommandCenter::make(DiduzCommands::DiduzCommandRegistry::standard(), {}, 500, 1000, queue);
    std::shared_ptr<FakeSessions::FakeSession> session = std::make_shared<FakeSessions::FakeSession>();
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> window;
    std::unique_ptr<Platform::UserDefaults> defaults;
    AutomationHost host;
    std::vector<ZelkVedur::Automation::ApprovalPrompt> shown;
    std::function<bool(const std::function<bool()>&)> answer = [](const std::function<bool()>&) { return false; };

    Launch() {
        queue.processPending();  // this thread is the queue's main thread
        window = center->registerSession(session, DiduzHost::DocumentHooks::detached("Budget", session));
        defaults = std::make_unique<Platform::UserDefaults>(home.path / "defaults.json");
    }
    AutomationHost::Options options(bool testing) {
        AutomationHost::Options o;
        o.testing = testing;
        o.center = center;
        o.mainQueue = &queue;
        o.defaults = defaults.get();
        o.folders = FolderInputs{std::nullopt, testing, std::nullopt, home.path, home.path / "Automation"};
        o.presenter = [this](const ApprovalPrompt& p, const std::function<bool()>& cancelled) {
            shown.push_back(p);
            return answer(cancelled);
        };
        return o;
    }
    // Serves the queue until `done` (other threads do not post when they finish, so it is asked often).
    bool spin(const std::function<bool()>& done, steady_clock::duration limit = 10s) {
        const auto until = steady_clock::now() + limit;
        while (!done() && steady_clock::now() < until) queue.runFor(2ms);
        return done();
    }
    void await(const std::shared_future<void>& f) {
        ASSERT_TRUE(spin([&] { return f.wait_for(0s) == std::future_status::ready; }));
    }
    // A command with the curl command line on another thread, while the queue serves the workbook.
    std::string curl(const std::string& arguments) {
        std::string out;
        std::atomic<bool> done = false;
        std::thread t([&] {
            FILE* p = ::popen(("curl -sS --noproxy '*' " + arguments + " 2>&1").c_str(), "r");
            char buffer[4096];
            while (auto n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
            ::pclose(p);
            done = true;
        });
        spin([&] { return done.load(); }, 20s);
        t.join();
        return out;
    }
};

TEST(AutomationHost, RegistersTheExtraCommandsBeforeTheServiceStartsAndApprovesOnlyOutsideTests) {
    for (const bool testing : {true, false}) {
        Launch app;
        ASSERT_FALSE(app.center->registry()->command("document.exportPDF"));
        app.host.install(app.options(testing));
        ASSERT_TRUE(app.host.service()) << app.host.problem().value_or("");
        for (const auto& id : DiduzCommandsPlus::plusCommandIDs()) EXPECT_TRUE(app.center->registry()->command(id)) << id;
        EXPECT_EQ(app.host.service()->codeApprover().has_value(), !testing);
        EXPECT_EQ(app.center->codeApprover().has_value(), !testing);
        EXPECT_EQ(app.host.folder()->inMemoryPreferences, testing);
        app.await(app.host.bootstrapped());
        EXPECT_FALSE(app.host.isActive());  // the API is off until the user turns it on
    }
    // A centre that has them already keeps its own.
    Launch app;
    ASSERT_TRUE(ensureExtraCommands(*app.center->registry()));
    EXPECT_TRUE(ensureExtraCommands(*app.center->registry()));
}

TEST(AutomationHost, AsksThePersonOnTheMainThreadAndDeniesWhenTheCallerGivesUp) {
    Launch app;
    app.host.install(app.options(false));
    ASSERT_TRUE(app.host.service());
    const auto token = app.host.service()->createToken("Nightly report", {AutomationHTTP::TokenScope::pythonExecute});
    struct Case {
        const char* what;
        bool runOnce;
        bool callerLeaves;
        bool timeRunsOut;
        bool approved;
    };
    const std::vector<Case> cases = {
        {"Run Once", true, false, false, true},
        {"Deny", false, false, false, false},
        {"the caller leaves while the alert is up", true, true, false, false},
        {"the caller's time is over while the alert is up", true, false, true, false},
    };
    for (const auto& c : cases) {
        auto cancellation = std::make_shared<DiduzCommands::CancellationToken>();
        std::thread::id presentedOn;
        app.answer = [&](const std::function<bool()>& cancelled) {
            presentedOn = std::this_thread::get_id();
            if (c.callerLeaves) {
                cancellation->cancel();
                // The alert closes itself once it sees the caller gone; what it answers no longer counts.
                EXPECT_TRUE(cancelled());
            }
            if (c.timeRunsOut) {
                // Nobody waits for the answer any more: the alert sees it and closes, though the caller stays.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!cancelled() && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                EXPECT_TRUE(cancelled());
                EXPECT_FALSE(cancellation->isCancelled());
            }
            return c.runOnce;
        };
        auto r = request(CommandActor::api(token.record.id));
        r.cancellation = cancellation;
        if (c.timeRunsOut) r.answerBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        std::optional<DiduzCommands::ApprovalDecision> decision;
        std::thread command([&] { decision = app.host.askApproval(r); });
        app.spin([&] { return presentedOn != std::thread::id(); });
        command.join();
        EXPECT_EQ(presentedOn, std::this_thread::get_id()) << c.what;
        ASSERT_TRUE(decision) << c.what;
        EXPECT_EQ(decision->isApproved(), c.approved) << c.what;
        if (!c.approved) {
            EXPECT_EQ(*decision, DiduzCommands::ApprovalDecision::deny(approvalDeniedReason)) << c.what;
        }
    }
    EXPECT_EQ(app.shown.size(), 4u);
    EXPECT_EQ(app.shown.front().requester, "Nightly report");
    // A request whose caller is already gone never reaches the person.
    auto gone = request(CommandActor::api(token.record.id));
    auto left = std::make_shared<DiduzCommands::CancellationToken>();
    left->cancel();
    gone.cancellation = left;
    EXPECT_FALSE(app.host.askApproval(gone).isApproved());
    EXPECT_EQ(app.shown.size(), 4u);
}

// Requests that come while an alert is up are asked after it, one alert at a time, never one over another;
// one whose caller leaves while it waits is never shown, and is refused at once.
TEST(AutomationHost, AsksEveryRequestInTurnAndDropsTheOnesWhoseCallerLeft) {
    Launch app;
    app.host.install(app.options(false));
    ASSERT_TRUE(app.host.service());
    constexpr int callers = 5;
    std::vector<std::string> names;
    std::vector<std::shared_ptr<DiduzCommands::CancellationToken>> tokens;
    std::vector<ApprovalRequest> requests;
    for (int i = 0; i < callers; ++i) {
        names.push_back("Client " + std::to_string(i));
        const auto t =
            app.host.service()->createToken(names.back(), {AutomationHTTP::TokenScope::pythonExecute});
        tokens.push_back(std::make_shared<DiduzCommands::CancellationToken>());
        requests.push_back(request(CommandActor::api(t.record.id)));
        requests.back().cancellation = tokens.back();
    }
    std::vector<std::optional<DiduzCommands::ApprovalDecision>> decisions(callers);
    std::atomic<int> answered = 0;
    int depth = 0, deepest = 0;
    std::vector<std::thread> threads;
    const auto ask = [&](int i) {
        threads.emplace_back([&, i] {
            decisions[static_cast<std::size_t>(i)] =
                app.host.askApproval(requests[static_cast<std::size_t>(i)]);
            ++answered;
        });
    };
    // The others ask while the first alert is up, and the caller of "Client 3" gives up then: it is
    // answered while that alert is still up, and its alert never shows.
    app.answer = [&](const std::function<bool()>& cancelled) {
        ++depth;
        deepest = std::max(deepest, depth);
        if (app.shown.size() == 1) {
            for (int i = 1; i < callers; ++i) ask(i);
            tokens[3]->cancel();
            const auto until = steady_clock::now() + 20s;
            // The queue is served meanwhile, as the alert's own loop serves it.
            while (answered.load() < 1 && steady_clock::now() < until) app.queue.runFor(2ms);
            EXPECT_EQ(answered.load(), 1) << "the caller who left was answered at once";
        }
        EXPECT_FALSE(cancelled());
        --depth;
        return true;
    };
    ask(0);
    app.spin([&] { return answered.load() == callers; }, 30s);
    for (auto& t : threads) t.join();
    EXPECT_EQ(deepest, 1) << "an alert was shown over another";
    std::vector<std::string> asked;
    for (const auto& p : app.shown) asked.push_back(p.requester);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"Client 0", "Client 1", "Client 2", "Client 4"}));
    for (int i = 0; i < callers; ++i) {
        const auto& d = decisions[static_cast<std::size_t>(i)];
        ASSERT_TRUE(d) << i;
        EXPECT_EQ(d->isApproved(), i != 3) << names[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(*decisions[3], DiduzCommands::ApprovalDecision::deny(approvalDeniedReason));
}

// API clients on real connections ask to run code at once. Those that wait for the answer are each asked
// in turn, one alert at a time. One that closes its connection normally or resets it while it waits is
// never asked; one that only stops sending is refused at once and still reads why. One that closes while
// its alert is up closes that alert, and Run Once pressed on it runs nothing.
TEST(AutomationHost, AnAPIClientThatClosesItsConnectionWhileItsCodeWaitsIsNeverAskedAndItsAlertCloses) {
    using AutomationHTTP::Testing::Client;
    using AutomationHTTP::Testing::Response;
    Launch app;
    app.host.install(app.options(false));
    auto service = app.host.service();
    ASSERT_TRUE(service);
    app.await(app.host.bootstrapped());
    app.await(service->setPort(0));
    app.await(service->setEnabled(true));
    ASSERT_TRUE(service->status().isRunning()) << service->status().message;
    const auto port = static_cast<std::uint16_t>(service->status().port);

    enum class Leaves {
        never,
        closesWaiting,
        resetsWaiting,
        stopsSendingWaiting,
        closesAtAlert,
        stopsSendingAtAlert
    };
    struct Caller {
        std::string name;
        Leaves leaves;
        std::string request;
        std::unique_ptr<Client> client;
        std::optional<Response> answer;
        std::atomic<bool> answered = false;
        std::thread reader;
    };
    const std::vector<std::pair<std::string, Leaves>> cast = {
        {"Waiter 1", Leaves::never},
        {"Waiter 2", Leaves::never},
        {"Closes while waiting", Leaves::closesWaiting},
        {"Resets while waiting", Leaves::resetsWaiting},
        {"Stops sending while waiting", Leaves::stopsSendingWaiting},
        {"Closes at its alert", Leaves::closesAtAlert},
        {"Stops sending at its alert", Leaves::stopsSendingAtAlert},
        {"Waiter 3", Leaves::never},
    };
    const std::string body = "{\"workbook\":\"" + app.window->id().rawValue + "\",\"code\":\"print(1)\"}";
    std::vector<std::unique_ptr<Caller>> callers;
    for (const auto& [name, leaves] : cast) {
        auto c = std::make_unique<Caller>();
        c->name = name;
        c->leaves = leaves;
        const auto token = service
                               ->createToken(name, {AutomationHTTP::TokenScope::pythonExecute,
                                                    AutomationHTTP::TokenScope::workbookRead})
                               .token;
        c->request = "POST /v1/commands/python.execute HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nAuthorization: Bearer " + token +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n" + body;
        callers.push_back(std::move(c));
    }
    const auto named = [&](const std::string& name) -> Caller& {
        for (auto& c : callers)
            if (c->name == name) return *c;
        throw std::logic_error(name);
    };
    // Sends a caller's request; the ones that read their answer do so on a thread of their own, while this
    // one serves the main queue as the application's main loop does.
    const auto send = [](Caller& c, std::uint16_t to) {
        c.client = std::make_unique<Client>(to);
        ASSERT_TRUE(c.client->connected());
        c.client->send(c.request);
        const bool reads = c.leaves == Leaves::never || c.leaves == Leaves::stopsSendingWaiting ||
                           c.leaves == Leaves::stopsSendingAtAlert;
        if (reads)
            c.reader = std::thread([&c] {
                c.answer = c.client->read();
                c.answered = true;
            });
    };
    // Ends a caller's side of its connection: a normal close sends an end of stream, not a reset.
    const auto leave = [](Caller& c) {
        switch (c.leaves) {
            case Leaves::closesWaiting:
            case Leaves::closesAtAlert:
                c.client.reset();
                break;
            case Leaves::resetsWaiting:
                c.client->reset();
                break;
            case Leaves::stopsSendingWaiting:
            case Leaves::stopsSendingAtAlert:
                c.client->finishSending();
                break;
            case Leaves::never:
                break;
        }
    };
    int depth = 0, deepest = 0;
    std::vector<std::string> asked;
    std::vector<std::string> closedAtOnce;
    app.answer = [&](const std::function<bool()>& cancelled) {
        ++depth;
        deepest = std::max(deepest, depth);
        const std::string who = app.shown.back().requester;
        asked.push_back(who);
        bool runOnce = false;
        if (who == "Waiter 1") {
            // The others ask while this alert is up; those that leave while they wait do so at once.
            for (auto& c : callers)
                if (c->name != who) send(*c, port);
            for (auto& c : callers)
                if (c->leaves == Leaves::closesWaiting || c->leaves == Leaves::resetsWaiting ||
                    c->leaves == Leaves::stopsSendingWaiting)
                    leave(*c);
            // The one that stopped sending is answered while this alert is still up.
            const auto until = steady_clock::now() + 30s;
            auto& stopped = named("Stops sending while waiting");
            while (!stopped.answered && steady_clock::now() < until) app.queue.runFor(2ms);
            EXPECT_TRUE(stopped.answered && stopped.answer)
                << "a client that stopped sending waited behind the alert";
        } else if (who == "Closes at its alert" || who == "Stops sending at its alert") {
            EXPECT_FALSE(cancelled());
            leave(named(who));
            // The alert's own watch sees the caller gone; Run Once pressed then runs nothing.
            const auto until = steady_clock::now() + 30s;
            while (!cancelled() && steady_clock::now() < until) app.queue.runFor(2ms);
            if (cancelled()) closedAtOnce.push_back(who);
            runOnce = true;
        }
        --depth;
        return runOnce;  // the waiters are denied: what counts is that each was asked
    };
    send(named("Waiter 1"), port);
    app.spin(
        [&] {
            for (auto& c : callers) {
                if (c->reader.joinable() && !c->answered) return false;
                const bool asks = c->leaves == Leaves::never || c->leaves == Leaves::closesAtAlert ||
                                  c->leaves == Leaves::stopsSendingAtAlert;
                if (asks && std::find(asked.begin(), asked.end(), c->name) == asked.end()) return false;
            }
            return true;
        },
        60s);
    for (auto& c : callers)
        if (c->reader.joinable()) c->reader.join();
    // The requests of the callers that left may still be on their way to their refusal, which the main
    // queue serves: the API stops while it keeps serving, as at the application's exit.
    EXPECT_TRUE(app.host.shutdown(60s));

    EXPECT_EQ(deepest, 1) << "an alert was shown over another";
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"Closes at its alert", "Stops sending at its alert",
                                               "Waiter 1", "Waiter 2", "Waiter 3"}));
    std::sort(closedAtOnce.begin(), closedAtOnce.end());
    EXPECT_EQ(closedAtOnce, (std::vector<std::string>{"Closes at its alert", "Stops sending at its alert"}))
        << "an alert stayed up after its client closed its connection";
    // Everyone still connected reads a refusal: the waiters were denied, the others left before an answer
    // counted, and nothing ran.
    for (auto& c : callers) {
        if (!c->answered) continue;
        ASSERT_TRUE(c->answer) << c->name;
        EXPECT_EQ(c->answer->status, 403) << c->name << "\n" << c->answer->body;
        EXPECT_NE(c->answer->body.find("\"approval_denied\""), std::string::npos)
            << c->name << c->answer->body;
        EXPECT_NE(c->answer->body.find(approvalDeniedReason), std::string::npos)
            << c->name << c->answer->body;
    }
    for (const char* reads :
         {"Waiter 1", "Waiter 2", "Waiter 3", "Stops sending while waiting", "Stops sending at its alert"})
        EXPECT_TRUE(named(reads).answered) << reads;
}

// Scripts on this computer (the centre's local callers) may use the folders granted to API clients, as the
// grants stand at each call, and nothing else.
TEST(AutomationHost, LocalCallersUseTheFoldersGrantedToAPIClients) {
    using Code = DiduzCommands::DiduzCommandError::Code;
    Launch app;
    app.host.install(app.options(false));
    ASSERT_TRUE(app.host.service());
    const fs::path granted = app.home.path / "granted";
    fs::create_directories(granted);
    const auto exportTo = [&](const fs::path& file) -> std::optional<Code> {
        std::optional<Code> refused;
        std::atomic<bool> done = false;
        std::thread caller([&] {
            try {
                app.center->localRunner({::geteuid()})
                    .run(DiduzCommands::CommandRequest::of(
                        "workbook.export",
                        JSONValue::object({{"workbook", app.window->id().rawValue}, {"path", file.string()}}),
                        CommandActor::make(CommandActor::Kind::applescript, "", std::string("/usr/bin/gdbus")),
                        DiduzCommands::ExecutionMode::commit, std::nullopt));
            } catch (const DiduzCommands::DiduzCommandError& e) {
                refused = e.code();
            }
            done = true;
        });
        app.spin([&] { return done.load(); });
        caller.join();
        return refused;
    };
    EXPECT_EQ(exportTo(granted / "before.csv"), Code::fileAccessDenied);
    app.host.service()->grant(granted, DiduzAPIHost::FolderGrant::Access::readWrite);
    EXPECT_EQ(exportTo(granted / "out.csv"), std::nullopt);
    EXPECT_TRUE(fs::exists(granted / "out.csv"));
    EXPECT_EQ(exportTo(app.home.path / "elsewhere.csv"), Code::fileAccessDenied);
    ASSERT_EQ(app.host.service()->grants().size(), 1u);
    app.host.service()->revokeGrant(app.host.service()->grants().front().path);
    EXPECT_EQ(exportTo(granted / "after.csv"), Code::fileAccessDenied);
}

TEST(AutomationHost, ServesAWorkbookCommandOnLoopbackAndTheKillSwitchStopsItForGood) {
    Launch app;
    app.host.install(app.options(false));
    auto service = app.host.service();
    ASSERT_TRUE(service);
    app.await(app.host.bootstrapped());
    app.await(service->setPort(0));
    app.await(service->setEnabled(true));
    ASSERT_TRUE(service->status().isRunning()) << service->status().message;
    EXPECT_TRUE(app.host.isActive());
    EXPECT_EQ(modeOf(app.home.path / "Automation"), 0700u);

    const auto issued = service->createToken("curl", {AutomationHTTP::TokenScope::workbookRead, AutomationHTTP::TokenScope::workbookWrite});
    const std::string auth = "-H 'Authorization: Bearer " + issued.token + "' -H 'Content-Type: application/json' ";
    const std::string base = "http://127.0.0.1:" + std::to_string(service->status().port);
    const std::string range = base + "/v1/workbooks/" + app.window->id().rawValue + "/ranges/B2";
    const auto write = app.curl(auth + "-X PUT -d '{\"values\":[[7]]}' " + range);
    EXPECT_NE(write.find("\"ok\":true"), std::string::npos) << write;
    EXPECT_EQ(app.session->workbook().sheets[0]->value(1, 1).numberValue(), 7.0);
    EXPECT_NE(app.curl(auth + range).find("\"values\":[[7]]"), std::string::npos);
    EXPECT_NE(app.curl("-H 'Authorization: Bearer wrong' " + range).find("\"ok\":false"), std::string::npos);

    // A job is running when the user pulls the switch: it is cancelled and the server goes away.
    std::atomic<bool> started = false;
    const auto job = service->jobs()->submit("test.wait", std::nullopt, std::optional<AutomationHTTP::Duration>{},
                                             [&](const AutomationHTTP::JobContext& context) {
                                                 started = true;
                                                 while (!context.isCancelled()) std::this_thread::sleep_for(2ms);
                                                 throw Platform::Cancelled();
                                                 return AutomationHTTP::JSONValue();
                                             });
    app.spin([&] { return started.load(); });
    ASSERT_TRUE(started);
    app.await(app.host.stopNow());
    EXPECT_FALSE(app.host.isActive());
    EXPECT_EQ(service->status().kind, DiduzAPIHost::ServiceStatus::Kind::stopped);
    const auto final = service->jobs()->wait(job.id);
    ASSERT_TRUE(final);
    EXPECT_EQ(final->state, AutomationHTTP::JobState::cancelled);
    EXPECT_NE(app.curl(auth + range).find("curl: (7)"), std::string::npos);
    // The switch-off is in the settings file, so the next launch starts with the API off.
    EXPECT_EQ(Platform::UserDefaults(app.home.path / "defaults.json").getBool("automation.api.enabled"), false);
}

TEST(AutomationHost, APortAlreadyInUseLeavesTheAPIOffAndSaysWhich) {
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t size = sizeof a;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &size);
    const std::uint16_t port = ntohs(a.sin_port);
    Launch app;
    app.host.install(app.options(false));
    auto service = app.host.service();
    app.await(app.host.bootstrapped());
    app.await(service->setPort(port));
    app.await(service->setEnabled(true));
    ASSERT_TRUE(app.spin([&] { return service->status().kind == DiduzAPIHost::ServiceStatus::Kind::failed; }));
    EXPECT_FALSE(app.host.isActive());  // nothing for the kill switch to stop
    EXPECT_EQ(apiActivityStatus(service->status()).detail,
              "The local automation API could not start: port " + std::to_string(port) + " is in use.");
    ::close(taken);
}

TEST(AutomationHost, AFolderThatCannotBeMadeLeavesTheAPIOffWithItsReason) {
    Launch app;
    auto options = app.options(true);
    options.folders->temporaryDirectory = app.home.path / "absent";
    app.host.install(std::move(options));
    EXPECT_FALSE(app.host.service());
    ASSERT_TRUE(app.host.problem());
    EXPECT_NE(app.host.problem()->find("No automation folder could be made"), std::string::npos);
    EXPECT_FALSE(app.host.isActive());
    app.await(app.host.stopNow());  // the menu item still does nothing harmful
}

}  // namespace
