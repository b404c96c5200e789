// `zelk-sheet app` against the real automation API service on 127.0.0.1, port chosen by the system, with
// a window's workbook whose commands run on this test's main queue and tokens in real token files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

#include "AutomationHTTP/tests/ServerFixture.hpp"
#include "DiduzAPIHost/tests/ServiceFixture.hpp"
#include "DiduzCommands/tests/CommandFixture.hpp"
#include "DiduzHost/tests/FakeSession.hpp"

using namespace ServiceFixture;
using AutomationHTTP::TokenScope;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

struct Client {
    App app;
    std::shared_ptr<FakeSessions::FakeSession> session = std::make_shared<FakeSessions::FakeSession>();
    std::string workbook;
    fs::path tokenFile;

    explicit Client(std::set<TokenScope> scopes = {TokenScope::workbookRead, TokenScope::workbookWrite},
                    const std::vector<DiduzCommands::DiduzCommandPtr>& commands = {}) {
        for (const auto& command : commands) app.center->registry()->add(command);
        const auto window = app.center->registerSession(session, DiduzHost::DocumentHooks::detached("Sales", session));
        workbook = window->id().rawValue;
        app.build();
        app.await(app.service->bootstrap());
        tokenFile = app.home.path / "cli.token";
        DiduzAPIHost::AutomationAPIService::writeTokenFile(app.service->createToken("zelk-sheet", scopes).token, tokenFile);
    }
    int port() const { return app.service->status().port; }
    std::string environment() const {
        return "ZELK_DIDUZ_API_PORT=" + std::to_string(port()) + " ZELK_DIDUZ_API_TOKEN_FILE='" + tokenFile.string() + "' ";
    }
    // Runs the tool while the main queue serves the window's commands.
    Outcome run(const std::string& words, const std::string& env = "\x01", const std::string& input = "") {
        const fs::path err = app.home.path / "stderr", in = app.home.path / "stdin";
        std::ofstream(in) << input;
        const std::string command = "env -u ZELK_DIDUZ_API_TOKEN -u ZELK_DIDUZ_API_TOKEN_FILE " +
                                    (env == "\x01" ? environment() : env) + ZELK_SHEET_EXE + " " + words + " <'" +
                                    in.string() + "' 2>'" + err.string() + "'; echo \"@status=$?\"";
        Outcome o;
        std::string out = app.shell(command);
        const auto at = out.rfind("@status=");
        if (at != std::string::npos) {
            o.status = std::stoi(out.substr(at + 8));
            out.resize(at);
        }
        o.out = out;
        o.err = read(err);
        return o;
    }
    void put(int row, int col, const std::string& text) {
        session->perform("Typing", DiduzHost::MutationOrigin::interface,
                         [&](DiduzCore::CalcEngine& e) { e.setInput(0, row, col, text, session->parser()); });
    }
};

TEST(AppClient, StatusWorkbooksWriteAndReadAsANewUserWould) {
    Client c;
    const auto bare = c.run("app status", "ZELK_DIDUZ_API_PORT=" + std::to_string(c.port()) + " ");
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.out, "The Zelk Vedur API answers on 127.0.0.1:" + std::to_string(c.port()) +
                            ".\nNo token was given: nothing else can be asked (see \u201Czelk-sheet app --help\u201D).\n");
    const auto status = c.run("app status");
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("\nOpen workbooks: 1\nPending jobs: 0\n"), std::string::npos) << status.out;

    const auto list = c.run("app workbooks");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(std::regex_search(list.out, std::regex("^ID +NAME +REVISION +UNSAVED +FILE\n" + c.workbook + " +Sales +0 +no +-\n$")))
        << list.out;

    const auto one = c.run("app write Sales A1 --value 42");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("Wrote 1 cell to "), std::string::npos) << one.out;
    const auto formula = c.run("app write . B1 --formula 'A1*2'");
    EXPECT_EQ(formula.status, 0) << formula.err;
    const auto text = c.run("app write . C1 --value 'two\nlines'");
    EXPECT_EQ(text.status, 0) << text.err;
    const auto matrix = c.run("app write " + c.workbook + " A2 --values '[[1,true,null],[\"x\",{\"formula\":\"=A2+1\"},null]]'");
    EXPECT_EQ(matrix.status, 0) << matrix.err;

    const auto values = c.run("app read Sales A1:C3");
    EXPECT_EQ(values.status, 0) << values.err;
    EXPECT_EQ(values.out, "42\t84\ttwo\\nlines\n1\tTRUE\t\nx\t2\t\n");
    const auto formulas = c.run("app read sales A1:B3 --formulas");
    EXPECT_EQ(formulas.out, "\t=A1*2\n\t\n\t=A2+1\n") << formulas.err;
    const auto json = nlohmann::json::parse(c.run("app read . A1:B1 --json").out);
    EXPECT_EQ(json["result"]["values"], nlohmann::json::parse("[[42,84]]"));
    EXPECT_EQ(json["result"]["range"], "A1:B1");
    EXPECT_EQ(json["result"]["workbook"], c.workbook);
    // A whole number from 10^15 on prints in the exponential form, not as digits it does not hold.
    ASSERT_EQ(c.run("app write . E1 --value 123456789012345678").status, 0);
    EXPECT_EQ(c.run("app read . E1").out, "1.2345678901234568e+17\n");

    // A stale revision is a conflict, and nothing is written.
    const auto stale = c.run("app write . D1 --value 1 --expect-revision 0");
    EXPECT_EQ(stale.status, 5);
    EXPECT_NE(stale.err.find("[revision_conflict]"), std::string::npos) << stale.err;
    EXPECT_TRUE(c.session->workbook().sheets[0]->value(0, 3).isBlank());
    const auto preview = c.run("app write . D1 --value 1 --preview");
    EXPECT_EQ(preview.status, 0);
    EXPECT_NE(preview.out.find(" (preview: nothing changed)"), std::string::npos) << preview.out;
    EXPECT_TRUE(c.session->workbook().sheets[0]->value(0, 3).isBlank());
}

