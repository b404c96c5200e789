#pragma once

// The desktop side of the assistant: registers the feature with the pane's widget. Main thread.

namespace DiduzUI {
class Workspace;
}

namespace FeatureIntelligence::Views {

void registerDesktop(DiduzUI::Workspace& workspace);

}  // namespace FeatureIntelligence::Views
