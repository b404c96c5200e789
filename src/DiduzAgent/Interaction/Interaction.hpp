#pragma once

// The three moments at which a run waits for its user, and their answers: a command call that needs an
// approval, a model request that would carry workbook data to a cloud model, and a question of the agent.
// Plain values; the approval request, the decision and the question have JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DiduzAI/Privacy.hpp"
#include "DiduzAgent/Events/JsonForms.hpp"
#include "DiduzAgent/Tools/ToolCatalog.hpp"
#include "DiduzCommands/Core/ChangeSet.hpp"
#include "DiduzCommands/Core/WorkbookHosting.hpp"
#include "Platform/Uuid.hpp"

namespace DiduzAgent {

struct AgentApprovalRequest {
    std::string id;  // "ap-" and the run's approval counter
    Platform::Uuid runID;
    std::string agent;
    std::string callID;
    std::string tool;
    std::string commandID;
    std::string commandTitle;
    AgentToolRisk risk = AgentToolRisk::changesWorkbook;
    DiduzCommands::JSONValue input;
    std::optional<DiduzCommands::WorkbookID> workbook;
    std::optional<DiduzCommands::ChangeSet> preview;
    std::optional<DiduzCommands::JSONValue> previewOutput;
    std::optional<std::string> code;
    std::vector<std::string> reasons;
    std::vector<std::string> warnings;
    bool canApproveForRun = false;
    std::int64_t modification = 0;
    friend bool operator==(const AgentApprovalRequest&, const AgentApprovalRequest&) = default;
};

struct AgentApprovalDecision {
    struct Approve { friend bool operator==(Approve, Approve) = default; };
    struct ApproveForRun { friend bool operator==(ApproveForRun, ApproveForRun) = default; };
    struct Reject {
        std::optional<std::string> reason;
        friend bool operator==(const Reject&, const Reject&) = default;
    };
    struct Modify {
        DiduzCommands::JSONValue input;
        friend bool operator==(const Modify&, const Modify&) = default;
    };
    std::variant<Approve, ApproveForRun, Reject, Modify> value = Reject{};

    static AgentApprovalDecision approve() { return {Approve{}}; }
    static AgentApprovalDecision approveForRun() { return {ApproveForRun{}}; }
    static AgentApprovalDecision reject(std::optional<std::string> reason = std::nullopt) { return {Reject{std::move(reason)}}; }
    static AgentApprovalDecision modify(DiduzCommands::JSONValue input) { return {Modify{std::move(input)}}; }
    // "approved", "approved for the rest of the run", "rejected", "modified".
    std::string label() const;
    friend bool operator==(const AgentApprovalDecision&, const AgentApprovalDecision&) = default;
};

struct DisclosureProposal {
    Platform::Uuid runID;
    std::int64_t turn = 0;
    DiduzAI::DataDisclosure disclosure;
    std::string content;  // the canonical text of the request
    std::string sha256;
    std::int64_t workbookCharacters = 0;
    std::int64_t newWorkbookCharacters = 0;
    // The destination as the user knows it (a custom endpoint by its own name); empty: the provider's name.
    std::string destinationName;

    const Platform::Uuid& id() const { return disclosure.id; }
    friend bool operator==(const DisclosureProposal&, const DisclosureProposal&) = default;
};

struct AgentQuestion {
    std::string id;  // the asking tool call's id
    Platform::Uuid runID;
    std::string agent;
    std::string question;
    std::vector<std::string> options;
    friend bool operator==(const AgentQuestion&, const AgentQuestion&) = default;
};

Json toJSON(const AgentApprovalRequest& r);
AgentApprovalRequest decodeApprovalRequest(const Json& j);
Json toJSON(const AgentApprovalDecision& d);
AgentApprovalDecision decodeApprovalDecision(const Json& j);
Json toJSON(const AgentQuestion& q);
AgentQuestion decodeQuestion(const Json& j);

}  // namespace DiduzAgent
