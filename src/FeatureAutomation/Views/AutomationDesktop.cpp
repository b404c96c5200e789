/*
 * Registers builders for the automation panes and for the studio's sections; no widget is made at
 * registration. Each builder runs when its pane or section is asked for and wraps a new widget in
 * a WidgetPaneView. registerDesktop hands the two pane builders to AutomationFeature and then
 * calls registerSections, which fills the shared section registry.
 */
#include "FeatureAutomation/Views/AutomationDesktop.hpp"

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureAutomation/AutomationFeature.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"
#include "FeatureAutomation/Studio/StudioSectionViews.hpp"
#include "FeatureAutomation/Views/ActivityPane.hpp"
#include "FeatureAutomation/Views/ClientsView.hpp"
#include "FeatureAutomation/Views/ConsoleView.hpp"
#include "FeatureAutomation/Views/DocsView.hpp"
#include "FeatureAutomation/Views/ExplorerView.hpp"
#include "FeatureAutomation/Views/LogsView.hpp"
#include "FeatureAutomation/Views/ScriptsView.hpp"
#include "FeatureAutomation/Views/StudioView.hpp"

namespace FeatureAutomation {

namespace {

// A section of the studio's own over the installed service; none without one (the pane then says so).
template <class View>
StudioSectionFactory section() {
    return [](const std::shared_ptr<StudioModel>& studio, DiduzUI::WorkbookSession&) -> std::unique_ptr<DiduzUI::PaneView> {
        // Looked up on each build rather than at registration, so sections may be registered
        // before a service is installed; a section built too early is null, and a later build can
        // succeed.
        const auto& service = AutomationStudio::service();
        if (!service) return nullptr;
        return std::make_unique<DiduzUI::WidgetPaneView>(new View(studio, service));
    };
}

}  // namespace

void registerSections() {
    auto& sections = StudioSectionViews::shared();
    sections.set(StudioSection::explorer, section<ExplorerView>());
    sections.set(StudioSection::console, section<ConsoleView>());
    sections.set(StudioSection::scripts, section<ScriptsView>());
    sections.set(StudioSection::clients, section<ClientsView>());
    sections.set(StudioSection::logs, section<LogsView>());
    sections.set(StudioSection::docs, section<DocsView>());
}

void registerDesktop(DiduzUI::Workspace& workspace) {
    AutomationFeature::Views views;
    views.studio = [](DiduzUI::WorkbookSession& session) -> std::unique_ptr<DiduzUI::PaneView> {
        // The pane builders need a session already owned by a shared_ptr: shared_from_this()
        // throws std::bad_weak_ptr for one that is not. The model comes from the shared store
        // instead of being constructed here.
        auto model = StudioStore::shared().model(session.shared_from_this());
        return std::make_unique<DiduzUI::WidgetPaneView>(new StudioView(std::move(model), session));
    };
    views.activity = [](DiduzUI::WorkbookSession& session) -> std::unique_ptr<DiduzUI::PaneView> {
        return std::make_unique<DiduzUI::WidgetPaneView>(new ActivityPane(session.shared_from_this()));
    };
    AutomationFeature::registerFeature(workspace, std::move(views));
    registerSections();
}

}  // namespace FeatureAutomation
