// The routes the API answers itself: discovery, the command catalogue and the generic command run, jobs,
// and the hand-off to the administrative routes.

#include <unistd.h>

#include "AutomationHTTP/Pagination.hpp"
#include "DiduzAutomationServer/DiduzAPI.hpp"

namespace DiduzAutomationServer {

using AutomationHTTP::HTTPStatus;
using AutomationHTTP::JobSnapshot;
using AutomationHTTP::JobState;
using DiduzCommands::DiduzCommandError;

namespace {

HTTPJSON descriptorList(const DiduzCommands::DiduzCommandRegistry& registry) {
    HTTPJSON::Array out;
    for (const auto& d : registry.descriptors()) out.push_back(httpJSON(d.json()));
    return HTTPJSON(std::move(out));
}

std::int64_t wholeSeconds(Duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

}  // namespace

HTTPResponse DiduzAPI::handleNative(NativeRoute route, RequestContext& context) {
    switch (route) {
        case NativeRoute::health: return HTTPResponse::ok(HTTPJSON::object({{"status", "ok"}}));
        case NativeRoute::capabilities: return capabilities(context);
        case NativeRoute::application: return application();
        case NativeRoute::openAPI: {
            const auto bytes = openAPIDocument().serialized();
            return HTTPResponse::raw(bytes, "application/json");
        }
        case NativeRoute::commandList: return commandList();
        case NativeRoute::commandGet: return commandGet(context);
        case NativeRoute::commandRun: return commandRun(context);
        case NativeRoute::jobList: return jobList(context);
        case NativeRoute::jobGet: return HTTPResponse::ok(visibleJob(context).json());
        case NativeRoute::jobCancel: {
            const auto visible = visibleJob(context);
            const auto after = jobs_->cancel(visible.id);
            return HTTPResponse::ok((after ? *after : visible).json());
        }
        case NativeRoute::jobEvents:
            return AutomationHTTP::jobEvents(jobs_, visibleJob(context).id, configuration_.streamHeartbeat);
        case NativeRoute::aiModels: return aiModels(context);
        case NativeRoute::aiChat: return aiChat(context);
        case NativeRoute::agentRunStart: return agentRunStart(context);
        case NativeRoute::agentRunGet: return HTTPResponse::ok(visibleAgentRun(context).json);
        case NativeRoute::agentRunCancel: return agentRunCancel(context);
        case NativeRoute::agentRunEvents: return agentRunEvents(context);
        default: return admin(route, context);
    }
}

HTTPResponse DiduzAPI::capabilities(const RequestContext& context) {
    if (!context.client) throw APIError::internal("Internal error");
    const auto& registry = *executor_->registry();
    HTTPJSON::Object limits = *limitsJSON(executor_->limits()).objectValue();
    limits["commandTimeoutSeconds"] = wholeSeconds(configuration_.commandTimeout);
    limits["jobTimeoutSeconds"] = configuration_.jobTimeout ? HTTPJSON(wholeSeconds(*configuration_.jobTimeout)) : HTTPJSON();
    limits["maxConcurrentJobs"] = jobs_->configuration().maxConcurrent;
    limits["maxPendingJobs"] = jobs_->configuration().maxPending;
    limits["maxAIContextCells"] = configuration_.maxAIContextCells;
    HTTPJSON::Array all;
    for (TokenScope s : AutomationHTTP::allTokenScopes()) {
        all.push_back(HTTPJSON::object({{"scope", std::string(AutomationHTTP::toString(s))}, {"summary", summary(s)}}));
    }
    HTTPJSON::Array granted;
    for (const auto& s : AutomationHTTP::sortedScopeTexts(context.client->scopes)) granted.emplace_back(s);
    bool workflows = false;
    for (const auto& r : table_.routes()) workflows = workflows || r.tag == "Workflows";
    return HTTPResponse::ok(HTTPJSON::object({
        {"api", HTTPJSON::object({{"version", apiVersion},
                                  {"basePath", "/v1"},
                                  {"routes", static_cast<std::int64_t>(table_.routes().size())}})},
        {"application",
         HTTPJSON::object({{"name", configuration_.application.name}, {"version", configuration_.application.version}})},
        {"commands", descriptorList(registry)},
        {"commandCount", static_cast<std::int64_t>(registry.count())},
        {"limits", HTTPJSON(std::move(limits))},
        {"scopes", HTTPJSON::object({{"all", HTTPJSON(std::move(all))}, {"granted", HTTPJSON(std::move(granted))}})},
        {"features", HTTPJSON::object({{"preview", true},
                                       {"optimisticConcurrency", true},
                                       {"asyncJob", true},
                                       {"serverSentEvents", true},
                                       {"ai", services_.ai.has_value()},
                                       {"agents", services_.agents != nullptr},
                                       {"workflows", workflows}})},
    }));
}

HTTPResponse DiduzAPI::application() {
    const auto& app = configuration_.application;
    std::int64_t pending = 0;
    for (const auto& j : jobs_->list()) pending += AutomationHTTP::isTerminal(j.state) ? 0 : 1;
    return HTTPResponse::ok(HTTPJSON::object({
        {"name", app.name},
        {"version", app.version},
        {"build", app.build},
        {"host", app.host},
        {"bundleIdentifier", app.bundleIdentifier ? HTTPJSON(*app.bundleIdentifier) : HTTPJSON()},
        {"apiVersion", apiVersion},
        {"processIdentifier", static_cast<std::int64_t>(::getpid())},
        {"openWorkbooks", static_cast<std::int64_t>(executor_->directory()->openWorkbooks().size())},
        {"pendingJobs", pending},
    }));
}

HTTPResponse DiduzAPI::commandList() {
    const auto& registry = *executor_->registry();
    return HTTPResponse::ok(HTTPJSON::object(
        {{"commands", descriptorList(registry)}, {"count", static_cast<std::int64_t>(registry.count())}}));
}

HTTPResponse DiduzAPI::commandGet(const RequestContext& context) {
    const std::string& id = context.parameter("commandId");
    const auto command = executor_->registry()->command(id);
    if (!command) {
        throw DiduzCommandError(DiduzCommandError::Code::unknownCommand, "There is no command named \u201C" + id + "\u201D.",
                                CommandJSON::object({{"command", id}}));
    }
    HTTPJSON::Array routes;
    for (const auto* r : table_.routesFor(id)) {
        routes.push_back(HTTPJSON::object({{"method", r->method.rawValue}, {"path", r->path}}));
    }
    routes.push_back(HTTPJSON::object({{"method", "POST"}, {"path", "/v1/commands/" + id}}));
    return HTTPResponse::ok(HTTPJSON::object({{"command", httpJSON(command->descriptor().json())},
                                              {"toolDefinition", httpJSON(command->descriptor().toolDefinition())},
                                              {"routes", HTTPJSON(std::move(routes))}}));
}

HTTPResponse DiduzAPI::commandRun(RequestContext& context) {
    const Controls controls = Controls::read(context);
    for (const auto& item : context.query().items) {
        if (RouteTable::controlParameters().contains(item.name)) continue;
        throw DiduzAPIErrors::invalid("is not a known query parameter (known: async, expectedRevision, preview)",
                                      "$query." + item.name);
    }
    const std::string id = context.parameter("commandId");
    CommandJSON input(bodyObject(context));
    caller(context);  // an authenticated client, before anything runs
    return run(id, std::move(input), context, controls, std::nullopt);
}

HTTPResponse DiduzAPI::jobList(const RequestContext& context) {
    if (!context.client) throw APIError::internal("Internal error");
    std::optional<std::string> owner = context.client->tokenID;
    bool every = false;
    if (auto all = context.query()["all"]; all && *convert(ScalarKind::boolean, *all, "$query.all").boolValue()) {
        if (!context.client->scopes.contains(TokenScope::adminManage)) {
            throw APIError(HTTPStatus(403), "insufficient_scope", "Listing every job needs admin:manage",
                           HTTPJSON::object({{"required", HTTPJSON::array({"admin:manage"})},
                                             {"missing", HTTPJSON::array({"admin:manage"})}}));
        }
        owner.reset();
        every = true;
    }
    auto jobs = jobs_->list(owner);
    if (auto state = context.query()["state"]) {
        auto wanted = AutomationHTTP::jobStateFromString(*state);
        if (!wanted) {
            throw DiduzAPIErrors::invalid("must be one of queued, running, succeeded, failed, cancelled", "$query.state");
        }
        std::erase_if(jobs, [&](const JobSnapshot& j) { return j.state != *wanted; });
    }
    const auto request = AutomationHTTP::Pagination::parse(context.query(), 100, 1000);
    const auto page = AutomationHTTP::Pagination::page(jobs, request);
    return HTTPResponse::ok(page.json([every](const JobSnapshot& j) {
        HTTPJSON item = j.json();
        if (!every) return item;
        HTTPJSON::Object o = *item.objectValue();
        o["owner"] = j.owner ? HTTPJSON(*j.owner) : HTTPJSON();
        return HTTPJSON(std::move(o));
    }));
}

JobSnapshot DiduzAPI::visibleJob(const RequestContext& context) {
    if (!context.client) throw APIError::internal("Internal error");
    const auto snapshot = jobs_->snapshot(context.parameter("id"));
    const bool admin = context.client->scopes.contains(TokenScope::adminManage);
    // Another token's job answers exactly as a job that does not exist.
    if (!snapshot || !(admin || snapshot->owner == context.client->tokenID)) {
        throw APIError::notFound("Unknown job", "job_not_found");
    }
    return *snapshot;
}

}  // namespace DiduzAutomationServer
