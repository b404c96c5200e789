#pragma once

// The AI sidebar in the application: the panes "ai" and "ai-studio" over the application's AI services,
// the AI menu (placed after Tools) with its commands, the hooks that find the front window and open the
// AI providers settings, and closing a window's sidebar with the window. The menu's items are validated
// while the menu is open; their shortcuts always reach the feature, which refuses what is not enabled.

#include <optional>
#include <string>

#include "Shell/MainMenu.hpp"

class QMenu;

namespace DiduzUI {
class Workspace;
}

namespace ZelkVedur {

class Application;

namespace AISetup {

void registerFeature(DiduzUI::Workspace& workspace, Application& app);
// The "AI" submenu: one item per entry of the feature's menu (action "ai.perform", the entry as id).
MenuItem menu();
// Runs one entry for the front window.
void perform(Application& app, const std::optional<std::string>& entry);
// Shows each item's state and title while the window's AI menu is open.
void connectMenu(QMenu* menu, Application& app);

}  // namespace AISetup

}  // namespace ZelkVedur
