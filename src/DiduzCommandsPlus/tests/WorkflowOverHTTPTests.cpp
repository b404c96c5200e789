// Extra commands as an API client runs them: over HTTP on 127.0.0.1, with real tokens, against the executor
// that carries them (workflow.execute of the CSV report template, document.exportPDF of an open workbook).

#include <gtest/gtest.h>
#include <algorithm>

#include <sys/stat.h>

#include <atomic>
#include <tuple>

#include "AutomationHTTP/tests/ServerFixture.hpp"
#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomationServer/DiduzAPI.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCommandsPlus/Host.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzPython/PythonAudit.hpp"
#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/PythonTrust.hpp"
#include "DiduzPython/Sandbox.hpp"
#include "Platform/Base64.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzAutomationServer;
using AutomationHTTP::TokenScope;

// Sends one raw request over a new connection and returns the status and the body as one text,
// such as "200 {...}". Callers test the status with rfind("200 ", 0) == 0, which is true only at
// the start of the text; "no response" fails that test.
std::string post(std::uint16_t port, const std::string& target, const std::string& token, const std::string& body) {
    AutomationHTTP::Testing::Client client(port);
    client.send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token +
                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto response = client.read();
    return response ? std::to_string(response->status) + " " + response->body : "no response";
}

// The API on 127.0.0.1 over the standard and the extra commands and headless workbooks, with files granted
// under one folder and every scope a token carries allowed.
struct PlusAPI {
    // The tests adopt workbooks into this directory and create tokens in the manager below while
    // the server is running, so both must be the same objects that the executor and the API were
    // given.
    std::shared_ptr<DiduzCommands::HeadlessWorkbookDirectory> directory =
        std::make_shared<DiduzCommands::HeadlessWorkbookDirectory>();
    // Tokens are kept in memory, so each PlusAPI starts with none and a test has to create those
    // it needs.
    std::shared_ptr<AutomationHTTP::TokenManager> tokens =
        std::make_shared<AutomationHTTP::TokenManager>(std::make_shared<AutomationHTTP::MemoryTokenStore>(), 30);
    std::shared_ptr<DiduzAPI> api;
    std::shared_ptr<AutomationHTTP::AutomationServer> server;
    // Stays 0 until start() returns the port the server really listens on.
    std::uint16_t port = 0;

    // The host and the policy can be replaced by a test; with the defaults there is no approver,
    // so code that needs approval is refused.
    explicit PlusAPI(const std::filesystem::path& granted, DiduzCommandsPlus::PlusCommandsHost host = {},
                     DiduzCommands::DiduzPermissionPolicy policy = DiduzCommands::DiduzPermissionPolicy::scopes({})) {
        auto registry = DiduzCommands::DiduzCommandRegistry::standard();
        // The extra commands are registered before the executor and the server are built, so the
        // first request already finds them.
        DiduzCommandsPlus::registerPlusCommands(*registry, std::move(host));
        auto executor = DiduzAPI::makeExecutor(registry, directory, DiduzCommands::FileAccessPolicy::folders({}, {granted}), {},
                                               std::move(policy));
        api = DiduzAPI::make(executor, tokens, std::make_shared<AutomationHTTP::AuditLog>(),
                                  std::make_shared<AutomationHTTP::JobManager>(), {});
        server = api->makeServer(AutomationHTTP::Testing::ServerFixture::quickConfiguration());
        // Started last, since requests can arrive from here on and need the API complete.
        port = server->start();
    }
    // Stops the server before the members are destroyed, so no request is still using the API, the
    // tokens or the workbooks. Tests declare what their callbacks capture before the PlusAPI, so
    // that it outlives the server as well.
    ~PlusAPI() { server->stop(); }
};

}  // namespace

