#include "App/AISetup.hpp"

#include <QAction>
#include <QMenu>

#include "App/Application.hpp"
#include "App/ProviderSettingsSetup.hpp"
#include "DiduzAIHost/AIServices.hpp"
#include "FeatureAI/AIFeature.hpp"
#include "FeatureAI/Localization.hpp"
#include "FeatureAI/Views/SidebarView.hpp"
#include "DiduzUI/Views/WindowActions.hpp"
#include "DiduzUI/Views/WorkbookWindowView.hpp"
#include "Shell/WorkbookDocument.hpp"

namespace ZelkVedur::AISetup {

namespace AI = FeatureAI::AIFeature;

namespace {

DiduzUI::WorkbookSession* front(Application& app) {
    const auto doc = app.currentDocument();
    return doc ? doc->session().get() : nullptr;
}

constexpr const char* actionID = "ai.perform";
// The window's own key of the sidebar toggle: the menu shows that action rather than one of its own.
constexpr const char* toggleKeyAction = "view.toggleAI";
constexpr const char* toggleEntry = "ai.toggleSidebar";

// The entry an item of the AI menu stands for; empty for others.
std::string entryOf(const QAction* a) {
    const QString prefix = QString("action-%1:").arg(actionID);
    if (a->objectName().startsWith(prefix)) return a->objectName().mid(prefix.size()).toStdString();
    if (a->objectName() == toggleKeyAction) return toggleEntry;
    return {};
}

}  // namespace

void registerFeature(DiduzUI::Workspace& workspace, Application& app) {
    FeatureAI::Views::installViews();
    AI::registerFeature(workspace, FeatureAI::servicesBackend([]() -> DiduzAIHost::AIServices& { return DiduzAIHost::AIServices::shared(); }));
    AI::frontmost() = [&app] { return front(app); };
    // The settings window's AI Providers page is where the application keeps its AI providers.
    AI::openProviderSettings() = [&app] { ProviderSettingsSetup::show(app); };
    WorkbookDocument::closeHandlers().push_back([](DiduzUI::WorkbookSession& s) { AI::close(s); });
    DiduzUI::WindowActions::setHandler(toggleKeyAction, [](DiduzUI::WorkbookWindowView& w) { AI::toggleSidebar(&w.session()); });
}

MenuItem menu() {
    MenuItem top;
    top.kind = MenuItem::Kind::submenu;
    top.title = AI::menuTitle();
    for (const auto& entry : AI::menu()) {
        if (entry.separatorBefore) top.items.push_back(MenuItem::separator());
        MenuItem item;
        item.title = FeatureAI::T(entry.titleKey);
        if (entry.id == toggleEntry) {
            item.action = toggleKeyAction;  // the window's action, which owns the key shown here
            item.shortcut = entry.shortcut;
        } else {
            item.action = actionID;
            item.id = entry.id;
            item.shortcut = entry.shortcut;
        }
        top.items.push_back(std::move(item));
    }
    return top;
}

void perform(Application& app, const std::optional<std::string>& entry) {
    if (entry) AI::perform(*entry, front(app));
}

void connectMenu(QMenu* menu, Application& app) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &app] {
        for (QAction* a : menu->actions()) {
            const auto entry = entryOf(a);
            if (entry.empty()) continue;
            const auto state = AI::validate(entry, front(app));
            a->setEnabled(state.enabled);
            a->setText(QString::fromStdString(state.title));
        }
    });
    // Shortcuts fire only on enabled actions: outside the open menu every item stays enabled, and the
    // feature itself refuses an item that is not.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        for (QAction* a : menu->actions())
            if (!entryOf(a).empty()) a->setEnabled(true);
    });
}

}  // namespace ZelkVedur::AISetup
