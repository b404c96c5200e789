#pragma once

// workflow.list, workflow.describe, workflow.validate and workflow.execute: the workflows of the user's
// library, the built-in templates and (with "workbook") those stored in an open workbook; what a workflow
// declares; its static checks and consent picture; and a run on the workflow engine under the caller's
// file policy, on a private copy of the workbook whose difference is merged back as one undo step.

#include <filesystem>
#include <string>
#include <vector>

#include "DiduzAutomation/Engine/Consent.hpp"
#include "DiduzAutomation/Engine/Host.hpp"
#include "DiduzAutomation/Model/Workflow.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzCommandsPlus/Host.hpp"

namespace DiduzCommandsPlus::WorkflowCommands {

DiduzCommands::DiduzCommandPtr list(PlusStatePtr state);
DiduzCommands::DiduzCommandPtr describe(PlusStatePtr state);
DiduzCommands::DiduzCommandPtr validate(PlusStatePtr state);
DiduzCommands::DiduzCommandPtr execute(PlusStatePtr state);

struct Found {
    DiduzAutomation::Workflow workflow;
    std::string origin;  // "library", "template" or "workbook"
};
std::vector<Found> candidates(const JSONValue& input, const DiduzCommands::DiduzCommandContext& context, const PlusState& state);
// not_found or conflict (several with the name).
Found find(const JSONValue& input, const DiduzCommands::DiduzCommandContext& context, const PlusState& state);
JSONValue brief(const Found& found);
JSONValue stepsJSON(const DiduzAutomation::Workflow& workflow);
// A template, or approved in this form (and, with a workbook, with the transforms and scripts it names unchanged).
bool trusted(const Found& found, const DiduzCore::Workbook* workbook = nullptr);

// The host the commands give the validator and the engine: the caller's own file policy decides every
// access, relative paths start at the base folder, PDF renders through the extra commands' renderer.
class PolicyWorkflowHost final : public DiduzAutomation::WorkflowHost {
  public:
    PolicyWorkflowHost(std::filesystem::path base, DiduzCommands::FileAccessPolicy files, DiduzCommands::CommandActor actor,
                       std::shared_ptr<const DiduzAutomation::DiduzPDFRendering> renderer);
    std::filesystem::path baseDirectory() const override { return base_; }
    bool isAuthorized(const std::filesystem::path& location, DiduzAutomation::FileAccess access) const override;
    DiduzAutomation::RenderedPDF renderPDF(const DiduzCore::WorkbookPtr& workbook, const std::vector<std::int64_t>& sheets,
                                           const std::string& fileName) const override;

  private:
    std::filesystem::path base_;
    DiduzCommands::FileAccessPolicy files_;
    DiduzCommands::CommandActor actor_;
    std::shared_ptr<const DiduzAutomation::DiduzPDFRendering> renderer_;
};

// "$.parameters.<name>: must be a string, a number or a boolean" for a list or an object.
DiduzAutomation::WorkflowVariables::Values parameters(const JSONValue& input);
std::shared_ptr<PolicyWorkflowHost> host(const JSONValue& input, const DiduzCommands::DiduzCommandContext& context,
                                         const PlusState& state);
JSONValue consentJSON(const DiduzAutomation::WorkflowConsentSummary& summary, const PolicyWorkflowHost& host, bool trusted);
JSONValue diagnosticsJSON(const std::vector<DiduzAutomation::WorkflowDiagnostic>& list, DiduzAutomation::WorkflowDiagnostic::Severity severity);

}  // namespace DiduzCommandsPlus::WorkflowCommands
