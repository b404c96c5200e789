#pragma once

// How the assistant plugs into the application: the inspector pane "assistant" and its four menu actions
// in the workspace registry, the one assistant model of each window (held as long as its session), the
// factory of assistant engines, and the hook that opens the Model Manager. The pane's widget comes from
// the desktop layer, which hands its builder to registerFeature. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "DiduzIntelligence/Intelligence.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureIntelligence/AssistantModel.hpp"

namespace FeatureIntelligence::IntelligenceFeature {

inline constexpr const char* paneID = "assistant";

using PanelBuilder = std::function<std::unique_ptr<DiduzUI::PaneView>(std::shared_ptr<AssistantModel>, DiduzUI::WorkbookSession&)>;
using Factory = std::function<std::shared_ptr<const DiduzIntelligence::Intelligence>()>;

// The pane and the actions intelligence.explain, intelligence.suggest (Tools), intelligence.describe,
// intelligence.document (Analyze); registering again replaces them.
void registerFeature(DiduzUI::Workspace& workspace, PanelBuilder panel);
// Shows the pane in the window and starts the task there.
void open(AssistantTask task, DiduzUI::WorkbookSession& session);
// The window's model, created on first use with an engine from the factory and kept with the session.
std::shared_ptr<AssistantModel> model(DiduzUI::WorkbookSession& session);
// Replaces the engine factory; models that exist keep their engines.
void setIntelligenceFactory(Factory factory);
// The answer locale of the engines: the ICU identifier of LANG ("en_US" when it names none).
std::string localeIdentifier();
// The default engine: the local model of this computer through a model helper of its own (a host with a
// shared local runtime replaces it with setIntelligenceFactory).
std::shared_ptr<const DiduzIntelligence::Intelligence> makeLocalIntelligence();

// The local models changed (one installed, removed or repaired): every window's model asks its engine
// again. Main thread.
void modelsChanged();

}  // namespace FeatureIntelligence::IntelligenceFeature
