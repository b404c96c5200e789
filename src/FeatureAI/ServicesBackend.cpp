/*
 * Adapts the application's shared AI services to the interface the AI sidebar works against, so
 * that the sidebar's code never touches those services itself. Calls resolve the services through
 * one stored function and pass on to the settings, the generation service, the agent host or its
 * run manager. Work starts from a window session: it is matched to the command layer's handle of
 * the same workbook, which yields the link and the snapshot that chats and audits build on. Runs
 * are started through the agent host, then followed, answered, cancelled and undone through its
 * run manager by run id. No copy of settings, runs or handles is kept here, so an answer reflects
 * the moment of the call.
 */
#include "DiduzHost/AppWorkbookDirectory.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAI/Backend.hpp"

namespace FeatureAI {

namespace {

class ServicesBackend final : public AIBackend {
  public:
    explicit ServicesBackend(std::function<DiduzAIHost::AIServices&()> services) : services_(std::move(services)) {}

    std::optional<HalyxCore::ModelRef> defaultModel() const override { return ai().settings->current().defaultModel; }
    DiduzAI::RouterMode routerMode() const override { return ai().settings->current().routerMode; }
    std::string destinationName(const DiduzAI::ProviderIdentity& destination) const override {
        return ai().settings->current().destinationName(destination);
    }
    void setDefaultModel(const std::optional<HalyxCore::ModelRef>& model) override { ai().settings->setDefaultModel(model); }
    void setRouterMode(DiduzAI::RouterMode mode) override { ai().settings->setRouterMode(mode); }
    DiduzAIHost::AIHostSettings hostSettings() const override { return ai().host->current(); }
    void updateHostSettings(const std::function<void(DiduzAIHost::AIHostSettings&)>& change) override { ai().host->update(change); }

    // A provider the user has just configured is listed at once, not only after the refresh button.
    DiduzAIHost::ModelChoices modelChoices(bool refreshCloud) override { return ai().modelChoices(refreshCloud, true); }
    RouteResult route(const RouteAsk& ask) override {
        // The needs are the same for each ask: a model that takes tools, and a size of 3000 tokens
        // in and 700 out. These are fixed estimates, not counted from the question, so a short and
        // a long question are routed alike.
        DiduzAI::TaskRequirements needs;
        needs.needsTools = true;
        needs.estimatedInputTokens = 3000;
        needs.expectedOutputTokens = 700;
        needs.carriesWorkbookData = true;
        DiduzAI::RouterConstraints limits;
        // One consent sets both switches: with cloudAllowed false, neither a cloud model nor
        // workbook data leaving the device is permitted. They must move together, because the
        // needs above always declare workbook data.
        limits.privacy.cloudAllowed = ask.cloudAllowed;
        limits.privacy.workbookDataMayLeaveDevice = ask.cloudAllowed;
        limits.maxEstimatedCostUSD = ask.maxCostUSD;
        limits.manualSelection = ask.manualSelection;
        limits.requireKnownCapabilities = false;
        limits.allowUnknownCostUnderLimit = false;
        const auto decision = ai().generation->route(needs, std::nullopt, limits);
        RouteResult r;
        // The model stays empty when the router finds no choice. The note is filled independently
        // of it, so a caller can get a note with a model, a note alone, or neither.
        if (decision.choice) r.model = decision.choice->ref;
        if (auto text = decision.explanation(); !text.empty()) r.note = std::move(text);
        return r;
    }
    DiduzAI::ModelDescriptor descriptor(const HalyxCore::ModelRef& model) override { return ai().directory->descriptor(model); }
    DiduzAIHost::AgentSupport agentSupport(const DiduzAI::ModelDescriptor& d) const override { return DiduzAIHost::AIServices::agentSupport(d); }
    void checkDailyBudget(const HalyxCore::ModelRef& model) override { ai().checkDailyBudget(model); }
    DiduzAI::RequestOptions chatOptions(const std::string& purpose) const override { return ai().chatOptions(purpose); }
    HalyxCore::EventStream stream(const DiduzAI::DiduzGenerationRequest& request, const Platform::CancellationToken& stop) override {
        return ai().generation->stream(request, stop);
    }
    std::shared_ptr<DiduzAIHost::GenerationTap> tap() const override { return ai().tap; }

