/*
 * Puts the provider settings view, built over the shared AI services, into the settings window as
 * a tab, and opens that window by page name.
 */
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
    // addTab reparents the view, so the tab widget owns it.
    window.tabs()->addTab(page, QString::fromStdString(AIModelsUI::T("AI Providers")));
}

void show(Application& app) { app.showSettings(pageName); }

}  // namespace ZelkVedur::ProviderSettingsSetup
