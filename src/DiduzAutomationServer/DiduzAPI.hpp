#pragma once
// The spreadsheet API over the loopback server: one object that owns the route table, produces the router
// the server serves, builds that server, and answers every route. A command route binds path, query and
// body members into the command's input, reads the request controls (preview, asynchronous run, expected
// revision), runs the command as the API client, at once or as a job, and turns the result into the
// answer (status, ETag, Location, result JSON).
//
// Cancellation reaches the command: the request's token (its deadline, a client that left, the server's
// stop or kill switch) or the job's token (cancel, time limit, cancelAll) is the command's own, so a
// write that has not committed when its caller gives up is rolled back.

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AutomationHTTP/AuditLog.hpp"
#include "AutomationHTTP/AutomationServer.hpp"
#include "AutomationHTTP/Jobs.hpp"
#include "AutomationHTTP/Router.hpp"
#include "AutomationHTTP/Tokens.hpp"
#include "DiduzAutomationServer/AIServices.hpp"
#include "DiduzAutomationServer/Authorization.hpp"
#include "DiduzAutomationServer/RouteTable.hpp"
#include "DiduzCommands/Core/CommandExecutor.hpp"

namespace DiduzAutomationServer {

namespace AIContext {
struct WorkbookContext;
}

using AutomationHTTP::HTTPResponse;
using AutomationHTTP::RequestContext;
using Duration = AutomationHTTP::Duration;

struct ApplicationInfo {
    std::string name = "Zelk Vedur";
    std::string version = "0.0.0";
    std::string build;
    std::optional<std::string> bundleIdentifier;
    std::string host = "headless";
    friend bool operator==(const ApplicationInfo&, const ApplicationInfo&) = default;
};

struct DiduzAPIConfiguration {
    ApplicationInfo application;
    Duration commandTimeout = std::chrono::seconds(120);
    std::optional<Duration> jobTimeout = std::chrono::seconds(1800);
    Duration aiTimeout = std::chrono::seconds(300);
    Duration streamHeartbeat = std::chrono::seconds(15);
    std::int64_t maxAIContextCells = 2000;
};

// How the API hands a request to the command layer; by default the executor's run(). The application
// passes its command centre's runner, so that API commands join the centre's event log.
using CommandRun = std::function<DiduzCommands::DiduzCommandResult(DiduzCommands::CommandRequest)>;

struct DiduzAPIError : std::runtime_error {
    DiduzAPIError()
        : std::runtime_error("The executor's permission policy ignores the scopes of API tokens; build it with "
                             "DiduzAPIAuthorization.policy(otherActors:).") {}
};

namespace Timestamp {
// 2024-05-01T08:30:00.250Z
std::string string(AutomationHTTP::Timestamp t);
// The format with or without fractional seconds; nothing for anything else or a year past 9999.
std::optional<AutomationHTTP::Timestamp> parse(std::string_view text);
}  // namespace Timestamp

// A token store held in memory only (when the token file cannot be read).
class EphemeralTokenStore final : public AutomationHTTP::TokenStore {
  public:
    std::vector<AutomationHTTP::TokenRecord> load() override;
    void save(const std::vector<AutomationHTTP::TokenRecord>& records) override;

  private:
    std::mutex mutex_;
    std::vector<AutomationHTTP::TokenRecord> records_;
};

class DiduzAPI : public std::enable_shared_from_this<DiduzAPI> {
  public:
    static constexpr std::string_view apiVersion = "1.0.0";

    struct Controls {
        bool preview = false;
        bool async = false;
        std::optional<std::int64_t> expectedRevision;
        // Throws APIError.
        static Controls read(const RequestContext& context);
    };

    // Throws DiduzAPIError when the executor's policy would not honour a request's permission context.
    static std::shared_ptr<DiduzAPI> make(DiduzCommands::DiduzCommandExecutorPtr executor,
                                          std::shared_ptr<AutomationHTTP::TokenManager> tokens,
                                          std::shared_ptr<AutomationHTTP::AuditLog> audit,
                                          std::shared_ptr<AutomationHTTP::JobManager> jobs,
                                          DiduzAPIConfiguration configuration = {}, CommandRun run = {},
                                          DiduzAPIServices services = {});
    // An executor whose policy is the API's over `otherActors`.
    static DiduzCommands::DiduzCommandExecutorPtr makeExecutor(DiduzCommands::DiduzCommandRegistryPtr registry,
                                                               DiduzCommands::WorkbookDirectoryPtr directory,
                                                               DiduzCommands::FileAccessPolicy files,
                                                               DiduzCommands::CommandLimits limits,
                                                               DiduzCommands::DiduzPermissionPolicy otherActors,
                                                               std::int64_t historyCapacity = 500);