    DiduzAgent::AgentRunRequest agentRequest(std::string goal, DiduzCommands::WorkbookID workbook, HalyxCore::ModelRef model,
                                             DiduzAgent::AutonomyPolicy policy, DiduzAgent::AgentPrivacyMode privacy,
                                             DiduzAgent::AgentWorkspace workspace) const override {
        // The workspace is wrapped in a fixed provider, so the run is given the workspace passed
        // in here and not one looked up from the window later.
        return ai().agentRequest(std::move(goal), std::move(workbook), std::move(model), std::move(policy), privacy,
                                std::make_shared<DiduzAgent::FixedWorkspaceProvider>(std::move(workspace)));
    }
    bool hasCommand(std::string_view id) const override { return ai().agents->center()->registry()->command(id) != nullptr; }
    DiduzAgent::AgentRunSnapshot start(const DiduzAgent::AgentRunRequest& request,
                                       const std::optional<DiduzAgent::AgentRunCheckpoint>& resume,
                                       DiduzAgent::ResumePolicy policy) override {
        return ai().agents->start(request, DiduzAIHost::AgentHost::Origin::interface, std::nullopt, std::nullopt, resume, policy);
    }
    // From here on a run is addressed by its id alone, straight at the run manager.
    std::unique_ptr<DiduzAgent::TimelineStream> eventStream(const Platform::Uuid& run) override { return manager().eventStream(run); }
    std::optional<DiduzAgent::DisclosureProposal> disclosure(const Platform::Uuid& run, const Platform::Uuid& id) override {
        return manager().disclosure(run, id);
    }
    std::optional<DiduzAgent::AgentRunCheckpoint> checkpoint(const Platform::Uuid& run) override { return manager().checkpoint(run); }
    bool approve(const Platform::Uuid& run, const std::string& id, const DiduzAgent::AgentApprovalDecision& d) override {
        return manager().approve(run, id, d);
    }
    bool resolveDisclosure(const Platform::Uuid& run, const Platform::Uuid& id, bool approved) override {
        return manager().resolveDisclosure(run, id, approved);
    }
    bool answer(const Platform::Uuid& run, const std::string& id, const std::optional<std::string>& text) override {
        return manager().answer(run, id, text);
    }
    bool cancel(const Platform::Uuid& run) override { return manager().cancel(run); }
    DiduzAgent::UndoRunResult undo(const Platform::Uuid& run) override { return manager().undo(run); }
    DiduzAIHost::AgentHost::Subscription announcements(DiduzAIHost::AgentHost::Listener listener) override {
        return ai().agents->announcements(std::move(listener));
    }
    std::vector<DiduzAIHost::AgentHost::RunInfo> runningRuns() override {
        std::vector<DiduzAIHost::AgentHost::RunInfo> out;
        for (const auto& info : ai().agents->runs()) {
            // The host's list also holds runs that are no longer running, so each is checked
            // against the manager's snapshot. Of three runs, one running, one completed and one
            // without a snapshot, only the first is returned.
            const auto snapshot = manager().get(info.id);
            if (snapshot && snapshot->status == "running") out.push_back(info);
        }
        return out;
    }

    // The command layer knows a window by its host session; both share the window's workbook.
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> handleOf(DiduzUI::WorkbookSession& session) const {
        // The match is by the workbook's address, not by name or file, so two windows with equally
        // named workbooks are not confused. A handle without a host session is passed over before
        // its workbook is read.
        for (const auto& h : ai().agents->center()->directory()->openHandles())
            if (h->session() && &h->session()->workbook() == &session.workbook()) return h;
        // Null means the command layer has no open handle for this window. link() and snapshot()
        // turn it into an empty result, on which a chat shows its notice and an audit refresh
        // simply stops.
        return nullptr;
    }

    std::optional<WorkbookLink> link(DiduzUI::WorkbookSession& session) override {
        const auto handle = handleOf(session);
        if (!handle) return std::nullopt;
        WorkbookLink l;
        l.id = handle->id();
        // The audit stores this revision with its counts and compares it later: counts taken at
        // revision 7 are no longer used for suggestions once the link reports 8.
        l.revision = handle->revision();
        // Each hook may be unset and is tested before it is called; its field then keeps its
        // default value.
        if (handle->hooks.displayName) l.displayName = handle->hooks.displayName();
        if (handle->hooks.fileURL) l.file = handle->hooks.fileURL();
        if (handle->hooks.importedFrom) l.importedFrom = handle->hooks.importedFrom();
        return l;
    }
    std::optional<DiduzAIHost::AppWorkspaceSnapshot> snapshot(DiduzUI::WorkbookSession& session) override {
        const auto handle = handleOf(session);
        if (!handle) return std::nullopt;
        return DiduzAIHost::AppAgentWorkspaceProvider::snapshot(*handle, ai().environment.windows);
    }
    // Chats and audits call this on a worker thread, so it must not touch views or observable
    // state. Exceptions pass through to those callers, which catch them and go on without the
    // output.
    DiduzCommands::JSONValue readOnly(const std::string& command, const DiduzCommands::JSONValue& input) override {
        const auto& center = ai().agents->center();
        auto runner = center->runner(DiduzCommands::DiduzPermissionPolicy::scopes(DiduzCommands::DiduzPermissionPolicy::readOnlyScopes()),
                                     DiduzCommands::FileAccessPolicy::denyAll());
        // The mode is commit, so what holds the command to reading is the runner built above, with
        // its read-only scopes and its refusal of file access.
        return runner.run(command, input, DiduzCommands::CommandActor::ui(), DiduzCommands::ExecutionMode::commit).output;
    }
    const DiduzAIHost::ConversationStore& conversations() const override { return ai().conversations; }

  private:
    // The manager is dereferenced without a test, so the agent host must have one before a run
    // call is made.
    DiduzAgent::AgentRunManager& manager() const { return *ai().agents->manager(); }
    // Resolved on each use: the application's root is built after the feature registers.
    DiduzAIHost::AIServices& ai() const { return services_(); }
    std::function<DiduzAIHost::AIServices&()> services_;
};

}  // namespace

// The services are captured by reference and not owned: they must outlive the backend and its
// copies of the shared pointer, including those held by workers.
std::shared_ptr<AIBackend> servicesBackend(DiduzAIHost::AIServices& services) {
    return std::make_shared<ServicesBackend>([&services]() -> DiduzAIHost::AIServices& { return services; });
}

// The function is stored here and first called when the backend is used, so it may be passed in
// before the services exist, but it must return them by the first call.
std::shared_ptr<AIBackend> servicesBackend(std::function<DiduzAIHost::AIServices&()> services) {
    return std::make_shared<ServicesBackend>(std::move(services));
}

}  // namespace FeatureAI
