#pragma once

// The automation feature's entries in the workspace registry: the studio pane "automation" (the
// window's automation studio), the bottom pane "automation-activity" (what automation changed and
// asked), and the two actions that open them. Registration only adds entries; the views come from the
// desktop layer (Views/AutomationDesktop), which hands their builders in.
//
// Main thread only.

#include <functional>
#include <memory>

#include "DiduzUI/Session/Workspace.hpp"

namespace FeatureAutomation::AutomationFeature {

inline constexpr const char* paneID = "automation";
inline constexpr const char* activityPaneID = "automation-activity";

struct Views {
    std::function<std::unique_ptr<DiduzUI::PaneView>(DiduzUI::WorkbookSession&)> studio;
    std::function<std::unique_ptr<DiduzUI::PaneView>(DiduzUI::WorkbookSession&)> activity;
};

// Adds the two panes and the two actions (a second call replaces them by id).
void registerFeature(DiduzUI::Workspace& workspace, Views views);

// The effect of "automation.activity": shows the Activity pane, or hides it when it is the one shown.
void toggleActivity(DiduzUI::WorkbookSession& session);

}  // namespace FeatureAutomation::AutomationFeature
