#pragma once

// The permission policy of a run's command executor. For every committing call with a side effect it
// enforces the cell-change budget, asks the autonomy policy, and when the policy asks, parks an approval
// request with the run's interaction handler and turns the user's decision into the executor's answer:
// run the call, refuse it with a message the agent reads, or hand a user-edited input back to the engine.
// Until the engine attaches the run's shared state, and after it is gone, every call is refused.
//
// The gate's lock guards the attachment and the modification counts; the run's own lock guards the run's
// counters. Each is held for one short read or update, never both, never while waiting for the user.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAgent/Autonomy/AutonomyPolicy.hpp"
#include "DiduzAgent/Run/RunState.hpp"
#include "DiduzCommands/Core/Actors.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"

namespace DiduzAgent {

namespace Provenance {
// "Sheet!B2 = 3" for each cell the call writes a literal number to that its input holds and nothing the
// run knows (the goal, what it read) does; in cell order, duplicates kept.
std::vector<std::string> unsourcedNumbers(const std::optional<DiduzCommands::ChangeSet>& changes,
                                          const DiduzCommands::JSONValue& input, const RunShared& shared);
}  // namespace Provenance

class ApprovalGate : public std::enable_shared_from_this<ApprovalGate> {
  public:
    static std::shared_ptr<ApprovalGate> make(DiduzCommands::DiduzCommandRegistryPtr registry, AutonomyPolicy autonomy,
                                              DiduzCommands::CommandActor actor, DiduzCommands::CommandActor readOnlyActor);

    // The executor's permission policy; it keeps the gate, which holds the run only weakly.
    DiduzCommands::DiduzPermissionPolicy policy();
    void attach(const RunSharedPtr& shared);

    DiduzCommands::ApprovalDecision decide(const DiduzCommands::ApprovalRequest& request);
    std::vector<AutonomyPolicy::Involved> involved(const DiduzCommands::ApprovalRequest& request) const;
    // The first non-empty "code", "source" or "script" text of an object input, searched depth first.
    static std::optional<std::string> code(const DiduzCommands::JSONValue& input);

    static constexpr std::string_view unattached =
        "This executor only serves its own run, and no run is attached to it.";

  private:
    ApprovalGate(DiduzCommands::DiduzCommandRegistryPtr registry, AutonomyPolicy autonomy,
                 DiduzCommands::CommandActor actor, DiduzCommands::CommandActor readOnlyActor);
    DiduzCommands::ApprovalDecision afterDecision(const RunShared& shared, const AgentApprovalRequest& asked,
                                                  const AgentApprovalDecision& answer,
                                                  const std::vector<AutonomyPolicy::Involved>& involved,
                                                  const ChangeFacts& facts);

    const DiduzCommands::DiduzCommandRegistryPtr registry_;
    const AutonomyPolicy autonomy_;
    const DiduzCommands::CommandActor actor_;
    const DiduzCommands::CommandActor readOnlyActor_;
    mutable std::mutex lock_;
    std::weak_ptr<RunShared> shared_;
    std::map<std::string, std::int64_t> modifications_;
};
using ApprovalGatePtr = std::shared_ptr<ApprovalGate>;

}  // namespace DiduzAgent
