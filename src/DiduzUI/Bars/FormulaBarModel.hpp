#pragma once

// The formula bar's model: what the name box shows for the selection (a drag's size, a table or a
// defined name that is exactly the selection, else the active cell), the names and tables its menu
// offers, going to a typed reference, and the function-browser button. The view above the grid draws
// these values with the shared controls; the formula field itself edits the session's edit text.

#include <functional>
#include <string>
#include <vector>

#include "DiduzCore/Model/Table.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"

namespace DiduzUI {

class FormulaBarModel {
  public:
    explicit FormulaBarModel(WorkbookSession& session) : session_(session) {}

    // `dragSelecting`: the grid is in its plain drag-select state.
    std::string selectionLabel(bool dragSelecting = false) const;
    // Defined names that are not hidden, by name (case-sensitive order).
    std::vector<std::string> names() const;
    struct TableEntry {
        std::int64_t sheet;
        DiduzCore::TableDef table;
    };
    std::vector<TableEntry> tables() const;
    bool showsMenuButton() const { return !names().empty() || !tables().empty(); }
    double nameFieldWidth(double scale) const { return (showsMenuButton() ? 74 : 92) * scale; }

    // Return in the name box: true when it selected something; otherwise the alert sounds and the
    // status message says what was wrong.
    bool goTo(const std::string& text);
    void goToTable(const TableEntry& entry);

    bool functionBrowserOn() const { return session_.inspectorPane.get() == std::optional<std::string>("functions"); }
    // Switches between the function browser and the format inspector (never closes the inspector).
    void toggleFunctionBrowser();

  private:
    WorkbookSession& session_;
};

}  // namespace DiduzUI
