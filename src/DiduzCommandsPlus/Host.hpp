#pragma once

// The extra commands' shared configuration and their registration. A host registers them once, beside
// the standard commands, into the registry its executor runs:
//
//     DiduzCommandsPlus::registerPlusCommands(*center->registry(), DiduzCommandsPlus::PlusCommandsHost());
//
// Every extra command is a PlusCommand built from the one PlusState of its registration; the state holds
// the host's configuration (immutable) for the life of the registry.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiduzAutomation/Output/PDFRendering.hpp"
#include "DiduzCommands/Core/DiduzCommand.hpp"
#include "DiduzPython/PythonDiscovery.hpp"
#include "DiduzPython/PythonModel.hpp"

namespace DiduzCommandsPlus {

using DiduzCommands::JSONValue;

// How the workflow commands find workflows and where their relative paths start.
struct WorkflowCommandOptions {
    // Relative paths of a workflow resolve here; absent: the user's home folder.
    std::optional<std::filesystem::path> baseDirectory;
    bool includeTemplates = true;
    // workflow.execute appends every finished run to the run history.
    bool recordHistory = true;
};

// What the Python commands may do and with which interpreters.
struct PythonCommandOptions {
    double maxTimeoutSeconds = 600;
    std::int64_t maxMemoryMB = 8192;
    std::int64_t maxConcurrentRuns = 4;  // below 1: one at a time
    // How many figures a run returns inline as base64, and the largest one returned so.
    std::int64_t maxInlineFigures = 8;
    std::int64_t maxInlineFigureBytes = 4'194'304;
    // Whether a caller may ask for an unrestricted run; absent: nobody may.
    std::function<bool(const DiduzCommands::CommandActor&)> allowUnrestricted;
    // Where approvals of script texts and the audit log of runs are kept; absent: the support folder.
    std::optional<std::filesystem::path> supportFolder;
    // Finds the interpreters, best first; absent: discovery with no extra paths.
    std::function<std::vector<DiduzPython::PythonInterpreter>()> discover;
    // Where that discovery looks, the user's chosen interpreter among the rest; absent: the standard places.
    std::optional<DiduzPython::PythonDiscovery::Roots> discoveryRoots;
};

struct PlusCommandsHost {
    WorkflowCommandOptions workflows;
    PythonCommandOptions python;
    // What document.exportPDF renders with; by default the print renderer of a window's File ▸ Print.
    std::shared_ptr<const DiduzAutomation::DiduzPDFRendering> pdfRenderer;
    // The largest PDF document.exportPDF returns inline (base64) rather than refusing.
    std::int64_t maxInlinePDFBytes = 8'388'608;

    PlusCommandsHost();
};

struct PlusState {
    const PlusCommandsHost host;
    explicit PlusState(PlusCommandsHost host) : host(std::move(host)) {}

    // The interpreters a discovery finds now, best first. Nothing is kept for later calls: each one probes
    // again, so an interpreter changed, replaced or made unsafe since is seen at once. Callers that ask
    // while a discovery runs share the next one, which starts after they asked.
    std::vector<DiduzPython::PythonInterpreter> interpreters() const;
    // Why the interpreter the user chose (python-interpreter.json) is not started, when the standard
    // discovery looks and the choice is unsafe; absent otherwise.
    std::optional<std::string> refusedChoice() const;

    // Scripts the Python commands are running now, bounded by maxConcurrentRuns.
    mutable std::mutex runLock;
    mutable std::int64_t runningScripts = 0;

    // Successful preview runs of python.execute, kept for the commit of the same request against the same
    // revision: an entry is taken once and lives 300 s; one over 64 MiB is not kept, and the whole cache
    // holds at most 256 MiB (the oldest entries go first).
    void storePreview(const std::string& key, const DiduzPython::PythonRunResult& outcome, std::int64_t revision) const;
    std::optional<DiduzPython::PythonRunResult> takePreview(const std::string& key, std::int64_t revision) const;

  private:
    mutable std::mutex discoveryLock_;
    mutable std::vector<DiduzPython::PythonInterpreter> latest_;
    mutable std::uint64_t discoveries_ = 0;

    struct Preview {
        std::string key;
        DiduzPython::PythonRunResult outcome;
        std::int64_t revision = 0;
        std::int64_t bytes = 0;
        std::chrono::steady_clock::time_point stored;
    };
    mutable std::mutex previewLock_;
    mutable std::vector<Preview> previews_;
};
using PlusStatePtr = std::shared_ptr<const PlusState>;

// An extra command: its descriptor and body, with the optional per-input answers that default to the
// descriptor's (scopes, side effect) or to accepting every input (check). Immutable; shared by threads.
class PlusCommand final : public DiduzCommands::DiduzCommand {
  public:
    using Body = std::function<JSONValue(const JSONValue&, const DiduzCommands::DiduzCommandContext&)>;
    struct Callbacks {
        std::function<DiduzCommands::ScopeSet(const JSONValue&)> scopes;
        std::function<DiduzCommands::CommandSideEffect(const JSONValue&)> effect;
        std::function<void(const JSONValue&)> check;
        // Whether this input needs an approver's look at all (python.execute: not for a text the user
        // trusted); absent: always, as for any command.
        std::function<bool(const JSONValue&)> needsApproval;
    };
    PlusCommand(DiduzCommands::CommandDescriptor descriptor, Body body, Callbacks callbacks = {});

    const DiduzCommands::CommandDescriptor& descriptor() const override { return descriptor_; }
    void validate(const JSONValue& input) const override;
    JSONValue execute(const JSONValue& input,
                      const DiduzCommands::DiduzCommandContext& context) const override;
    DiduzCommands::ScopeSet requiredScopes(const JSONValue& input) const override;
    DiduzCommands::CommandSideEffect sideEffect(const JSONValue& input) const override;
    // The command's own descriptor, or none when its needsApproval callback answers false for the input.
    std::vector<const DiduzCommands::CommandDescriptor*> approvalDescriptors(
        const JSONValue& input, const DiduzCommands::DiduzCommandRegistry& registry) const override;

  private:
    DiduzCommands::CommandDescriptor descriptor_;
    Body body_;
    Callbacks callbacks_;
};

// The ids of the extra commands, in registration order.
const std::vector<std::string>& plusCommandIDs();

// Registers the extra commands in order with one shared state; the registry's error (an id already there)
// is thrown, and the commands before it stay registered.
void registerPlusCommands(DiduzCommands::DiduzCommandRegistry& registry, PlusCommandsHost host);

}  // namespace DiduzCommandsPlus
