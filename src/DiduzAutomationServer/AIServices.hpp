#pragma once
// What the API needs from the host to offer its AI routes: the model services (model directory,
// generation service, provider settings), and the agent-run service that starts, follows and cancels runs
// of the workbook agent. Either may be absent; the route table then holds no rows for it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AutomationHTTP/JSONValue.hpp"
#include "DiduzAI/GenerationService.hpp"
#include "DiduzAI/ModelDirectory.hpp"
#include "DiduzAI/ProviderSettings.hpp"
#include "DiduzCommands/Core/Actors.hpp"
#include "HalyxCore/Domain/JSONValue.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace DiduzAutomationServer {

// Shared with the rest of the application; owns nothing.
struct DiduzAIServices {
    std::shared_ptr<DiduzAI::ModelDirectory> directory;
    std::shared_ptr<DiduzAI::GenerationService> generation;
    std::shared_ptr<DiduzAI::ProviderSettingsStore> settings;
    // The user's daily cloud budget: throws, with the text to show, when a request to `model` may not start.
    // Absent, nothing is checked.
    std::function<void(const HalyxCore::ModelRef& model)> checkDailyBudget;
};

// Everything the agent-run service needs to start a run on behalf of a token.
struct AgentRunRequest {
    std::string requestID;
    std::string tokenID;
    std::string clientName;
    DiduzCommands::CommandActor actor;  // CommandActor::api of the token id
    DiduzCommands::ScopeSet scopes;     // the token's scopes as command scopes; the run acts with these
    AutomationHTTP::JSONValue input;    // the request body as it came (the service checks its shape)
};

// One run as the API shows it. The owner (the starting token's id) never leaves the API.
struct AgentRunSnapshot {
    std::string id;
    std::optional<std::string> owner;
    AutomationHTTP::JSONValue json;
};

struct AgentRunEvent {
    std::string event;
    AutomationHTTP::JSONValue data;
    std::optional<std::string> id;
};

// The events of one run, in order. next() waits until the next event, the end of the run's events
// (nothing), or the cancellation of `stop` (nothing); dropping the stream ends the subscription.
class AgentRunEventStream {
  public:
    virtual ~AgentRunEventStream() = default;
    virtual std::optional<AgentRunEvent> next(const Platform::CancellationToken& stop) = 0;
};

// Who asks about a run: the calling token and whether it holds admin:manage. A run is visible to the token
// that started it and to admin tokens only; the service checks this itself before it reads, stops or
// follows a run, so no caller that merely knows a run's id can act on another token's run.
struct AgentRunCaller {
    std::string tokenID;
    bool admin = false;
    // Whether a run of this owner may be seen and acted on by this caller.
    bool mayAccess(const std::optional<std::string>& owner) const { return admin || (owner && !tokenID.empty() && *owner == tokenID); }
};

// Supplied by the AI host. Every operation may be called concurrently from several connections; the
// id-taking ones accept any text and give nothing for an id they do not know and for a run the caller
// may not access.
class AgentRunService {
  public:
    virtual ~AgentRunService() = default;
    // Checks the input and starts the run, or throws an APIError or a DiduzCommandError. The snapshot's
    // owner is the request's token id.
    virtual AgentRunSnapshot startRun(const AgentRunRequest& request) = 0;
    virtual std::optional<AgentRunSnapshot> run(const std::string& id, const AgentRunCaller& caller) = 0;
    // Cancels the run, waits until it has stopped and answers its final snapshot.
    virtual std::optional<AgentRunSnapshot> cancelRun(const std::string& id, const AgentRunCaller& caller) = 0;
    virtual std::unique_ptr<AgentRunEventStream> events(const std::string& id, const AgentRunCaller& caller) = 0;
};

struct DiduzAPIServices {
    std::optional<DiduzAIServices> ai;
    std::shared_ptr<AgentRunService> agents;
};

// A value of the model layer in the HTTP layer's JSON: a number becomes an integer when it is whole and
// below 2^53 in magnitude.
AutomationHTTP::JSONValue httpJSON(const HalyxCore::JSONValue& value);

}  // namespace DiduzAutomationServer
