/*
 * Decides which panels of a window fit and how large they are, and records the panes opened last.
 * `input` gathers the session's open panes and the chrome's stored sizes, `compute` fits them
 * without touching either, and `centreWidth` and `centreHeight` subtract the result from the same
 * area. Widths and height are solved independently, and the order matters only across the width.
 * `PaneMemory` stands apart and copies pane ids into the chrome through subscriptions.
 */
#include "DiduzUI/Shell/PanelLayout.hpp"

#include <algorithm>
#include <cmath>

#include "DiduzUI/Shell/WorkspaceChrome.hpp"

namespace DiduzUI {

namespace {
// NaN must be replaced before `std::min` and `std::max`, whose result with NaN depends on argument
// order.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

PanelLayout PanelLayout::compute(const Input& in) {
    using namespace ZELK::Layout;
    PanelLayout out;
    const double width = finiteOr(in.width, 0), height = finiteOr(in.height, 0);
    // What the panels and their handles may share: a width of 1000 less the grid's 280 leaves 720.
    double available = width - gridMinWidth;
    if (in.inspectorOpen) {
        const double room = available - handle;
        if (room >= inspectorWidth.lower) {
            // An open navigator has its smallest width and its handle held back, so a wide
            // inspector shrinks before the navigator is dropped.
            double upper = in.sidebarOpen ? room - (sidebarWidth.lower + handle) : room;
            // If holding that back pushes the bound under the inspector's minimum, the minimum
            // wins, and the navigator then fails its own room test below. It also keeps the
            // range's ends in order.
            upper = std::max(std::min(upper, inspectorWidth.upper), inspectorWidth.lower);
            const double shown =
                std::min(std::max(finiteOr(in.inspectorWidth, inspectorWidth.lower), inspectorWidth.lower), upper);
            out.inspector = shown;
            out.inspectorRange = {inspectorWidth.lower, upper};
            // The navigator is measured against what the inspector really took, so this has to
            // come before its test.
            available -= handle + shown;
        }
    }
    if (in.sidebarOpen) {
        const double room = available - handle;
        if (room >= sidebarWidth.lower) {
            const double upper = std::min(room, sidebarWidth.upper);
            out.sidebar = std::min(std::max(finiteOr(in.sidebarWidth, sidebarWidth.lower), sidebarWidth.lower), upper);
            out.sidebarRange = {sidebarWidth.lower, upper};
        }
    }
    const double room = height - gridMinHeight - handle;
    // A panel without room for its minimum is left absent rather than squeezed, and its range
    // stays at the default.
    if (in.bottomOpen && room >= bottomHeight.lower) {
        const double upper = std::min(room, bottomHeight.upper);
        out.bottom = std::min(std::max(finiteOr(in.bottomHeight, bottomHeight.lower), bottomHeight.lower), upper);
        out.bottomRange = {bottomHeight.lower, upper};
    }
    return out;
}

double PanelLayout::centreWidth(double areaWidth) const {
    // An absent panel gives back its handle too: an area of 1000 with a 200 navigator and no
    // inspector leaves 1000 - 205 = 795.
    return areaWidth - (sidebar ? *sidebar + handle : 0) - (inspector ? *inspector + handle : 0);
}

double PanelLayout::centreHeight(double areaHeight) const { return areaHeight - (bottom ? *bottom + handle : 0); }

namespace WindowPanels {

bool showsBottom(WorkbookSession& session) {
    if (session.studioPane.get()) return false;
    const auto& id = session.bottomPane.get();
    if (!id) return false;
    const auto panes = session.workspace().panes(WorkspacePane::Placement::bottom);
    return std::any_of(panes.begin(), panes.end(), [&](const WorkspacePane& p) { return p.id == *id; });
}

std::optional<WorkspacePane> studioPane(WorkbookSession& session) {
    const auto& id = session.studioPane.get();
    if (!id) return std::nullopt;
    for (auto& p : session.workspace().panes(WorkspacePane::Placement::studio))
        if (p.id == *id) return p;
    return std::nullopt;
}

PanelLayout::Input input(WorkbookSession& session, double width, double height, bool sidebarAvailable) {
    const auto& chrome = WorkspaceChrome::of(session);
    PanelLayout::Input in;
    in.width = width;
    in.height = height;
    in.inspectorOpen = session.inspectorPane.get().has_value();
    // Both conditions are needed, so a window without a navigator reserves no width for it even
    // while the session's flag is on.
    in.sidebarOpen = sidebarAvailable && session.showSidebar.get();
    in.bottomOpen = showsBottom(session);
    in.sidebarWidth = chrome.sidebarWidth();
    in.inspectorWidth = chrome.inspectorWidth();
    in.bottomHeight = chrome.bottomHeight();
    return in;
}

void closeStudio(WorkbookSession& session) { session.studioPane.set(std::nullopt); }

}  // namespace WindowPanels

PaneMemory::PaneMemory(WorkbookSession& session) {
    auto& chrome = WorkspaceChrome::of(session);
    // The observers hold the chrome by reference, so it must outlive the subscriptions. Skipping
    // an absent id keeps the last pane known after its panel closes.
    auto keepInspector = [&chrome](const std::optional<std::string>& id) {
        if (id) chrome.lastInspectorPane.set(*id);
    };
    auto keepBottom = [&chrome](const std::optional<std::string>& id) {
        if (id) chrome.lastBottomPane.set(*id);
    };
    keepInspector(session.inspectorPane.get());
    keepBottom(session.bottomPane.get());
    inspector_ = session.inspectorPane.observe(keepInspector);
    bottom_ = session.bottomPane.observe(keepBottom);
}

}  // namespace DiduzUI
