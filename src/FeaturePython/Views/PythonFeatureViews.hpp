#pragma once

// Python Studio's entry into the application: the studio pane "python" (shown in place of the grid), the
// Tools action "python.studio" (Ctrl+Alt+P, also in the command palette), the clean-up of run folders
// that earlier launches left behind, and the hook that, when the application quits, asks every running
// script to stop without waiting for it. The shell calls registerFeature once at start-up.

namespace DiduzUI {
class Workspace;
}

namespace FeaturePython::Views {

void registerFeature(DiduzUI::Workspace& workspace);

}  // namespace FeaturePython::Views