// The checks in this test are EXPECTs, so one that fails does not skip the reset of the
// process-wide support directory at the end.
TEST(WorkflowOverHTTP, TheCSVReportTemplateRunsThroughTheAPI) {
    TestSupport::TempDir dir("zelk-workflow-http");
    DiduzAutomation::WorkflowPaths::setSupportDirectory(dir / "support");
    TestSupport::writeText(dir / "sales.csv", "category,amount\nfruit,10\nveg,5\nfruit,7\n");
    PlusAPI api(dir.path);
    const std::uint16_t port = api.port;
    auto& tokens = api.tokens;
    // The paths are put into the JSON as they are, without escaping, so the temporary folder's
    // path must not contain quotes or backslashes.
    const std::string body = R"({"workflow":"CSV report","parameters":{"source":")" + (dir / "sales.csv").string() + R"(","output":")" +
                             (dir / "report.pdf").string() + R"("}})";

    const std::string reader = tokens->create("reader", {TokenScope::workbookRead}).token;
    // The scope is checked before the command runs: a token that may only read workbooks gets 403
    // for the very body that succeeds below.
    EXPECT_EQ(post(port, "/v1/commands/workflow.execute", reader, body).rfind("403 ", 0), 0u);
    // The workflowRun scope is enough on its own, even though the run reads a file and writes
    // another; the granted folder is what limits those.
    const std::string runner = tokens->create("runner", {TokenScope::workflowRun}).token;
    const std::string answer = post(port, "/v1/commands/workflow.execute", runner, body);
    EXPECT_EQ(answer.rfind("200 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("\"status\":\"succeeded\""), std::string::npos) << answer;
    // The sentence depends on the template: adding or removing one of its steps changes the 9.
    EXPECT_NE(answer.find("9 steps completed, 1 file written."), std::string::npos) << answer;
    EXPECT_EQ(DiduzAutomation::PDFFacts::pageCount(TestSupport::readText(dir / "report.pdf")), 1);
    // Outside the caller's folders the run is refused before anything runs.
    const std::string outside = R"({"workflow":"CSV report","parameters":{"source":")" + (dir / "sales.csv").string() +
                                R"(","output":"/tmp/zelk-not-granted/report.pdf"}})";
    const std::string refused = post(port, "/v1/commands/workflow.execute", runner, outside);
    // The path is caught by the workflow's validation, so the code is validation_failed and not
    // the file_access_denied that document.exportPDF gives for a similar path below.
    EXPECT_NE(refused.find("validation_failed"), std::string::npos) << refused;
    DiduzAutomation::WorkflowPaths::resetSupportDirectory();
}

TEST(ExportPDFOverHTTP, AnOpenWorkbookPrintsIntoAGrantedFolderOrInline) {
    TestSupport::TempDir dir("zelk-export-http");
    PlusAPI api(dir.path);
    const std::uint16_t port = api.port;
    auto& tokens = api.tokens;
    auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Budget", "Notes"});
    // 120 rows are enough to spill over the first page, which makes the page counts compared below
    // more telling than a 1 would be. The Notes sheet stays empty.
    for (std::int64_t r = 0; r < 120; ++r) book->sheets[0]->cells().set(r, 0, DiduzCore::Cell(DiduzCore::Value::num(double(r))));
    const std::string id = api.directory->adopt(book, "Budget")->id().rawValue;
    // The extra part follows the workbook id directly, so it must be empty or begin with a comma:
    // body("") gives {"workbook":"<id>"}.
    const auto body = [&](const std::string& extra) { return R"({"workbook":")" + id + "\"" + extra + "}"; };
    // The folder out does not exist yet, so a successful export also shows that the command
    // creates it.
    const std::string target = (dir / "out" / "Budget.pdf").string();

    // Reading alone is not enough: printing creates an export.
    const std::string reader = tokens->create("reader", {TokenScope::workbookRead}).token;
    EXPECT_EQ(post(port, "/v1/commands/document.exportPDF", reader, body(R"(,"path":")" + target + "\"")).rfind("403 ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(target));

    // Printing needs both scopes here: workbookRead for the content and exportCreate for the
    // result.
    const std::string printer = tokens->create("printer", {TokenScope::workbookRead, TokenScope::exportCreate}).token;
    const std::string written = post(port, "/v1/commands/document.exportPDF", printer, body(R"(,"path":")" + target + "\""));
    // ASSERT, because the lines below read the file and would only add misleading failures without
    // it.
    ASSERT_EQ(written.rfind("200 ", 0), 0u) << written;
    EXPECT_NE(written.find("\"written\":true"), std::string::npos) << written;
    // The answer lists Budget alone, although the workbook has a second sheet.
    EXPECT_NE(written.find("\"sheets\":[\"Budget\"]"), std::string::npos) << written;
    // The count is taken from the file itself and then compared with the number in the answer and
    // with the inline document.
    const std::int64_t pages = DiduzAutomation::PDFFacts::pageCount(TestSupport::readText(target));
    EXPECT_GT(pages, 1) << "120 rows take more than one page";
    EXPECT_NE(written.find("\"pages\":" + std::to_string(pages)), std::string::npos) << written;

    // Without a path the document comes back inside the answer as Base64.
    const std::string inlined = post(port, "/v1/commands/document.exportPDF", printer, body(""));
    const std::size_t at = inlined.find("\"pdfBase64\":\"");
    ASSERT_NE(at, std::string::npos) << inlined;
    // The searched text "pdfBase64":" is 13 characters long, so from is the first character of the
    // data. Base64 contains no quotes, so the next quote ends it.
    const std::size_t from = at + 13, to = inlined.find('"', from);
    const auto decoded = Platform::base64Decode(inlined.substr(from, to - from));
    ASSERT_TRUE(decoded);
    // Both ways of asking must give the same number of pages; the bytes themselves are not
    // compared.
    EXPECT_EQ(DiduzAutomation::PDFFacts::pageCount(*decoded), pages);

    // A folder the caller was not granted is refused, and nothing is written there.
    const std::string refused = post(port, "/v1/commands/document.exportPDF", printer, body(R"(,"path":"/tmp/zelk-not-granted/x.pdf")"));
    EXPECT_EQ(refused.rfind("403 ", 0), 0u) << refused;
    EXPECT_NE(refused.find("file_access_denied"), std::string::npos) << refused;
    EXPECT_FALSE(std::filesystem::exists("/tmp/zelk-not-granted/x.pdf"));
}