TEST(AppClient, ReadsFollowPagesAndPlaceRowsWiderThanAPage) {
    Client c;
    for (int r = 0; r < 5000; ++r) c.put(r, 0, std::to_string(r + 1));
    for (int col = 0; col < 5; ++col) c.put(0, 2 + col, std::to_string(10 * (col + 1)));
    const auto column = c.run("app read . A1:A5000");
    ASSERT_EQ(column.status, 0) << column.err;
    std::string expected;
    for (int r = 1; r <= 5000; ++r) expected += std::to_string(r) + "\n";
    EXPECT_EQ(column.out, expected);
    // Pages of two cells across a row of five: one line, not three.
    const auto wide = c.run("app read . C1:G2 --limit 2");
    EXPECT_EQ(wide.out, "10\t20\t30\t40\t50\n\t\t\t\t\n") << wide.err;
    EXPECT_EQ(c.run("app read . A1 --limit 0").status, 64);
}

TEST(AppClient, RunJobsAndCommands) {
    Client c;
    const auto described = c.run("app commands range.write");
    EXPECT_EQ(described.status, 0) << described.err;
    EXPECT_EQ(described.out.rfind("range.write \u2014 ", 0), 0u) << described.out;
    EXPECT_NE(described.out.find("\nRoutes: "), std::string::npos);
    EXPECT_NE(described.out.find("POST /v1/commands/range.write"), std::string::npos);
    const auto all = c.run("app commands");
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out.rfind("COMMAND", 0), 0u);
    EXPECT_TRUE(std::regex_search(all.err, std::regex("^[0-9]+ commands\n$"))) << all.err;
    const auto unknown = c.run("app commands no.such");
    EXPECT_EQ(unknown.status, 4);
    EXPECT_NE(unknown.err.find("[unknown_command]"), std::string::npos) << unknown.err;
    // An identifier with a space and a slash travels encoded and comes back as the one name it is.
    const auto slashed = c.run("app run 'a b/c'");
    EXPECT_EQ(slashed.status, 4) << slashed.err;
    EXPECT_NE(slashed.err.find("There is no command named \u201Ca b/c\u201D. [unknown_command]"), std::string::npos)
        << slashed.err;

    const auto ran = c.run("app run range.write --input '{\"range\":\"B2\",\"values\":[[7]]}'");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.err.find("Changed: 1 cell (revision 0 \u2192 1)."), std::string::npos) << ran.err;
    EXPECT_EQ(c.session->workbook().sheets[0]->value(1, 1).numberValue(), 7.0);
    EXPECT_EQ(c.run("app run range.write --input '[1,2]'").status, 64);
    const auto jobs = c.run("app jobs");
    EXPECT_EQ(jobs.status, 0) << jobs.err;
    EXPECT_EQ(jobs.out, "No job.\n");
    EXPECT_EQ(c.run("app jobs job_none").status, 4);
}

// `app run diduz.delete` of a sheet before the active one: the active position is kept, so the sheet that
// moves up into it becomes active; the summary line names both revisions.
TEST(AppClient, RunningSheetDeleteBeforeTheActiveSheetActivatesTheOneThatMovesUp) {
    Client c;
    for (const std::string name : {"B", "C"})
        ASSERT_EQ(c.run("app run diduz.create --input '{\"name\":\"" + name + "\"}'").status, 0);
    c.session->workbook().activeSheet = 1;
    const auto before =
        nlohmann::json::parse(c.run("app workbooks --json").out)["result"]["workbooks"][0]["revision"];
    const std::string first = c.session->workbook().sheets[0]->name();
    const auto removed = c.run("app run diduz.delete --input '{\"diduz\":\"" + first + "\"}'");
    ASSERT_EQ(removed.status, 0) << removed.err;
    const auto b = before.get<std::int64_t>();
    EXPECT_TRUE(
        std::regex_search(removed.err, std::regex("^Changed: [^\n]+ \\(revision " + std::to_string(b) +
                                                  " \u2192 " + std::to_string(b + 1) + "\\)\\.\n$")))
        << removed.err;
    const auto& wb = c.session->workbook();
    ASSERT_EQ(wb.sheets.size(), 2u);
    EXPECT_EQ(wb.sheets[static_cast<std::size_t>(wb.activeSheet)]->name(), "C");
    const auto listed = nlohmann::json::parse(c.run("app run diduz.list --json").out)["result"]["output"];
    std::vector<std::string> active;
    for (const auto& sheet : listed["sheets"])
        if (sheet["isActive"] == true) active.push_back(sheet["diduz"]);
    EXPECT_EQ(active, std::vector<std::string>{"C"}) << listed.dump();
}