    // A fresh router with every route of the table.
    AutomationHTTP::Router router();
    // A new, unstarted server over router(), remembered for the clients route; its connection ids come from
    // `ids` when given.
    std::shared_ptr<AutomationHTTP::AutomationServer> makeServer(
        AutomationHTTP::ServerConfiguration configuration,
        std::shared_ptr<AutomationHTTP::ConnectionIDs> ids = nullptr);
    void attach(std::shared_ptr<AutomationHTTP::AutomationServer> server);

    HTTPResponse handleCommand(const CommandBinding& binding, RequestContext& context);
    HTTPResponse handleNative(NativeRoute route, RequestContext& context);
    HTTPResponse run(const std::string& command, CommandJSON input, RequestContext& context, const Controls& controls,
                     std::optional<CommandBinding::Created> created);

    static CommandJSON::Object bodyObject(const RequestContext& context);
    static HTTPResponse response(const DiduzCommands::DiduzCommandResult& result,
                                 std::optional<CommandBinding::Created> created);
    static HTTPJSON resultJSON(const DiduzCommands::DiduzCommandResult& result);
    // resultJSON(result).text(), written without building either tree.
    static std::string resultText(const DiduzCommands::DiduzCommandResult& result);
    static HTTPJSON limitsJSON(const DiduzCommands::CommandLimits& limits);
    HTTPJSON openAPIDocument() const;

    const RouteTable& table() const { return table_; }
    const DiduzCommands::DiduzCommandExecutorPtr& executor() const { return executor_; }
    const std::shared_ptr<AutomationHTTP::TokenManager>& tokens() const { return tokens_; }
    const std::shared_ptr<AutomationHTTP::AuditLog>& audit() const { return audit_; }
    const std::shared_ptr<AutomationHTTP::JobManager>& jobs() const { return jobs_; }
    const DiduzAPIConfiguration& configuration() const { return configuration_; }
    const DiduzAPIServices& services() const { return services_; }

    DiduzAPI(DiduzCommands::DiduzCommandExecutorPtr executor, std::shared_ptr<AutomationHTTP::TokenManager> tokens,
             std::shared_ptr<AutomationHTTP::AuditLog> audit, std::shared_ptr<AutomationHTTP::JobManager> jobs,
             DiduzAPIConfiguration configuration, CommandRun run, DiduzAPIServices services = {});

  private:
    // The actor's id is the token's.
    struct Caller {
        ScopeSet scopes;
        DiduzCommands::CommandActor actor;
    };
    static Caller caller(const RequestContext& context);
    void preflight(const std::string& command, const CommandJSON& input, const Caller& caller) const;
    AutomationHTTP::RouteHandler handler(const RouteSpec& spec);

    // Native handlers (NativeRoutes.cpp, AdminRoutes.cpp).
    HTTPResponse capabilities(const RequestContext& context);
    HTTPResponse application();
    HTTPResponse commandList();
    HTTPResponse commandGet(const RequestContext& context);
    HTTPResponse commandRun(RequestContext& context);
    HTTPResponse jobList(const RequestContext& context);
    AutomationHTTP::JobSnapshot visibleJob(const RequestContext& context);
    HTTPResponse admin(NativeRoute route, RequestContext& context);
    HTTPResponse adminTokenCreate(const RequestContext& context);
    HTTPResponse adminClients();
    HTTPResponse adminRequests(const RequestContext& context);

    // AI routes (AIRoutes.cpp, AIContext.cpp) and agent-run routes (AgentRoutes.cpp).
    HTTPResponse aiModels(const RequestContext& context);
    HTTPResponse aiChat(const RequestContext& context);
    AIContext::WorkbookContext readContext(const std::vector<CommandJSON>& ranges, const AutomationHTTP::AuthenticatedClient& client,
                                const std::string& requestID) const;
    HTTPResponse agentRunStart(const RequestContext& context);
    AgentRunSnapshot visibleAgentRun(const RequestContext& context);
    HTTPResponse agentRunCancel(const RequestContext& context);
    HTTPResponse agentRunEvents(const RequestContext& context);

    DiduzCommands::DiduzCommandExecutorPtr executor_;
    std::shared_ptr<AutomationHTTP::TokenManager> tokens_;
    std::shared_ptr<AutomationHTTP::AuditLog> audit_;
    std::shared_ptr<AutomationHTTP::JobManager> jobs_;
    DiduzAPIConfiguration configuration_;
    CommandRun run_;
    DiduzAPIServices services_;
    RouteTable table_;
    mutable std::mutex serverLock_;
    std::weak_ptr<AutomationHTTP::AutomationServer> server_;
};

}  // namespace DiduzAutomationServer
