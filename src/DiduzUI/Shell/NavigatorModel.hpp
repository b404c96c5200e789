#pragma once

// The navigator sidebar of a workbook window, without a toolkit: the tab strip that switches between
// the built-in workbook outline and the sidebar panes features register, the section shown (kept in the
// window chrome; an id that names no sidebar pane shows the outline and stays stored), and the outline
// itself: the sheets, tables, visible defined names and sheet objects of the workbook, each group under
// a header with its count, every row with its symbol, texts, spoken value, selected and dimmed states
// and what clicking it does.
//
// The outline is read again on every call: plain walks over the sheets' tables and objects and over the
// names, one sort of the names, and each sheet's stored cell count taken under the engine's value lock
// (a background pass may be writing cells). Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DiduzUI/Chrome/PaneTabs.hpp"
#include "DiduzUI/Session/Workspace.hpp"

namespace DiduzUI {

struct OutlineRow {
    enum class Kind : std::uint8_t { sheet, table, name, object };
    Kind kind = Kind::sheet;
    std::string key;  // unique in the outline: the row's identity ("sheet-3", "table-7", ...)
    std::string icon, title, detail, detailLabel;
    bool selected = false, dimmed = false;
    std::function<void()> action;

    // The title alone without a detail, else the title, " — " and the detail.
    std::string tooltip() const { return detail.empty() ? title : title + " — " + detail; }
};

struct OutlineSection {
    std::string title;  // localised
    std::int64_t count = 0;
    std::vector<OutlineRow> rows;
};

class NavigatorModel {
  public:
    explicit NavigatorModel(WorkbookSession& session) : session_(session) {}

    static constexpr const char* outlineID = "workbook";

    // The registered sidebar panes in registry order.
    std::vector<WorkspacePane> panes() const;
    // The section shown: the chrome's section when a sidebar pane has that id, else the outline.
    std::string section() const;
    // The strip's tabs: the outline's, then one per pane; empty when no pane is registered (no strip).
    std::vector<PaneTab> tabs() const;
    PaneTabStrip strip() const;
    void selectSection(const std::string& id) const;

    // Sheets always; tables, names and objects only when there are any.
    std::vector<OutlineSection> outline() const;

  private:
    WorkbookSession& session_;
};

}  // namespace DiduzUI
