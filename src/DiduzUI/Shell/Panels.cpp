/*
 * Builds the tab strips and contents of the inspector and bottom panel from the session's pane
 * ids. The inspector reads the registry on each call, while the bottom panel works on the pane
 * list it was constructed with. Choosing or closing only changes shared state through
 * `ChromeOperations` or the session, and the models keep no selection themselves.
 */
#include "DiduzUI/Shell/Panels.hpp"

#include <algorithm>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"

namespace DiduzUI {

namespace {
PaneTab tabOf(const WorkspacePane& p) { return PaneTab{p.id, p.plainTitle, p.systemImage}; }
}  // namespace

std::vector<PaneTab> InspectorPanelModel::tabs() const {
    std::vector<PaneTab> out{PaneTab{std::string(inspectorFormatID), L("Format"), "paintbrush"},
                             PaneTab{std::string(inspectorFunctionsID), L("Functions"), "function"}};
    for (const auto& p : session_.workspace().panes(WorkspacePane::Placement::inspector)) out.push_back(tabOf(p));
    return out;
}

std::string InspectorPanelModel::selectedTab() const {
    const auto& id = session_.inspectorPane.get();
    if (id) {
        // The id is checked against the full tab list, so a pane that is no longer registered
        // falls back to Format instead of leaving no tab selected.
        const auto all = tabs();
        if (std::any_of(all.begin(), all.end(), [&](const PaneTab& t) { return t.id == *id; })) return *id;
    }
    return std::string(inspectorFormatID);
}

InspectorPanelModel::Content InspectorPanelModel::content() const {
    const std::string id = selectedTab();
    if (id == inspectorFormatID) return Content{};
    if (id == inspectorFunctionsID) return Content{Content::Kind::functions, std::nullopt};
    // With duplicate ids the first registered pane is shown.
    for (auto& p : session_.workspace().panes(WorkspacePane::Placement::inspector))
        if (p.id == id) return Content{Content::Kind::pane, p};
    return Content{};
}

PaneTabStrip InspectorPanelModel::strip() {
    PaneTabStrip s;
    s.tabs = tabs();
    s.selection = selectedTab();
    s.style = PaneTabStrip::Style::iconsWithSelectedTitle;
    s.identifierPrefix = "inspector";
    // The callback holds this model by pointer, so the strip must not be used after the model is
    // gone.
    s.select = [this](const std::string& id) { choose(id); };
    return s;
}

void InspectorPanelModel::choose(const std::string& id) { ChromeOperations::showInspector(session_, id); }

std::string InspectorPanelModel::closeLabel() {
    // The label is built from the toggle command because `close` runs that same toggle.
    return ChromeHooks::shared().title(L("Hide Inspector"), ChromeCommand::toggleInspector);
}

void InspectorPanelModel::close() { ChromeOperations::toggleInspector(session_); }

std::optional<WorkspacePane> BottomPanelModel::activePane() const {
    const auto& id = session_.bottomPane.get();
    if (!id) return std::nullopt;
    for (const auto& p : panes_)
        if (p.id == *id) return p;
    return std::nullopt;
}

PaneTabStrip BottomPanelModel::strip() {
    PaneTabStrip s;
    for (const auto& p : panes_) s.tabs.push_back(tabOf(p));
    // The session's id is passed on unchecked: unlike the inspector there is no fallback tab, and
    // an id outside `panes_` matches no title.
    s.selection = session_.bottomPane.get();
    s.style = PaneTabStrip::Style::titles;
    s.identifierPrefix = "bottom";
    s.select = [this](const std::string& id) { choose(id); };
    return s;
}

std::string BottomPanelModel::closeLabel() {
    return ChromeHooks::shared().title(L("Hide Bottom Pane"), ChromeCommand::toggleBottomPane);
}

void BottomPanelModel::close() { ChromeOperations::toggleBottomPane(session_); }

}  // namespace DiduzUI
