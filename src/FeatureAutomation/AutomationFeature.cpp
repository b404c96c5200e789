/*
 * Registers the automation panes and actions with a workspace and implements the toggle of the
 * Activity pane. The panes receive the view builders passed in, while the actions work on the
 * session they are performed with. Two actions set a pane id on that session, and two open the
 * studio at a named section. The ids link the two halves: an action shows a pane by storing the id
 * under which the pane was registered.
 */
#include "FeatureAutomation/AutomationFeature.hpp"

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureAutomation/Studio/AutomationStudio.hpp"

namespace FeatureAutomation::AutomationFeature {

using DiduzUI::WorkspaceAction;
using DiduzUI::WorkspacePane;

void toggleActivity(DiduzUI::WorkbookSession& session) {
    // A different pane in the bottom slot counts as not shown, so the toggle replaces it with
    // Activity instead of closing it.
    const bool shown = session.bottomPane.get() == std::optional<std::string>(activityPaneID);
    session.bottomPane.set(shown ? std::nullopt : std::optional<std::string>(activityPaneID));
}

void registerFeature(DiduzUI::Workspace& workspace, Views views) {
    workspace.registerPane(WorkspacePane::make(paneID, "Automation", "flowchart", WorkspacePane::Placement::studio, 50,
                                               std::move(views.studio)));
    workspace.registerPane(WorkspacePane::make(activityPaneID, "Activity", "waveform.path.ecg",
                                               WorkspacePane::Placement::bottom, 60, std::move(views.activity)));
    WorkspaceAction studio;
    studio.id = "automation.studio";
    studio.title = "Automation";
    studio.systemImage = "flowchart";
    studio.group = WorkspaceAction::Group::tools;
    studio.order = 50;
    // Ctrl+Alt+A belongs to Audit Workbook, which the Analyze menu claims first.
    studio.shortcut = WorkspaceAction::Shortcut{"u", DiduzUI::KeyModifier::option};
    // Unlike the Activity action this one does not toggle: performing it again leaves the studio
    // pane selected.
    studio.perform = [](DiduzUI::WorkbookSession& s) { s.studioPane.set(std::string(paneID)); };
    workspace.registerAction(std::move(studio));
    WorkspaceAction activity;
    activity.id = "automation.activity";
    activity.title = "Automation Activity";
    activity.systemImage = "waveform.path.ecg";
    activity.group = WorkspaceAction::Group::tools;
    activity.order = 51;
    activity.perform = toggleActivity;
    workspace.registerAction(std::move(activity));
    // The studio's command line and saved command scripts, each straight from the Tools menu and the palette.
    const struct {
        const char* id;
        const char* title;
        const char* symbol;
        const char* section;
        int order;
    } sections[] = {{"automation.console", "Automation Console", "terminal", "console", 52},
                    {"automation.scripts", "Command Scripts", "scroll", "scripts", 53}};
    // Orders 52 and 53 continue after the 50 and 51 used above, which keeps the four actions'
    // order values consecutive.
    for (const auto& s : sections) {
        WorkspaceAction action;
        action.id = s.id;
        action.title = s.title;
        action.systemImage = s.symbol;
        action.group = WorkspaceAction::Group::tools;
        action.order = s.order;
        // The section name is copied into the closure, which therefore does not depend on the
        // local table after registration returns.
        action.perform = [section = std::string(s.section)](DiduzUI::WorkbookSession& session) {
            // shared_from_this needs a session that is already owned by a shared_ptr; it throws
            // bad_weak_ptr otherwise.
            AutomationStudio::open(section, session.shared_from_this());
        };
        workspace.registerAction(std::move(action));
    }
}

}  // namespace FeatureAutomation::AutomationFeature
