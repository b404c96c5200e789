#pragma once

// Asking the user before a tool call reads, changes or sends their data: what is asked, the answers, the
// approvals that hold for the rest of a run (saved with its checkpoints) and the host's side of the
// conversation.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "HalyxAgents/Tools/ToolRuntime.hpp"
#include "HalyxCore/Domain/JSONValue.hpp"
#include "Platform/Uuid.hpp"

namespace HalyxAgents {

struct ApprovalRequest {
    std::string id;  // the model's id of the call
    Platform::Uuid runID;
    std::string toolName;
    ToolRisk risk = ToolRisk::safe;
    std::string summary;              // redacted by the caller
    HalyxCore::JSONValue arguments;   // redacted by the caller
    std::optional<std::string> scope;
    std::vector<std::string> warnings;

    // "Allow <tool> for <scope> during this run", or without " for <scope>".
    std::string allowForRunLabel() const;
    friend bool operator==(const ApprovalRequest&, const ApprovalRequest&) = default;
};

struct ApprovalDecision {
    struct AllowOnce {
        friend bool operator==(AllowOnce, AllowOnce) = default;
    };
    struct AllowForRun {
        friend bool operator==(AllowForRun, AllowForRun) = default;
    };
    struct Deny {
        std::optional<std::string> reason;
        friend bool operator==(const Deny&, const Deny&) = default;
    };
    std::variant<AllowOnce, AllowForRun, Deny> value = Deny{};

    static ApprovalDecision allowOnce() { return {AllowOnce{}}; }
    static ApprovalDecision allowForRun() { return {AllowForRun{}}; }
    static ApprovalDecision deny(std::optional<std::string> reason = std::nullopt) { return {Deny{std::move(reason)}}; }
    bool isAllowed() const noexcept { return !std::holds_alternative<Deny>(value); }
    friend bool operator==(const ApprovalDecision&, const ApprovalDecision&) = default;
};

struct ApprovalGrants {
    std::set<std::string> forRun;         // grant keys
    std::set<std::string> readsApproved;  // tools whose reading calls are allowed

    // The tool name alone, or the name, "|" and the scope in lower case.
    static std::string key(std::string_view tool, const std::optional<std::string>& scope);

    bool needsApproval(std::string_view tool, ToolRisk risk, const std::optional<std::string>& scope) const;
    void record(const ApprovalDecision& decision, std::string_view tool, ToolRisk risk,
                const std::optional<std::string>& scope);
    void grant(std::string_view tool, const std::optional<std::string>& scope) { forRun.insert(key(tool, scope)); }
    // Only what concerns the given tools (a run resumed under a profile that allows other tools).
    ApprovalGrants restricted(std::span<const std::string> tools) const;

    friend bool operator==(const ApprovalGrants&, const ApprovalGrants&) = default;
};

// How the engine asks the host. Called on a worker thread of the run, which abandons the wait when the
// run is cancelled; the handler may block for as long as the user takes and must not throw.
class ApprovalHandler {
  public:
    virtual ~ApprovalHandler() = default;
    virtual ApprovalDecision requestApproval(const ApprovalRequest& request) = 0;
};

class ClosureApprovalHandler final : public ApprovalHandler {
  public:
    using Body = std::function<ApprovalDecision(const ApprovalRequest&)>;
    explicit ClosureApprovalHandler(Body body) : body_(std::move(body)) {}
    ApprovalDecision requestApproval(const ApprovalRequest& request) override { return body_(request); }

    // Refuses every request with "Approvals are not available in this context.".
    static std::shared_ptr<ApprovalHandler> denyAll();

  private:
    Body body_;
};

nlohmann::json toJSON(const ApprovalRequest& r);
ApprovalRequest decodeApprovalRequest(const nlohmann::json& j);
nlohmann::json toJSON(const ApprovalDecision& d);
ApprovalDecision decodeApprovalDecision(const nlohmann::json& j);
nlohmann::json toJSON(const ApprovalGrants& g);
ApprovalGrants decodeApprovalGrants(const nlohmann::json& j);

}  // namespace HalyxAgents