TEST(PythonOverHTTP, ATrustedRestrictedScriptSummarisesAWorkbookAndDrawsAFigure) {
    // A restricted script needs the sandbox, so where that is unavailable the test is skipped with
    // the reason instead of failing.
    if (auto problem = DiduzPython::Sandbox::unavailabilityReason()) GTEST_SKIP() << *problem;
    TestSupport::TempDir dir("zelk-python-http");
    // The script adds up each column of A1:C100 and writes a heading and one row per column to the
    // sheet Summary: C0 with 100, C1 with 200, C2 with 300. The bar chart is the figure expected
    // in the answer.
    const std::string code =
        "import zelk\n"
        "import matplotlib.pyplot as plt\n"
        "frame = zelk.read_frame('A1:C100', header=False)\n"
        "totals = frame.sum()\n"
        "zelk.write('A1', [['Column', 'Total']] + [[f'C{i}', float(v)] for i, v in enumerate(totals)], diduz='Summary')\n"
        "plt.bar(['A', 'B', 'C'], totals.tolist())\n"
        "plt.title('Totals')\n";
    // Trust belongs to the hash of the exact text. It is stored in the folder that supportFolder
    // names below, and must be the same one for python.execute to find it.
    DiduzPython::PythonTrust(dir.path).trust(DiduzPython::codeHash(code), "", true, "summary.py");
    DiduzCommandsPlus::PlusCommandsHost host;
    host.python.supportFolder = dir.path;
    // Debian's interpreter, which has numpy, pandas and matplotlib, whatever else the machine has installed.
    host.python.discover = [] {
        auto system = DiduzPython::PythonDiscovery::probe("/usr/bin/python3");
        return system ? std::vector{*system} : std::vector<DiduzPython::PythonInterpreter>{};
    };
    PlusAPI api(dir.path, host);
    auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data", "Summary"});
    // Column c holds c + 1 in each of the 100 rows, so the sums are 100, 200 and 300.
    for (std::int64_t r = 0; r < 100; ++r)
        for (std::int64_t c = 0; c < 3; ++c) book->sheets[0]->cells().set(r, c, DiduzCore::Cell(DiduzCore::Value::num(double(c + 1))));
    const std::string id = api.directory->adopt(book, "Sales")->id().rawValue;
    // Built with the JSON library because the script contains quotes and line breaks that must be
    // escaped.
    const std::string body = nlohmann::json({{"workbook", id}, {"code", code}, {"allowWorkbookWrites", true}}).dump();

    const std::string reader = api.tokens->create("reader", {TokenScope::workbookRead, TokenScope::workbookWrite}).token;
    // The right to read and write workbooks does not include running code, even a trusted text.
    EXPECT_EQ(post(api.port, "/v1/commands/python.execute", reader, body).rfind("403 ", 0), 0u);
    const std::string analyst =
        api.tokens->create("analyst", {TokenScope::workbookRead, TokenScope::workbookWrite, TokenScope::pythonExecute}).token;
    const std::string answer = post(api.port, "/v1/commands/python.execute", analyst, body);
    ASSERT_EQ(answer.rfind("200 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("\"applied\":true"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"mode\":\"restricted\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"title\":\"Totals\""), std::string::npos) << answer;
    // The answer carries a whole image, so a failure prints only its first 2000 characters.
    EXPECT_NE(answer.find("\"pngBase64\":\"iVBORw0KGgo"), std::string::npos) << answer.substr(0, 2000);
    // Row 0 is the heading and rows 1 to 3 are the columns, so row 3 holds the third sum, 300. The
    // test reads its own pointer, which shows that the run changed the adopted workbook itself.
    EXPECT_EQ(book->sheets[1]->value(3, 1).numberValue(), 300.0);
    EXPECT_EQ(book->sheets[1]->value(0, 1).textView(), "Total");

    // Another text is not trusted: without an approver nothing runs.
    const std::string other = nlohmann::json({{"workbook", id}, {"code", code + "\n"}}).dump();
    const std::string refused = post(api.port, "/v1/commands/python.execute", analyst, other);
    EXPECT_NE(refused.find("approval_denied"), std::string::npos) << refused;
}

