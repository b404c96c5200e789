#pragma once

// The automation feature on the desktop: registers the studio pane and the Activity pane with their
// widgets, and the studio's own sections (API Explorer, Clients, Logs, Documentation) with
// StudioSectionViews. Other modules add the Workflows, Console and Scripts sections there.

namespace DiduzUI {
class Workspace;
}

namespace FeatureAutomation {
void registerDesktop(DiduzUI::Workspace& workspace);
// Only the studio's own sections (tests).
void registerSections();
}