// A command that runs until it is cancelled, and says when it has started.
struct Waiter {
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    DiduzCommands::DiduzCommandPtr command() const {
        auto d =
            CommandFixture::descriptor("test.wait", DiduzCommands::CommandSchema::openObject(), false, false);
        d.targetsWorkbook = false;
        d.isCancellable = true;
        return std::make_shared<DiduzCommands::AsyncCommand>(
            d, [started = started](const DiduzCommands::JSONValue&,
                                   const DiduzCommands::DiduzCommandContext& context) {
                ++*started;
                const auto until = steady_clock::now() + 30s;  // guards against a hang only
                while (!context.cancellation->isCancelled() && steady_clock::now() < until)
                    std::this_thread::sleep_for(1ms);
                context.checkCancelled();
                return DiduzCommands::JSONValue("not cancelled");
            });
    }
};

// `app jobs ID --cancel` on a running job answers the job as the cancel left it: cancelled and finished, in
// the table and in --json, and the job reads the same afterwards.
TEST(AppClient, CancellingARunningJobAnswersTheCancelledJob) {
    Waiter waiter;
    Client c({TokenScope::workbookRead}, {waiter.command()});
    for (const bool json : {false, true}) {
        const int before = *waiter.started;
        const auto started = c.run("app run test.wait --async");
        ASSERT_EQ(started.status, 0) << started.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(started.out, m, std::regex("^Job (job_[A-Za-z0-9]+) "))) << started.out;
        const std::string id = m[1];
        const auto until = steady_clock::now() + 30s;
        while (*waiter.started == before && steady_clock::now() < until) c.app.queue.runFor(5ms);
        ASSERT_GT(*waiter.started, before) << "the job never started";
        ASSERT_NE(c.run("app jobs " + id).out.find(" running "), std::string::npos);

        const auto cancel = c.run("app jobs " + id + " --cancel" + (json ? " --json" : ""));
        ASSERT_EQ(cancel.status, 0) << cancel.err;
        if (json) {
            const auto job = nlohmann::json::parse(cancel.out)["result"];
            EXPECT_EQ(job["id"], id);
            EXPECT_EQ(job["state"], "cancelled") << cancel.out;
            EXPECT_TRUE(job["startedAt"].is_string()) << cancel.out;
            EXPECT_TRUE(job["finishedAt"].is_string()) << cancel.out;
            EXPECT_TRUE(job["result"].is_null() && job["error"].is_null()) << cancel.out;
        } else {
            EXPECT_TRUE(std::regex_search(cancel.out, std::regex("^ID +COMMAND +STATE +PROGRESS +MESSAGE\n" +
                                                                 id + " +test\\.wait +cancelled +0% *\n$")))
                << cancel.out;
        }
        const auto after = nlohmann::json::parse(c.run("app jobs " + id + " --json").out)["result"];
        EXPECT_EQ(after["state"], "cancelled");
        EXPECT_TRUE(after["finishedAt"].is_string());
    }
    EXPECT_EQ(c.run("app jobs --state running").out, "No job.\n");
}

TEST(AppClient, RefusalsMapToTheirExitStatuses) {
    Client reader({TokenScope::workbookRead});
    const auto refused = reader.run("app write . A1 --value 1");
    EXPECT_EQ(refused.status, 3) << refused.err;
    const auto json = nlohmann::json::parse(reader.run("app write . A1 --value 1 --json").out);
    EXPECT_EQ(json["ok"], false);
    EXPECT_EQ(json["status"], 403);
    EXPECT_EQ(reader.run("app read NoSuchBook A1").status, 4);
    // No token at all.
    const auto none = reader.run("app workbooks", "ZELK_DIDUZ_API_PORT=" + std::to_string(reader.port()) + " ");
    EXPECT_EQ(none.status, 77);
    EXPECT_NE(none.err.find("[no_token]"), std::string::npos);
    // A token that the service does not know.
    const fs::path wrong = reader.app.home.path / "wrong.token";
    { std::ofstream(wrong) << "zelk_not_a_real_token\n"; }
    ::chmod(wrong.c_str(), 0600);
    const auto rejected =
        reader.run("app workbooks --token-file '" + wrong.string() + "'", "ZELK_DIDUZ_API_PORT=" + std::to_string(reader.port()) + " ");
    EXPECT_EQ(rejected.status, 77) << rejected.err;
    EXPECT_EQ(rejected.err.find("zelk_not_a_real_token"), std::string::npos);
}

