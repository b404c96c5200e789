#pragma once

// The automation API's agent runs: a client of the loopback API starts a workbook agent run, reads its
// state, cancels it and follows its events. A run started here is a normal run of the agent host with
// origin api, and differs from a sidebar run in this:
//   - the autonomy is the client's choice (read-only by default) but never above the host settings'
//     apiAgentAutonomy, and the policy keeps only the command scopes the calling token also holds, so the
//     run's executor acts with the token's scopes (carried in the run's own policy, not in ambient state
//     that could leak into another request on the same pool thread);
//   - the client may narrow privacy to Local Only but cannot allow cloud models in Local Only mode;
//   - the workbook is the one named, else the front window's; the daily cloud budget is checked first;
//   - only runs started through the API are visible through it, and each only to the token that started it
//     and to admin:manage tokens (checked here, before anything is read, stopped or followed);
//   - approvals are the user's: while one is pending the run's JSON carries a note saying so.
//
// Holds nothing but the services root; every operation may be called from any thread but the main one
// (the start hops to the main thread to look at the windows).

#include <memory>
#include <optional>

#include "DiduzAIHost/HostSettings.hpp"
#include "DiduzAutomationServer/AIServices.hpp"

namespace DiduzAIHost {

class AIServices;

class APIAgentRunService final : public DiduzAutomationServer::AgentRunService {
  public:
    explicit APIAgentRunService(std::shared_ptr<AIServices> services) : services_(std::move(services)) {}

    // Throws DiduzCommandError: invalid_input for the body (first failing member, with its path),
    // permission_denied above the API autonomy limit, without workbook:read or for cloud in Local Only
    // mode, limit_exceeded when today's cloud budget is used up, and the mapped refusal of the engine.
    DiduzAutomationServer::AgentRunSnapshot startRun(const DiduzAutomationServer::AgentRunRequest& request) override;
    std::optional<DiduzAutomationServer::AgentRunSnapshot> run(const std::string& id,
                                                               const DiduzAutomationServer::AgentRunCaller& caller) override;
    std::optional<DiduzAutomationServer::AgentRunSnapshot> cancelRun(const std::string& id,
                                                                     const DiduzAutomationServer::AgentRunCaller& caller) override;
    std::unique_ptr<DiduzAutomationServer::AgentRunEventStream> events(const std::string& id,
                                                                       const DiduzAutomationServer::AgentRunCaller& caller) override;

  private:
    struct Known {
        Platform::Uuid id;
        std::optional<std::string> owner;
    };
    // An API run of the host's register that the caller may access.
    std::optional<Known> known(const std::string& id, const DiduzAutomationServer::AgentRunCaller& caller) const;

    std::shared_ptr<AIServices> services_;
};

}  // namespace DiduzAIHost
