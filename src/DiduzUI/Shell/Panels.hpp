#pragma once

// What the inspector and the bottom panel contain, as values: their tab strips, which tab is selected,
// what the selected tab shows, and what choosing a tab or the close button does. Which pane is open is
// the session's pane id, not state of the panels; the panels are rebuilt whenever it changes.
//
// The inspector always offers the built-in Format and Functions tabs first, then the inspector panes of
// the registry; an id that names no tab selects and shows Format. The built-in ids are tested before the
// registry, so a registered pane called "format" gets a tab but never shows its own view.
//
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Chrome/PaneTabs.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

inline constexpr std::string_view inspectorFormatID = "format";
inline constexpr std::string_view inspectorFunctionsID = "functions";

class InspectorPanelModel {
  public:
    explicit InspectorPanelModel(WorkbookSession& session) : session_(session) {}

    // Format, Functions, then the registered inspector panes in registry order.
    std::vector<PaneTab> tabs() const;
    // The session's pane id when a tab has it, else "format".
    std::string selectedTab() const;

    struct Content {
        enum class Kind : std::uint8_t { format, functions, pane };
        Kind kind = Kind::format;
        std::optional<WorkspacePane> pane;  // for Kind::pane
    };
    Content content() const;

    // The strip of the header ("inspector-…" identifiers), choosing through choose().
    PaneTabStrip strip();
    // Remembers the tab in the chrome, then opens it.
    void choose(const std::string& id);
    // "Hide Inspector" with the key text of the toggle, looked up.
    static std::string closeLabel();
    void close();

  private:
    WorkbookSession& session_;
};

class BottomPanelModel {
  public:
    BottomPanelModel(WorkbookSession& session, std::vector<WorkspacePane> panes)
        : session_(session), panes_(std::move(panes)) {}

    const std::vector<WorkspacePane>& panes() const { return panes_; }
    // The first pane whose id is the session's bottom pane id.
    std::optional<WorkspacePane> activePane() const;
    // Two or more panes show a strip of titles; fewer show the active pane's icon and title.
    bool showsTabStrip() const { return panes_.size() >= 2; }
    PaneTabStrip strip();
    // Opens the pane; the window content's pane memory records it.
    void choose(const std::string& id) { session_.bottomPane.set(id); }
    static std::string closeLabel();
    void close();

  private:
    WorkbookSession& session_;
    std::vector<WorkspacePane> panes_;
};

}  // namespace DiduzUI