// Without any token, a subcommand that needs one says so before it looks at its own input; a usage error
// of its words still comes first, and `app status` needs no token.
TEST(AppClient, AMissingTokenIsReportedBeforeAFaultOfTheInput) {
    Client c;
    const std::string port = "ZELK_DIDUZ_API_PORT=" + std::to_string(c.port()) + " ";
    struct Case {
        std::string words;
        int status;
        std::string message;
    };
    const std::string noToken =
        "No API token. Give --token-file PATH, --token-stdin, or set ZELK_DIDUZ_API_TOKEN";
    for (const auto& k : std::vector<Case>{
             {"app run range.write --input '[1]'", 77, noToken},
             {"app run range.write --input '{bad'", 77, noToken},
             {"app run range.write --input 42 --expect-revision x", 77, noToken},
             {"app jobs --cancel", 77, noToken},
             {"app write . A1 --values 5", 77, noToken},
             {"app write . A1 --values '{bad'", 77, noToken},
             {"app read . A1 --limit 0", 77, noToken},
             {"app run", 64, "Usage: zelk-sheet app run <commandId>"},
             {"app jobs a b", 64, "Usage: zelk-sheet app jobs [id]"},
             {"app write . A1 --value 1 --formula 2", 64,
              "Give exactly one of --value, --formula and --values."},
             {"app run range.write --input - --token-stdin", 64,
              "Standard input cannot carry both the token and the data"},
         }) {
        const auto r = c.run(k.words, port);
        EXPECT_EQ(r.status, k.status) << k.words << "\n" << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.words << "\n" << r.err;
    }
    // With a token, the same input faults are the subcommand's own.
    for (const auto& [words, message] : std::vector<std::pair<std::string, std::string>>{
             {"app run range.write --input '[1]'", "--input must be a JSON object."},
             {"app jobs --cancel", "--cancel needs a job identifier."},
             {"app read . A1 --limit 0", "--limit must be a positive number."},
         }) {
        const auto r = c.run(words);
        EXPECT_EQ(r.status, 64) << words << "\n" << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << words << "\n" << r.err;
    }
    EXPECT_EQ(c.run("app status", port).status, 0);
}

TEST(AppClient, TokenFilesThatOthersCouldReadOrThatAreLinksAreRefused) {
    Client c;
    const std::string port = "ZELK_DIDUZ_API_PORT=" + std::to_string(c.port()) + " ";
    const fs::path open = c.app.home.path / "open.token", link = c.app.home.path / "link.token",
                   padded = c.app.home.path / "padded.token";
    fs::copy_file(c.tokenFile, open);
    ::chmod(open.c_str(), 0640);
    fs::create_symlink(c.tokenFile, link);
    { std::ofstream(padded) << "\n\n" << read(c.tokenFile).substr(0, read(c.tokenFile).size() - 1) << "\r\n"; }
    ::chmod(padded.c_str(), 0600);
    struct Case {
        fs::path file;
        int status;
        std::string message;
    };
    for (const auto& k : std::vector<Case>{
             {open, 77, "it can be read by other users; run \u201Cchmod 600\u201D on it."},
             {link, 77, "it is not a regular file."},
             {c.app.home.path / "missing.token", 77, "Token file not found: "},
             {padded, 0, ""},
         }) {
        const auto r = c.run("app workbooks --token-file '" + k.file.string() + "'", port);
        EXPECT_EQ(r.status, k.status) << k.file << r.err;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    }
}