// As the application's API asks for approvals (every command that runs code, for every caller but the
// window): a trusted text runs at once, once, without the approver; another text waits for the answer
// and has not run when the approver is asked, and runs once after a yes and never after a no.
TEST(PythonOverHTTP, ATrustedTextNeedsNoApprovalAndAnotherRunsOnlyAfterTheAnswer) {
    if (auto problem = DiduzPython::Sandbox::unavailabilityReason()) GTEST_SKIP() << *problem;
    TestSupport::TempDir dir("zelk-python-approval");
    // The two scripts write to different cells, A1 and A2, so each leaves a mark of its own in the
    // workbook.
    const std::string trusted = "import zelk\nzelk.write('A1', [[1]])\n";
    const std::string untrusted = "import zelk\nzelk.write('A2', [[2]])\n";
    DiduzPython::PythonTrust(dir.path).trust(DiduzPython::codeHash(trusted), "", true, "trusted.py");
    DiduzCommandsPlus::PlusCommandsHost host;
    host.python.supportFolder = dir.path;
    host.python.discover = [] {
        auto system = DiduzPython::PythonDiscovery::probe("/usr/bin/python3");
        return system ? std::vector{*system} : std::vector<DiduzPython::PythonInterpreter>{};
    };
    // The runs of the scripts themselves: the static inspection that an approval request shows is logged
    // as a run of its own.
    const auto runs = [&] {
        const auto entries = DiduzPython::PythonAuditLog(dir.path).recent(100);
        return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) {
            return e.script != "python.validate (static inspection)";
        }));
    };
    // What remains of the log after the script runs are taken out, which is one entry for each
    // inspection.
    const auto inspections = [&] {
        return DiduzPython::PythonAuditLog(dir.path).recent(100).size() - runs();
    };
    // These are written in the approval callback, which can run on a server thread, and read by
    // the test, hence the atomics.
    std::atomic<int> asked = 0;
    std::atomic<std::size_t> runsWhenAsked = 0;
    std::atomic<bool> yes = false;
    auto policy = DiduzCommands::DiduzPermissionPolicy::scopes({});
    // The test's calls come over HTTP and not from the window, so python.execute falls under this
    // rule for both scripts. That the trusted one is not asked about is therefore due to its
    // trust.
    policy.needsApproval = [](const DiduzCommands::CommandActor& actor, const DiduzCommands::CommandDescriptor& d) {
        return d.sideEffect == DiduzCommands::CommandSideEffect::executesCode && actor.kind != DiduzCommands::CommandActor::Kind::ui;
    };
    // The runs are counted before the decision is returned. A script started too early would
    // already be in the log then and make the number too high.
    policy.approval = [&](const DiduzCommands::ApprovalRequest&) {
        ++asked;
        runsWhenAsked = runs();
        return yes ? DiduzCommands::ApprovalDecision::approve() : DiduzCommands::ApprovalDecision::deny("No.");
    };
    // The policy is passed by value, but its callback refers to the variables above, so setting
    // yes later changes the answer of the running server.
    PlusAPI api(dir.path, host, policy);
    auto book = std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"});
    const std::string id = api.directory->adopt(book, "Book")->id().rawValue;
    const auto body = [&](const std::string& code) {
        return nlohmann::json({{"workbook", id}, {"code", code}, {"allowWorkbookWrites", true}}).dump();
    };
    const std::string token =
        api.tokens->create("analyst", {TokenScope::workbookRead, TokenScope::workbookWrite, TokenScope::pythonExecute}).token;

    const std::string ran = post(api.port, "/v1/commands/python.execute", token, body(trusted));
    ASSERT_EQ(ran.rfind("200 ", 0), 0u) << ran;
    EXPECT_NE(ran.find("\"applied\":true"), std::string::npos) << ran;
    EXPECT_EQ(asked, 0) << "a trusted text needs no approval";
    EXPECT_EQ(runs(), 1u) << "a trusted text runs once";
    // The value in A1 shows that the script really ran and its write was applied, not only logged.
    EXPECT_EQ(book->sheets[0]->value(0, 0).numberValue(), 1.0);

    const std::string refused = post(api.port, "/v1/commands/python.execute", token, body(untrusted));
    EXPECT_NE(refused.find("approval_denied"), std::string::npos) << refused;
    EXPECT_EQ(asked, 1);
    // The one run is the trusted script from before; 2 would mean that the untrusted one had
    // started before the answer.
    EXPECT_EQ(runsWhenAsked, 1u) << "nothing ran before the answer";
    EXPECT_EQ(runs(), 1u) << "nothing ran after a no";

    // The same request is sent again and only the approver's answer differs. The refusal did not
    // stick to the text, and the text is asked about a second time.
    yes = true;
    const std::string approved = post(api.port, "/v1/commands/python.execute", token, body(untrusted));
    ASSERT_EQ(approved.rfind("200 ", 0), 0u) << approved;
    EXPECT_EQ(asked, 2);
    // The callback stored the number again at the second question, and it is still 1: neither the
    // refused request nor the waiting one had run anything.
    EXPECT_EQ(runsWhenAsked, 1u) << "nothing ran before the answer";
    EXPECT_EQ(runs(), 2u) << "one run after a yes";
    // Two questions were asked, one refused and one approved, which makes two inspections; the
    // trusted run added none.
    EXPECT_EQ(inspections(), 2u) << "each approval request inspected the text once";
    EXPECT_EQ(book->sheets[0]->value(1, 0).numberValue(), 2.0);
}

