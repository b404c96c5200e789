#pragma once

// The automation API's agent runs over the run manager: the start body is checked (goal, workbook, model,
// autonomy, privacy, step and tool-call limits), the run acts with the calling token's scopes and never
// above the host's autonomy limit, and runs, cancellations and timeline events are served by id. Only
// runs started through this service are visible through it; approvals are not given through the API.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "DiduzAgent/Run/RunManager.hpp"
#include "DiduzAutomationServer/AIServices.hpp"

namespace DiduzAgent {

class APIAgentRunService final : public DiduzAutomationServer::AgentRunService {
  public:
    enum class Autonomy { readOnly, guided, balanced, advanced };

    struct Settings {
        Autonomy limit = Autonomy::readOnly;  // the host's upper bound for API runs
        AgentPrivacyMode privacy = AgentPrivacyMode::localOnly;
        // The request the host builds for a goal (its budgets, limits, projection and parameters).
        std::function<AgentRunRequest(std::string goal, std::optional<DiduzCommands::WorkbookID>,
                                      std::optional<HalyxCore::ModelRef>, AutonomyPolicy, AgentPrivacyMode)>
            request;
    };

    APIAgentRunService(std::shared_ptr<AgentRunManager> manager, std::function<Settings()> settings);

    DiduzAutomationServer::AgentRunSnapshot startRun(const DiduzAutomationServer::AgentRunRequest& request) override;
    std::optional<DiduzAutomationServer::AgentRunSnapshot> run(const std::string& id) override;
    std::optional<DiduzAutomationServer::AgentRunSnapshot> cancelRun(const std::string& id) override;
    std::unique_ptr<DiduzAutomationServer::AgentRunEventStream> events(const std::string& id) override;

  private:
    std::optional<Platform::Uuid> known(const std::string& id) const;
    DiduzAutomationServer::AgentRunSnapshot answer(const AgentRunSnapshot& snapshot,
                                                   std::optional<Autonomy> requested = std::nullopt) const;

    std::shared_ptr<AgentRunManager> manager_;
    std::function<Settings()> settings_;
    mutable std::mutex lock_;
    std::map<Platform::Uuid, std::optional<std::string>> owners_;  // the runs started here, by owner token
};

}  // namespace DiduzAgent
