#include "DiduzHost/AppWorkbookDirectory.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAI/Backend.hpp"

namespace FeatureAI {

namespace {

class ServicesBackend final : public AIBackend {
  public:
    explicit ServicesBackend(DiduzAIHost::AIServices& ai) : ai_(ai) {}

    std::optional<HalyxCore::ModelRef> defaultModel() const override { return ai_.settings->current().defaultModel; }
    DiduzAI::RouterMode routerMode() const override { return ai_.settings->current().routerMode; }
    void setDefaultModel(const std::optional<HalyxCore::ModelRef>& model) override { ai_.settings->setDefaultModel(model); }
    void setRouterMode(DiduzAI::RouterMode mode) override { ai_.settings->setRouterMode(mode); }
    DiduzAIHost::AIHostSettings hostSettings() const override { return ai_.host->current(); }
    void updateHostSettings(const std::function<void(DiduzAIHost::AIHostSettings&)>& change) override { ai_.host->update(change); }

    DiduzAIHost::ModelChoices modelChoices(bool refreshCloud) override { return ai_.modelChoices(refreshCloud); }
    RouteResult route(const RouteAsk& ask) override {
        DiduzAI::TaskRequirements needs;
        needs.needsTools = true;
        needs.estimatedInputTokens = 3000;
        needs.expectedOutputTokens = 700;
        needs.carriesWorkbookData = true;
        DiduzAI::RouterConstraints limits;
        limits.privacy.cloudAllowed = ask.cloudAllowed;
        limits.privacy.workbookDataMayLeaveDevice = ask.cloudAllowed;
        limits.maxEstimatedCostUSD = ask.maxCostUSD;
        limits.manualSelection = ask.manualSelection;
        limits.requireKnownCapabilities = false;
        limits.allowUnknownCostUnderLimit = false;
        const auto decision = ai_.generation->route(needs, std::nullopt, limits);
        RouteResult r;
        if (decision.choice) r.model = decision.choice->ref;
        if (auto text = decision.explanation(); !text.empty()) r.note = std::move(text);
        return r;
    }
    DiduzAI::ModelDescriptor descriptor(const HalyxCore::ModelRef& model) override { return ai_.directory->descriptor(model); }
    DiduzAIHost::AgentSupport agentSupport(const DiduzAI::ModelDescriptor& d) const override { return DiduzAIHost::AIServices::agentSupport(d); }
    void checkDailyBudget(const HalyxCore::ModelRef& model) override { ai_.checkDailyBudget(model); }
    DiduzAI::RequestOptions chatOptions(const std::string& purpose) const override { return ai_.chatOptions(purpose); }
    HalyxCore::EventStream stream(const DiduzAI::DiduzGenerationRequest& request, const Platform::CancellationToken& stop) override {
        return ai_.generation->stream(request, stop);
    }
    std::shared_ptr<DiduzAIHost::GenerationTap> tap() const override { return ai_.tap; }

    DiduzAgent::AgentRunRequest agentRequest(std::string goal, DiduzCommands::WorkbookID workbook, HalyxCore::ModelRef model,
                                             DiduzAgent::AutonomyPolicy policy, DiduzAgent::AgentPrivacyMode privacy,
                                             DiduzAgent::AgentWorkspace workspace) const override {
        return ai_.agentRequest(std::move(goal), std::move(workbook), std::move(model), std::move(policy), privacy,
                                std::make_shared<DiduzAgent::FixedWorkspaceProvider>(std::move(workspace)));
    }
    bool hasCommand(std::string_view id) const override { return ai_.agents->center()->registry()->command(id) != nullptr; }
    DiduzAgent::AgentRunSnapshot start(const DiduzAgent::AgentRunRequest& request,
                                       const std::optional<DiduzAgent::AgentRunCheckpoint>& resume) override {
        return ai_.agents->start(request, DiduzAIHost::AgentHost::Origin::interface, std::nullopt, std::nullopt, resume,
                                 DiduzAgent::ResumePolicy::strict);
    }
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
        return ai_.agents->announcements(std::move(listener));
    }

    // The command layer knows a window by its host session; both share the window's workbook.
    std::shared_ptr<DiduzHost::SessionWorkbookHandle> handleOf(DiduzUI::WorkbookSession& session) const {
        for (const auto& h : ai_.agents->center()->directory()->openHandles())
            if (h->session() && &h->session()->workbook() == &session.workbook()) return h;
        return nullptr;
    }

    std::optional<WorkbookLink> link(DiduzUI::WorkbookSession& session) override {
        const auto handle = handleOf(session);
        if (!handle) return std::nullopt;
        WorkbookLink l;
        l.id = handle->id();
        l.revision = handle->revision();
        if (handle->hooks.displayName) l.displayName = handle->hooks.displayName();
        if (handle->hooks.fileURL) l.file = handle->hooks.fileURL();
        return l;
    }
    std::optional<DiduzAIHost::AppWorkspaceSnapshot> snapshot(DiduzUI::WorkbookSession& session) override {
        const auto handle = handleOf(session);
        if (!handle) return std::nullopt;
        return DiduzAIHost::AppAgentWorkspaceProvider::snapshot(*handle, ai_.environment.windows);
    }
    DiduzCommands::JSONValue readOnly(const std::string& command, const DiduzCommands::JSONValue& input) override {
        const auto& center = ai_.agents->center();
        auto runner = center->runner(DiduzCommands::DiduzPermissionPolicy::scopes(DiduzCommands::DiduzPermissionPolicy::readOnlyScopes()),
                                     DiduzCommands::FileAccessPolicy::denyAll());
        return runner.run(command, input, DiduzCommands::CommandActor::ui(), DiduzCommands::ExecutionMode::commit).output;
    }
    const DiduzAIHost::ConversationStore& conversations() const override { return ai_.conversations; }

  private:
    DiduzAgent::AgentRunManager& manager() const { return *ai_.agents->manager(); }
    DiduzAIHost::AIServices& ai_;
};

}  // namespace

std::shared_ptr<AIBackend> servicesBackend(DiduzAIHost::AIServices& services) { return std::make_shared<ServicesBackend>(services); }

}  // namespace FeatureAI