// An API that never stops paging: the read and the job list stop at their caps, say so on standard error
// and end with status 1 rather than printing a partial answer as if it were whole.
// A stand-in for the API: a Python HTTP server on 127.0.0.1 whose do_GET is `handler`, stopped with the
// test.
struct ScriptServer {
    std::string pid, port;
    ScriptServer(const fs::path& home, const std::string& handler) {
        const fs::path script = home / "server.py", portFile = home / "server.port";
        std::ofstream(script) << "import http.server,json,sys\n"
                                 "class H(http.server.BaseHTTPRequestHandler):\n"
                                 "  protocol_version='HTTP/1.1'\n"
                                 "  def answer(s,code,r):\n"
                                 "    b=json.dumps(r).encode()\n"
                                 "    s.wfile.write(b'HTTP/1.1 %d X\\r\\nContent-Length: %d\\r\\n\\r\\n' % (code,len(b)) + b)\n"
                              << handler
                              << "  def log_message(s,*a): pass\n"
                                 "srv=http.server.ThreadingHTTPServer(('127.0.0.1',0),H)\n"
                                 "open(sys.argv[1],'w').write(str(srv.server_address[1]))\n"
                                 "srv.serve_forever()\n";
        FILE* p = ::popen(("/usr/bin/python3 '" + script.string() + "' '" + portFile.string() + "' & echo $!").c_str(), "r");
        char text[32] = {};
        if (!std::fgets(text, sizeof text, p)) text[0] = '\0';
        ::pclose(p);
        pid = text;
        for (int i = 0; i < 200 && (!fs::exists(portFile) || read(portFile).empty()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        port = read(portFile);
    }
    ~ScriptServer() { ::kill(std::stoi(pid), SIGTERM); }
    std::string environment(const Client& c) const {
        return "ZELK_DIDUZ_API_PORT=" + port + " ZELK_DIDUZ_API_TOKEN_FILE='" + c.tokenFile.string() + "' ";
    }
};

// `app status` beside a load it may not get through: its answer, or "try again" with the API's refusal.
void expectAnsweredOrTryAgain(const Outcome& status, int run) {
    if (status.status == 75) {
        EXPECT_TRUE(std::regex_search(
            status.err, std::regex(R"(\[(rate_limited|too_many_connections|server_busy)\]\n$)")))
            << run << ": " << status.err;
        EXPECT_EQ(status.out, "") << run;
        return;
    }
    EXPECT_EQ(status.status, 0) << run << ": " << status.err;
    EXPECT_NE(status.out.find("\nOpen workbooks: 1\nPending jobs: 0\n"), std::string::npos)
        << run << ": " << status.out;
}

TEST(AppClient, ListsThatNeverEndStopAtTheirCapsAndSaySo) {
    Client c;
    const ScriptServer endless(c.app.home.path,
                               "  def do_GET(s):\n"
                               "    if s.path.startswith('/v1/jobs'):\n"
                               "      r={'items':[{'id':'job_x','state':'queued'}]*200,'nextCursor':'more'}\n"
                               "    else:\n"
                               "      r={'output':{'values':[[1]],'range':'A1','fullRange':'A1:A20000','hasMore':True,'nextCursor':'1:0'}}\n"
                               "    s.answer(200,{'ok':True,'result':r})\n");
    const auto cut = c.run("app read wb_x A1:A20000 --limit 1", endless.environment(c));
    const auto jobs = c.run("app jobs", endless.environment(c));
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "");
    EXPECT_NE(cut.err.find("stopped after 10000 pages"), std::string::npos) << cut.err;
    EXPECT_EQ(jobs.status, 1);
    EXPECT_EQ(jobs.out, "");
    EXPECT_NE(jobs.err.find("stopped after 5000 jobs"), std::string::npos) << jobs.err;
}

// One local process without a token floods the liveness probe until it is refused, and holds every other
// connection slot with idle keep-alive connections (one probe each): a subcommand that presents its token
// still gets its slot and its answer. `app status`, whose probe carries no token, either answers or is
// turned away as "try again", never anything else.
TEST(AppClient, RequestsWithATokenAreAnsweredBesideAHolderOfIdleConnectionsAndAFloodWithoutAToken) {
    namespace T = AutomationHTTP::Testing;
    Client c;
    const auto health = T::get("/v1/health", static_cast<std::uint16_t>(c.port()));
    std::string burst;
    for (int i = 0; i < 100; ++i) burst += health;
    std::atomic<int> limited = 0;
    T::BackgroundClients flood;
    for (int i = 0; i < 8; ++i) {
        flood.start([&] {
            while (!flood.stop) {
                T::Client probe(c.port());
                for (bool open = true; open && !flood.stop;) {
                    probe.send(burst);
                    for (int k = 0; k < 100 && open; ++k) {
                        auto answer = probe.read();
                        if (answer && answer->status == 429) ++limited;
                        open = answer && answer->header("Connection") == "keep-alive";
                    }
                }
            }
        });
    }
    ASSERT_TRUE(T::eventually([&] { return limited > 0; }, std::chrono::seconds(20)));
    std::vector<std::unique_ptr<T::Client>> holder;
    for (int i = 0; i < 64; ++i) {
        holder.push_back(std::make_unique<T::Client>(c.port()));
        holder.back()->send(health);
        ASSERT_TRUE(holder.back()->read()) << i;
    }
    // A few times: the flood does not win every race for the bucket's refill.
    for (int i = 0; i < 5; ++i) {
        const int before = limited;
        // The flood is still being turned away when the tool asks.
        ASSERT_TRUE(T::eventually([&] { return limited > before; }, std::chrono::seconds(20))) << i;
        const auto workbooks = c.run("app workbooks");
        EXPECT_EQ(workbooks.status, 0) << i << ": " << workbooks.err;
        EXPECT_NE(workbooks.out.find(" Sales "), std::string::npos) << workbooks.out;
        expectAnsweredOrTryAgain(c.run("app status"), i);
    }
}

// 256 clients, each with a token of its own, keep every connection slot of the API busy (64 served, the
// rest waiting their turn), as a loaded application's are: `app status` either answers or, when no slot
// came free in time, ends as "try again" with the API's refusal.
TEST(AppClient, StatusAnswersOrSaysTryAgainBeside256ClientsWithTokensFillingTheConnectionSlots) {
    namespace T = AutomationHTTP::Testing;
    Client c;
    const auto port = static_cast<std::uint16_t>(c.port());
    std::vector<std::string> requests;
    for (int i = 0; i < 256; ++i)
        requests.push_back(T::get("/v1/workbooks", port,
                                  "Authorization: Bearer " + c.app.service->createToken("client " + std::to_string(i), {TokenScope::workbookRead}).token +
                                      "\r\n"));
    std::atomic<int> answered = 0, busy = 0, running = 0;
    T::BackgroundClients clients;
    for (const auto& request : requests)
        clients.start([&, request] {
            ++running;
            struct Done {
                std::atomic<int>& n;
                ~Done() { --n; }
            } done{running};
            while (!clients.stop) {
                T::Client client(port);
                for (bool open = client.connected(); open && !clients.stop;) {
                    client.send(request);
                    const auto answer = client.read();
                    if (answer && answer->status == 200) ++answered;
                    if (answer && answer->status == 503) ++busy;
                    open = answer && answer->header("Connection") != "close";
                }
            }
        });
    // The clients' requests in progress are answered on this thread's queue: at the end, also an early one,
    // it runs until every client has gone.
    struct Drain {
        T::BackgroundClients& clients;
        std::atomic<int>& running;
        Platform::MainQueue& queue;
        ~Drain() {
            clients.stop = true;
            while (running > 0) queue.runFor(std::chrono::milliseconds(5));
        }
    } drain{clients, running, c.app.queue};
    // Answers came twice as often as there are clients: they keep the slots and the queue busy by now.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answered < 2 * 256 && std::chrono::steady_clock::now() < until) c.app.queue.runFor(std::chrono::milliseconds(5));
    ASSERT_GE(answered, 2 * 256);
    for (int i = 0; i < 3; ++i) expectAnsweredOrTryAgain(c.run("app status"), i);
    std::cout << "beside the clients: " << answered << " answers, " << busy << " refusals for a slot\n";
}

// Every request is sent once: one that the API turns away for now (429 for its rate limit, 503 when every
// connection slot is taken) ends the subcommand with status 75 and the API's code, a read with nothing
// printed. The liveness probe of `app status` never carries the token; the application request does.
TEST(AppClient, ARequestTurnedAwayForNowEndsWithTryAgainAndIsNotAskedAgain) {
    Client c;
    // The server writes each request's path, and whether it carried the token, to server.port.log.
    const fs::path log = c.app.home.path / "server.port.log";
    const ScriptServer busy(c.app.home.path,
                            "  calls={}\n"
                            "  def do_GET(s):\n"
                            "    token=s.headers.get('Authorization','').startswith('Bearer ')\n"
                            "    where=s.path.split('?')[0]\n"
                            "    seen=' token\\n' if token else ' none\\n'\n"
                            "    open(sys.argv[1]+'.log','a').write(where+seen)\n"
                            "    n=H.calls[where]=H.calls.get(where,0)+1\n"
                            "    def refuse(code,name):\n"
                            "      e={'code':name,'message':'Not now','details':{'retryAfterSeconds':1}}\n"
                            "      b=json.dumps({'ok':False,'error':e}).encode()\n"
                            "      h=b'HTTP/1.1 %d X\\r\\nRetry-After: 1\\r\\n' % code\n"
                            "      s.wfile.write(h+b'Content-Length: %d\\r\\n\\r\\n' % len(b) + b)\n"
                            "    if where=='/v1/health':\n"
                            "      s.answer(200,{'ok':True,'result':{'status':'ok'}})\n"
                            "    elif where=='/v1/application' and n==1:\n"
                            "      refuse(429,'rate_limited')\n"
                            "    elif where=='/v1/application':\n"
                            "      r={'name':'Zelk Vedur','version':'9','host':'app','apiVersion':'1'}\n"
                            "      r.update(openWorkbooks=2,pendingJobs=0)\n"
                            "      s.answer(200,{'ok':True,'result':r})\n"
                            "    elif n==2:\n"
                            "      refuse(503,'too_many_connections')\n"
                            "    else:\n"
                            "      r={'values':[[n]],'range':'A%d' % n,'fullRange':'A1:A3'}\n"
                            "      r.update(hasMore=True,nextCursor='c')\n"
                            "      s.answer(200,{'ok':True,'result':{'output':r}})\n");
    const struct {
        std::string words, code, requests;
    } cases[] = {
        {"app status", "rate_limited", "/v1/health none\n/v1/application token\n"},
        {"app read wb_x A1:A3", "too_many_connections",
         "/v1/workbooks/wb_x/ranges/A1%3AA3 token\n/v1/workbooks/wb_x/ranges/A1%3AA3 token\n"},
    };
    for (const auto& k : cases) {
        fs::remove(log);
        const auto r = c.run(k.words, busy.environment(c));
        EXPECT_EQ(r.status, 75) << k.words << ": " << r.err;
        EXPECT_EQ(r.out, "") << k.words;
        EXPECT_NE(r.err.find("Not now [" + k.code + "]"), std::string::npos) << r.err;
        EXPECT_EQ(read(log), k.requests) << k.words;
    }
    // Asked again by the user, the application answers.
    fs::remove(log);
    const auto again = c.run("app status", busy.environment(c));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "Zelk Vedur 9 (app) \u2014 API 1 on 127.0.0.1:" + busy.port +
                             "\nOpen workbooks: 2\nPending jobs: 0\n");
    EXPECT_EQ(read(log), "/v1/health none\n/v1/application token\n");
}

