/*
 * Connects the assistant to a workspace: the registered pane and menu actions both reach their
 * window's AssistantModel through model(), which builds it on first use with an engine from the
 * current factory and stores it in a session attachment. A weak entry in liveModels() lets
 * modelsChanged() find the model later without keeping it alive. The factory and that list are
 * process-wide statics used without a lock, so calls must stay on one thread.
 */
#include "FeatureIntelligence/IntelligenceFeature.hpp"

#include <cstdlib>

#include "LocalModelRuntime/LocalAIService.hpp"
#include "LocalModelRuntime/ModelStore.hpp"
#include "DiduzIntelligence/LocalModelBackend.hpp"
#include "FeatureIntelligence/Localization.hpp"

namespace FeatureIntelligence::IntelligenceFeature {

using DiduzUI::WorkbookSession;
using DiduzUI::WorkspaceAction;

namespace {

// Built on the first call, so it does not depend on the initialisation order of other statics; the
// returned reference lets setIntelligenceFactory() assign to it.
Factory& factory() {
    static Factory f = makeLocalIntelligence;
    return f;
}

struct ActionRow {
    const char* id;
    const char* title;
    const char* symbol;
    WorkspaceAction::Group group;
    int order;
    AssistantTask task;
};

constexpr ActionRow actionRows[] = {
    {"intelligence.explain", "Explain This Formula", "text.magnifyingglass", WorkspaceAction::Group::tools, 900, AssistantTask::explain},
    {"intelligence.suggest", "Suggest a Formula…", "function", WorkspaceAction::Group::tools, 901, AssistantTask::suggest},
    {"intelligence.describe", "Describe This Data", "tablecells", WorkspaceAction::Group::analyze, 900, AssistantTask::describe},
    {"intelligence.document", "Document This Sheet", "doc.text", WorkspaceAction::Group::analyze, 901, AssistantTask::document},
};

}  // namespace

void registerFeature(DiduzUI::Workspace& workspace, PanelBuilder panel) {
    workspace.registerPane(DiduzUI::WorkspacePane::localized(
        paneID, T("Zelk Intelligence"), "sparkles", DiduzUI::WorkspacePane::Placement::inspector, 900,
        [panel = std::move(panel)](WorkbookSession& session) -> std::unique_ptr<DiduzUI::PaneView> {
            // Calling an empty std::function would throw, so a registration without a builder
            // yields no view instead.
            if (!panel) return nullptr;
            return panel(model(session), session);
        }));
    for (const auto& row : actionRows) {
        WorkspaceAction action;
        action.id = row.id;
        action.title = T(row.title);
        action.systemImage = row.symbol;
        action.group = row.group;
        action.order = row.order;
        // Captures the task by value, so the stored callback does not refer to the loop's row.
        action.perform = [task = row.task](WorkbookSession& session) { open(task, session); };
        workspace.registerAction(std::move(action));
    }
}

void open(AssistantTask task, WorkbookSession& session) {
    session.inspectorPane.set(std::string(paneID));
    model(session)->start(task, session);
}

namespace {
// The windows' models, for modelsChanged(); entries go with their sessions.
std::vector<std::pair<std::weak_ptr<AssistantModel>, std::weak_ptr<WorkbookSession>>>& liveModels() {
    static std::vector<std::pair<std::weak_ptr<AssistantModel>, std::weak_ptr<WorkbookSession>>> models;
    return models;
}
}  // namespace

void modelsChanged() {
    auto& models = liveModels();
    std::erase_if(models, [](const auto& e) { return e.first.expired() || e.second.expired(); });
    // Walks a copy of the list: a refresh that reached model() for a new window would append to
    // the original and could invalidate the iterators.
    for (const auto& [weakModel, weakSession] : std::vector(models)) {
        auto m = weakModel.lock();
        auto s = weakSession.lock();
        if (m && s) m->refreshAvailability(*s);
    }
}

std::shared_ptr<AssistantModel> model(WorkbookSession& session) {
    // Kept with the window's session and released with it; the model holds the session only weakly.
    std::shared_ptr<void>& slot = session.attachment("intelligence.assistant");
    if (!slot) {
        // The first call fetches the factory, the second runs it; if that throws, the slot is
        // still empty and the next call tries again.
        auto m = std::make_shared<AssistantModel>(factory()());
        liveModels().emplace_back(m, session.weak_from_this());
        // Copies go to the window's pasteboard (the desktop's clipboard in the application).
        m->copy = [ws = session.weak_from_this()](const std::string& text) {
            // A strong session pointer here would close a cycle through attachment, model and
            // callback; once the session is gone, the text is dropped.
            if (auto s = ws.lock()) s->pasteboard().writeString(text);
        };
        slot = m;
    }
    // The cast is unchecked, so this attachment key must hold nothing but an AssistantModel.
    return std::static_pointer_cast<AssistantModel>(slot);
}

void setIntelligenceFactory(Factory f) { factory() = f ? std::move(f) : Factory(makeLocalIntelligence); }

std::shared_ptr<const DiduzIntelligence::Intelligence> makeLocalIntelligence() {
    // One helper and one model store for the whole process, started on first use.
    static const auto service = std::make_shared<LocalModelRuntime::LocalAIService>(
        LocalModelRuntime::ModelStore::defaultRoot(), std::make_shared<LocalModelRuntime::MLXRunnerClient>());
    auto backend = std::make_shared<DiduzIntelligence::LocalModelBackend>(service);
    return std::make_shared<DiduzIntelligence::Intelligence>(std::move(backend), localeIdentifier(), DiduzCore::FunctionRegistry::standard());
}

// Cuts encoding and modifier before testing for the neutral locales: "de_DE.UTF-8" gives "de_DE",
// while "C.UTF-8" becomes "C" and then "en_US", as does an unset or empty LANG.
std::string localeIdentifier() {
    const char* lang = std::getenv("LANG");
    std::string locale = lang && *lang ? std::string(lang) : std::string("en_US");
    if (const auto cut = locale.find_first_of(".@"); cut != std::string::npos) locale.resize(cut);
    if (locale.empty() || locale == "C" || locale == "POSIX") locale = "en_US";
    return locale;
}

}  // namespace FeatureIntelligence::IntelligenceFeature
