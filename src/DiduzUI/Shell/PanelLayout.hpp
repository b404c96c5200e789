#pragma once

// Where the panels of a window go: from the size of the panel area (the room between the formula bar
// and the sheet tabs), the session's pane ids and the chrome's stored sizes, which of the navigator,
// inspector and bottom panel show and how large. Computed afresh on every layout pass and never
// stored: the chrome keeps the size the user last set, and the layout fits it into the room left over
// after the grid has its 280 by 150 points. The inspector is sized first and wins over the navigator.
//
// Also the other decisions of the window content that depend on the registry: whether a studio pane
// takes the grid's place, and the memory of the panes that were open last.
//
// Main thread only.

#include <optional>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

struct PanelLayout {
    std::optional<double> sidebar, inspector, bottom;  // absent: not shown
    ZELK::ClosedRange sidebarRange = ZELK::Layout::sidebarWidth;
    ZELK::ClosedRange inspectorRange = ZELK::Layout::inspectorWidth;
    ZELK::ClosedRange bottomRange = ZELK::Layout::bottomHeight;

    struct Input {
        double width = 0, height = 0;  // the panel area
        bool inspectorOpen = false, sidebarOpen = false, bottomOpen = false;
        double sidebarWidth = ZELK::Layout::sidebarIdealWidth;  // as stored
        double inspectorWidth = ZELK::Layout::inspectorIdealWidth;
        double bottomHeight = ZELK::Layout::bottomIdealHeight;
    };
    // Sizes that are not finite count as the smallest bound; an area that is not finite as no room.
    static PanelLayout compute(const Input& in);

    static constexpr double handle = 5;
    // What is left to the centre column (grid or studio pane, with the bottom panel under it).
    double centreWidth(double areaWidth) const;
    double centreHeight(double areaHeight) const;  // above the bottom panel
    friend bool operator==(const PanelLayout&, const PanelLayout&) = default;
};

namespace WindowPanels {
// The bottom panel shows when no studio pane is open and the bottom pane id names a registered pane.
bool showsBottom(WorkbookSession& session);
// The registered studio pane that replaces the grid, if the studio pane id names one.
std::optional<WorkspacePane> studioPane(WorkbookSession& session);
// The layout input for the session's panes and stored sizes; `sidebarAvailable` false treats the
// navigator as switched off (a window without a navigator view).
PanelLayout::Input input(WorkbookSession& session, double width, double height, bool sidebarAvailable = true);
// "Back to Sheet": closes the studio pane, nothing else.
void closeStudio(WorkbookSession& session);
}  // namespace WindowPanels

// Keeps the chrome's last inspector and bottom panes: every present value of the session's pane ids
// is stored when it changes, and once when the memory is made; an absent value stores nothing.
class PaneMemory {
  public:
    explicit PaneMemory(WorkbookSession& session);

  private:
    Subscription inspector_, bottom_;
};

}  // namespace DiduzUI
