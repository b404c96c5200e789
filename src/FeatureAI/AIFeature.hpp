#pragma once

// How the AI sidebar plugs into the application: the panes "ai" (inspector) and "ai-studio" (studio)
// in the workspace registry, the one sidebar model of each window (made on first use, closed with the
// window), and the AI menu with its commands and validation. The panes' widgets come from the desktop
// layer, which hands its view factory over with setViewFactory() at start-up; this side never sees a
// widget. The application sets the hooks that open its settings and find the frontmost window.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAI/Backend.hpp"
#include "FeatureAI/SidebarModel.hpp"

namespace FeatureAI::AIFeature {

inline constexpr const char* paneID = "ai";
inline constexpr const char* studioPaneID = "ai-studio";
inline constexpr const char* modelManagerPaneID = "models";

// Builds a pane's widget over the window's model; `expanded` for the AI Studio.
using ViewFactory =
    std::function<std::unique_ptr<DiduzUI::PaneView>(std::shared_ptr<AISidebarModel>, DiduzUI::WorkbookSession&, bool expanded)>;
void setViewFactory(ViewFactory factory);

// Registers both panes (replacing panes of the same ids) over the backend every model is made with.
void registerFeature(DiduzUI::Workspace& workspace, std::shared_ptr<AIBackend> backend);
const std::shared_ptr<AIBackend>& backend();

// The window's model, made on first use (after registerFeature).
std::shared_ptr<AISidebarModel> model(DiduzUI::WorkbookSession& session);
// The window's model when it has one.
std::shared_ptr<AISidebarModel> existingModel(DiduzUI::WorkbookSession& session);
// Closes and forgets the window's model (the window-close handler calls it). Without one, the runs of
// the window's workbook that a client started are cancelled, as the model's close would have.
void close(DiduzUI::WorkbookSession& session);

// ---- hooks the application sets ----
// Opens the AI providers settings; unset: "AI Providers…" is disabled.
std::function<void()>& openProviderSettings();
// The session of the frontmost workbook window, or none.
std::function<DiduzUI::WorkbookSession*()>& frontmost();

// ---- commands (none: the frontmost window; no window: nothing) ----
// Shows the conversation and submits the prompt, or, without one, asks the composer to take focus.
void ask(DiduzUI::WorkbookSession* in, const std::optional<std::string>& prompt = std::nullopt);
void auditWithAI(DiduzUI::WorkbookSession* in);
// Submits the explain suggestion's prompt when the active cell holds a formula.
void explainFormula(DiduzUI::WorkbookSession* in);
// The inspector switches between "ai" and hidden.
void toggleSidebar(DiduzUI::WorkbookSession* in);
void showStudio(DiduzUI::WorkbookSession* in);
void showModelManager(DiduzUI::WorkbookSession* in);
void stop(DiduzUI::WorkbookSession* in);

// ---- the AI menu ----
struct MenuEntry {
    std::string id;                       // "ai.ask", "ai.explainFormula", ...
    std::string titleKey;                 // English key of the title
    std::optional<std::string> shortcut;  // portable key text ("Ctrl+L")
    std::string symbol;
    bool separatorBefore = false;
};
// In menu order: Ask Zelk AI…, Explain Formula, Audit with AI, Stop | Show AI Sidebar, Open AI Studio |
// Open Model Manager, AI Providers….
const std::vector<MenuEntry>& menu();
std::string menuTitle();  // "AI", localised

struct MenuItemState {
    bool enabled = false;
    std::string title;  // localised; "Hide AI Sidebar" while the inspector shows the sidebar
    friend bool operator==(const MenuItemState&, const MenuItemState&) = default;
};
// Validation against the frontmost window (none: only "AI Providers…" can be enabled). May make the
// window's model.
MenuItemState validate(std::string_view id, DiduzUI::WorkbookSession* frontmost);
// Runs the item for the frontmost window when it is enabled.
void perform(std::string_view id, DiduzUI::WorkbookSession* frontmost);

}  // namespace FeatureAI::AIFeature
