#include "FeatureAI/SidebarModel.hpp"

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "AIModelsUI/Localization.hpp"
#include "FeatureAI/Localization.hpp"

namespace FeatureAI {

using DiduzAIHost::AgentHost;

std::shared_ptr<AISidebarModel> AISidebarModel::make(DiduzUI::WorkbookSession& session, std::shared_ptr<AIBackend> backend) {
    auto model = std::make_shared<AISidebarModel>(Token{}, session, std::move(backend));
    model->restoreHistory();
    std::weak_ptr<AISidebarModel> weak = model;
    model->settingsWatch_ = AIModelsUI::modelsDidChange().subscribe([weak] {
        if (auto m = weak.lock()) m->settingsChanged();
    });
    // Announcements arrive on the starting thread; the window looks at them on its own.
    model->announcements_ = model->backend_->announcements([weak, outbox = model->outbox_](const AgentHost::RunInfo& info) {
        outbox->post([weak, info] {
            if (auto m = weak.lock()) m->adopt(info);
        });
    });
    // A run a client started before this window's sidebar existed may be waiting for the user (data to
    // share, a change to approve): it is shown as one announced now would be. One announced meanwhile is
    // adopted once, whichever way it arrives.
    for (const auto& info : model->backend_->runningRuns())
        model->outbox_->post([weak, info] {
            if (auto m = weak.lock()) m->adopt(info);
        });
    return model;
}

AISidebarModel::AISidebarModel(Token, DiduzUI::WorkbookSession& session, std::shared_ptr<AIBackend> backend)
    : session_(session.weak_from_this()),
      backend_(std::move(backend)),
      queue_(&session.mainQueue()),
      outbox_(std::make_shared<Platform::Outbox>(session.mainQueue())) {
    live_ = LiveRouters::router(backend_->tap(), *queue_);
    modelList_ = ModelList::shared(backend_, *queue_);
    const auto host = backend_->hostSettings();
    privacyMode.set(host.privacyMode);
    autonomy.set(host.autonomy);
    routerMode.set(backend_->routerMode());
    selectedModel.set(backend_->defaultModel());
    const auto tell = [this](const auto&) { changed.emit(); };
    watches_.push_back(choices.observe(tell)), watches_.push_back(isLoadingModels.observe(tell));
    watches_.push_back(selectedModel.observe(tell)), watches_.push_back(routerMode.observe(tell));
    watches_.push_back(routerNote.observe(tell)), watches_.push_back(privacyMode.observe(tell));
    watches_.push_back(autonomy.observe(tell)), watches_.push_back(draft.observe(tell));
    watches_.push_back(includeSelection.observe(tell)), watches_.push_back(includeSheetSample.observe(tell));
    watches_.push_back(focusToken.observe(tell)), watches_.push_back(items.observe(tell));
    watches_.push_back(showsTechnical.observe(tell)), watches_.push_back(audit.observe(tell));
    watches_.push_back(chatAnswer.observe(tell)), watches_.push_back(isStarting.observe(tell));
    watches_.push_back(expandsActivity.observe(tell));
    const auto rewatch = [this](const auto&) { watchBusy(); };
    watches_.push_back(items.observe(rewatch)), watches_.push_back(chatAnswer.observe(rewatch));
}

void AISidebarModel::watchBusy() {
    busyWatches_.clear();
    wasBusy_ = isBusy();
    const auto turned = [this](const auto&) {
        if (isBusy() == wasBusy_) return;
        wasBusy_ = !wasBusy_;
        changed.emit();
    };
    if (const auto& answer = chatAnswer.get()) busyWatches_.push_back(answer->isStreaming.observe(turned));
    for (const auto& run : runs()) {
        busyWatches_.push_back(run->status.observe(turned));
        busyWatches_.push_back(run->report.observe(turned));
    }
}

AISidebarModel::~AISidebarModel() {
    // Workers still running are left to end on their own; what they report is dropped.
    outbox_->close();
    for (auto& t : chatTasks_) t.stop.cancel();
    for (auto& [id, t] : runTasks_) t.stop.cancel();
    if (auditTask_) auditTask_->cancel();
}

// ---- derived ----

bool AISidebarModel::isBusy() const {
    if (isStarting.get() || activeRun()) return true;
    const auto& answer = chatAnswer.get();
    return answer && answer->isStreaming.get();
}

std::shared_ptr<RunState> AISidebarModel::activeRun() const {
    const auto& list = items.get();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (const auto* r = it->as<ConversationItem::Run>(); r && r->run->isRunning()) return r->run;
    return nullptr;
}

std::vector<std::shared_ptr<RunState>> AISidebarModel::runs() const {
    std::vector<std::shared_ptr<RunState>> out;
    for (const auto& item : items.get())
        if (const auto* r = item.as<ConversationItem::Run>()) out.push_back(r->run);
    return out;
}

std::optional<DiduzAIHost::AppWorkspaceSnapshot> AISidebarModel::workspace() const {
    const auto s = session();
    return s ? backend_->snapshot(*s) : std::nullopt;
}

// ---- helpers ----

void AISidebarModel::post(std::function<void(AISidebarModel&)> task) {
    queue_->post([weak = weak_from_this(), task = std::move(task)] {
        if (auto m = weak.lock()) task(*m);
    });
}

void AISidebarModel::notice(std::string text, Tone tone, std::optional<NoticeAction> action) {
    append(ConversationItem{Platform::Uuid::random(), ConversationItem::Notice{std::move(text), tone, action, nullptr}});
}

void AISidebarModel::append(ConversationItem item) {
    auto list = items.get();
    list.push_back(std::move(item));
    items.set(std::move(list));
}

void AISidebarModel::beginStarting() {
    ++starting_;
    isStarting.set(true);
}

void AISidebarModel::endStarting() {
    if (starting_ > 0) --starting_;
    isStarting.set(starting_ > 0);
}

// ---- models and settings ----

void AISidebarModel::refreshModels(bool refreshCloud, std::function<void()> then) {
    isLoadingModels.set(true);
    modelList_->request(refreshCloud, [weak = weak_from_this(), then = std::move(then)](const DiduzAIHost::ModelChoices& listed) {
        auto m = weak.lock();
        if (!m) return;
        m->choices.set(listed);
        if (!(m->selectedModel.get() && listed.choice(m->selectedModel.get())) && m->routerMode.get() == DiduzAI::RouterMode::manual &&
            !listed.local.empty()) {
            // A loaded model of the local runtime, else one with native tools, else the first.
            const auto& local = listed.local;
            auto pick = std::find_if(local.begin(), local.end(),
                                     [](const auto& c) { return c.isLoaded && c.descriptor.info.ref.provider == HalyxCore::ProviderKind::mlx; });
            if (pick == local.end())
                pick = std::find_if(local.begin(), local.end(),
                                    [](const auto& c) { return c.agentSupport.kind == DiduzAIHost::AgentSupport::Kind::native; });
            if (pick == local.end()) pick = local.begin();
            m->selectedModel.set(pick->descriptor.info.ref);
        }
        m->isLoadingModels.set(false);
        if (then) then();
    });
}

void AISidebarModel::select(const HalyxCore::ModelRef& model) {
    selectedModel.set(model);
    try {
        backend_->setDefaultModel(model);
    } catch (const std::exception&) {  // an unwritable settings file: the window keeps its choice
    }
    if (routerMode.get() != DiduzAI::RouterMode::manual) {
        routerMode.set(DiduzAI::RouterMode::manual);
        try {
            backend_->setRouterMode(DiduzAI::RouterMode::manual);
        } catch (const std::exception&) {  // as above
        }
    }
    routerNote.set(std::nullopt);
    AIModelsUI::postModelsDidChange();
}

void AISidebarModel::settingsChanged() {
    if (closed_) return;
    const auto mode = backend_->routerMode();
    // The note explains a choice made under the mode in force then; under another it would mislead.
    if (mode != routerMode.get()) routerNote.set(std::nullopt);
    routerMode.set(mode);
    if (auto d = backend_->defaultModel()) selectedModel.set(std::move(d));
    privacyMode.set(backend_->hostSettings().privacyMode);
    refreshModels(false);
}

void AISidebarModel::setPrivacy(Privacy mode) {
    privacyMode.set(mode);
    try {
        backend_->updateHostSettings([mode](DiduzAIHost::AIHostSettings& s) { s.privacyMode = mode; });
    } catch (const std::exception&) {  // an unwritable settings file: the window keeps its choice
        return;
    }
    // The mode is the application's: every window's header shows the one in force at once.
    AIModelsUI::postModelsDidChange();
}

void AISidebarModel::setAutonomy(Autonomy level) {
    autonomy.set(level);
    try {
        backend_->updateHostSettings([level](DiduzAIHost::AIHostSettings& s) { s.autonomy = level; });
    } catch (const std::exception&) {  // as above
    }
}

// ---- runs from elsewhere ----

void AISidebarModel::adopt(const AgentHost::RunInfo& info) {
    if (closed_ || info.origin == AgentHost::Origin::interface) return;
    const auto s = session();
    if (!s) return;
    const auto link = backend_->link(*s);
    if (!link || link->id != info.workbook) return;
    for (const auto& r : runs())
        if (r->id == info.id) return;
    const std::string opening = info.clientName ? T("Started through the local API by “%@”.", {*info.clientName})
                                                : T("Started outside this window.");
    notice(opening + " " + info.goal, Tone::accent);
    attach(info.id, info.goal, info.origin, info.clientName, {}, true, std::nullopt);
}

// ---- closing ----

void AISidebarModel::close() {
    if (closed_) return;
    closed_ = true;
    // The runs are cancelled at the run manager; their tasks go on to the end events, so the cards
    // show how the runs ended.
    stop();
    if (auditTask_) auditTask_->cancel();
    settingsWatch_.cancel();
    announcements_.reset();
}

}  // namespace FeatureAI
