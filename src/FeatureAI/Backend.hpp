#pragma once

// What the AI sidebar needs of the application's AI services, as one interface: the provider and host
// settings, the model list and router, the generation stream, the agent host and its run manager, the
// command layer's view of the window's workbook, the generation tap and the conversation store. The
// application's backend (servicesBackend) forwards each member to DiduzAIHost::AIServices; tests give
// the sidebar a fake with scripted streams, timelines and answers.
//
// Threads: the members marked "main thread" read window state and run there; every other member may be
// called from any thread and may block (listing models, routing, starting runs, waiting for events), so
// the sidebar calls them from its worker threads, never from the main thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DiduzAI/GenerationTypes.hpp"
#include "DiduzAI/ModelDescriptor.hpp"
#include "DiduzAI/ProviderSettings.hpp"
#include "DiduzAIHost/AIServices.hpp"
#include "DiduzAIHost/AgentHost.hpp"
#include "DiduzAIHost/AppWorkspace.hpp"
#include "DiduzAIHost/ConversationStore.hpp"
#include "DiduzAIHost/GenerationTap.hpp"
#include "DiduzAIHost/HostSettings.hpp"
#include "DiduzAgent/Run/RunManager.hpp"
#include "DiduzCommands/Core/JSONValue.hpp"
#include "HalyxCore/Provider/ChatProvider.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace DiduzUI {
class WorkbookSession;
}

namespace FeatureAI {

// A window's workbook as the command layer sees it.
struct WorkbookLink {
    DiduzCommands::WorkbookID id;
    std::int64_t revision = 0;                  // the revision commands see
    std::string displayName;                    // the document's name
    std::optional<std::filesystem::path> file;  // none for a workbook never saved
    // The file the user opened when it is not a native document (an XLSX or CSV workbook read in).
    std::optional<std::filesystem::path> importedFrom;
    // The file a conversation is kept by: the document's own, else the one the user opened.
    const std::optional<std::filesystem::path>& historyFile() const { return file ? file : importedFrom; }
    friend bool operator==(const WorkbookLink&, const WorkbookLink&) = default;
};

// What a request's model is routed with.
struct RouteAsk {
    bool cloudAllowed = false;  // the window's privacy mode allows cloud models and sharing workbook data
    std::optional<double> maxCostUSD;
    std::optional<HalyxCore::ModelRef> manualSelection;
};
struct RouteResult {
    std::optional<HalyxCore::ModelRef> model;
    std::optional<std::string> note;  // the router's explanation
};

class AIBackend {
  public:
    virtual ~AIBackend() = default;

    // ---- settings ----
    virtual std::optional<HalyxCore::ModelRef> defaultModel() const = 0;
    virtual DiduzAI::RouterMode routerMode() const = 0;
    // How the user knows a destination: a custom endpoint by its own name, a service by its name.
    virtual std::string destinationName(const DiduzAI::ProviderIdentity& destination) const = 0;
    // Both throw when the settings cannot be saved.
    virtual void setDefaultModel(const std::optional<HalyxCore::ModelRef>& model) = 0;
    virtual void setRouterMode(DiduzAI::RouterMode mode) = 0;
    virtual DiduzAIHost::AIHostSettings hostSettings() const = 0;
    virtual void updateHostSettings(const std::function<void(DiduzAIHost::AIHostSettings&)>& change) = 0;

    // ---- models and generation ----
    virtual DiduzAIHost::ModelChoices modelChoices(bool refreshCloud) = 0;
    virtual RouteResult route(const RouteAsk& ask) = 0;
    virtual DiduzAI::ModelDescriptor descriptor(const HalyxCore::ModelRef& model) = 0;
    virtual DiduzAIHost::AgentSupport agentSupport(const DiduzAI::ModelDescriptor& descriptor) const = 0;
    // Throws DiduzAIHost::AIBudgetRefusal when today's cloud budget is used up.
    virtual void checkDailyBudget(const HalyxCore::ModelRef& model) = 0;
    virtual DiduzAI::RequestOptions chatOptions(const std::string& purpose) const = 0;
    // A refusal arrives as an error event; cancelling `stop` (or dropping the stream) cancels the
    // generation.
    virtual HalyxCore::EventStream stream(const DiduzAI::DiduzGenerationRequest& request,
                                          const Platform::CancellationToken& stop) = 0;
    virtual std::shared_ptr<DiduzAIHost::GenerationTap> tap() const = 0;