// A workbook name matches an open workbook's without regard to letter case, beyond ASCII too; a name that
// matches none, or several, is refused with the names that are open.
TEST(AppClient, WorkbookNamesMatchWithoutRegardToLetterCase) {
    Client c;
    // The server writes the workbook identifier of each read to server.port.log.
    const fs::path log = c.app.home.path / "server.port.log";
    const ScriptServer books(c.app.home.path,
                             "  def do_GET(s):\n"
                             "    if s.path=='/v1/workbooks':\n"
                             "      w=[('wb_1','\u00c9clair'),('wb_2','Budget'),('wb_3','BUDGET'),\n"
                             "         ('wb_4','\u0130stanbul')]\n"
                             "      w=[{'workbook':i,'name':n} for i,n in w]\n"
                             "      s.answer(200,{'ok':True,'result':{'output':{'workbooks':w}}})\n"
                             "      return\n"
                             "    open(sys.argv[1]+'.log','a').write(s.path.split('/')[3]+'\\n')\n"
                             "    r={'values':[[1]],'range':'A1','fullRange':'A1'}\n"
                             "    s.answer(200,{'ok':True,'result':{'output':r}})\n");
    const struct {
        std::string name;
        int status;
        std::string result;  // the identifier read, or the message
    } cases[] = {
        {"\u00e9clair", 0, "wb_1"},
        {"\u00c9CLAIR", 0, "wb_1"},
        {"i\u0307stanbul", 0, "wb_4"},  // the lower case of "\u0130" is "i" and a combining dot above
        {"eclair", 4,
         "No open workbook is named \u201Ceclair\u201D. Open: \u00c9clair, Budget, BUDGET, \u0130stanbul. "
         "[workbook_not_found]"},
        {"budget", 5,
         "2 open workbooks are named \u201Cbudget\u201D: use the identifier. [ambiguous_workbook]"},
    };
    for (const auto& k : cases) {
        fs::remove(log);
        const auto r = c.run("app read '" + k.name + "' A1", books.environment(c));
        EXPECT_EQ(r.status, k.status) << k.name << ": " << r.err;
        if (k.status == 0)
            EXPECT_EQ(read(log), k.result + "\n") << k.name;
        else
            EXPECT_NE(r.err.find(k.result), std::string::npos) << r.err;
    }
}