// The user's chosen interpreter, found by a first python.environment and run once, is made writable by
// every user: the next python.environment no longer offers it and says why, and python.execute refuses the
// run with the reason and starts nothing; given back its permissions, it runs again.
TEST(PythonOverHTTP, AnInterpreterMadeWritableByEveryUserAfterItWasFoundIsNeverStarted) {
    namespace fs = std::filesystem;
    namespace D = DiduzPython::PythonDiscovery;
    TestSupport::TempDir dir("zelk-python-unsafe-http");
    // A private copy of Debian's interpreter, as a virtual environment made with --copies holds one.
    const fs::path python = dir / "venv" / "bin" / "python3";
    fs::create_directories(python.parent_path());
    // canonical() follows links to the real program file, so the copy is a regular file whose
    // permissions can be changed without touching the system's interpreter.
    fs::copy_file(fs::canonical("/usr/bin/python3"), python);
    ::chmod(python.c_str(), 0755);
    // The copy finds its standard library through the home entry. Without this file it would look
    // next to itself, where there is none.
    TestSupport::writeText(dir / "venv" / "pyvenv.cfg", "home = /usr/bin\ninclude-system-site-packages = false\n");
    // The roots point into the temporary folder and the system interpreter to a path that does not
    // exist. Otherwise discovery could fall back to another Python, and the environment would
    // still be available after the copy is rejected.
    D::Roots roots;
    roots.support = dir / "support";
    roots.home = dir / "home";
    roots.systemInterpreter = dir / "none" / "python3";
    // The choice is stored under roots.support, so it has to be written to the same folder that
    // the host is given as its discovery root.
    D::setSelectedInterpreterPath(roots.support, python.string());

    // Unlike the tests above, this one also runs without a sandbox, in unrestricted mode. The
    // trust entry, the host's permission and the requested mode all have to follow this one value.
    const bool restricted = !DiduzPython::Sandbox::unavailabilityReason();
    const std::string code = "print('ran')\n";
    DiduzPython::PythonTrust(dir.path).trust(DiduzPython::codeHash(code), "", restricted, "ran.py");
    DiduzCommandsPlus::PlusCommandsHost host;
    host.python.supportFolder = dir.path;
    // Only the roots are replaced, not the discover function, so the real search and its
    // permission checks are what is tested.
    host.python.discoveryRoots = roots;
    if (!restricted) host.python.allowUnrestricted = [](const DiduzCommands::CommandActor&) { return true; };
    PlusAPI api(dir.path, host);
    const std::string id = api.directory->adopt(std::make_shared<DiduzCore::Workbook>(std::vector<std::string>{"Data"}), "Book")->id().rawValue;
    // The script only prints, so the token needs no right to write workbooks.
    const std::string token = api.tokens->create("analyst", {TokenScope::workbookRead, TokenScope::pythonExecute}).token;
    const std::string run = nlohmann::json({{"workbook", id}, {"code", code}, {"mode", restricted ? "restricted" : "unrestricted"}}).dump();
    // Splits the text from post() at its first space into status and JSON. The last argument of
    // parse turns exceptions off, so a body that is not JSON gives a discarded value and the test
    // fails at its checks instead.
    const auto answer = [&](const std::string& command, const std::string& body) {
        const std::string reply = post(api.port, "/v1/commands/" + command, token, body);
        const auto at = reply.find(' ');
        return std::pair{reply.substr(0, at), nlohmann::json::parse(reply.substr(at + 1), nullptr, false)};
    };
    // Needs no filter for inspections, because the trusted text asks for no approval.
    const auto runs = [&] { return DiduzPython::PythonAuditLog(dir.path).recent(100).size(); };

    auto [status, found] = answer("python.environment", "{}");
    ASSERT_EQ(status, "200") << found.dump();
    // Makes sure that the private copy was found, since the permission change below would
    // otherwise prove nothing.
    EXPECT_EQ(found["result"]["output"]["interpreter"]["path"], python.string()) << found.dump();
    std::tie(status, found) = answer("python.execute", run);
    ASSERT_EQ(status, "200") << found.dump();
    EXPECT_EQ(found["result"]["output"]["stdout"], "ran\n") << found.dump();
    // The one entry is the execute; asking for the environment is not logged as a run.
    EXPECT_EQ(runs(), 1u);

    ::chmod(python.c_str(), 0777);
    // The path is part of the expected text, so the message must name the interpreter that was
    // rejected.
    const std::string reason = python.string() + " can be modified by every user of this computer.";
    std::tie(status, found) = answer("python.environment", "{}");
    ASSERT_EQ(status, "200") << found.dump();
    // The request itself still succeeds: a missing interpreter is reported as a state, together
    // with its reason.
    EXPECT_EQ(found["result"]["output"]["available"], false) << found.dump();
    EXPECT_NE(found.dump().find(reason), std::string::npos) << found.dump();
    std::tie(status, found) = answer("python.execute", run);
    EXPECT_NE(status, "200") << found.dump();
    // The interpreter worked a moment ago, so this shows that its permissions are checked again
    // for a later run and not remembered from the first.
    EXPECT_EQ(found["error"]["code"], "unsupported") << found.dump();
    EXPECT_NE(found["error"]["message"].get<std::string>().find(reason), std::string::npos) << found.dump();
    // The count is unchanged from the first run, so the refusal came before a start was logged.
    EXPECT_EQ(runs(), 1u) << "nothing was started";

    ::chmod(python.c_str(), 0755);
    // The run works again at once, on the same server and without another python.environment in
    // between, so the rejection is not remembered either.
    std::tie(status, found) = answer("python.execute", run);
    ASSERT_EQ(status, "200") << found.dump();
    EXPECT_EQ(found["result"]["output"]["stdout"], "ran\n") << found.dump();
}