    // ---- agent runs ----
    virtual DiduzAgent::AgentRunRequest agentRequest(std::string goal, DiduzCommands::WorkbookID workbook,
                                                     HalyxCore::ModelRef model, DiduzAgent::AutonomyPolicy policy,
                                                     DiduzAgent::AgentPrivacyMode privacy,
                                                     DiduzAgent::AgentWorkspace workspace) const = 0;
    // Whether the command layer has a command of that id ("python.execute").
    virtual bool hasCommand(std::string_view id) const = 0;
    // Throws DiduzAgent::AgentRefusal, DiduzAIHost::AIBudgetRefusal or another error. `policy` says
    // whether a checkpoint the workbook has moved past is refused or resumed with a fresh look.
    virtual DiduzAgent::AgentRunSnapshot start(const DiduzAgent::AgentRunRequest& request,
                                               const std::optional<DiduzAgent::AgentRunCheckpoint>& resume,
                                               DiduzAgent::ResumePolicy policy = DiduzAgent::ResumePolicy::strict) = 0;
    // None for a run the manager does not keep; else its events from the first, ending with the run.
    virtual std::unique_ptr<DiduzAgent::TimelineStream> eventStream(const Platform::Uuid& run) = 0;
    virtual std::optional<DiduzAgent::DisclosureProposal> disclosure(const Platform::Uuid& run,
                                                                     const Platform::Uuid& disclosureID) = 0;
    virtual std::optional<DiduzAgent::AgentRunCheckpoint> checkpoint(const Platform::Uuid& run) = 0;
    virtual bool approve(const Platform::Uuid& run, const std::string& approvalID,
                         const DiduzAgent::AgentApprovalDecision& decision) = 0;
    virtual bool resolveDisclosure(const Platform::Uuid& run, const Platform::Uuid& disclosureID, bool approved) = 0;
    virtual bool answer(const Platform::Uuid& run, const std::string& questionID, const std::optional<std::string>& text) = 0;
    virtual bool cancel(const Platform::Uuid& run) = 0;
    // Throws the run manager's error (UndoRunError, or an unknown run).
    virtual DiduzAgent::UndoRunResult undo(const Platform::Uuid& run) = 0;
    // Every run started from now on; the listener runs on the starting thread.
    [[nodiscard]] virtual DiduzAIHost::AgentHost::Subscription announcements(DiduzAIHost::AgentHost::Listener listener) = 0;
    // The runs started before that are still going (a window opened after a client started its run).
    virtual std::vector<DiduzAIHost::AgentHost::RunInfo> runningRuns() { return {}; }

    // ---- the window's workbook ----
    // Main thread: none when the window is not registered with the command layer.
    virtual std::optional<WorkbookLink> link(DiduzUI::WorkbookSession& session) = 0;
    // Main thread: the window's snapshot (workbook, sheet, selection, active cell, revision).
    virtual std::optional<DiduzAIHost::AppWorkspaceSnapshot> snapshot(DiduzUI::WorkbookSession& session) = 0;
    // Runs a command with read access only (no files), on the calling worker thread; throws its error.
    virtual DiduzCommands::JSONValue readOnly(const std::string& command, const DiduzCommands::JSONValue& input) = 0;

    virtual const DiduzAIHost::ConversationStore& conversations() const = 0;
};

// The application's backend over its AI services root; the second form finds the root on each use
// (the application builds its root after the features register).
std::shared_ptr<AIBackend> servicesBackend(DiduzAIHost::AIServices& services);
std::shared_ptr<AIBackend> servicesBackend(std::function<DiduzAIHost::AIServices&()> services);

}  // namespace FeatureAI