// A read whose second page is damaged is refused as a whole, with the message for an answer that is not
// the API's, and prints nothing; so is a page of cells under an error status, and one nested so deep that
// printing it would exhaust the stack.
TEST(AppClient, AReadWithADamagedPageIsRefusedAndPrintsNothing) {
    Client c;
    const ScriptServer damaged(c.app.home.path,
                               "  pages=[b'{\"ok\":true,\"result\":{\"output\":{\"values\":[[2]',\n"
                               "         b'{\"ok\":true,\"result\":{\"output\":{\"values\":[[2 3]],\"range\":\"A2\"}}}',\n"
                               "         b'{\"ok\":true,\"result\":{\"output\":{\"values\":[[tru]],\"range\":\"A2\"}}}',\n"
                               "         b'{\"ok\":\"yes\",\"result\":{\"output\":{\"values\":[[2]],\"range\":\"A2\"}}}',\n"
                               "         b'{\"ok\":true,\"result\":{\"output\":{\"values\":[[2]],\"range\":\"A2\"}}} x',\n"
                               "         b'{\"ok\":true,\"result\":{\"output\":{\"values\":[['+b'['*100000+b']'*100000+b']]}}}']\n"
                               "  def do_GET(s):\n"
                               "    case='ABCDEFG'.index(s.path.split('/ranges/')[1][0])\n"
                               "    if 'cursor=' not in s.path:\n"
                               "      s.answer(200,{'ok':True,'result':{'output':{'values':[[1]],'range':'A1',"
                               "'fullRange':'A1:A2','hasMore':True,'nextCursor':'c'}}})\n"
                               "      return\n"
                               "    if case==6:\n"
                               "      s.answer(500,{'ok':True,'result':{'output':{'values':[[2]],'range':'A2'}}})\n"
                               "      return\n"
                               "    b=H.pages[case]\n"
                               "    s.wfile.write(b'HTTP/1.1 200 X\\r\\nContent-Length: %d\\r\\n\\r\\n' % len(b) + b)\n");
    const std::string notOurs = " without the envelope of the Zelk Vedur API";
    const std::vector<std::pair<const char*, int>> cases = {
        {"truncated", 69}, {"missing comma", 69}, {"bad token", 69}, {"ok of the wrong type", 69},
        {"content after the envelope", 69}, {"a cell nested too deep to print", 69}, {"an error status", 1}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string column(1, static_cast<char>('A' + i));
        const auto r = c.run("app read wb_x " + column + "1:" + column + "2", damaged.environment(c));
        EXPECT_EQ(r.status, cases[i].second) << cases[i].first << r.err;
        EXPECT_EQ(r.out, "") << cases[i].first;
        EXPECT_NE(r.err.find(notOurs), std::string::npos) << cases[i].first << r.err;
    }
}

