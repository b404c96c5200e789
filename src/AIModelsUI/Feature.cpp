/*
 * Keeps one process-wide State with the view factory, the workspace and the services provider, and
 * registers the studio pane from it. setViewFactory() and registerFeature() may come in either
 * order: each stores its part and then tries to register, which happens only once workspace and
 * factory are both set. The registered callback goes through makePane(), which reads the State
 * anew for every pane.
 */
#include "AIModelsUI/Feature.hpp"

#include "AIModelsUI/Localization.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace AIModelsUI::AIModelsFeature {

namespace {

struct State {
    ViewFactory factory;
    DiduzUI::Workspace* workspace = nullptr;
    ServicesProvider services;
};

// Built on the first call, so it is ready even for a caller that runs during static
// initialisation.
State& state() {
    static State s;
    return s;
}

void registerPaneIfReady() {
    auto& s = state();
    if (!s.workspace || !s.factory) return;
    s.workspace->registerPane(DiduzUI::WorkspacePane::localized(studioPaneID, T("Model Manager"), "shippingbox",
                                                                DiduzUI::WorkspacePane::Placement::studio, paneOrder,
                                                                [](DiduzUI::WorkbookSession& session) { return makePane(session); }));
}

}  // namespace

void setViewFactory(ViewFactory factory) {
    state().factory = std::move(factory);
    registerPaneIfReady();
}

bool hasViewFactory() { return static_cast<bool>(state().factory); }

void registerFeature(DiduzUI::Workspace& workspace, ServicesProvider services) {
    auto& s = state();
    // Kept as a bare pointer: the workspace must outlive any later setViewFactory() call, which
    // registers through it.
    s.workspace = &workspace;
    s.services = std::move(services);
    registerPaneIfReady();
}

std::unique_ptr<DiduzUI::PaneView> makePane(DiduzUI::WorkbookSession& session) {
    auto& s = state();
    if (!s.factory || !s.services) return nullptr;
    auto services = s.services();
    // A provider may answer null; the pane then has no content.
    if (!services) return nullptr;
    ModelManagerModel::Options options;
    options.queue = &session.mainQueue();
    return s.factory(ModelManagerModel::make(std::move(services), std::nullopt, std::move(options)), session);
}

std::function<void()>& openModelManager() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace AIModelsUI::AIModelsFeature
