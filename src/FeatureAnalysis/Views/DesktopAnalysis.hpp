#pragma once

// The analysis studios on the desktop: registers the feature with the studio and inspector widgets, and
// hands the user's interface languages to the analysis text lookup.

namespace DiduzUI {
class Workspace;
}

namespace FeatureAnalysis {
void registerDesktop(DiduzUI::Workspace& workspace);
}