// Another program on the port: a listener of the same user that does not speak the API, and a
// listener of another user, which must not receive the token at all.
TEST(AppClient, AListenerThatIsNotOurApplicationGetsNoToken) {
    Client c;
    const auto nothing = c.run("app status", "ZELK_DIDUZ_API_PORT=1 ");
    EXPECT_EQ(nothing.status, 69);
    EXPECT_NE(nothing.err.find("is not reachable on 127.0.0.1:1"), std::string::npos) << nothing.err;
    c.app.service->shutdown();

    auto serve = [&](const std::string& prefix) {
        const fs::path portFile = c.app.home.path / "port";
        fs::remove(portFile);
        const std::string script =
            "import http.server,socketserver,sys\n"
            "class H(http.server.BaseHTTPRequestHandler):\n"
            "  def do_GET(s):\n"
            "    open(sys.argv[2],'a').write(s.headers.get('Authorization','none')+'\\n')\n"
            "    s.send_response(200); s.end_headers(); s.wfile.write(b'{}')\n"
            "  def log_message(s,*a): pass\n"
            "srv=socketserver.TCPServer(('127.0.0.1',0),H)\n"
            "open(sys.argv[1],'w').write(str(srv.server_address[1]))\n"
            "srv.serve_forever()\n";
        std::ofstream(c.app.home.path / "listener.py") << script;
        fs::permissions(c.app.home.path, fs::perms::all);
        const std::string log = (c.app.home.path / "seen").string();
        std::ofstream(log).close();
        fs::permissions(log, fs::perms::all);
        const std::string command = prefix + "/usr/bin/python3 '" + (c.app.home.path / "listener.py").string() + "' '" +
                                    portFile.string() + "' '" + log + "' & echo $!";
        FILE* p = ::popen(command.c_str(), "r");
        char pid[32] = {};
        if (!std::fgets(pid, sizeof pid, p)) pid[0] = '\0';
        ::pclose(p);
        for (int i = 0; i < 200 && (!fs::exists(portFile) || read(portFile).empty()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::pair(std::string(pid), read(portFile));
    };
    {
        const auto [pid, port] = serve("");
        const auto r = c.run("app workbooks", "ZELK_DIDUZ_API_PORT=" + port + " ZELK_DIDUZ_API_TOKEN_FILE='" + c.tokenFile.string() + "' ");
        ::kill(std::stoi(pid), SIGTERM);
        EXPECT_EQ(r.status, 69) << r.err;
        EXPECT_NE(r.err.find("without the envelope of the Zelk Vedur API"), std::string::npos) << r.err;
    }
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv to start another user's listener";
    fs::remove(c.app.home.path / "seen");
    const auto [pid, port] = serve("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ");
    ASSERT_FALSE(port.empty()) << "the other user's listener did not start";
    const auto r = c.run("app workbooks", "ZELK_DIDUZ_API_PORT=" + port + " ZELK_DIDUZ_API_TOKEN_FILE='" + c.tokenFile.string() + "' ");
    const auto seen = read(c.app.home.path / "seen");
    ::kill(std::stoi(pid), SIGTERM);
    EXPECT_EQ(r.status, 69) << r.err;
    EXPECT_NE(r.err.find("the token was not sent"), std::string::npos) << r.err;
    EXPECT_EQ(seen, "");  // the request never reached it
}


// The listener is checked for each connection, not once for a run: a read whose first page came from our
// own listener, which then closed the connection and gave its port to a listener of another user, sends
// that listener nothing.
TEST(AppClient, ANewConnectionOfAReadIsCheckedAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the port to another user's listener";
    Client c;
    const fs::path script = c.app.home.path / "handover.py", portFile = c.app.home.path / "handover.port",
                   seen = c.app.home.path / "handover.seen";
    std::ofstream(script)
        << "import os,socket,sys\n"
           "ls=socket.socket(); ls.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
           "ls.bind(('127.0.0.1',0)); ls.listen(1); port=ls.getsockname()[1]\n"
           "open(sys.argv[1],'w').write(str(port))\n"
           "ls.settimeout(20); conn,_=ls.accept(); conn.settimeout(20)\n"
           "request=b''\n"
           "while b'\\r\\n\\r\\n' not in request: request+=conn.recv(65536)\n"
           "ls.close()\n"
           "ready,tell=os.pipe()\n"
           "if os.fork()==0:\n"
           "  log=open(sys.argv[2]+'.part','w')\n"
           "  os.setgid(65534); os.setuid(65534)\n"
           "  other=socket.socket(); other.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
           "  other.bind(('127.0.0.1',port)); other.listen(1); os.write(tell,b'x')\n"
           "  other.settimeout(20); peer,_=other.accept(); peer.settimeout(20)\n"
           "  got=b''\n"
           "  while b'\\r\\n\\r\\n' not in got:\n"
           "    part=peer.recv(65536)\n"
           "    if not part: break\n"
           "    got+=part\n"
           "  log.write(got.decode('latin-1')); log.close(); os._exit(0)\n"
           "os.read(ready,1)\n"
           "body=b'{\"ok\":true,\"result\":{\"output\":{\"values\":[[1]],\"range\":\"A1\",\"fullRange\":\"A1:A2\","
           "\"hasMore\":true,\"nextCursor\":\"c\"}}}'\n"
           "conn.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Length: %d\\r\\nConnection: close\\r\\n\\r\\n' % len(body) + body)\n"
           "conn.close(); os.wait(); os.rename(sys.argv[2]+'.part',sys.argv[2])\n";
    FILE* p = ::popen(("/usr/bin/python3 '" + script.string() + "' '" + portFile.string() + "' '" + seen.string() +
                       "' & echo $!")
                          .c_str(),
                      "r");
    char pid[32] = {};
    if (!std::fgets(pid, sizeof pid, p)) pid[0] = '\0';
    ::pclose(p);
    for (int i = 0; i < 200 && (!fs::exists(portFile) || read(portFile).empty()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string port = read(portFile);
    ASSERT_FALSE(port.empty()) << "the listener did not start";
    const auto r = c.run("app read wb_x A1:A2", "ZELK_DIDUZ_API_PORT=" + port + " ZELK_DIDUZ_API_TOKEN_FILE='" +
                                                    c.tokenFile.string() + "' ");
    for (int i = 0; i < 250 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(std::stoi(pid), SIGTERM);
    EXPECT_EQ(r.status, 69) << r.err;
    EXPECT_NE(r.err.find("the token was not sent"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read(seen), "");  // the other user's listener was connected to and got no byte
}

}  // namespace
