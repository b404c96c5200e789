// workflow.execute of the CSV report template as an API client would run it: over HTTP on 127.0.0.1,
// with a real token, against the executor that carries the extra commands.

#include <gtest/gtest.h>

#include "AutomationHTTP/tests/ServerFixture.hpp"
#include "DiduzAutomation/Output/PDFFacts.hpp"
#include "DiduzAutomation/Store/WorkflowStore.hpp"
#include "DiduzAutomationServer/DiduzAPI.hpp"
#include "DiduzCommands/Core/HeadlessWorkbook.hpp"
#include "DiduzCommandsPlus/Host.hpp"
#include "TestSupport/TempDir.hpp"

namespace {

using namespace DiduzAutomationServer;
using AutomationHTTP::TokenScope;

std::string post(std::uint16_t port, const std::string& target, const std::string& token, const std::string& body) {
    AutomationHTTP::Testing::Client client(port);
    client.send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token +
                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto response = client.read();
    return response ? std::to_string(response->status) + " " + response->body : "no response";
}

}  // namespace

TEST(WorkflowOverHTTP, TheCSVReportTemplateRunsThroughTheAPI) {
    TestSupport::TempDir dir("zelk-workflow-http");
    DiduzAutomation::WorkflowPaths::setSupportDirectory(dir / "support");
    TestSupport::writeText(dir / "sales.csv", "category,amount\nfruit,10\nveg,5\nfruit,7\n");
    auto registry = DiduzCommands::DiduzCommandRegistry::standard();
    DiduzCommandsPlus::registerPlusCommands(*registry, DiduzCommandsPlus::PlusCommandsHost());
    auto directory = std::make_shared<DiduzCommands::HeadlessWorkbookDirectory>();
    auto executor = DiduzAPI::makeExecutor(registry, directory, DiduzCommands::FileAccessPolicy::folders({}, {dir.path}), {},
                                           DiduzCommands::DiduzPermissionPolicy::scopes({}));
    auto tokens = std::make_shared<AutomationHTTP::TokenManager>(std::make_shared<AutomationHTTP::MemoryTokenStore>(), 30);
    auto api = DiduzAPI::make(executor, tokens, std::make_shared<AutomationHTTP::AuditLog>(), std::make_shared<AutomationHTTP::JobManager>(), {});
    auto server = api->makeServer(AutomationHTTP::Testing::ServerFixture::quickConfiguration());
    const std::uint16_t port = server->start();
    const std::string body = R"({"workflow":"CSV report","parameters":{"source":")" + (dir / "sales.csv").string() + R"(","output":")" +
                             (dir / "report.pdf").string() + R"("}})";

    const std::string reader = tokens->create("reader", {TokenScope::workbookRead}).token;
    EXPECT_EQ(post(port, "/v1/commands/workflow.execute", reader, body).rfind("403 ", 0), 0u);
    const std::string runner = tokens->create("runner", {TokenScope::workflowRun}).token;
    const std::string answer = post(port, "/v1/commands/workflow.execute", runner, body);
    EXPECT_EQ(answer.rfind("200 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("\"status\":\"succeeded\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("9 steps completed, 1 file written."), std::string::npos) << answer;
    EXPECT_EQ(DiduzAutomation::PDFFacts::pageCount(TestSupport::readText(dir / "report.pdf")), 1);
    // Outside the caller's folders the run is refused before anything runs.
    const std::string outside = R"({"workflow":"CSV report","parameters":{"source":")" + (dir / "sales.csv").string() +
                                R"(","output":"/tmp/zelk-not-granted/report.pdf"}})";
    const std::string refused = post(port, "/v1/commands/workflow.execute", runner, outside);
    EXPECT_NE(refused.find("validation_failed"), std::string::npos) << refused;
    server->stop();
    DiduzAutomation::WorkflowPaths::resetSupportDirectory();
}
