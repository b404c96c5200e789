/*
 * Gives the feature a factory that builds the assistant's panel from a shared model and a session,
 * wrapped as a pane view.
 */
#include "FeatureIntelligence/Views/IntelligenceViews.hpp"

#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureIntelligence/IntelligenceFeature.hpp"
#include "FeatureIntelligence/Views/AssistantPanel.hpp"

namespace FeatureIntelligence::Views {

void registerDesktop(DiduzUI::Workspace& workspace) {
    IntelligenceFeature::registerFeature(workspace, [](std::shared_ptr<AssistantModel> model, DiduzUI::WorkbookSession& session) {
        // No parent is passed to the panel; the wrapper receives the only pointer this code has to
        // it.
        return std::make_unique<DiduzUI::WidgetPaneView>(new AssistantPanel(std::move(model), session));
    });
}

}  // namespace FeatureIntelligence::Views
