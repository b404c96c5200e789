#pragma once

// The AI provider settings in the application: the "AI Providers" page of the settings window, over the
// application's AI services, and the way AI › "AI Providers…" (and the sidebar's links to the providers)
// opens the settings window on that page. Main thread only.

namespace ZelkVedur {

class Application;
class SettingsWindow;

namespace ProviderSettingsSetup {

// The page's object name, by which the settings window's tab is found.
inline constexpr const char* pageName = "ai-settings";

// Adds the page to a new settings window.
void addPage(SettingsWindow& window);
// Shows the settings window on the AI Providers page.
void show(Application& app);

}  // namespace ProviderSettingsSetup
}  // namespace ZelkVedur
