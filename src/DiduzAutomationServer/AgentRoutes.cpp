// The agent-run routes: start a run of the host's workbook agent, read it, cancel it and follow its
// events. The runs live in the host's service; the API decides only who sees which run: the token that
// started it, and admin:manage tokens. Any other caller gets the answer of a run that does not exist.

#include "AutomationHTTP/SSE.hpp"
#include "DiduzAutomationServer/DiduzAPI.hpp"

namespace DiduzAutomationServer {

using AutomationHTTP::HTTPHeaders;
using AutomationHTTP::HTTPStatus;

namespace {

AgentRunService& agentService(const DiduzAPIServices& services) {
    if (!services.agents) throw APIError::internal("Internal error");
    return *services.agents;
}

APIError unknownRun() { return APIError::notFound("Unknown agent run", "agent_run_not_found"); }

AgentRunCaller callerOf(const RequestContext& context) {
    if (!context.client) throw APIError::internal("Internal error");
    return {context.client->tokenID, context.client->scopes.contains(TokenScope::adminManage)};
}

}  // namespace

HTTPResponse DiduzAPI::agentRunStart(const RequestContext& context) {
    auto& agents = agentService(services_);
    if (!context.client) throw APIError::internal("Internal error");
    // The body goes to the service as it came: the service checks its shape, a body that is not an object
    // first, and says what is wrong in its own words.
    HTTPJSON body = context.jsonBody();
    const auto& client = *context.client;
    AgentRunRequest request{context.requestID, client.tokenID, client.clientName,
                            DiduzCommands::CommandActor::api(client.tokenID), commandScopes(client.scopes), std::move(body)};
    const AgentRunSnapshot run = agents.startRun(request);
    HTTPHeaders headers;
    headers.set("Location", "/v1/ai/agents/runs/" + run.id);
    return HTTPResponse::ok(run.json, std::nullopt, HTTPStatus(202), std::move(headers));
}

AgentRunSnapshot DiduzAPI::visibleAgentRun(const RequestContext& context) {
    auto& agents = agentService(services_);
    if (!context.client) throw APIError::internal("Internal error");
    const AgentRunCaller caller = callerOf(context);
    auto run = agents.run(context.parameter("id"), caller);
    if (!run || !caller.mayAccess(run->owner)) throw unknownRun();
    return *run;
}

HTTPResponse DiduzAPI::agentRunCancel(const RequestContext& context) {
    auto& agents = agentService(services_);
    const AgentRunSnapshot visible = visibleAgentRun(context);
    const auto after = agents.cancelRun(visible.id, callerOf(context));
    return HTTPResponse::ok((after ? *after : visible).json);
}

HTTPResponse DiduzAPI::agentRunEvents(const RequestContext& context) {
    auto& agents = agentService(services_);
    const AgentRunSnapshot visible = visibleAgentRun(context);
    std::shared_ptr<AgentRunEventStream> events = agents.events(visible.id, callerOf(context));
    if (!events) throw unknownRun();
    AutomationHTTP::SSEResponse stream;
    stream.heartbeat = configuration_.streamHeartbeat;
    stream.producer = [events](AutomationHTTP::SSEWriter& writer) {
        while (auto event = events->next(writer.token())) writer.sendJSON(event->event, event->data, event->id);
    };
    return HTTPResponse::events(std::move(stream));
}

}  // namespace DiduzAutomationServer
