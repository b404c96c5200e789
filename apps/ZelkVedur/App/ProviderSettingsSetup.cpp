#include "App/ProviderSettingsSetup.hpp"

#include <QTabWidget>

#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/Views/ProviderSettingsView.hpp"
#include "App/Application.hpp"
#include "App/Dialogs.hpp"
#include "DiduzAIHost/AIServices.hpp"

namespace ZelkVedur::ProviderSettingsSetup {

void addPage(SettingsWindow& window) {
    auto* page = new AIModelsUI::ProviderSettingsView(DiduzAIHost::AIServices::shared());
    window.tabs()->addTab(page, QString::fromStdString(AIModelsUI::T("AI Providers")));
}

void show(Application& app) {
    app.showSettings();
    auto* window = qobject_cast<SettingsWindow*>(app.settingsWindowWidget());
    if (!window) return;
    for (int i = 0; i < window->tabs()->count(); ++i)
        if (window->tabs()->widget(i)->objectName() == pageName) window->tabs()->setCurrentIndex(i);
}

}  // namespace ZelkVedur::ProviderSettingsSetup
