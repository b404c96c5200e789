#pragma once

// Where the studio's sections get their views. The studio pane builds the content of a section by asking
// this registry for the section's factory, so that a module that is not part of the studio (the workflow
// editor, the console, the command scripts) can fill the Workflows, Console or Scripts section without the
// studio knowing it:
//
//     FeatureAutomation::StudioSectionViews::shared().set(StudioSection::workflows,
//         [](const std::shared_ptr<StudioModel>& studio, DiduzUI::WorkbookSession& session) {
//             return std::make_unique<DiduzUI::WidgetPaneView>(new MyWorkflowsView(studio, session));
//         });
//
// A factory returns a DiduzUI::PaneView; the studio's Qt layer takes a DiduzUI::WidgetPaneView's widget
// and gives it the section's place (the widget is then owned by the studio pane and destroyed with it, or
// when the pane is built again). A factory that returns null, or a section without a factory, shows the
// section's empty state. The factory is called once per studio pane and section, the first time the user
// shows that section in the window; it is not called again while the pane lives, so the view keeps its
// own state between section switches. Setting a factory again replaces the previous one for panes built
// from then on.
//
// Register factories at start-up, before windows open (from the application's feature registration).
// Main thread only.

#include <functional>
#include <map>
#include <memory>

#include "DiduzUI/Session/Workspace.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"

namespace FeatureAutomation {

using StudioSectionFactory =
    std::function<std::unique_ptr<DiduzUI::PaneView>(const std::shared_ptr<StudioModel>&, DiduzUI::WorkbookSession&)>;

class StudioSectionViews {
  public:
    static StudioSectionViews& shared();

    void set(StudioSection section, StudioSectionFactory factory);
    bool has(StudioSection section) const { return factories_.contains(section); }
    // The section's view, or null without a factory (or when the factory gives none).
    std::unique_ptr<DiduzUI::PaneView> make(StudioSection section, const std::shared_ptr<StudioModel>& studio,
                                            DiduzUI::WorkbookSession& session) const;
    // Tests: forgets every factory.
    void clear() { factories_.clear(); }

  private:
    std::map<StudioSection, StudioSectionFactory> factories_;
};

}  // namespace FeatureAutomation
