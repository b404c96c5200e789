/*
 * Puts a complete server behind one object for the route tests. Constructing the fixture joins
 * registry, executor, API and server, starts listening and creates a workbook; destroying it stops
 * the server. A test draws a token from the fixture and hands it to the send helper, which formats
 * the request text, opens a connection of its own and returns the answer, if one came. The slow
 * command reports its progress through two process-wide counters, which outlive any single
 * fixture.
 */
#pragma once
// The spreadsheet API over a headless workbook directory, served on 127.0.0.1 with an ephemeral port and
// real tokens, with a raw-socket client for exact requests. The registry holds the standard commands and
// "test.slowWrite", which writes A1 and then waits (up to five seconds) to be cancelled.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "AutomationHTTP/tests/ServerFixture.hpp"
#include "DiduzAutomationServer/DiduzAPI.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"

namespace DiduzAutomationServer::Testing {

using AutomationHTTP::Testing::Client;
using AutomationHTTP::Testing::Response;

// The count runs on across fixtures and is not reset, so compare it with a value read beforehand
// rather than with 1.
inline std::atomic<int>& slowWriteStarted() {
    static std::atomic<int> n = 0;
    return n;
}
inline std::atomic<int>& slowWriteReturned() {
    static std::atomic<int> n = 0;
    return n;
}

inline DiduzCommands::DiduzCommandPtr slowWriteCommand() {
    using namespace DiduzCommands;
    using P = CommandSchema::Property;
    CommandDescriptor d;
    d.id = "test.slowWrite";
    d.title = "Write slowly";
    d.summary = "Writes 1 into A1 of the first sheet, then waits to be cancelled.";
    d.inputSchema = CommandSchema::object({P::required("workbook", CommandSchema::string())});
    d.requiredScopes = {CommandScope::workbookWrite};
    d.sideEffect = CommandSideEffect::mutatesWorkbook;
    d.isCancellable = true;
    d.targetsWorkbook = true;
    return std::make_shared<SyncCommand>(d, [](const JSONValue&, WorkbookScope& scope) {
        scope.writeGrid({{DiduzCore::Value::num(1)}}, 0, DiduzCore::CellRef{0, 0});
        // Raised after the write, so a test that sees the count move knows the command has A1
        // written and is about to wait.
        ++slowWriteStarted();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The deadline keeps a cancellation that never arrives from hanging the test. Both ways
        // out raise the second counter and return the same result, so neither tells a cancelled
        // run from a timed-out one.
        while (!scope.isCancelled() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ++slowWriteReturned();
        return JSONValue::object({{"written", true}});
    });
}

// `extra` must hold complete header lines, each ending in CRLF, because the blank line that closes
// the head follows it directly. An empty token or body leaves out its headers altogether.
inline std::string request(const std::string& method, const std::string& target, std::uint16_t port,
                           const std::string& token, const std::string& body = "", const std::string& extra = "") {
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
    if (!body.empty()) r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return r + extra + "\r\n" + body;
}

struct APIFixture {
    std::shared_ptr<DiduzCommands::HeadlessWorkbookDirectory> directory =
        std::make_shared<DiduzCommands::HeadlessWorkbookDirectory>();
    std::shared_ptr<AutomationHTTP::TokenManager> tokens =
        std::make_shared<AutomationHTTP::TokenManager>(std::make_shared<AutomationHTTP::MemoryTokenStore>(), 30);
    std::shared_ptr<AutomationHTTP::AuditLog> audit = std::make_shared<AutomationHTTP::AuditLog>();
    std::shared_ptr<AutomationHTTP::JobManager> jobs = std::make_shared<AutomationHTTP::JobManager>();
    std::shared_ptr<DiduzAPI> api;
    // Declared after the API and the managers, so it is released before them.
    std::shared_ptr<AutomationHTTP::AutomationServer> server;
    std::uint16_t port = 0;
    std::string workbook;

    static DiduzCommands::DiduzCommandRegistryPtr registry() {
        auto r = DiduzCommands::DiduzCommandRegistry::standard();
        r->add(slowWriteCommand());
        return r;
    }

    explicit APIFixture(DiduzAPIConfiguration configuration = {}, DiduzAPIServices services = {},
                        AutomationHTTP::ServerConfiguration config =
                            AutomationHTTP::Testing::ServerFixture::quickConfiguration()) {
        auto executor = DiduzAPI::makeExecutor(registry(), directory, DiduzCommands::FileAccessPolicy::denyAll(), {},
                                               DiduzCommands::DiduzPermissionPolicy::scopes({}));
        api =
            DiduzAPI::make(executor, tokens, audit, jobs, std::move(configuration), {}, std::move(services));
        server = api->makeServer(config);
        port = server->start();
        // Made directly in the directory, so it needs no token and sends no request.
        workbook = directory->create({std::string("Book"), {"Sheet1"}})->id().rawValue;
    }
    ~APIFixture() { server->stop(); }

    std::string token(std::set<TokenScope> scopes) { return tokens->create("tester", scopes).token; }
    // The optional may be empty, so check it before use where an answer is in doubt.
    std::optional<Response> send(const std::string& method, const std::string& target, const std::string& token,
                                 const std::string& body = "", const std::string& extra = "") {
        Client c(port);
        c.send(request(method, target, port, token, body, extra));
        return c.read();
    }
    static HTTPJSON json(const Response& r) { return HTTPJSON::parse(r.body); }
};

}  // namespace DiduzAutomationServer::Testing
