#include "App/AISetup.hpp"

#include "App/Application.hpp"
#include "DiduzAIHost/AIServices.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAI/AIFeature.hpp"
#include "FeatureAI/Views/SidebarView.hpp"
#include "Shell/WorkbookDocument.hpp"

namespace ZelkVedur {

namespace AIFeature = FeatureAI::AIFeature;

namespace {
DiduzUI::WorkbookSession* frontSession(Application& app) {
    const auto document = app.currentDocument();
    return document ? document->session().get() : nullptr;
}
}  // namespace

void registerAI(Application& app, DiduzUI::Workspace& workspace) {
    FeatureAI::Views::installViews();
    AIFeature::registerFeature(workspace, FeatureAI::servicesBackend(DiduzAIHost::AIServices::shared()));
    AIFeature::frontmost() = [&app] { return frontSession(app); };
    AIFeature::openProviderSettings() = [&app] { app.showSettings(); };
    WorkbookDocument::closeHandlers().push_back([](DiduzUI::WorkbookSession& s) { AIFeature::close(s); });
}

MenuItem aiMenu(const std::set<std::string>& reserved) {
    std::vector<MenuItem> items;
    for (const auto& entry : AIFeature::menu()) {
        if (entry.separatorBefore) items.push_back(MenuItem::separator());
        MenuItem item;
        item.title = FeatureAI::T(entry.titleKey);
        item.action = entry.id;
        if (entry.shortcut && !reserved.contains(*entry.shortcut)) item.shortcut = entry.shortcut;
        items.push_back(std::move(item));
    }
    MenuItem menu;
    menu.kind = MenuItem::Kind::submenu;
    menu.title = AIFeature::menuTitle();
    menu.items = std::move(items);
    return menu;
}

void addAIActions(Application& app, std::map<std::string, std::function<void(const std::optional<std::string>&)>>& actions) {
    for (const auto& entry : AIFeature::menu())
        actions[entry.id] = [&app, id = entry.id](const std::optional<std::string>&) { AIFeature::perform(id, frontSession(app)); };
}

}  // namespace ZelkVedur
