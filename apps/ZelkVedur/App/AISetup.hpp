#pragma once

// The AI sidebar in the application: its panes ("ai" in the inspector, "ai-studio" over the grid) with
// their widgets, the AI menu after Tools, and the hooks the feature asks of the application (the front
// window, the settings window, the window-close handler). Main thread.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Shell/MainMenu.hpp"

namespace DiduzUI {
class Workspace;
}

namespace ZelkVedur {

class Application;

void registerAI(Application& app, DiduzUI::Workspace& workspace);
// The "AI" menu; a key the window already binds is left off its item.
MenuItem aiMenu(const std::set<std::string>& reserved);
// The menu's actions ("ai.ask", ...) for the application's dispatcher; each acts on the front window.
void addAIActions(Application& app, std::map<std::string, std::function<void(const std::optional<std::string>&)>>& actions);

}  // namespace ZelkVedur
