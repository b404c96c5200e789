#pragma once

// How the model manager plugs into the application: the studio pane "models" in the workspace registry
// and the hook through which other features open it in the frontmost window. The pane's widget comes
// from the desktop layer, which hands its view factory over with setViewFactory(); this side never sees
// a widget. The pane is registered once both the feature and a view factory are there, so the AI menu's
// "Open Model Manager" is offered only when the pane can show. Every time the workspace builds the
// pane's content, a fresh ModelManagerModel is made for it.
//
// Threads: main thread only.

#include <functional>
#include <memory>

#include "AIModelsUI/ModelManagerModel.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace AIModelsUI::AIModelsFeature {

inline constexpr const char* studioPaneID = "models";
inline constexpr int paneOrder = 950;

// Builds the pane's widget over a new model.
using ViewFactory = std::function<std::unique_ptr<DiduzUI::PaneView>(std::shared_ptr<ModelManagerModel>, DiduzUI::WorkbookSession&)>;
void setViewFactory(ViewFactory factory);
bool hasViewFactory();

// The AI services root every model is made over (resolved when a pane is built, not at registration).
using ServicesProvider = std::function<std::shared_ptr<DiduzAIHost::AIServices>()>;
// Remembers the workspace and services; registers the pane now or when a view factory is set.
// Registering again replaces the pane.
void registerFeature(DiduzUI::Workspace& workspace, ServicesProvider services);

// The pane's content over a new model; none without a factory or registration.
std::unique_ptr<DiduzUI::PaneView> makePane(DiduzUI::WorkbookSession& session);

// Opens the pane in the frontmost workbook window; nothing without one. The AI feature, which knows the
// frontmost window, sets it when it registers; unset until then.
std::function<void()>& openModelManager();

}  // namespace AIModelsUI::AIModelsFeature
